/*
 * Applies the price level that a weekly timetable puts in force at the current local time. The
 * tick first sees to the pending banner and the receipt queue. It then goes on to the timetable
 * unless the signed-on clerk has lines open or a PriceLevel of their own, so prices do not shift
 * in the middle of a sale.
 */
#include "sale/schedule.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/programming/programming.h"
#include "core/sale/salerecords.h"
#include "core/settings/appstate.h"
#include "core/settings/globaldata.h"
#include "device/platform.h"
#include "sale/clerks.h"
#include "sale/eftreceipts.h"

namespace {
constexpr const char* kTag = "MAIN";
}

void scheduleTimer()
{
    lib::ScopedTrace trace("scheduleTimer", kTag);
    up::addPendingSalesButton();
    handleEftReceiptQueue();
    if (Globals.nCurrentClerk != 0) {
        const tClerk* clerk = findClerk(Globals.nCurrentClerk);
        if ((g_tCurrentSale.nNumOfLines + g_tOldCheckItems.nNumOfLines) > 0 || (clerk && clerk->PriceLevel)) {
            return;
        }
    }
    checkSchedule();
}

void checkSchedule()
{
    lib::ScopedTrace trace("checkSchedule", kTag);
    if (!g_tSchedule)
        return;
    const std::tm now = dev::localTime(dev::platform().clock().wallTime());
    // Days run from 1 to 7 with Sunday as 1, while tm_wday starts at 0.
    const int today = now.tm_wday + 1;

    const auto& entries = g_tSchedule->day(today);
    // Read from the back, so the latest entry already due wins; this relies on a day's entries
    // being in ascending time. At 14:30, with entries at 09:00, 14:30 and 18:00, the 14:30 one
    // applies.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (it->hourToChange < now.tm_hour || (it->hourToChange == now.tm_hour && it->minuteToChange <= now.tm_min)) {
            ChangePriceLevel(it->level);
            return;
        }
    }
    int day = today;
    // Before today's first entry, the last entry of the nearest earlier day still holds; day 1
    // steps back to day 7.
    for (int back = 1; back <= 6; ++back) {
        day = day == 1 ? 7 : day - 1;
        const auto& earlier = g_tSchedule->day(day);
        if (!earlier.empty()) {
            ChangePriceLevel(earlier.back().level);
            return;
        }
    }
    if (!entries.empty())
        return;
    // Nothing scheduled all week: the tick stops until the next good sync starts it.
    if (Globals.timerForSchedule)
        dev::loop().cancel(Globals.timerForSchedule);
    Globals.timerForSchedule = {};
}
