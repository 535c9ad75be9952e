#pragma once
// The sale engine's use of the dialogs: the number and list dialogs it shows, and the
// queue of waiting ones in Globals.dialogStack. A waiting entry holds exactly the
// arguments the dialog is later shown with, so the list dialog can put a repeat of itself
// back at the front.
#include "app/programming.h"
#include "modules/dialogtypes.h"
#include "modules/libvalue.h"

#include <optional>
#include <string>
#include <vector>

namespace saledlg {

struct NumberDialog {
    returnDetails details;
    std::string title;
    std::optional<int> maxLength;
    bool allowedNil = false;
    bool isPassword = false;
    std::optional<double> returnOnAbort;
};

struct ListDialog {
    returnDetails details;
    std::string title;
    // Plain texts (answered by position) or records {text, ID, image} (answered by ID).
    std::vector<lib::Value> options;
    bool stay = false;
    tRepeatOptions rules;
    lib::Value defaultChoice;
};

lib::Value toValue(const tRepeatOptions& rules);
tRepeatOptions repeatOptionsFrom(const lib::Value& value);

void showNumber(const NumberDialog& dialog);
void showList(const ListDialog& dialog);
// The eat-in or take-out choice: answers a status key's number, 0 when cancelled, none
// when there are no such keys.
void showEatInTakeOut(const returnDetails& details, const std::string& title);

void queueFront(const NumberDialog& dialog);
void queueFront(const ListDialog& dialog);
void queueBack(const ListDialog& dialog);
// Shows the front entry when no list dialog is on screen; true when one was shown.
bool showNextQueued();
void discardQueue();

} // namespace saledlg
