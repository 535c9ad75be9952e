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

} // namespace comms
