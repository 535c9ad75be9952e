#pragma once
// Taking the money for a sale, and the card results coming back from the card bridge.
#include "core/lib/libvalue.h"
#include "eft/localEFT.h"
#include "sale/sale.h"

#include <optional>
#include <string>

// A finalise key's settings, keys 1 to 4 (anything else reads as key 1's defaults: none).
std::string finaliseKeyName(int key);
bool finaliseKeyIsEFT(int key);
bool finaliseKeyPromptsForTender(int key);
int finaliseKeyTotaliser(int key);
int finaliseKeyOutTotaliser(int key);

// tender: whole minor units, none = the amount due, -1 = the amount dialog was cancelled.
// isTablePayment: pay the open table or check; false sends the sale with its payment.
void finaliseSale(const lib::Value& tender, bool isTablePayment, int keyNumber, bool noChange = false);
// Ends a successful payment; the change text is the change as the till reported it.
bool finaliseHandler(const tFinaliseSaleData& payment, const std::optional<std::string>& changeText);
// Menu buttons unpressed, toolbars hidden, the sale window redrawn, the full refresh.
void redrawSalesWindows();

// The bridge's result slot.
void processEFTResult(const eft::tEftResult& result);
