#pragma once
// Shared by the sale exchanges of the till link (sending, questions, mix-and-match).
#include "comms/communications.h"

namespace comms {

// Arms the receive loop for a sale exchange with the sale time-out, and notes the socket
// as the exchange's connection.
void armSaleReceive(const SocketRef& socket, ReplyHandler handler);
// The same with another time-out, for the table, bill and print exchanges.
void armExchangeReceive(const SocketRef& socket, double timeoutSeconds, ReplyHandler handler);
// Runs and forgets notTakenSlot: the sale exchange ended without the till taking the sale.
void saleNotTaken();
// The end of a sale exchange that did not succeed: no follow-up, no pay chain, inComms
// cleared, the screen refreshed; the sale stays as it is (and notTakenSlot runs).
void endFailedExchange();
// Which of the till's receipt printers a receipt, drawer or bill goes to: its second one,
// back to this terminal (LOCAL with the device type), or none named for the first.
std::string printerChoice();
// Every text placed in a message goes through here, exactly once.
std::string esc(std::string_view text);

// The sale's request went out: its outcome is open until a final reply.
void noteSaleRequestSent(const std::string& message);
// The open attempt ended without a final reply, so its outcome is unknown: it is
// remembered and journalled. Returns the text to show for the failure: the link's error,
// and a word to check the till when a sale was open.
std::string saleOutcomeUnknown(const std::string& reason);
// A final reply for the open attempt; the till's acceptance settles a remembered unknown
// outcome of the same sale.
void saleOutcomeKnown(bool accepted);
// When the message carries a sale whose outcome is unknown, asks the clerk and returns
// true: "Send Again" runs sendAgain, "Don't Send" ends the exchange with the sale kept.
bool askBeforeSendingAgain(const std::string& message, std::function<void()> sendAgain);

} // namespace comms
