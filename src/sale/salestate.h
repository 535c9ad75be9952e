#pragma once
// `salestate`: the sale-state files that let an interrupted card payment be resumed.
// What stands here is the module and the check's entry point; reading the files and
// resuming come with the sale-state work.
namespace salestate {

void load();

} // namespace salestate

// Looks for a card payment that a restart interrupted.
void resumeSaleCheck();
