#pragma once
// The outcome of a card payment as the card bridge reports it (processEFTResult, declared
// with the finalise flow in sale/finalise.h), and the recovery of an interrupted one.
#include "core/sale/salerecords.h"

// Releases the payment lock after a declined or failed card payment and ends the pay chain.
void followupUnlock();
// Removes the sale-state file of the payment just handled.
void doCleanUpOldStates();

namespace cardresults {

// How long a recovery waits for the terminal's answer before it gives up on it.
inline constexpr int kRecoveryTimeoutMs = 120000;
// How often a card booking that had to wait for the link looks for it again.
inline constexpr int kBusyRetryMs = 1000;

// Asks the terminal for the outcome of the interrupted payment: marks the recovery and ends
// it after kRecoveryTimeoutMs when no result has come by then.
void startRecovery();
// Ends the recovery, whatever its outcome.
void endRecovery();
bool inRecovery();

} // namespace cardresults
