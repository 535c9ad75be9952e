/*
 * Forwards calls from lower folders to whatever functions start-up has put into one shared table
 * of slots. Each wrapper reads its slot at the moment of the call, so a slot bound or replaced
 * later takes effect from the next call on. Most wrappers go through one helper that turns an
 * empty slot into no action or a default value. A few test the slot themselves, because their
 * answer or their callback needs its own handling.
 */
#include "core/lib/upcalls.h"

namespace up {

tSlots& slots()
{
    // Built on the first call, so it can be used whatever order other static objects start in.
    // Callers get a reference to this one table, and writes to it are seen by each wrapper.
    static tSlots s;
    return s;
}

namespace {

// R is worked out from the slot's signature without calling it, so one helper serves slots of
// different results.
template <typename Fn, typename... Args>
auto call(const Fn& slot, Args&&... args)
{
    using R = decltype(slot(std::forward<Args>(args)...));
    // Calling an empty std::function throws std::bad_function_call, hence the test first. An empty
    // bool slot gives false through R {}.
    if (!slot) {
        if constexpr (std::is_same_v<R, void>)
            return;
        else
            return R {};
    }
    return slot(std::forward<Args>(args)...);
}

} // namespace

void refresh(bool partial) { call(slots().refresh, partial); }
void orderWindows() { call(slots().orderWindows); }
void addPendingSalesButton() { call(slots().addPendingSalesButton); }
bool orderToolBarShowing() { return call(slots().orderToolBarShowing); }
void showGroupKeys() { call(slots().showGroupKeys); }
void unrequire(const std::string& moduleName) { call(slots().unrequire, moduleName); }
void setActivityIndicator(bool on) { call(slots().setActivityIndicator, on); }
void linkWaiting(bool waiting) { call(slots().linkWaiting, waiting); }
void RebuildKeyboard() { call(slots().RebuildKeyboard); }
void showKeyBoardLevel(int level) { call(slots().showKeyBoardLevel, level); }
void setAllUnpressed() { call(slots().setAllUnpressed); }
void hideMenus() { call(slots().hideMenus); }
void openTableButtonAction() { call(slots().openTableButtonAction); }
void DoTableSendFromButton() { call(slots().DoTableSendFromButton); }
void signOnButtonAction() { call(slots().signOnButtonAction); }
void resetAtShift() { call(slots().resetAtShift); }
void DoBillPrint(const std::string& tableNumber, bool mustExist, bool isCheck)
{
    call(slots().DoBillPrint, tableNumber, mustExist, isCheck);
}
bool floorplanIsShowing() { return call(slots().floorplanIsShowing); }
void ShowFloorPlan() { call(slots().ShowFloorPlan); }
void performNavButtonAction(std::string_view name) { call(slots().performNavButtonAction, name); }
void showMenuEditor() { call(slots().showMenuEditor); }
lib::Value propertyLookup(const std::string& tableNumber, const std::string& key)
{
    // Not sent through call, whose default Value would not be the -1 that callers read as an
    // unlisted table.
    if (!slots().propertyLookup)
        return lib::Value(-1);
    return slots().propertyLookup(tableNumber, key);
}
std::optional<std::string> menuFileFault(const std::string& text)
{
    return slots().menuFileFault ? slots().menuFileFault(text) : std::nullopt;
}
void scheduleTimer() { call(slots().scheduleTimer); }
void handleEftReceiptQueue() { call(slots().handleEftReceiptQueue); }
void Alert(const returnDetails& details, const std::string& title, const std::string& message,
           const std::vector<std::string>& buttons)
{
    call(slots().Alert, details, title, message, buttons);
}
void showPluginSettings() { call(slots().showPluginSettings); }
void DoPrintingText(const std::string& text) { call(slots().DoPrintingText, text); }
bool PrintOnAmbrel(const std::string& receiptText, const std::string& printerDevice)
{
    return call(slots().PrintOnAmbrel, receiptText, printerDevice);
}
void getOpenTablesList(std::function<void(const XmlNodePtr& reply)> then)
{
    // With the slot empty, the callback is dropped without being run; getReceiptData differs here.
    call(slots().getOpenTablesList, std::move(then));
}
void unlockTable(const std::string& number, std::optional<std::string> kind, std::function<void()> followUp)
{
    call(slots().unlockTable, number, std::move(kind), std::move(followUp));
}
void getReceiptData(const std::string& tableNumber, bool isCheck,
                    std::function<void(const std::optional<std::string>& receiptData)> then)
{
    // The callback runs before this function returns, so a caller must be ready for the answer
    // straight away. It is tested because it may itself be empty.
    if (!slots().getReceiptData) {
        if (then)
            then(std::nullopt);
        return;
    }
    slots().getReceiptData(tableNumber, isCheck, std::move(then));
}
void nativeUIHide() { call(slots().nativeUIHide); }
void setOrientationStuff() { call(slots().setOrientationStuff); }
void ResetSidebars() { call(slots().ResetSidebars); }
void ResetConfigMenus() { call(slots().ResetConfigMenus); }
std::string getReceiptHeader()
{
    return slots().getReceiptHeader ? slots().getReceiptHeader() : std::string();
}

} // namespace up
