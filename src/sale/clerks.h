#pragma once
// Clerk sign-on and the automatic sign-off; the terminal's price level; the full bill of
// the open table.
#include <optional>
#include <string>

// The clerk-code dialog's callback: -1 is a cancel.
void SignOnClerk(double code);
// The automatic sign-off after idle time.
void signOffClerk();
// Level 0 to 9; force (a level chosen by hand) puts the sale at the level even when it
// has lines or the terminal is at that level already.
void ChangePriceLevel(int level, bool force = false);
// Prints the full bill of the open table or check.
void AutoFullBill(const std::string& tableNumber, bool isCheck);
