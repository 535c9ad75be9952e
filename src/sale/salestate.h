#pragma once
// `salestate`: the sale-state files that let an interrupted card payment be resumed.
// Before the card bridge is started the whole sale, the open check, the clerk's number,
// the consecutive number and the bridge's record of the last card sale go to
// "salestate.json" and to a numbered copy kept two days. The files never hold a clerk's
// sign-on code. Reading one checks every field's type; a file that does not hold a sale
// state is kept aside and counts as absent, and the sale in memory is left as it was.
#include "core/sale/salerecords.h"
#include "device/json.h"
#include "device/result.h"
#include "eft/localEFT.h"

#include <ctime>
#include <optional>
#include <string>

namespace salestate {

inline constexpr std::time_t HOUR = 3600;
inline constexpr std::time_t CLEANUPTIME = HOUR * 24 * 2;
inline constexpr const char* kSaleStateFile = "salestate.json";

// What a sale-state file holds.
struct tSaleState {
    int nCurrentClerk = 0;
    tCurrentSale sale;
    tOldCheckItems oldCheck;
    int nConsecutiveNumber = 0;
    eft::tEftLast eftlast;
};

// Module creation: no clean-up scan remembered.
void load();

// "salestate_" + number + ".json".
std::string numberedStateFile(int consecutiveNumber);
// True for "salestate_" + one or more digits + ".json".
bool isNumberedStateFile(const std::string& name);

// The state as it stands now, and as a file holds it.
tSaleState currentState();
dev::Json toJson(const tSaleState& state);
// The state a file's JSON holds, or why it holds none. Counts and totals are not read:
// they are counted again from the lines.
dev::Result<tSaleState> fromJson(const dev::Json& data);

// Writes the state to "salestate.json" and its numbered copy; the first failure is returned
// (the numbered copy is still tried), so that no card payment starts without a state to
// resume it from.
dev::Status saveSaleState();
// Removes "salestate.json" (or empties it), and at most once an hour removes the numbered
// copies older than CLEANUPTIME.
void cleanUpOldStates();
// True when "salestate.json" held a state, now restored (with the payment lock it names).
bool restoreSaleState();
// Restores the newest numbered copy, when one holds a state; the lock record is untouched.
void restoreMostRecentState();

// Makes "lockstate.json" say what the running terminal holds: the lock held, or no file.
void bringLockFileInStep();

// Writes the state into the running terminal: clerk, sale (counted again from its lines),
// open check, consecutive number and the card bridge's record.
void applyState(const tSaleState& state);

} // namespace salestate

// Looks for a card payment that a restart interrupted, once no payment, card job or
// exchange runs and no sale is being entered.
void resumeSaleCheck();
