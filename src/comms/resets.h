#pragma once
// The till link's state, file by file, back as at the start of the run; comms::resetState
// runs them all.

namespace comms::resets {

void link();
void locks();
void payments();
void printing();
void questions();
void saleOutcome();
void send();
void steps();
void stock();
void sync();
void files();
void openCheck();
void paymentOutcome();

} // namespace comms::resets
