#pragma once
// Shared by the payment and lock exchanges of the till link.
#include "comms/communications.h"

namespace comms {

// Ends a payment, lock or unlock that did not book: the sale goes as after a sent sale,
// except that new lines not yet on the till are kept with the sale (only the reopened
// check is dropped), so no exchange that ends badly throws away the clerk's work.
void cleanUpSaleKeepingNewLines();
// Puts the unlock of the table or check locked for payment at the back of the pending
// queue, when one is locked.
void queueUnlockOfLockedTable();
// The upper-cased text of a reply's RESULT child, or none without one.
std::optional<std::string> resultText(const XmlNode& response);
// An alert titled "Error" with the one button "OK"; the handler runs on its click.
void alertErrorText(const std::string& text, std::function<void()> onClick = {});
// A card booking whose outcome was still open when the terminal stopped goes to the
// pending queue (module creation, after the queue was loaded).
void recoverCardBooking();
// The till has booked a payment on the table or check locked for it: should its release
// fail, the clerk is told the payment went through and the release waits for the till.
void notePaymentBookedUnderLock();

} // namespace comms
