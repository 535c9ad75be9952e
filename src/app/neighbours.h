#pragma once
// Operations of the screen shell, the order screen and the clerk service that the sale
// engine calls. Each is defined by its own module; those that have not landed yet are
// defined in neighbours.cpp until they do.
#include "app/screenshell.h"
#include "orderscreen/menuActions.h"

#include <functional>
#include <optional>
#include <string>

// The order screen's table send.
void DoTableSendFromButton();
// The sidebar of the large sale window is on screen.
bool orderToolBarShowing();
// The group keys of the product keyboard made visible.
void showGroupKeys();

namespace comms {
// Prints the bill of a table or check on the till.
void PrintBill(const std::string& tableNumber, bool isCheck);
// Sends the messages waiting in the pending-message queue; the follow-up runs when all went.
void sendPendingEftPayments(std::function<void()> followUp);
// Releases the payment lock held on a table or check; the follow-up runs once it is released.
void unlockTableAfterPayment(std::function<void()> followUp);
} // namespace comms

