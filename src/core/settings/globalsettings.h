#pragma once
// The terminal's settings: every stored setting as a field, the table that describes each
// one (tag, type, default, whether the till's import may set it) and the operations on the
// settings file and on the defaults. `tGlobals` (globaldata.h) derives from GlobalSettings
// and adds the runtime state, so every operation here is also an operation of `Globals`.
//
// Types by the table's type column: number -> double (std::optional<double> where the
// default is "none"), string -> std::string, boolean -> bool, json -> dev::Json. The three
// string rows whose values are numbers (KEYBOARDHALIGN, KEYBOARDVALIGN, NEWENABLEAUTOLOGOFF)
// are held as the number they stand for; their file text is turned back into it on reading.
#include "device/json.h"
#include "device/result.h"
#include "device/sysinfo.h"

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct GlobalSettings;
class XmlNode;

enum class SettingType { number, string, boolean, json };

// Where a row's value lives in the object.
using SettingField = std::variant<double GlobalSettings::*, std::optional<double> GlobalSettings::*,
                                  std::string GlobalSettings::*, bool GlobalSettings::*, dev::Json GlobalSettings::*>;

// A setting's value outside its field; std::monostate is "absent".
using SettingValue = std::variant<std::monostate, double, std::string, bool, dev::Json>;

// One row of the settings table. The row's default is kept per object (see GetDefault),
// because it is adjusted for the device at start.
struct tSettingRow {
    const char* fieldName;
    const char* XMLTAG;
    SettingType TYPE;
    bool DONOTIMPORT;  // an import from the till leaves this setting alone
    bool secret;       // traced as asterisks, never in the clear
    SettingField field;
};

inline constexpr std::size_t kSettingsCount = 135;

// The settings table, in the settings file's line order.
const std::array<tSettingRow, kSettingsCount>& settingsTable();
// The row with this tag (exact, case-sensitive), or nullptr.
const tSettingRow* findSettingRow(std::string_view tag);

// What the defaults for the screen need to know about it, in content units unless named.
struct ScreenFacts {
    double contentWidth = 320;   // the virtual screen (480 in landscape)
    double contentHeight = 480;
    double actualContentWidth = 320;   // the whole screen
    double actualContentHeight = 480;
    double safeActualContentWidth = 320;   // what bars and cut-outs leave free
    double safeActualContentHeight = 480;
    double pixelHeight = 480;   // device pixels, held upright
};

// The values a number setting's use allows (string rows held as numbers included); a
// value read outside them is replaced by the row's default. Sizes are bounded by the
// longer side of the whole screen.
struct tSettingRange {
    double min = 0;
    double max = 0;
    bool whole = false;  // counts, ports, codes and choices: a fraction is outside too
    bool contains(double value) const
    {
        return value >= min && value <= max && (!whole || value == static_cast<double>(static_cast<long long>(value)));
    }
};
std::optional<tSettingRange> settingRange(const tSettingRow& row, const ScreenFacts& screen);

// Line height (height plus leading) of a font at the platform's default size; the display
// layer installs the real metrics. Until then a 16-point font with 1.25 line spacing.
using FontLineHeightSource = std::function<double(const std::string& fontName)>;
void setFontLineHeightSource(FontLineHeightSource source);
double fontLineHeight(const std::string& fontName);

struct GlobalSettings {
    // ---- the 135 settings, in table order ----
    double nSendSaleTimeout = 15;
    double nGetDataTimeout = 15;
    std::string szPassword = "brindlew";
    std::string szTillIPAddress = "127.0.0.1";
    std::string szTillHost = "";
    double port = 5559;
    std::string szMachineName = "Handheld";
    double nButtonWidth = 64;
    double nButtonHeight = 40;
    double nButtonsAcross_Portrait = 5;
    double nButtonsAcross_Landscape = 8;
    double nToolbarButtonHeight = 40;
    bool nToolbarButtonIcons = true;
    double nKeyboardFontSize = 10;
    bool pluButtonsRoundedCorners = false;
    bool pluButtonsGradient = false;
    bool skipNoPLUButtons = false;
    bool showSingleItemGroupsDirect = true;
    double nSaleFontSize = 13;
    double nInfoAreaFontSize = 10;
    double nFloorplanTableFontSize = 16;
    double nTopOfKeyboard_Landscape = 120;
    double nTopOfKeyboard_Portrait = 160;
    bool bPrintReceipt = false;
    bool bUseReceiptPrinter2 = false;
    bool bUseLocalReceiptPrinter = false;
    double nLocalPrinterType = 0;
    std::string szPrinterIP = "127.0.0.1";
    double nPrinterPort = 9100;
    double configPassword = 4907;
    bool demoModeNoComms = false;
    double keyboardFontHorizontalAlignment = 1;  // string row
    double keyboardFontVerticalAlignment = 1;    // string row
    std::string finaliseKey1Name = "Cash";
    std::string finaliseKey2Name = "Key2";
    std::string finaliseKey3Name = "Key3";
    std::string finaliseKey4Name = "Key4";
    double finaliseKey1Totaliser = 1;
    double finaliseKey2Totaliser = 0;
    double finaliseKey3Totaliser = 0;
    double finaliseKey4Totaliser = 0;
    bool finaliseKey1PromptForTender = true;
    bool finaliseKey2PromptForTender = true;
    bool finaliseKey3PromptForTender = true;
    bool finaliseKey4PromptForTender = true;
    double finaliseKey1OutTotaliser = 0;
    double finaliseKey2OutTotaliser = 0;
    double finaliseKey3OutTotaliser = 0;
    double finaliseKey4OutTotaliser = 0;
    bool finaliseKey1IsEFT = false;
    bool finaliseKey2IsEFT = false;
    bool finaliseKey3IsEFT = false;
    bool finaliseKey4IsEFT = false;
    std::string eftPluginToUse = "eftplugins.reject_all";
    bool tapOnPhoneGratuity = true;
    std::string tapOnPhoneInitCode = "";
    bool eftReceiptAddHeader = true;
    double nReceiptWidth = 40;
    bool allowCheckPayments = false;
    bool compTable = false;
    bool autoFullBill = false;
    bool bFireDrawer = false;
    bool autoNewCheckEnabled = false;
    bool allowPriceLevelChange = true;
    bool promptToSignOn = true;
    double newEnableAutoLogoff = 1;  // string row
    double autoLogoffInterval = 120;
    double swipeAction = 1;
    std::optional<double> emailPassword;
    bool bSendJournalGoesToTill = true;
    bool bSendJournalGoesToTillDaily = true;
    bool bSendLogsGoesToTill = true;
    bool bQRXBeforeSync = false;
    bool bCondenseSingleButtonToolbar = false;
    double nSidebarButtonWidth = 64;
    bool allowFloorplanRotate = true;
    bool allowFloorplanZoom = true;
    bool autoSyncFloorplan = true;
    bool fixFloorplanToLevel = false;
    double floorplanFixedLevel = 1;
    bool floorplanPokeToOpen = false;
    bool useFloorplan = true;
    double floorplanTableNumberSize = 20;
    double floorplanTableNameSize = 14;
    double floorplanSeatNumSize = 16;
    double floorPlanButtonSize = 64;
    double floorPlanButtonHeight = 40;
    double floorPlanButtonFontSize = 10;
    bool tableMustExist = false;
    bool waitForFloorplan = false;
    bool useOldColours = false;
    bool processMixMatchBeforeBillPrint = false;
    bool processMixMatchBeforeTableOpen = false;
    bool processMixMatchAfterTableSend = false;
    bool updateStockAfterSend = false;
    bool inhibitStockShowX = false;
    bool ingoreInhibitOnSale = false;
    bool updateStockRegularly = false;
    double stockUpdateInterval = 500;
    bool showStockBelowMinimum = false;
    double stockFontSize = 10;
    bool treatMessagesAsCondiments = true;
    bool promptWithAllergensAfterItem = false;
    bool promptWithAllergensBeforeSend = false;
    bool showAllergenWarningIconItem = false;
    bool showAllergenWarningIconSale = false;
    double closeDownPassword = 4907;
    bool bHideNotificationBar = true;
    bool bHideNavigationBar = false;
    std::optional<double> KP1Redirect;
    std::optional<double> KP2Redirect;
    std::optional<double> KP3Redirect;
    std::optional<double> KP4Redirect;
    std::optional<double> KP5Redirect;
    std::optional<double> KP6Redirect;
    std::optional<double> KP7Redirect;
    std::optional<double> KP8Redirect;
    std::optional<double> KP9Redirect;
    std::optional<double> KP10Redirect;
    std::optional<double> KP11Redirect;
    std::optional<double> KP12Redirect;
    dev::Json floorPlanPrefs = dev::Json::array();
    double nCoverPromptAtStart = 1;
    double nOrdernumberAtStart = 1;
    double nEatinTakeawayAtStart = 1;
    bool bHideMenuGroupShifts = false;
    bool bEnableModernUI = true;
    std::string payworksMerchantId = "";
    std::string payworksMerchantSecret = "";
    std::string payworksPedFamily = "PAX";
    std::string payworksMode = "LIVE";
    std::string payworksCurrency = "GBP";
    std::string payworksGratuityPrompts = "5,10,15";
    bool bDoBrokenComms = false;
    double nBrokenCommsTrigger = 40;

    // ---- runtime values that the settings operations read or derive ----
    // They belong to the runtime state but live here so that reading the settings can
    // compute them; tGlobals must not declare them again.
    std::string platformName;
    std::string platformVersion;
    std::string model;
    std::string architecture;
    std::string environment = "device";       // "simulator" in the platform's simulator
    double currentScreenWidth = 320;           // actual content size
    double currentScreenHeight = 480;
    std::string szSaleFont = "system";
    std::string journalPath = "journals/";
    bool bKeyboardFitsOnScreen = true;
    double topBarHeight = 10 * 1.8;
    double totalBarHeight = 13 * 1.8;
    double nMaxPixelDrag = 48;

    // ---- operations ----
    // Reads "GlobalSettings.xml" (documents), or with fromTill "ImportSetting.xml" (caches)
    // leaving the rows marked do-not-import alone. A settings file that cannot be read at
    // all (too large, not text, no setting in it) is kept aside as
    // "GlobalSettings.xml.unreadable" and the defaults stay; one that is read only in part
    // (broken markup, a value nested too deeply) is copied to "GlobalSettings.xml.damaged"
    // and written again from what could be read. Either is reported; otherwise the file is
    // never written.
    void GetSettingsFromDisk(bool fromTill = false);
    // Applies a settings text as GetSettingsFromDisk would (the file's content). False when
    // nothing usable came back, as for a missing file.
    bool ApplySettingsText(std::string_view text, bool fromTill = false);
    // Rewrites "GlobalSettings.xml" from the fields, every row in table order, atomically and
    // readable by its owner only. The status is for callers that care; the file's old
    // content stays when writing fails.
    dev::Status WriteGlobalSettingsToDisk() const;
    // The settings file's text for the current fields.
    std::string SettingsFileText() const;
    // The same without the secret rows: what may be stored on the till, where any terminal
    // can fetch it.
    std::string ExportSettingsText() const;
    std::string settingsText(bool withoutSecrets) const;

    // The settings' part of building Globals, in order: platform facts and screen size,
    // provisional layout values, the device-adjusted defaults, every setting at its default,
    // and the bar heights. The settings file is read afterwards (GetSettingsFromDisk).
    void BuildSettings(const dev::SystemInfo& info, const ScreenFacts& screen);
    // Platform facts and screen size, read when the object is built.
    void ReadPlatformFacts(const dev::SystemInfo& info, const ScreenFacts& screen);
    // Adapts the row defaults to the screen and the device model (and journalPath on Windows).
    void GetHardwareSpecificDefaults(const dev::SystemInfo& info, const ScreenFacts& screen);
    // Sets every setting to its (adjusted) row default.
    void ApplySettingDefaults();

    SettingValue GetDefault(std::string_view tag) const;
    void UpdateDefault(std::string_view tag, SettingValue value);
    void AdjustDefault(std::string_view tag, double factor);
    // The distance a touch must move to become a scroll.
    double CalcDragHeight() const;

    // A setting's value by row, and setting it (a value of the wrong kind is refused).
    SettingValue settingValue(const tSettingRow& row) const;
    bool setSettingValue(const tSettingRow& row, const SettingValue& value);

private:
    // What reading a settings tree found.
    struct SettingsRead {
        bool found = false;                // there was a tree to read
        std::vector<std::string> damaged;  // the tags of values refused as damaged
    };
    SettingsRead applySettingsNode(const XmlNode* root, bool fromTill);
    void readSettingsFile();
    // Whether the row's value as held is one its use allows.
    bool withinRange(const tSettingRow& row, const tSettingRange& range) const;
    void deriveSettingValues();

    // The adjusted defaults by row; empty until the first change, then a full copy.
    std::vector<SettingValue> m_defaults;
    ScreenFacts m_screen;
};

// Names of the key-text alignments, by number from 1.
inline constexpr std::array<const char*, 3> hAlignValues = {"left", "center", "right"};
inline constexpr std::array<const char*, 3> vAlignValues = {"top", "center", "bottom"};

// Why a settings text would not be read whole at a start (too large, not text, broken
// markup, no setting in it, a value nested too deeply), or nothing when it would: what an
// import brings must pass before it replaces anything.
std::optional<std::string> settingsTextFault(std::string_view text);
// How a setting's value is written in the settings file (absent as "nil").
std::string settingValueText(const tSettingRow& row, const SettingValue& value);
// The value as the trace shows it: asterisks for secret rows.
std::string settingValueForLog(const tSettingRow& row, const SettingValue& value);
// Numbers as the settings file writes them: shortest form, at most 14 significant digits.
std::string formatSettingNumber(double value);
