#pragma once
// Press handling that the menu actions' touch listeners share.
#include "device/events.h"
#include "orderscreen/newMenuBar.h"

namespace MA {

menubar::tSideBarButton* buttonOf(const dev::TouchEvent& event);
// Takes (take true) or gives back the touch's focus on its target.
void focusTouch(const dev::TouchEvent& event, bool take);
// Shows a menu button pressed while it is held; true only for the lift that completes the
// press. A cancelled touch lets the button go without acting.
bool releasedPress(const dev::TouchEvent& event);
void alertText(int text);
// Sends the queue of messages waiting for the till, with the progress message up and the
// link marked busy; the banner is shown again when the whole queue has gone.
void sendPendingPayments();

} // namespace MA
