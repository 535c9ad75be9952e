#pragma once
// `dlgs`: every modal input of the terminal, drawn as one display group over the order
// screen: the number pad, text entry on the app's own keyboard, the list chooser with the
// queue of waiting dialogs, alerts and the small choices built on them, and the progress
// message. Each dialog is entered in the register (Globals.currentDialogs, counted in
// Globals.nDialogsOnScreen) while it shows, and answers through its returnDetails only
// after it has left the screen and the register, so an answer may open the next dialog.
//
// Answers are lib::Value: a number, a text, nil ("nothing"), or for an alert a record
// {action = "clicked", index = button from 1}.
#include "core/lib/dialogtypes.h"
#include "core/lib/libvalue.h"
#include "core/settings/globaldata.h"
#include "device/display.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class tOnScreenKeyboard;

namespace dlgs {

inline constexpr const char* kAlertDialogId = "Alert Dialog";
inline constexpr const char* kNumberPadDialogId = "Number Pad Dialog";
inline constexpr const char* kEnterTextDialogId = "Enter Text Dialog";
inline constexpr const char* kListDialogId = "List Dialog";
inline constexpr const char* kAppInfoDialogId = "App Info Dialog";
inline constexpr const char* kMessageDialogId = "Message Dialog";
inline constexpr const char* kInfoDialogId = "App Info Dialog";

// The panel of a dialog: in the classic look the shadow then the panel, in the modern look
// the one rounded panel.
class DialogPanel final : public dev::Group {
public:
    static std::shared_ptr<DialogPanel> make();
    // The panel rectangle in screen coordinates.
    dev::Rect getBgRect() const { return m_rect; }
    void setBgRect(const dev::Rect& rect) { m_rect = rect; }

private:
    DialogPanel() = default;
    dev::Rect m_rect;
};

// The display group of one open dialog (tDialogGroup).
class DialogGroup final : public dev::Group {
public:
    static std::shared_ptr<DialogGroup> make(std::string id);

    std::string ID;
    std::string eType = "dialog";
    std::shared_ptr<dev::Rectangle> overlay;  // none when drawn without one
    std::shared_ptr<DialogPanel> background;
    // A square container centred on the screen; its children are placed from the centre.
    std::shared_ptr<dev::Container> contents;
    std::function<void()> redraw;  // none on the progress message
    // Runs once when the dialog leaves the screen by whatever way (its own close, or
    // killDialogs): hands back what it holds, such as the hardware keys or the keyboard.
    std::function<void()> onDismiss;

    // An alert's model, also read by tests.
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    ::returnDetails details;
    // A list's selected option (its answer), or nil.
    lib::Value selectedItem;

    // The same as the dismissal on removal; safe to call more than once.
    void dismiss();

protected:
    void onRemoved() override;

private:
    explicit DialogGroup(std::string id) : ID(std::move(id)) {}
    bool m_dismissed = false;
};
using DialogRef = std::shared_ptr<DialogGroup>;

// ---- frame and register ----

// Module creation: the first geometry.
void load();
// Refreshes the look and the dialog geometry in Globals for the current screen.
void calcSizes();
// Whether the modern look is on (read again at every calcSizes).
bool isModernLook();
// The register: a group is appended once and counted; removing takes it out and lowers
// the count, never below 0. Unknown or repeated groups change nothing.
void addDialog(const DialogRef& dialog);
void removeDialog(const DialogRef& dialog);
// The shell's re-layout of the dialogs on screen (its orderDialogs): fronts each registered
// group (only alerts when asked), fits its overlay to the screen, centres its panel and
// contents and calls its redraw.
void orderDialogs(bool alertsOnly = false);
// The shell's killDialogs: every registered dialog is taken off the screen, newest first,
// without an answer; what each held (keys, keyboard, the list flag) is handed back.
void killDialogs();
// Every dialog taken down (each hands back what it held), the queue of waiting ones dropped
// and the module's state back as at the start of the run.
void resetState();

// ---- the order screen's windows and the dialogs in front of them ----

// Where a window of the order screen goes when it is made: in front of everything but the
// dialogs on screen, which stay in front.
std::size_t frontIndexBelowDialogs();
// Inserts the object there.
void insertBelowDialogs(const DisplayRef& object);
// Brings an object of the stage to the front, yet behind the dialogs on screen.
void toFront(const DisplayRef& object);

// ---- number pad ----

struct tGetNumberParams {
    ::returnDetails returnDetails;  // answers (number or nil, Arg1, Arg2)
    std::string titleString;
    lib::Value intialValue;  // digits already in the field: a number or a text
    bool allowedNil = false;
    lib::Value maxLength;  // nil or not a number: 8; a text is converted
    lib::Value minValue;   // nil: 0; a text that is no number: no minimum
    bool isPassword = false;
    bool forceOverlay = false;
    lib::Value returnOnAbort = -1;

    // From a record of the same keys (the form a queued number entry keeps).
    static tGetNumberParams fromValue(const lib::Value& record, const ::returnDetails& details);
    lib::Value toValue() const;
};
// The most digits a pad takes: every number of this many digits is held exactly.
inline constexpr int kMaxNumberPadDigits = 15;

void GetNumber(const tGetNumberParams& params);
// The open pad that hardware digits and Enter reach now, if any.
DialogRef hardwareKeyOwner();

// ---- text entry ----

struct tGetTextParams {
    ::returnDetails returnDetails;  // answers (text or nil, Arg1, Arg2)
    std::string titleString;
    lib::Value maxLength;  // nil or not a number: 40
    std::string initialValue;
    bool isPassword = false;
    std::string keyboardType = "letters_small";  // "numbers", "colActivate"; others: letters_small
    bool forceOverlay = false;
    // The till's text questions put the answer into their reply as it stands, so they ask
    // for it escaped for XML; everyone else gets the text as typed.
    bool escapeAnswer = false;
};

void GetText(const tGetTextParams& params);
// The positional form.
void GetText(const ::returnDetails& details, const std::string& title, const lib::Value& maxLength = {},
             const std::string& initialValue = "", bool isPassword = false,
             const std::string& keyboardType = "letters_small");
// Ends the entry with that text (already in the form the caller asked for).
void GetText_okButtonTouch(const DialogRef& dialog, const ::returnDetails& details, const std::string& text);
// Ends the entry without a text.
void GetText_cancelButtonTouch(const DialogRef& dialog, const ::returnDetails& details);
// The keyboard of the open text entry, if any (osKeyboard).
std::shared_ptr<tOnScreenKeyboard> osKeyboard();
// "&", "<", ">" and the double quote as entities, and every character that is no letter,
// digit, punctuation mark, space or tab as a hexadecimal reference.
std::string escapeForXml(const std::string& text);

// ---- list chooser and the dialog queue ----

// Options: a list (keys from 1, or from 0 for a 0-based list) of texts (answer: the
// position) or records {text, ID, image} (answer: ID when it is a number or a text holding
// one, else the position). repeatOptions: a record of stayTilEsc, forceZeroPrice,
// priceShift, minRepeat, maxRepeat, priceLevel, repeatsAtZero, showSingleItem; never
// changed. Answers (answer, Arg1, Arg2, Arg3): 0 on Cancel (nil for a 0-based list).
// Returns the dialog, or none when a single option was answered at once.
DialogRef GetListOption(const ::returnDetails& details, const std::string& title, const lib::Value& options,
                        bool stay = false, const lib::Value& repeatOptions = {},
                        const lib::Value& defaultChoice = {});
// Texts as a list of options.
lib::Value optionsFromTexts(const std::vector<std::string>& texts);

// Queue entries in the form Globals.dialogStack holds them.
tPendingDialog pendingList(const ::returnDetails& details, const std::string& title, const lib::Value& options,
                           bool stay = false, const lib::Value& repeatOptions = {});
tPendingDialog pendingNumber(const tGetNumberParams& params);
// Opens the front entry of the queue when no list shows; true when one was opened.
bool openNextQueuedDialog();

// What the end of a chain of list dialogs does to the sale, supplied by the sale engine:
// take out the placeholder lines (returning how many went) and resume the set-menu walk
// when it waits (returning whether it was resumed).
struct tListChainEnd {
    std::function<int()> removeListPlaceholders;
    std::function<bool()> resumeSetMenuThread;
};
void setListChainEnd(tListChainEnd hooks);

// ---- the info window ----

// The version, the protocol in use and the device, with OK, Email Logs and Send Journal.
// The argument is ignored (the menu passes "Info").
DialogRef ShowInfoWindow(const lib::Value& reason = {});
// Its rows as they would show now, each "label: value".
std::vector<std::string> infoWindowRows();

// ---- alerts and small choices ----

// Buttons by name ("OK", "Cancel", "Email Logs" show their UI texts); the answer is
// functionToCall({action = "clicked", index}) with no Arg values.
DialogRef Alert(const ::returnDetails& details, const std::string& title, const std::string& message,
                const std::vector<std::string>& buttons);
// The release of an alert's button, as a touch would; false when the alert is no longer on
// screen or has no such button.
bool releaseAlertButton(const DialogRef& alert, int index);
// The newest alert on screen, if any.
DialogRef topAlert();
// kind "yesno": ("YES" | "NO", Arg1); kind "ok": ("OK", Arg1); other kinds show nothing.
void GetMessageReply(const ::returnDetails& details, const std::string& text, const std::string& kind);
// Eat-in or take-out from the till's status keys of types 163 and 164: answers the key's
// number, 0 on Cancel, or nil at once (no Arg values) when there are no such keys.
void EITAOption(const ::returnDetails& details, const std::string& title);
// The list of stored card receipts; the chosen one is printed again.
void ReprintReceiptDialog();
// The reprint list's answer: prints the stored receipt at that position (from 1).
bool PrintReceiptSelectedIndex(const lib::Value& position);

// ---- progress message ----

// One message without buttons, replacing one already on screen; registered until
// UnShowMessage.
void ShowMessage(const std::string& title, const std::string& message, bool centred);
void UnShowMessage();
// The message dialog on screen, if any.
DialogRef messageDialog();

// A modal settings screen built from field descriptors, in the form a card plug-in hands
// them over (tConfigScreen::fromValue, configScreen.h).
void ConfigScreen(const lib::Value& fields);

} // namespace dlgs
