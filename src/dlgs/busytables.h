#pragma once
// The busy-table reset: the tables and checks the till holds as busy on another terminal
// are listed, and the one chosen is unlocked after a confirmation.
#include "core/lib/libvalue.h"
#include "core/xml/xmlSimple.h"

#include <optional>
#include <string>
#include <vector>

namespace dlgs {

// One busy table or check of the till's open-table list.
struct tBusyTableEntry {
    std::string TYPE;  // "TABLE" or "CHECK"
    std::string NUMBER;
    double ITEMS = 0;
    double TOTAL = 0;
    double CLERK = 0;
    std::optional<double> COVERS;
    std::optional<std::string> TEXT;
    std::string FORMATTEDTOTAL;
    std::string text;  // the row shown in the list
    int ID = 0;        // its position in the list, from 1
};

// The list last shown; the choice coming back is looked up in it.
extern std::vector<tBusyTableEntry> BusyList;

// The busy entries of a reply (the document node holding RESPONSE), tables before checks.
std::vector<tBusyTableEntry> busyEntriesOf(const XmlNode& reply);
// The first bytes of a text, at most maxBytes, never ending inside a UTF-8 character.
std::string cutUtf8(const std::string& text, std::size_t maxBytes);
// The confirmation shown before the unlock of an entry.
std::string busyTableConfirmation(const tBusyTableEntry& entry);

// Binds the main settings screen's reset button (module creation); menus built before
// gain the button.
void bindBusyTableReset();

void InitResetBusyRemoteTableCheckDialog();
void ResetBusyRemoteTableCheckDialog(const XmlNodePtr& reply);
void ResetBusyRemoteTableCheckDialogComplete(const lib::Value& choice);

} // namespace dlgs
