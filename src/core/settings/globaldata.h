#pragma once
// The one runtime-state object, `Globals`: every setting (GlobalSettings) plus the state the
// modules share: link flags, the signed-on clerk, the sale counter, the protocol in use,
// dialog bookkeeping, layout values, fixed tables, the pending-message queue and the card
// receipt store. It is built once at start by NewGlobalData and never replaced; every
// module reads and writes its fields directly.
#include "core/lib/dialogtypes.h"
#include "core/lib/queue.h"
#include "core/settings/globalsettings.h"
#include "device/eventloop.h"
#include "device/json.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dev {
class DisplayObject;
}
namespace dlgs {
class DialogGroup;
}

// A colour: components in 0..1.
struct tColour {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;
};

// The named colours of the app.
struct tColours {
    tColour topInfoBarBackground { 0, 0, 0 };
    tColour black { 0, 0, 0 };
    tColour white { 1, 1, 1 };
    tColour grey { 0.5, 0.5, 0.5 };
    tColour lightgrey { 0.7, 0.7, 0.7 };
    tColour darkgray { 51 / 255.0, 51 / 255.0, 51 / 255.0 };
    tColour red { 1, 0, 0 };
    tColour green { 0, 1, 0 };
    tColour outOfStock_bg { 0.75, 0.75, 0.75 };
    tColour outOfStock_text { 1, 0, 0 };
    tColour varnoyBlue { 86 / 255.0, 183 / 255.0, 230 / 255.0 };
    tColour tableFillColor { 47 / 255.0, 47 / 255.0, 47 / 255.0 };
    tColour tableZhushEmptyTableColor { 78 / 255.0, 86 / 255.0, 108 / 255.0 };
    tColour tableZhushOccupiedTableColor { 125 / 255.0, 133 / 255.0, 154 / 255.0 };
    tColour tableZhushSelectedTableColor { 244 / 255.0, 244 / 255.0, 244 / 255.0 };
    tColour tableZhushPrintedTableColor { 1 / 255.0, 51 / 255.0, 0.4574 };
    tColour tableZhushToolUpDownColor { 55 / 255.0, 62 / 255.0, 81 / 255.0 };
    tColour tableSelectedFillColor { 31 / 255.0, 167 / 255.0, 223 / 255.0 };
    tColour tableBillPrintedColor { 7 / 255.0, 12 / 255.0, 82 / 255.0 };
    tColour tableOpenFillColor { 112 / 255.0, 15 / 255.0, 0 };
    tColour affirmationGreen { 25 / 255.0, 135 / 255.0, 84 / 255.0 };
    tColour affirmationGreenHightLight { 32 / 255.0, 172 / 255.0, 107 / 255.0 };
    tColour affirmationBlue { 0, 132 / 255.0, 212 / 255.0 };
    tColour affirmationBlueHightLight { 51 / 255.0, 177 / 255.0, 1 };
    tColour keyboardBackground { 0.11, 0.11, 0.11 };
    tColour newstyleKeyboardBackground { 0.11, 0.125, 0.176 };
    tColour newstyleButtonBackground { 0.216, 0.243, 0.318 };
    tColour newstyleButtonBackgroundTouched { 0.306, 0.337, 0.424 };
    tColour newstyleOutOfStock_bg { 0.216, 0.243, 0.318, 0.6 };
    tColour newstyleOutOfStock_text { 1, 1, 1 };
    tColour newstyleSaleWindowBg { 45 / 255.0, 53 / 255.0, 72 / 255.0 };
    tColour newstyleSaleWindowSelected { 0, 132 / 255.0, 212 / 255.0 };
    tColour newstyleSaleWindowTotalBg { 78 / 255.0, 86 / 255.0, 108 / 255.0 };
    tColour newstyleDialogBg { 45 / 255.0, 53 / 255.0, 72 / 255.0 };
    tColour newstyleDialogDarkBg { 28 / 255.0, 33 / 255.0, 46 / 255.0 };
    tColour newstyleDialogLightBg { 78 / 255.0, 86 / 255.0, 108 / 255.0 };
    tColour newStyleTopInfoBarBackground { 0, 0, 0 };
};

// A receipt printer type; the ID is the value of LOCALPRINTERTYPE.
struct tPrinterType {
    std::string text;
    int ID = 0;
    std::optional<std::string> statusRequest;  // the bytes that ask the printer's status
    std::optional<int> onlineStatus;           // the status byte that means on line
};

// One of the till's status keys.
struct tStatusKey {
    std::string text;
    int number = 0;
    int keytype = 0;  // 163 eat-in, 164 take-out
    double value = 0;
    int flag = 0;
};

// A card-payment plug-in offered in the settings.
struct tEFTOption {
    std::string ID;  // the plug-in's module name
    std::string text;
};

// A filed card receipt, kept a day for reprinting.
struct tReceiptStoreEntry {
    std::string Label;
    std::int64_t Time = 0;  // seconds since 1 January 1970
    std::string PrintData;
};

// How a card receipt is to be handled.
struct tPrinterParams {
    int nPrinter = 1;  // 1 file it in the store, 2 print it
    bool bUTF8 = false;
    int nDocType = 1;
    bool bCut = false;
};

// The card sale a receipt belongs to, taken when the receipt first arrives: a card sale
// that starts while it waits must not change where it is filed.
struct tEftReceiptSale {
    std::string tableNumber = "0";
    bool isCheck = false;
    double amount = 0;
    // The bill last fetched for a card receipt, for a receipt whose own bill cannot be had.
    std::optional<std::string> lastBill;
};

// A card receipt as the card bridge hands it over.
struct tEftReceipt {
    std::string PrinterData;
    std::optional<tPrinterParams> PrinterParams;
    std::optional<tEftReceiptSale> sale;
};

// The image sheet of the sale window's scroll bar.
struct tScrollBarOptions {
    std::string sheet = "scrollbars.png";
    int frameWidth = 16;
    int frameHeight = 16;
    int numFrames = 3;  // 1 top, 2 middle, 3 bottom
};

using DisplayRef = std::shared_ptr<dev::DisplayObject>;

struct tGlobals : GlobalSettings {
    tGlobals();
    ~tGlobals();
    tGlobals(const tGlobals&) = delete;
    tGlobals& operator=(const tGlobals&) = delete;
    tGlobals(tGlobals&&) noexcept;
    tGlobals& operator=(tGlobals&&) noexcept;

    // ---- link and exchange state ----
    bool inComms = false;
    bool inBackgroundComms = false;
    bool inPrinterComms = false;
    bool inEFTComms = false;
    bool bDoingPayChain = false;
    bool DoingSplitEftPayments = false;
    double nShortTimeout = 4.5;
    int receiveTimerInterval = 20;
    int receiveTimerMultiplier = 50;
    bool bIPWasLookedUpByUs = false;
    std::string szProtocol = "3.3";
    double nProtocolInUse = 3.3;
    std::string tillProtocol = "1.1";
    double nLockingVersion = 2.8;
    std::string TableType = "TABLE";
    int nLocalPrinterOnline = 18;
    double lastStockUpdate = -1;
    dev::TimerHandle timerForSchedule;

    // ---- sale and clerk state ----
    int nCurrentClerk = 0;
    int nConsecutiveNumber = 1;
    int nCurrentPriceLevel = 1;
    int nSelectedItem = 0;
    std::optional<std::string> nSelectedTable;  // "0" or none: no table selected
    int nFloorplanLevelTableWasFrom = 0;
    std::function<void()> SignOnCallBack;
    int idleTimer = 0;
    std::string floorPlanReason;

    // ---- values the till supplies at sync ----
    int currencyDP = 2;
    bool usePrice1WhenNoPrice = false;
    bool setLocationToFloorplanLevel = false;
    std::string tillCountry = "GBR";
    std::string tillLanguage = "en";
    bool useAlphaCheckNumbers = false;
    static constexpr int MAXALPHATABLELENGTH = 4;
    std::map<int, tStatusKey> StatusKeys;
    std::array<std::string, 9> InDrawerTotals;
    std::array<std::string, 9> OutDrawerTotals;

    // ---- dialogs and screens ----
    std::vector<std::shared_ptr<dlgs::DialogGroup>> currentDialogs;
    int nDialogsOnScreen = 0;
    std::deque<tPendingDialog> dialogStack;
    int nShowingConfigScreen = 0;
    bool bShowingGetList = false;
    bool bShowingAlert = false;
    std::optional<double> dialogWidth;
    std::optional<double> dialogHeight;
    double dialogX = 0;
    double dialogY = 0;
    double xMargins = 5;
    double configOptionHeight = 25;
    double ListItemSize = 15;
    double DialogTitleFontSize = 15;
    double nListItemFontSize = 12;
    double textFieldHeight = 16 + 16;
    double textFieldSize = 11 * 1.5;
    double dialogBackgroundRed = 55 / 255.0;
    double dialogBackgroundGreen = 55 / 255.0;
    double dialogBackgroundBlue = 55 / 255.0;
    double dialogButtonBackgroundRed = 155 / 255.0;
    double dialogButtonBackgroundGreen = 155 / 255.0;
    double dialogButtonBackgroundBlue = 155 / 255.0;
    int floorPlanLevel = 1;
    int maxfloorPlanLevel = 0;
    bool rebuildFloorplan = false;
    double timeOfLastTouch = 0;
    double doubleclickTime = 400;

    // ---- menu bar, keyboard and layout ----
    std::string currentOrientation = "portrait";
    double nTopOfKeyboard = 160;
    std::string szKeyboardFont = "system";
    std::string szListItemFont = "system";
    std::string szDialogTitleFont = "system";
    std::string szInfoAreaFont = "system";
    bool bodgeFontSizes = false;
    double colourEpsilon = 9;
    bool convertUPCA2EAN = true;
    bool newStyleInfoArea = true;
    bool newStyleButtons = true;
    bool legacySideBars = true;
    std::string customMenuFile = "menuSettings.txt";
    int maxToolbarButtons = 6;
    bool isEditorShowing = false;
    int nCurrentSideBar = 0;
    std::optional<int> nCurrentScreen;  // keyboard level shown; none while the group keys show
    bool bKeyboardNeedsRedrawing = false;
    bool bSideBarsNeedRedrawing = false;
    bool scaleIcons = true;
    double nToolbarButtonWidth = 320 / 5.0;
    tColour toolbarButtonBackgroundColour { 55 / 255.0, 62 / 255.0, 81 / 255.0 };
    tColour toolbarButtonBorderColour { 57 / 255.0, 57 / 255.0, 57 / 255.0 };
    double nToolbarButtonIconWidth = 25;
    double nToolbarButtonIconHeight = 23;
    double nToolbarButtonBorderWidth = 0;
    double toolbarButtonFontSize = 10;
    double nSideBarButtonIconWidth = 30;
    double nSideBarButtonIconHeight = 20;
    double nSidebarButtonIconXOffset = -25;
    double nSidebarButtonIconYOffset = -10;
    tColours colours;
    tColour unPressedColour = colours.white;
    tColour pressedColour = colours.varnoyBlue;

    // ---- identity, files and logs ----
    std::string szVersionString = "1.703";
    std::vector<std::string> VYDEBUGLOG;
    std::size_t maxDebugTableSize = 50;
    std::uint64_t maxDebugLogSize = 9000000;
    int debugInterval = 30000;
    std::string debugLogFile = "varnoydebuglog.txt";
    std::string debugLogCreated;
    int keepJournalsFor = 30;
    Queue<std::string> PendingCommsQueue;
    Queue<tEftReceipt> PendingReceiptQueue;
    std::optional<std::vector<tReceiptStoreEntry>> eftReceiptStore;
    std::vector<tEFTOption> EFTList;

    // ---- fixed tables ----
    std::vector<tPrinterType> printerTypes;
    std::array<std::string, 14> allergenImage;
    std::string allergenWarningImage = "allergens/exclamation-circle.png";
    tScrollBarOptions scrollBarOptions;
    bool showCancelButton = true;
    bool showFinalSendButton = true;
    bool showCashButton = true;
    bool showOpenTableButton = true;
    bool showTableSendButton = true;
    bool showPrintBillButton = true;
    bool showAddItemButton = true;
    bool showSubItemButton = true;
    bool showLineCorrectButton = true;
    bool showToggleButton = true;
    bool showMultiplyButton = true;
    bool showSetSeatButton = true;
    bool showTextMessageButton = true;
    bool showPresetMessageButton = true;
    bool showCategoryShiftButton = true;
    bool showDiscountPercentButton = true;
    bool showDiscountAmountButton = true;
    bool showCurrentSeatButton = true;

    // ---- fields that later work fills ----
    bool resumedEFT = false;
    dev::TimerHandle idleTimerRef;
    dev::TimerHandle pendingStockUpdateAfterPaymentTimer;
    std::string billData;
    // Absent until the first bill is fetched for a card receipt.
    std::optional<std::string> lastEftBill;
    // A product line may carry more than one percentage discount; no setting changes it.
    bool allowMultipleDiscounts = false;
    // The continuation of the start-of-sale question on screen, given the dialog's answer.
    std::function<void(const lib::Value& answer)> AddToSaleCallBack;

    // ---- operations ----
    // The action of the card plug-in's settings button; replaced by configMenus.updateMetaMenu.
    std::function<void()> CurrentMetaMenuHandler;

    // Documents-folder files (Algorithms of the pending queue and receipt store).
    dev::Status SaveQueue(const Queue<std::string>& queue, const std::string& fileName) const;
    // A file that holds text but no queue is kept aside as "<name>.damaged" and reported.
    Queue<std::string> LoadQueue(const std::string& fileName) const;
    dev::Status SaveData(const std::optional<dev::Json>& value, const std::string& fileName) const;
    // With `fault`, a file whose text does not decode says why there.
    std::optional<dev::Json> LoadData(const std::string& fileName, std::string* fault = nullptr) const;
    dev::Status SaveDocumentFile(const std::optional<std::string>& text, const std::string& fileName) const;
    std::optional<std::string> LoadDocumentFile(const std::string& fileName) const;
    // A write that fails is shown to the clerk and made again until it succeeds.
    // Gives whether it was written; a caller need not act on a failure, which is handled here.
    bool SavePendingQueue() const;
    // A damaged file is kept aside and leaves the queue in memory as it was.
    void LoadPendingQueue();
    void AddToReceiptStore(const std::optional<std::string>& label, const std::optional<std::string>& printData,
                           std::int64_t time = 0);
    // A file that does not decode to a list is kept aside as "eftReceiptStore.json.damaged".
    void LoadReceiptStore();
    // Writes the store whole; a failure is shown and the write made again, as for the queue.
    bool SaveReceiptStore() const;
    void RemoveOldReceipts();
    // The store, newest first; an empty list when there is none. GetReceiptFromStore counts
    // from 1 in this order.
    const std::vector<tReceiptStoreEntry>& GetReceiptList();
    std::optional<std::string> GetReceiptFromStore(std::size_t index) const;
    void SwitchFromLegacySidebar();

private:
    // The queue in the file; nothing when the file was damaged (and has been kept aside).
    // With messagesOnly, an entry that is not one message for the till damages the file.
    std::optional<Queue<std::string>> loadQueueFile(const std::string& fileName, bool messagesOnly = false) const;
};

extern tGlobals Globals;

// Builds the object with every default, bound to `Globals`.
tGlobals& NewGlobalData();

// The pending-message queue from a file's text, and the receipt store from a file's JSON:
// with `fault`, a text that holds no queue (it does not decode, or to neither a list nor an
// object) or an entry that cannot be read (not a text, at no whole-number position) says
// why there, and the queue is not to be used.
Queue<std::string> queueFromText(const std::string& text, std::string* fault = nullptr);
// Why a queue entry is no message the pending queue may send (a payment or a lock, one
// line ended by CR LF), or none when it is one.
std::optional<std::string> pendingMessageFault(const std::string& entry);
std::optional<std::vector<tReceiptStoreEntry>> receiptStoreFromJson(const dev::Json& data);

// File names of the persisted queue and store in the documents folder.
inline constexpr const char* kPendingQueueFile = "pendingQueue.json";
inline constexpr const char* kReceiptStoreFile = "eftReceiptStore.json";
