#pragma once
// The records that dialogs and their callers share: the callback record every dialog
// takes, a dialog waiting in Globals.dialogStack, and the event an alert's button gives.
#include "core/lib/libvalue.h"

#include <functional>
#include <string>
#include <vector>

// Called by a dialog with its result first, then Arg1, Arg2 and Arg3.
struct returnDetails {
    std::function<void(const lib::Value& result, const lib::Value& Arg1, const lib::Value& Arg2, const lib::Value& Arg3)>
        functionToCall;
    lib::Value Arg1;
    lib::Value Arg2;
    lib::Value Arg3;
};

// A dialog waiting its turn: "list" (params: the list dialog's arguments) or "number"
// (params: one parameter record of the number pad).
struct tPendingDialog {
    std::string dialog;
    std::vector<lib::Value> params;
    returnDetails details;
};

// What an alert's handler is given when a button is released.
struct tAlertEvent {
    std::string action = "clicked";
    int index = 1;  // the button's position, from 1
};

using AlertHandler = std::function<void(const tAlertEvent&)>;

// The handler of an alert whose answer changes nothing.
inline void nullOnComplete(const tAlertEvent&) {}
