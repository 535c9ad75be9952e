#pragma once
// Press handling that the menu actions' touch listeners share.
#include "device/events.h"
#include "orderscreen/menuActions.h"
#include "orderscreen/newMenuBar.h"

namespace MA {

menubar::tSideBarButton* buttonOf(const dev::TouchEvent& event);
// Takes (take true) or gives back the touch's focus on its target.
void focusTouch(const dev::TouchEvent& event, bool take);
// Shows a menu button pressed while it is held; true only for the lift that completes the
// press. A cancelled touch lets the button go without acting.
bool releasedPress(const dev::TouchEvent& event);
void alertText(int text);

// The selected line: a reopened one (numbered from 1) or one of the sale (from 1).
struct Selection {
    enum class Kind { None, Reopened, Sale } kind = Kind::None;
    int position = 0;
};
// Resolves Globals.nSelectedItem; a selection past the last line is none.
Selection selection();
// The selected line of the sale for an action that changes it: its position, or 0 when no
// line is selected; a reopened line is refused with UI text 20 and gives 0 as well.
int saleLineToChange();
// The common head of the line listeners: the gate, the show flag, and the press and focus
// of a real button. True when the touch is a release to act on.
bool releaseToActOn(const dev::TouchEvent& event, bool showFlag, const tScope& scope, const char* name);
// Sends the queue of messages waiting for the till, with the progress message up and the
// link marked busy; the banner is shown again when the whole queue has gone.
void sendPendingPayments();
// Stores the open table's (or a new check's) new lines on the till, opens it again and,
// when the till's amount is the one the clerk saw, pays it with the same finalise key.
void startPayChain(int key);

} // namespace MA
