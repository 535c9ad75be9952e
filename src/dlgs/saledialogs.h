#pragma once
// The sale engine's and the till link's use of the dialogs (dlgs): the number, list, text
// and reply dialogs they show, and the queue of waiting ones in Globals.dialogStack, whose
// entries the dialogs module builds so that a list can put a repeat of itself back.
#include "core/lib/dialogtypes.h"
#include "core/lib/libvalue.h"
#include "core/programming/programming.h"

#include <functional>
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

struct TextDialog {
    returnDetails details;
    std::string title;
    std::optional<int> maxLength;
    std::string initialText;
};

// A question of the till with the answers "YES"/"NO" (kind "yesno") or "OK" (kind "ok").
struct MessageReplyDialog {
    returnDetails details;
    std::string message;
    std::string kind;
};

lib::Value toValue(const tRepeatOptions& rules);
tRepeatOptions repeatOptionsFrom(const lib::Value& value);

void showNumber(const NumberDialog& dialog);
void showList(const ListDialog& dialog);
// The text comes back escaped for XML, or none when the entry was cancelled.
void showText(const TextDialog& dialog);
void showMessageReply(const MessageReplyDialog& dialog);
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
