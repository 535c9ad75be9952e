// Text entry: a title, a field that shows the text, and the app's own keyboard below it.
// The typed text stays as typed inside the app; only the till's questions, which put the
// answer into their reply as it stands, get it escaped for XML.
#include "core/lib/lib.h"
#include "core/xml/xmltext.h"
#include "device/platform.h"
#include "device/utf8.h"
#include "dlgs/frame.h"
#include "dlgs/onScreenKeyboard.h"

#include <algorithm>
#include <cmath>

namespace dlgs {

using namespace frame;

namespace {

// The state of one open text entry. Its lasting owner is the dialog's onDismiss closure set in
// GetText; the redraw, button and keyboard callbacks hold it weakly, so a callback that comes late
// finds nothing and returns.
struct TextEntry {
    tGetTextParams params;
    // 40 stands when the caller gives no usable limit; see GetText.
    std::size_t maxLength = 40;
    std::string text;  // the real text, never the asterisks shown
    std::weak_ptr<DialogGroup> group;
    // Empty until draw has finished building it and again after dropKeyboard. While it is set it
    // holds the newest text, and the text member above lags behind until it is read back.
    std::shared_ptr<tOnScreenKeyboard> keyboard;
    std::shared_ptr<dev::Text> field;
    std::shared_ptr<dev::Rectangle> fieldBg;
};
using EntryRef = std::shared_ptr<TextEntry>;

// The keyboard drawn last. dropKeyboard clears it only when it is still that entry's own, so
// ending an older entry does not take a newer entry's keyboard away.
std::shared_ptr<tOnScreenKeyboard> g_osKeyboard;

// One asterisk for each UTF-8 character, not each byte, so the row of stars is as long as what was
// typed.
std::string shown(const TextEntry& entry, const std::string& text)
{
    if (entry.params.isPassword)
        return std::string(dev::utf8::length(text), '*');
    return text;
}

// Escaping happens only here, on the way out. Both ways to finish, the OK button and the
// keyboard's own completion, pass through it once, and the entry itself keeps the unescaped text.
std::string answerText(const TextEntry& entry, const std::string& text)
{
    return entry.params.escapeAnswer ? escapeForXml(text) : text;
}

// Reads the text back before the keyboard is destroyed, because draw fills the next keyboard from
// it. A second call finds no keyboard and changes nothing.
void dropKeyboard(TextEntry& entry)
{
    if (entry.keyboard) {
        entry.text = entry.keyboard->getText();
        entry.keyboard->destroy();
        if (g_osKeyboard == entry.keyboard)
            g_osKeyboard.reset();
        entry.keyboard.reset();
    }
}

// Makes the white background follow the height of the text, with half a corner radius to spare
// above and below: a field 40 high with a radius of 10 gets a background 50 high that starts 5
// above it.
void fitField(TextEntry& entry)
{
    if (!entry.field || !entry.fieldBg)
        return;
    const double r = cornerRadius();
    entry.fieldBg->setSize(entry.fieldBg->width(), entry.field->height() + r);
    entry.fieldBg->setPosition(entry.fieldBg->x(), entry.field->y() - r / 2);
}

// A type that is not named here, the empty one included, gets the small letters.
int layoutOf(const std::string& keyboardType)
{
    const tKeyBoardMode modes;
    if (keyboardType == "numbers")
        return modes.numbers;
    if (keyboardType == "colActivate")
        return modes.colActivate;
    return modes.letters_small;
}

// Builds the whole dialog anew, for the first showing and for each redraw alike. The typed text is
// taken from the old keyboard first, since that keyboard sits inside the group that beginRedraw is
// about to work on.
void draw(DialogGroup& dialog, const EntryRef& entry)
{
    if (entry->keyboard)
        entry->text = entry->keyboard->getText();
    beginRedraw(dialog, entry->params.forceOverlay);
    dev::screen().transitions().cancelAll();
    // The old keyboard has to go before a new one is stored in the entry; otherwise nothing here
    // would destroy it.
    dropKeyboard(*entry);

    const double dw = *Globals.dialogWidth;
    dialog.background = doDialogBackground(&dialog);
    auto contents = makeContents(dialog);
    const TitleInfo title = doDialogTitle(*contents, entry->params.titleString);

    const dev::Rect safe = safeRect();
    const double r = cornerRadius();
    // The modern look uses a fixed share of the safe height, so 1000 gives -160. The other look
    // goes below the title: with a field height of 60 and a text size of 40 the top is 60 + 10 =
    // 70 under the title's bottom.
    double top;
    if (isModernLook())
        top = -0.16 * safe.height;
    else
        top = title.bottom + Globals.textFieldHeight + (Globals.textFieldHeight - Globals.textFieldSize) / 2;
    dev::Font font;
    font.size = Globals.textFieldSize;
    // The height of 1 is only a start; fitField sets the real one when the text object exists and
    // its height can be read.
    auto bg = dev::Rectangle::create(dw - 20, 1);
    bg->setAnchor(0, 0);
    bg->setPosition(-(dw - 20) / 2, top);
    bg->setFill(dev::Color { 1, 1, 1, 1 });
    contents->insert(bg);
    auto field = dev::Text::create(shown(*entry, entry->text), font, dw - 20, 0, dev::TextAlign::Left);
    field->setColor({ 0, 0, 0, 1 });
    field->setAnchor(0, 0);
    field->setPosition(-(dw - 20) / 2, top + r / 2);
    field->setName("textField");
    contents->insert(field);
    entry->field = field;
    entry->fieldBg = bg;
    fitField(*entry);

    // Weak, because the entry holds the keyboard and the keyboard holds its listener: a strong
    // reference in there would close a ring and keep the entry alive for good.
    std::weak_ptr<DialogGroup> weakDialog = std::static_pointer_cast<DialogGroup>(dialog.shared_from_this());
    std::weak_ptr<TextEntry> weakEntry = entry;
    buttonParams ok;
    ok.dialog = &dialog;
    ok.buttonType = "OK";
    ok.buttonWidth = std::string("half");
    ok.handler = [weakDialog, weakEntry](dev::TouchPhase phase) {
        auto d = weakDialog.lock();
        auto e = weakEntry.lock();
        if (phase != dev::TouchPhase::Ended || !d || !e)
            return;
        // The keyboard is asked first because the entry's text is not updated at each key.
        const std::string typed = e->keyboard ? e->keyboard->getText() : e->text;
        GetText_okButtonTouch(d, e->params.returnDetails, answerText(*e, typed));
    };
    doDialogButton(ok);
    buttonParams cancel;
    cancel.dialog = &dialog;
    cancel.buttonType = "Cancel";
    cancel.buttonWidth = std::string("half");
    cancel.handler = [weakDialog, weakEntry](dev::TouchPhase phase) {
        auto d = weakDialog.lock();
        auto e = weakEntry.lock();
        if (phase != dev::TouchPhase::Ended || !d || !e)
            return;
        GetText_cancelButtonTouch(d, e->params.returnDetails);
    };
    doDialogButton(cancel);

    // The keyboard starts at 60% of the safe height, so with y 0 and height 1000 it begins at 600.
    // The number layout also starts 15% in from the left edge.
    tKeyboardParams kp;
    kp.KEY_SPACE = 2;
    const tColour& bgc = Globals.toolbarButtonBackgroundColour;
    const tColour& fgc = Globals.unPressedColour;
    kp.BGCOLOR = lib::Value::list({ bgc.r, bgc.g, bgc.b });
    kp.FGCOLOR = lib::Value::list({ fgc.r, fgc.g, fgc.b });
    kp.ALPHA = 1;
    kp.START_Y = safe.y + 0.6 * safe.height;
    kp.START_Y_num = safe.y + 0.6 * safe.height;
    kp.START_X_num = safe.x + 0.15 * safe.width;
    kp.MAX_TEXT_SIZE = static_cast<double>(entry->maxLength);
    kp.IGNORE_ORIENTATION_CHANGES = true;
    // Inside the dialog's group, so it goes wherever the dialog goes, killDialogs included.
    kp.PARENT = std::static_pointer_cast<dev::Group>(dialog.shared_from_this());
    auto keyboard = tOnScreenKeyboard::create(kp);
    keyboard->setText(entry->text);
    keyboard->setListener([weakDialog, weakEntry](const tKeyboardEvent& event) {
        auto d = weakDialog.lock();
        auto e = weakEntry.lock();
        // The entry's keyboard is still empty while the new one is being filled and drawn below,
        // so an event raised during that time leaves the field alone.
        if (!d || !e || !e->keyboard)
            return true;
        dev::screen().releaseAllFocus();
        const std::string typed = e->keyboard->getText();
        if (e->field) {
            e->field->setText(shown(*e, typed));
            fitField(*e);
        }
        // Comes last, since ending the entry closes the group and with it the keyboard this event
        // came from. The text was copied before, and the locked references hold the dialog and the
        // entry until the handler returns.
        if (event.target && event.target->inputCompleted)
            GetText_okButtonTouch(d, e->params.returnDetails, answerText(*e, typed));
        return true;
    });
    keyboard->dialog = std::static_pointer_cast<DialogGroup>(dialog.shared_from_this());
    keyboard->returnDetails = entry->params.returnDetails;
    keyboard->drawKeyBoard(layoutOf(entry->params.keyboardType));
    entry->keyboard = keyboard;
    g_osKeyboard = keyboard;
}

// The common end of OK and Cancel. The group is closed before the callback runs, so a callback
// that opens another dialog does not have it closed again here. The details may refer into the
// entry, so a caller must keep that entry alive during the call, as the button and keyboard
// handlers do with their locks.
void endEntry(const DialogRef& dialog, const ::returnDetails& details, const lib::Value& result)
{
    // An entry that has already ended (or never opened) answers nothing.
    if (!dialog || !isRegistered(dialog.get()))
        return;
    // Without a platform there is no focus to release, yet the entry still closes and answers.
    if (dev::hasPlatform())
        dev::screen().releaseAllFocus();
    closeGroup(dialog);
    if (details.functionToCall)
        details.functionToCall(result, details.Arg1, details.Arg2, lib::Value());
}

} // namespace

std::string escapeForXml(const std::string& text)
{
    return xmltext::escape(text, xmltext::Escape::Plain);
}

std::shared_ptr<tOnScreenKeyboard> osKeyboard()
{
    return g_osKeyboard;
}

// Prepares the entry, opens its group, hangs redraw and onDismiss on it and only then draws, so
// the first showing and later ones take the same path.
void GetText(const tGetTextParams& params)
{
    lib::ScopedTrace trace("GetText", kTag);
    auto entry = std::make_shared<TextEntry>();
    entry->params = params;
    const std::optional<double> maxLength = numberOf(params.maxLength);
    // A missing limit or one below 1 gives 40, a fraction is cut (2.9 gives 2), and the cap of
    // 1000000 keeps the cast within range.
    entry->maxLength = (maxLength && *maxLength >= 1) ? static_cast<std::size_t>(std::min(*maxLength, 1e6)) : 40;
    entry->text = params.initialValue;

    calcSizes();
    DialogRef dialog = openGroup(kEnterTextDialogId);
    entry->group = dialog;
    std::weak_ptr<DialogGroup> weakDialog = dialog;
    std::weak_ptr<TextEntry> weakEntry = entry;
    // The function is stored in the dialog itself, so it may not own that dialog. A call after the
    // dialog has left the register draws nothing.
    dialog->redraw = [weakDialog, weakEntry]() {
        auto d = weakDialog.lock();
        auto e = weakEntry.lock();
        if (d && e && isRegistered(d.get()))
            draw(*d, e);
    };
    // Whatever takes the entry off the screen takes its keyboard with it.
    dialog->onDismiss = [keep = entry]() { dropKeyboard(*keep); };
    dialog->redraw();
}

// The short form for plain callers. Settings it does not take, such as escapeAnswer and
// forceOverlay, keep the defaults of tGetTextParams.
void GetText(const ::returnDetails& details, const std::string& title, const lib::Value& maxLength,
             const std::string& initialValue, bool isPassword, const std::string& keyboardType)
{
    tGetTextParams params;
    params.returnDetails = details;
    params.titleString = title;
    params.maxLength = maxLength;
    params.initialValue = initialValue;
    params.isPassword = isPassword;
    params.keyboardType = keyboardType;
    GetText(params);
}

// Passes the text on as it comes; callers have already run it through answerText.
void GetText_okButtonTouch(const DialogRef& dialog, const ::returnDetails& details, const std::string& text)
{
    lib::ScopedTrace trace("GetText_okButtonTouch", kTag);
    endEntry(dialog, details, lib::Value(text));
}

// Answers with an empty value, not an empty text, so the callback can tell Cancel from OK on an
// empty field.
void GetText_cancelButtonTouch(const DialogRef& dialog, const ::returnDetails& details)
{
    lib::ScopedTrace trace("GetText_cancelButtonTouch", kTag);
    endEntry(dialog, details, lib::Value());
}

// Lets go of the shared reference only; an entry still open keeps its own keyboard.
void frame::resetTextEntry()
{
    g_osKeyboard.reset();
}

} // namespace dlgs
