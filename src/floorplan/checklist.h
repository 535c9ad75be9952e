#pragma once
// The floor plan's model: the till's list of open tables and checks, read from the reply
// file the till link stores ("GetCheckList.xml"), the lookups on it and on the layout
// `g_tTables`, and the status refresh that brings the list up to date.
//
// Table numbers are compared in one normal form on both sides: upper case, no white space.
// A clerk's typed "5a " and the till's "5A" name the same table; "5" and "05" stay apart.
#include "core/lib/libvalue.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace floorplan {

// One open table or check of the till's list.
struct tCheckListEntry {
    // The owner's clerk number, or "-" when the till's text is not a number.
    lib::Value CLERK;
    std::optional<std::string> NUMBER;
    std::optional<std::string> ITEMS;   // as sent; "-" when empty
    std::optional<std::string> TOTAL;   // as sent; "-" when empty
    std::optional<std::string> COVERS;  // as sent; "-" when empty
    std::optional<std::string> TEXT;    // "" when empty
    // False once the entry has a child element at all; absent on an entry without any.
    std::optional<bool> BUSY;
    std::optional<bool> BILLPRINTED;

    // The field of that (upper-case) name; nil when the entry lacks it.
    lib::Value property(std::string_view key) const;
};

struct tCheckList {
    std::vector<tCheckListEntry> entries;
    // When the reply was stored; "0" before the first good refresh.
    std::string timestamp = "0";
};

// Upper case (beyond ASCII too) without any white space.
std::string normaliseTableNumber(std::string_view number);

// A new list from the stored reply file, or nothing when the file is missing, unreadable,
// or not a list (its root is not RESPONSE).
std::optional<tCheckList> xmlRead_getCheckList();
// The list read from a reply's text (the file's content); nothing for anything but a
// RESPONSE root.
std::optional<tCheckList> checkListFromText(std::string_view text, std::string timestamp);

// The model as at start: no entries, timestamp "0", no refresh made or waited for.
void resetModel();

// The current list, replaced whole by each good refresh.
const tCheckList& checkList();
void setCheckList(tCheckList list);

bool checkTableDetails(std::string_view tableNumber);
// The first entry of that number, if any.
const tCheckListEntry* GetOpenTableDetails(std::string_view tableNumber);
// The field of the table's first entry (nil when it lacks it); -1 when the table is not
// listed.
lib::Value propertyLookup(std::string_view tableNumber, std::string_view key);
bool IsBusy(std::string_view tableNumber);
// The table is on some level of the layout.
bool DoesTableExist(std::string_view tableNumber);

// ---- the status refresh ----

// A refresh has completed since the plan was last shown or the number prompt last opened.
extern bool bTableStatusCurrent;
// The one retry counter of the shared wait.
extern int nStatusWaitRetries;

// The plan's refresh: refused while any exchange runs, without the plan on screen, within
// 2 s of the last one and below protocol 2.2; a running one is asked to abort instead.
void UpdateTableStatus();
// Fetches the list as a background exchange whether or not the plan shows, and calls
// `then` once the refresh has ended, with true when a new list was read. False (and `then`
// not called) when refused: an exchange runs, a refresh is alive, or the protocol is below
// 2.2.
bool refreshCheckList(std::function<void(bool updated)> then = {});
// True while the refresh coroutine is alive.
bool statusRefreshRunning();
// The shared wait: while a refresh is alive and fewer than six waits were made, counts a
// wait, asks the link to abort the refresh and answers true (try again in 100 ms).
bool waitForStatusRefresh();

} // namespace floorplan
