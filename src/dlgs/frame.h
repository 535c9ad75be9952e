#pragma once
// The frame the dialogs share (inside the dialogs module only): overlay, panel, title,
// message and buttons in the two looks, and the open, redraw and close steps.
#include "core/settings/globaldata.h"
#include "device/display.h"
#include "device/widgets.h"
#include "dlgs/dialogs.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace dlgs::frame {

inline constexpr const char* kTag = "DIALOGS";

// Corner radius of panels and title bars; the text entry's field grows by it too.
double cornerRadius();
dev::Color toColor(const tColour& c);
dev::Font titleFont();
dev::Font listFont();

// The whole screen (content and letter-box margins) and its safe part, in content points.
dev::Rect screenRect();
dev::Rect safeRect();

// The dimming overlay, made unless more than one dialog is counted on screen (a true
// force makes one regardless), inserted at the back of the parent.
std::shared_ptr<dev::Rectangle> doDialogOverlay(dev::Group& parent, bool force);
void removeDialogOverlay(std::shared_ptr<dev::Rectangle>& overlay);

// The panel centred on the dialog centre; width and height default to the dialog size.
std::shared_ptr<DialogPanel> doDialogBackground(dev::Group* parent, std::optional<double> width = {},
                                                std::optional<double> height = {});
// The square (or given) contents container centred on the screen.
std::shared_ptr<dev::Container> makeContents(DialogGroup& dialog, std::optional<double> width = {},
                                             std::optional<double> height = {});

struct TitleInfo {
    std::shared_ptr<dev::DisplayObject> object;
    double top = 0;     // of the text, from the screen centre
    double height = 0;  // the text's height (classic) or the bar's (modern)
    double bottom = 0;  // lower edge of the title
};
// In contents coordinates; halfHeight, width and bar height default to half the dialog
// height, the dialog width and 0.08 of the dialog height (modern look only).
TitleInfo doDialogTitle(dev::Group& contents, const std::string& text, double halfHeight = 0, double width = 0,
                        std::optional<double> barHeight = {});
std::shared_ptr<dev::Text> doDialogMessage(dev::Group& contents, const std::string& text,
                                           dev::TextAlign align = dev::TextAlign::Left);

using ButtonHandler = std::function<void(dev::TouchPhase)>;

struct buttonParams {
    DialogGroup* dialog = nullptr;
    std::string buttonType;
    ButtonHandler handler;
    // "half", "full", a fraction of the dialog width, or points (below 0.001 or above 2).
    std::variant<std::string, double> buttonWidth = std::string("half");
    std::string position;  // "left", "right", "middle" or ""
    std::optional<dev::ColorPair> Color;
    std::optional<dev::ColorPair> StrokeColor;
    std::optional<double> x;  // modern look: the button's centre across, when no rule places it
    std::optional<double> y;  // modern look: the top before the lift
    std::optional<double> width;
    std::optional<double> height;
    std::optional<double> panelHeight;  // the panel it stands on; the dialog height by default
};
// Inserted into the dialog's contents.
std::shared_ptr<dev::DisplayObject> doDialogButton(const buttonParams& params);
// The label a button name shows.
std::string buttonLabel(const std::string& buttonType);

// A new dialog group on the stage, registered.
DialogRef openGroup(const char* id);
// The common first steps of a redraw: a lone dialog's overlay is rebuilt for the current
// screen, the panel and contents are removed, and a dialog without an overlay gets one by
// the overlay rule.
void beginRedraw(DialogGroup& dialog, bool forceOverlay);
// Off the screen and out of the register; the caller answers afterwards.
void closeGroup(const DialogRef& dialog);
bool isRegistered(const DialogGroup* dialog);

// Each part's own state back as at the start of the run, once killDialogs has taken every
// dialog down (dlgs::resetState).
void resetNumberPads();
void resetTextEntry();
void resetMessage();
// A number, or a text holding one; nothing for anything else.
std::optional<double> numberOf(const lib::Value& value);

} // namespace dlgs::frame
