#pragma once
// The weekly price-level schedule: a 60 s tick, started by the first good sync, applies the
// level of the entry in force now. The same tick redraws the pending banner and works the
// queue of waiting card receipts.

// One tick; run every 60000 ms by Globals.timerForSchedule and once after a sync from the
// cache.
void scheduleTimer();
// Applies the schedule now.
void checkSchedule();
