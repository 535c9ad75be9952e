#pragma once
// A text picture of a display subtree, one object a line, indented by depth: kind, name,
// bounds on the content (x,y width x height), text, colours and what else differs from
// the defaults. For tests and for logs of what is on screen.
#include "device/displayobject.h"

#include <string>

namespace dev {

struct DumpOptions {
    bool includeHidden = true;  // hidden objects are listed (marked "hidden") with their children
};

std::string dumpScene(const DisplayObject& root, const DumpOptions& options = {});

} // namespace dev
