#include "comms/communications.h"

#include "core/commstate.h"
#include "core/globaldata.h"
#include "core/lib.h"
#include "dlgs/dialogs.h"

namespace comms {

void sendPendingEftPayments(std::function<void()> followUp)
{
    lib::ScopedTrace trace("sendPendingEftPayments", "COMMS");
    lib::print(Globals.PendingCommsQueue.Length(), "waiting messages not sent: the pending queue is not in this build");
    (void)followUp;
    // A run that cannot start ends as a failed one does: the link is free and the
    // progress message goes, the messages stay queued.
    SetCommState({ .inComms = false });
    dlgs::UnShowMessage();
}

void unlockTableAfterPayment(std::function<void()> followUp)
{
    lib::ScopedTrace trace("unlockTableAfterPayment", "COMMS");
    lib::print("payment lock on", lib::argText(comms::lockTableForPaymentParam.lockedTable), "not released: table locks are not in this build");
    (void)followUp;
}

} // namespace comms

