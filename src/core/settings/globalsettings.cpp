/*
 * Holds the terminal's settings as one table that ties an XML tag to a value type, two flags and a
 * GlobalSettings member, and reads, checks, saves and exports them by walking that table.
 * BuildSettings comes first: it stores the screen facts, fits the defaults to the hardware and
 * copies them into the members. GetSettingsFromDisk or ApplySettingsText then lays file values
 * over those defaults through applySettingsNode, which puts a default back for a number out of
 * range and finishes by recomputing the derived values. A damaged settings file is kept aside,
 * whatever is still whole in it is used, and a fresh file is written.
 */
#include "core/settings/globalsettings.h"

#include "core/lib/appprint.h"
#include "core/lib/lib.h"
#include "core/lib/libtrace.h"
#include "core/text/numbertext.h"
#include "core/xml/xmlSimple.h"
#include "core/xml/xmlscan.h"
#include "core/xml/xmltext.h"
#include "device/platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

namespace {

constexpr const char* kSettingsFile = "GlobalSettings.xml";
// The import file is looked for in the Caches folder, while the terminal's own settings file lives
// in Documents, so the two do not collide.
constexpr const char* kImportFile = "ImportSetting.xml";
constexpr const char* kTag = "GLOBALDATA";

// One row per setting: member name for log lines, XML tag, type of the text in the file, two flags
// (read below as DONOTIMPORT and secret) and a pointer to the member. Row order is the order of
// the saved file and of the unread list, and m_defaults is indexed by it. The row count must match
// kSettingsCount: too many rows do not compile, while too few would leave blank rows at the end.
// The type column rules how text is parsed, the member's own type how it is stored, and the two
// can differ, as for KEYBOARDHALIGN.
const std::array<tSettingRow, kSettingsCount> kTable = {{
    {"nSendSaleTimeout", "SALETIMEOUT", SettingType::number, false, false, &GlobalSettings::nSendSaleTimeout},
    {"nGetDataTimeout", "DATATIMEOUT", SettingType::number, false, false, &GlobalSettings::nGetDataTimeout},
    {"szPassword", "SOCKETPASSWORD", SettingType::string, true, true, &GlobalSettings::szPassword},
    {"szTillIPAddress", "TILLIP", SettingType::string, true, false, &GlobalSettings::szTillIPAddress},
    {"szTillHost", "TILLHOST", SettingType::string, true, false, &GlobalSettings::szTillHost},
    {"port", "PORT", SettingType::number, true, false, &GlobalSettings::port},
    {"szMachineName", "MACHINENAME", SettingType::string, true, false, &GlobalSettings::szMachineName},
    {"nButtonWidth", "BUTTONWIDTH", SettingType::number, false, false, &GlobalSettings::nButtonWidth},
    {"nButtonHeight", "BUTTONHEIGHT", SettingType::number, false, false, &GlobalSettings::nButtonHeight},
    {"nButtonsAcross_Portrait", "BUTTONSACROSS_PORTRAIT", SettingType::number, false, false, &GlobalSettings::nButtonsAcross_Portrait},
    {"nButtonsAcross_Landscape", "BUTTONSACROSS_LANDSCAPE", SettingType::number, false, false, &GlobalSettings::nButtonsAcross_Landscape},
    {"nToolbarButtonHeight", "MAINMENUBUTTONHEIGHT", SettingType::number, false, false, &GlobalSettings::nToolbarButtonHeight},
    {"nToolbarButtonIcons", "TOOLBARBUTTONICONS", SettingType::boolean, false, false, &GlobalSettings::nToolbarButtonIcons},
    {"nKeyboardFontSize", "KEYBOARDFONTSIZE", SettingType::number, false, false, &GlobalSettings::nKeyboardFontSize},
    {"pluButtonsRoundedCorners", "PLUBUTTONSROUNDEDCORNERS", SettingType::boolean, false, false, &GlobalSettings::pluButtonsRoundedCorners},
    {"pluButtonsGradient", "PLUBUTTONSGRADIENT", SettingType::boolean, false, false, &GlobalSettings::pluButtonsGradient},
    {"skipNoPLUButtons", "SKIPNOPLUBUTTONS", SettingType::boolean, false, false, &GlobalSettings::skipNoPLUButtons},
    {"showSingleItemGroupsDirect", "SHOWSINGLEITEMGROUPSDIRECT", SettingType::boolean, false, false, &GlobalSettings::showSingleItemGroupsDirect},
    {"nSaleFontSize", "SALEFONTSIZE", SettingType::number, false, false, &GlobalSettings::nSaleFontSize},
    {"nInfoAreaFontSize", "INFOAREAFONTSIZE", SettingType::number, false, false, &GlobalSettings::nInfoAreaFontSize},
    {"nFloorplanTableFontSize", "FLOORPLANTABLEFONTSIZE", SettingType::number, false, false, &GlobalSettings::nFloorplanTableFontSize},
    {"nTopOfKeyboard_Landscape", "TOPOFKEYBOARD_LANDSCAPE", SettingType::number, false, false, &GlobalSettings::nTopOfKeyboard_Landscape},
    {"nTopOfKeyboard_Portrait", "TOPOFKEYBOARD_PORTRAIT", SettingType::number, false, false, &GlobalSettings::nTopOfKeyboard_Portrait},
    {"bPrintReceipt", "PRINTRECEIPT", SettingType::boolean, false, false, &GlobalSettings::bPrintReceipt},
    {"bUseReceiptPrinter2", "USERECEIPTPRINTER2", SettingType::boolean, false, false, &GlobalSettings::bUseReceiptPrinter2},
    {"bUseLocalReceiptPrinter", "USELOCALRECEIPTPRINTER", SettingType::boolean, false, false, &GlobalSettings::bUseLocalReceiptPrinter},
    {"nLocalPrinterType", "LOCALPRINTERTYPE", SettingType::number, false, false, &GlobalSettings::nLocalPrinterType},
    {"szPrinterIP", "PRINTERIP", SettingType::string, false, false, &GlobalSettings::szPrinterIP},
    {"nPrinterPort", "PRINTERPORT", SettingType::number, false, false, &GlobalSettings::nPrinterPort},
    {"configPassword", "CONFIGPASSWORD", SettingType::number, false, true, &GlobalSettings::configPassword},
    {"demoModeNoComms", "DEMOMODENOCOMMS", SettingType::boolean, true, false, &GlobalSettings::demoModeNoComms},
    {"keyboardFontHorizontalAlignment", "KEYBOARDHALIGN", SettingType::string, false, false, &GlobalSettings::keyboardFontHorizontalAlignment},
    {"keyboardFontVerticalAlignment", "KEYBOARDVALIGN", SettingType::string, false, false, &GlobalSettings::keyboardFontVerticalAlignment},
    {"finaliseKey1Name", "FINALISEKEY1NAME", SettingType::string, false, false, &GlobalSettings::finaliseKey1Name},
    {"finaliseKey2Name", "FINALISEKEY2NAME", SettingType::string, false, false, &GlobalSettings::finaliseKey2Name},
    {"finaliseKey3Name", "FINALISEKEY3NAME", SettingType::string, false, false, &GlobalSettings::finaliseKey3Name},
    {"finaliseKey4Name", "FINALISEKEY4NAME", SettingType::string, false, false, &GlobalSettings::finaliseKey4Name},
    {"finaliseKey1Totaliser", "FINALISEKEY1TOTALISER", SettingType::number, false, false, &GlobalSettings::finaliseKey1Totaliser},
    {"finaliseKey2Totaliser", "FINALISEKEY2TOTALISER", SettingType::number, false, false, &GlobalSettings::finaliseKey2Totaliser},
    {"finaliseKey3Totaliser", "FINALISEKEY3TOTALISER", SettingType::number, false, false, &GlobalSettings::finaliseKey3Totaliser},
    {"finaliseKey4Totaliser", "FINALISEKEY4TOTALISER", SettingType::number, false, false, &GlobalSettings::finaliseKey4Totaliser},
    {"finaliseKey1PromptForTender", "FINALISEKEY1PROMPT", SettingType::boolean, false, false, &GlobalSettings::finaliseKey1PromptForTender},
    {"finaliseKey2PromptForTender", "FINALISEKEY2PROMPT", SettingType::boolean, false, false, &GlobalSettings::finaliseKey2PromptForTender},
    {"finaliseKey3PromptForTender", "FINALISEKEY3PROMPT", SettingType::boolean, false, false, &GlobalSettings::finaliseKey3PromptForTender},
    {"finaliseKey4PromptForTender", "FINALISEKEY4PROMPT", SettingType::boolean, false, false, &GlobalSettings::finaliseKey4PromptForTender},
    {"finaliseKey1OutTotaliser", "FINALISEKEY1OUTTOTALISER", SettingType::number, false, false, &GlobalSettings::finaliseKey1OutTotaliser},
    {"finaliseKey2OutTotaliser", "FINALISEKEY2OUTTOTALISER", SettingType::number, false, false, &GlobalSettings::finaliseKey2OutTotaliser},
    {"finaliseKey3OutTotaliser", "FINALISEKEY3OUTTOTALISER", SettingType::number, false, false, &GlobalSettings::finaliseKey3OutTotaliser},
    {"finaliseKey4OutTotaliser", "FINALISEKEY4OUTTOTALISER", SettingType::number, false, false, &GlobalSettings::finaliseKey4OutTotaliser},
    {"finaliseKey1IsEFT", "FINALISEKEY1ISEFT", SettingType::boolean, false, false, &GlobalSettings::finaliseKey1IsEFT},
    {"finaliseKey2IsEFT", "FINALISEKEY2ISEFT", SettingType::boolean, false, false, &GlobalSettings::finaliseKey2IsEFT},
    {"finaliseKey3IsEFT", "FINALISEKEY3ISEFT", SettingType::boolean, false, false, &GlobalSettings::finaliseKey3IsEFT},
    {"finaliseKey4IsEFT", "FINALISEKEY4ISEFT", SettingType::boolean, false, false, &GlobalSettings::finaliseKey4IsEFT},
    {"eftPluginToUse", "EFTPLUGINTOUSE", SettingType::string, true, false, &GlobalSettings::eftPluginToUse},
    {"tapOnPhoneGratuity", "TAPONPHONEGRATUITY", SettingType::boolean, false, false, &GlobalSettings::tapOnPhoneGratuity},
    {"tapOnPhoneInitCode", "TAPONPHONEINITCODE", SettingType::string, true, true, &GlobalSettings::tapOnPhoneInitCode},
    {"eftReceiptAddHeader", "EFTRECEIPTADDHEADER", SettingType::boolean, false, false, &GlobalSettings::eftReceiptAddHeader},
    {"nReceiptWidth", "RECEIPTWIDTH", SettingType::number, false, false, &GlobalSettings::nReceiptWidth},
    {"allowCheckPayments", "ALLOWCHECKPAYMENTS", SettingType::boolean, false, false, &GlobalSettings::allowCheckPayments},
    {"compTable", "COMPTABLE", SettingType::boolean, false, false, &GlobalSettings::compTable},
    {"autoFullBill", "AUTOFULLBILL", SettingType::boolean, false, false, &GlobalSettings::autoFullBill},
    {"bFireDrawer", "FIREDRAWER", SettingType::boolean, false, false, &GlobalSettings::bFireDrawer},
    {"autoNewCheckEnabled", "AUTONEWCHECKENABLED", SettingType::boolean, false, false, &GlobalSettings::autoNewCheckEnabled},
    {"allowPriceLevelChange", "ALLOWPRICELEVELCHANGE", SettingType::boolean, false, false, &GlobalSettings::allowPriceLevelChange},
    {"promptToSignOn", "PROMPTTOSIGNON", SettingType::boolean, false, false, &GlobalSettings::promptToSignOn},
    {"newEnableAutoLogoff", "NEWENABLEAUTOLOGOFF", SettingType::string, false, false, &GlobalSettings::newEnableAutoLogoff},
    {"autoLogoffInterval", "AUTOLOGOFFINTERVAL", SettingType::number, false, false, &GlobalSettings::autoLogoffInterval},
    {"swipeAction", "SWIPEACTION", SettingType::number, false, false, &GlobalSettings::swipeAction},
    {"emailPassword", "EMAILPASSWORD", SettingType::number, false, true, &GlobalSettings::emailPassword},
    {"bSendJournalGoesToTill", "SENDJOURNALTOTILL", SettingType::boolean, false, false, &GlobalSettings::bSendJournalGoesToTill},
    {"bSendJournalGoesToTillDaily", "SENDJOURNALTOTILLDAILY", SettingType::boolean, false, false, &GlobalSettings::bSendJournalGoesToTillDaily},
    {"bSendLogsGoesToTill", "SENDLOGSTOTILL", SettingType::boolean, false, false, &GlobalSettings::bSendLogsGoesToTill},
    {"bQRXBeforeSync", "QRXBEFORESYNC", SettingType::boolean, false, false, &GlobalSettings::bQRXBeforeSync},
    {"bCondenseSingleButtonToolbar", "BCONDENSESINGLEBUTTONTOOLBAR", SettingType::boolean, false, false, &GlobalSettings::bCondenseSingleButtonToolbar},
    {"nSidebarButtonWidth", "NSIDEBARBUTTONWIDTH", SettingType::number, false, false, &GlobalSettings::nSidebarButtonWidth},
    {"allowFloorplanRotate", "ALLOWFLOORPLANROTATE", SettingType::boolean, false, false, &GlobalSettings::allowFloorplanRotate},
    {"allowFloorplanZoom", "ALLOWFLOORPLANZOOM", SettingType::boolean, false, false, &GlobalSettings::allowFloorplanZoom},
    {"autoSyncFloorplan", "AUTOSYNCFLOORPLAN", SettingType::boolean, false, false, &GlobalSettings::autoSyncFloorplan},
    {"fixFloorplanToLevel", "FIXFLOORPLANTOLEVEL", SettingType::boolean, false, false, &GlobalSettings::fixFloorplanToLevel},
    {"floorplanFixedLevel", "FLOORPLANFIXEDLEVEL", SettingType::number, false, false, &GlobalSettings::floorplanFixedLevel},
    {"floorplanPokeToOpen", "FLOORPLANPOKETOOPEN", SettingType::boolean, false, false, &GlobalSettings::floorplanPokeToOpen},
    {"useFloorplan", "USEFLOORPLAN", SettingType::boolean, false, false, &GlobalSettings::useFloorplan},
    {"floorplanTableNumberSize", "FLOORPLANTABLENUMBERSIZE", SettingType::number, false, false, &GlobalSettings::floorplanTableNumberSize},
    {"floorplanTableNameSize", "FLOORPLANTABLENAMESIZE", SettingType::number, false, false, &GlobalSettings::floorplanTableNameSize},
    {"floorplanSeatNumSize", "FLOORPLANSEATNUMSIZE", SettingType::number, false, false, &GlobalSettings::floorplanSeatNumSize},
    {"floorPlanButtonSize", "FLOORPLANBUTTONSIZE", SettingType::number, false, false, &GlobalSettings::floorPlanButtonSize},
    {"floorPlanButtonHeight", "FLOORPLANBUTTONHEIGHT", SettingType::number, false, false, &GlobalSettings::floorPlanButtonHeight},
    {"floorPlanButtonFontSize", "FLOORPLANBUTTONFONTSIZE", SettingType::number, false, false, &GlobalSettings::floorPlanButtonFontSize},
    {"tableMustExist", "TABLEMUSTEXIST", SettingType::boolean, false, false, &GlobalSettings::tableMustExist},
    {"waitForFloorplan", "WAITFORFLOORPLAN", SettingType::boolean, false, false, &GlobalSettings::waitForFloorplan},
    {"useOldColours", "USEOLDCOLOURS", SettingType::boolean, false, false, &GlobalSettings::useOldColours},
    {"processMixMatchBeforeBillPrint", "PROCESSMIXMATCHBEFOREBILLPRINT", SettingType::boolean, false, false, &GlobalSettings::processMixMatchBeforeBillPrint},
    {"processMixMatchBeforeTableOpen", "PROCESSMIXMATCHBEFORETABLEOPEN", SettingType::boolean, false, false, &GlobalSettings::processMixMatchBeforeTableOpen},
    {"processMixMatchAfterTableSend", "PROCESSMIXMATCHAFTERTABLESEND", SettingType::boolean, false, false, &GlobalSettings::processMixMatchAfterTableSend},
    {"updateStockAfterSend", "UPDATESTOCKAFTERSEND", SettingType::boolean, false, false, &GlobalSettings::updateStockAfterSend},
    {"inhibitStockShowX", "INHIBITSTOCKSHOWX", SettingType::boolean, false, false, &GlobalSettings::inhibitStockShowX},
    {"ingoreInhibitOnSale", "INGOREINHIBITONSALE", SettingType::boolean, false, false, &GlobalSettings::ingoreInhibitOnSale},
    {"updateStockRegularly", "UPDATESTOCKREGULARLY", SettingType::boolean, false, false, &GlobalSettings::updateStockRegularly},
    {"stockUpdateInterval", "STOCKUPDATEINTERVAL", SettingType::number, false, false, &GlobalSettings::stockUpdateInterval},
    {"showStockBelowMinimum", "SHOWSTOCKBELOWMINIMUM", SettingType::boolean, false, false, &GlobalSettings::showStockBelowMinimum},
    {"stockFontSize", "STOCKFONTSIZE", SettingType::number, false, false, &GlobalSettings::stockFontSize},
    {"treatMessagesAsCondiments", "TREATMESSAGESASCONDIMENTS", SettingType::boolean, false, false, &GlobalSettings::treatMessagesAsCondiments},
    {"promptWithAllergensAfterItem", "PROMPTWITHALLERGENSAFTERITEM", SettingType::boolean, false, false, &GlobalSettings::promptWithAllergensAfterItem},
    {"promptWithAllergensBeforeSend", "PROMPTWITHALLERGENSBEFORESEND", SettingType::boolean, false, false, &GlobalSettings::promptWithAllergensBeforeSend},
    {"showAllergenWarningIconItem", "SHOWALLERGENWARNINGICONITEM", SettingType::boolean, false, false, &GlobalSettings::showAllergenWarningIconItem},
    {"showAllergenWarningIconSale", "SHOWALLERGENWARNINGICONSALE", SettingType::boolean, false, false, &GlobalSettings::showAllergenWarningIconSale},
    {"closeDownPassword", "CLOSEDOWNPASSWORD", SettingType::number, false, true, &GlobalSettings::closeDownPassword},
    {"bHideNotificationBar", "HIDENOTIFICATIONBAR", SettingType::boolean, false, false, &GlobalSettings::bHideNotificationBar},
    {"bHideNavigationBar", "HIDENAVIGATIONBAR", SettingType::boolean, false, false, &GlobalSettings::bHideNavigationBar},
    {"KP1Redirect", "KP1REDIRECT", SettingType::number, false, false, &GlobalSettings::KP1Redirect},
    {"KP2Redirect", "KP2REDIRECT", SettingType::number, false, false, &GlobalSettings::KP2Redirect},
    {"KP3Redirect", "KP3REDIRECT", SettingType::number, false, false, &GlobalSettings::KP3Redirect},
    {"KP4Redirect", "KP4REDIRECT", SettingType::number, false, false, &GlobalSettings::KP4Redirect},
    {"KP5Redirect", "KP5REDIRECT", SettingType::number, false, false, &GlobalSettings::KP5Redirect},
    {"KP6Redirect", "KP6REDIRECT", SettingType::number, false, false, &GlobalSettings::KP6Redirect},
    {"KP7Redirect", "KP7REDIRECT", SettingType::number, false, false, &GlobalSettings::KP7Redirect},
    {"KP8Redirect", "KP8REDIRECT", SettingType::number, false, false, &GlobalSettings::KP8Redirect},
    {"KP9Redirect", "KP9REDIRECT", SettingType::number, false, false, &GlobalSettings::KP9Redirect},
    {"KP10Redirect", "KP10REDIRECT", SettingType::number, false, false, &GlobalSettings::KP10Redirect},
    {"KP11Redirect", "KP11REDIRECT", SettingType::number, false, false, &GlobalSettings::KP11Redirect},
    {"KP12Redirect", "KP12REDIRECT", SettingType::number, false, false, &GlobalSettings::KP12Redirect},
    {"floorPlanPrefs", "FLOORPLANPREFS", SettingType::json, false, false, &GlobalSettings::floorPlanPrefs},
    {"nCoverPromptAtStart", "COVERPROMPTATSTART", SettingType::number, false, false, &GlobalSettings::nCoverPromptAtStart},
    {"nOrdernumberAtStart", "ORDERNUMBERPROMPTATSTART", SettingType::number, false, false, &GlobalSettings::nOrdernumberAtStart},
    {"nEatinTakeawayAtStart", "EATINTAKEAWAYATSTART", SettingType::number, false, false, &GlobalSettings::nEatinTakeawayAtStart},
    {"bHideMenuGroupShifts", "HIDEMENUGROUPSHIFTS", SettingType::boolean, false, false, &GlobalSettings::bHideMenuGroupShifts},
    {"bEnableModernUI", "ENABLEMODERNUI", SettingType::boolean, false, false, &GlobalSettings::bEnableModernUI},
    {"payworksMerchantId", "PAYWORKSMERCHANTID", SettingType::string, false, false, &GlobalSettings::payworksMerchantId},
    {"payworksMerchantSecret", "PAYWORKSMERCHANTSECRET", SettingType::string, false, true, &GlobalSettings::payworksMerchantSecret},
    {"payworksPedFamily", "PAYWORKSPEDFAMILY", SettingType::string, false, false, &GlobalSettings::payworksPedFamily},
    {"payworksMode", "PAYWORKSMODE", SettingType::string, false, false, &GlobalSettings::payworksMode},
    {"payworksCurrency", "PAYWORKSCURRENCY", SettingType::string, false, false, &GlobalSettings::payworksCurrency},
    {"payworksGratuityPrompts", "PAYWORKSGRATUITYPROMPTS", SettingType::string, false, false, &GlobalSettings::payworksGratuityPrompts},
    {"bDoBrokenComms", "DOBROKENCOMMS", SettingType::boolean, true, false, &GlobalSettings::bDoBrokenComms},
    {"nBrokenCommsTrigger", "BROKENCOMMTRIGGER", SettingType::number, true, false, &GlobalSettings::nBrokenCommsTrigger},
}};

// The range of each number row, by what its value is used for. Sizes marked kScreen reach
// up to the longer side of the screen; the codes stop at the eight digits the number pad
// takes, so a stored code can always be typed.
constexpr double kScreen = -1;
constexpr double kCode = 99999999;
// Lowest and highest font size, shared by the font rows below so that they change together.
constexpr double kFont[2] = {4, 72};

// Limits for one tag. The max may be kScreen, which settingRange replaces with a real length;
// whole marks settings that take whole numbers.
struct RangeRow {
    const char* tag;
    double min;
    double max;
    bool whole;
};

// Joined to kTable by tag text, not by position. A tag missing here has no range, so its value is
// accepted unchecked. KEYBOARDHALIGN, KEYBOARDVALIGN and NEWENABLEAUTOLOGOFF are string rows in
// kTable but are listed too, because their text is turned into a number from 1 to 3 before the
// check.
constexpr RangeRow kRanges[] = {
    {"SALETIMEOUT", 1, 3600, false},
    {"DATATIMEOUT", 1, 3600, false},
    {"PORT", 1, 65535, true},
    {"BUTTONWIDTH", 8, kScreen, false},
    {"BUTTONHEIGHT", 8, kScreen, false},
    {"BUTTONSACROSS_PORTRAIT", 1, 60, true},
    {"BUTTONSACROSS_LANDSCAPE", 1, 60, true},
    {"MAINMENUBUTTONHEIGHT", 16, kScreen, false},
    {"KEYBOARDFONTSIZE", kFont[0], kFont[1], false},
    {"SALEFONTSIZE", kFont[0], kFont[1], false},
    {"INFOAREAFONTSIZE", kFont[0], kFont[1], false},
    {"FLOORPLANTABLEFONTSIZE", kFont[0], kFont[1], false},
    {"TOPOFKEYBOARD_LANDSCAPE", 0, kScreen, false},
    {"TOPOFKEYBOARD_PORTRAIT", 0, kScreen, false},
    {"LOCALPRINTERTYPE", 0, 255, true},
    {"PRINTERPORT", 1, 65535, true},
    {"CONFIGPASSWORD", 0, kCode, true},
    {"KEYBOARDHALIGN", 1, 3, true},
    {"KEYBOARDVALIGN", 1, 3, true},
    {"FINALISEKEY1TOTALISER", 0, 9999, true},
    {"FINALISEKEY2TOTALISER", 0, 9999, true},
    {"FINALISEKEY3TOTALISER", 0, 9999, true},
    {"FINALISEKEY4TOTALISER", 0, 9999, true},
    {"FINALISEKEY1OUTTOTALISER", 0, 9999, true},
    {"FINALISEKEY2OUTTOTALISER", 0, 9999, true},
    {"FINALISEKEY3OUTTOTALISER", 0, 9999, true},
    {"FINALISEKEY4OUTTOTALISER", 0, 9999, true},
    {"RECEIPTWIDTH", 8, 200, true},
    {"NEWENABLEAUTOLOGOFF", 1, 3, true},
    {"AUTOLOGOFFINTERVAL", 0, 86400, false},  // 0 never signs off
    {"SWIPEACTION", 0, 99, true},             // values other than 1 and 2 do nothing
    {"EMAILPASSWORD", 0, kCode, true},
    {"NSIDEBARBUTTONWIDTH", 16, kScreen, false},
    {"FLOORPLANFIXEDLEVEL", 0, 9999, true},
    {"FLOORPLANTABLENUMBERSIZE", kFont[0], kFont[1], false},
    {"FLOORPLANTABLENAMESIZE", kFont[0], kFont[1], false},
    {"FLOORPLANSEATNUMSIZE", kFont[0], kFont[1], false},
    {"FLOORPLANBUTTONSIZE", 16, kScreen, false},
    {"FLOORPLANBUTTONHEIGHT", 16, kScreen, false},
    {"FLOORPLANBUTTONFONTSIZE", kFont[0], kFont[1], false},
    {"STOCKUPDATEINTERVAL", 1, 86400, false},
    {"STOCKFONTSIZE", kFont[0], kFont[1], false},
    {"CLOSEDOWNPASSWORD", 0, kCode, true},
    {"KP1REDIRECT", 0, 9999, true},
    {"KP2REDIRECT", 0, 9999, true},
    {"KP3REDIRECT", 0, 9999, true},
    {"KP4REDIRECT", 0, 9999, true},
    {"KP5REDIRECT", 0, 9999, true},
    {"KP6REDIRECT", 0, 9999, true},
    {"KP7REDIRECT", 0, 9999, true},
    {"KP8REDIRECT", 0, 9999, true},
    {"KP9REDIRECT", 0, 9999, true},
    {"KP10REDIRECT", 0, 9999, true},
    {"KP11REDIRECT", 0, 9999, true},
    {"KP12REDIRECT", 0, 9999, true},
    {"COVERPROMPTATSTART", 1, 3, true},
    {"ORDERNUMBERPROMPTATSTART", 1, 3, true},
    {"EATINTAKEAWAYATSTART", 1, 3, true},
    {"BROKENCOMMTRIGGER", 1, 1000000, true},
};

// A plain GlobalSettings whose member initialisers serve as the factory defaults. It is built on
// first use and stays constant, so changes to a live object cannot leak into the defaults.
const GlobalSettings& baseSettings()
{
    static const GlobalSettings base;
    return base;
}

// Position by pointer difference, so the row must be an element of kTable itself; a copy of a row
// would give a meaningless index. Pointers from findSettingRow qualify.
std::size_t rowIndex(const tSettingRow& row)
{
    return static_cast<std::size_t>(&row - kTable.data());
}

// Lowers ASCII letters by hand, so the result does not depend on the locale and bytes of other
// characters pass unchanged.
std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Takes true and false in whatever letter case. Other text, such as "1" or "yes", gives no value,
// and the caller then leaves the setting as it was.
std::optional<bool> readFlag(std::string_view text)
{
    std::string l = lowered(text);
    if (l == "true")
        return true;
    if (l == "false")
        return false;
    return std::nullopt;
}

// The number that a string row's text stands for (alignment names, sign-off choices).
double numberFromText(const tSettingRow& row, std::string_view text)
{
    // Digits win over names. The file is saved with the number, so a saved 2 comes back here as
    // the text "2" and gives 2 again without a name lookup.
    if (auto n = readNumber(text))
        return *n;
    std::string_view tag = row.XMLTAG;
    if (tag == "KEYBOARDHALIGN" || tag == "KEYBOARDVALIGN") {
        // The stored number is the name's position counted from 1, so the second name in the list
        // gives 2. Reordering those lists would change the meaning of files already saved. The
        // match is case-sensitive.
        const auto& names = tag == "KEYBOARDHALIGN" ? hAlignValues : vAlignValues;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (text == names[i])
                return static_cast<double>(i + 1);
    } else if (tag == "NEWENABLEAUTOLOGOFF") {
        if (text == "From Ambrel")
            return 1;
        if (text == "Yes")
            return 2;
        if (text == "No")
            return 3;
    }
    // Text that is neither a number nor a known name falls back to 1, the lowest value the ranges
    // of these rows allow.
    return 1;
}

// Only what would break the file is escaped, so the file stays as readable as its values.
std::string escapedForFile(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    // Goes through the source once and appends to a separate string, so the ampersand of an escape
    // just written is not escaped a second time.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// A setting's text from the file converted by the row's type; absent when it does not fit.
// `damaged` is set for a JSON value nested too deeply to be taken.
SettingValue valueFromText(const tSettingRow& row, const std::optional<std::string_view>& text, bool& damaged)
{
    // Missing or blank text counts as no value, not as an empty string, so an empty element leaves
    // the setting at what it already holds.
    if (!text || xmltext::isOnlySpace(*text))
        return std::monostate();
    switch (row.TYPE) {
    case SettingType::number:
        if (auto n = readNumber(*text))
            return *n;
        return std::monostate();
    case SettingType::string:
        // settingValueText writes "nil" for a value that is absent, so the same word read back
        // means absent. A string setting therefore cannot hold the literal text nil.
        if (*text == "nil")
            return std::monostate();
        return std::string(*text);
    case SettingType::boolean:
        if (auto b = readFlag(*text))
            return *b;
        return std::monostate();
    case SettingType::json: {
        dev::JsonParseError err;
        auto parsed = dev::parseJson(std::string(*text), &err);
        // Tells a value that was refused for its depth from one that is merely malformed: both
        // come back as absent, but the first also makes the caller report damage.
        damaged = err.tooDeep;
        if (!parsed || parsed->is_null())
            return std::monostate();
        return std::move(*parsed);
    }
    }
    return std::monostate();
}

// The one shared slot for the font measuring function. Being a local static, it exists by the time
// it is first asked for, whatever the order in which other globals are set up.
FontLineHeightSource& fontSourceSlot()
{
    static FontLineHeightSource source;
    return source;
}

} // namespace

// ---- the table ----

const std::array<tSettingRow, kSettingsCount>& settingsTable()
{
    return kTable;
}

// Looks a tag up, with exact letter case, in a hash index built on the first call. The result
// points into kTable, so it stays valid for the life of the program and rowIndex can work on it.
// An unknown tag gives nullptr, which the callers here use to skip or ignore it.
const tSettingRow* findSettingRow(std::string_view tag)
{
    static const auto index = [] {
        std::unordered_map<std::string_view, const tSettingRow*> map;
        // The keys are views of the tags held by the table, so nothing is copied. emplace keeps
        // the first entry, so if two rows shared a tag, lookups would find the earlier one.
        for (const auto& row : kTable)
            map.emplace(row.XMLTAG, &row);
        return map;
    }();
    auto it = index.find(tag);
    return it == index.end() ? nullptr : it->second;
}

// Replaces the earlier source. Until one is set, fontLineHeight answers with a fixed height.
void setFontLineHeightSource(FontLineHeightSource source)
{
    fontSourceSlot() = std::move(source);
}

double fontLineHeight(const std::string& fontName)
{
    if (auto& source = fontSourceSlot())
        return source(fontName);
    // Without a source the height is taken as a 16-unit font with a quarter added for spacing,
    // which gives 20.
    return 16 * 1.25;
}

// Gives the limits for a row on the given screen, or nothing for a row without an entry in
// kRanges, which callers take as no limit. The range is built afresh on each call because its
// upper end can depend on the screen.
std::optional<tSettingRange> settingRange(const tSettingRow& row, const ScreenFacts& screen)
{
    static const auto index = [] {
        std::unordered_map<std::string_view, const RangeRow*> map;
        for (const auto& r : kRanges)
            map.emplace(r.tag, &r);
        return map;
    }();
    auto it = index.find(row.XMLTAG);
    if (it == index.end())
        return std::nullopt;
    const RangeRow& r = *it->second;
    // The longer side is taken over both the actual and the content sizes, so the limit is the
    // same in portrait and landscape. With sizes of 1280 and 800, BUTTONWIDTH may run from 8 to
    // 1280.
    const double longSide = std::max({screen.actualContentWidth, screen.actualContentHeight, screen.contentWidth,
                                      screen.contentHeight});
    return tSettingRange {r.min, r.max == kScreen ? longSide : r.max, r.whole};
}

// ---- values ----

std::string formatSettingNumber(double value)
{
    // NaN and infinity have no usable form in the file, so they are written as the word for an
    // absent value.
    if (!std::isfinite(value))
        return "nil";
    char buf[40];
    // Fourteen significant digits hide binary rounding noise and drop trailing zeros: 0.1 + 0.2
    // prints as 0.3 and 5.0 as 5. The largest code, 99999999, still prints in full without an
    // exponent.
    std::snprintf(buf, sizeof buf, "%.14g", value);
    return buf;
}

// Builds the text that goes between a setting's tags, in a form valueFromText can take back.
// Strings and JSON are escaped here, since both may contain markup characters; numbers and flags
// cannot.
std::string settingValueText(const tSettingRow& row, const SettingValue& value)
{
    // Boolean rows come first so that they write true or false whatever the value holds: an absent
    // value becomes false, not nil.
    if (row.TYPE == SettingType::boolean)
        return std::holds_alternative<bool>(value) && std::get<bool>(value) ? "true" : "false";
    if (const auto* n = std::get_if<double>(&value))
        return formatSettingNumber(*n);
    if (const auto* s = std::get_if<std::string>(&value))
        return escapedForFile(*s);
    if (const auto* j = std::get_if<dev::Json>(&value))
        return escapedForFile(dev::encodeJson(*j));
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? "true" : "false";
    return "nil";
}

// The log counterpart of settingValueText: secret rows are masked before the value is looked at,
// and text is left unescaped because it is not going into XML. Log lines that show a setting's
// value should go through here, or the masking is lost.
std::string settingValueForLog(const tSettingRow& row, const SettingValue& value)
{
    if (row.secret)
        return "********";
    if (const auto* n = std::get_if<double>(&value))
        return formatSettingNumber(*n);
    if (const auto* s = std::get_if<std::string>(&value))
        return *s;
    if (const auto* j = std::get_if<dev::Json>(&value))
        return dev::encodeJson(*j);
    if (const auto* b = std::get_if<bool>(&value))
        return *b ? "true" : "false";
    return "nil";
}

// Reads the member a row points at and wraps it in the common value type. std::visit picks the
// branch for the member's type at compile time, so a new member type must be handled both here and
// in setSettingValue.
SettingValue GlobalSettings::settingValue(const tSettingRow& row) const
{
    return std::visit(
        [this](auto member) -> SettingValue {
            const auto& field = this->*member;
            using Field = std::decay_t<decltype(field)>;
            // An optional number that is empty becomes the absent value, which is saved as nil.
            // The other member types convert to SettingValue directly.
            if constexpr (std::is_same_v<Field, std::optional<double>>) {
                if (!field)
                    return std::monostate();
                return *field;
            } else {
                return field;
            }
        },
        row.field);
}

// Stores a value in the member a row points at and returns false, leaving the member untouched,
// when the value's type does not fit. It makes no range check; applySettingsNode does that
// afterwards.
bool GlobalSettings::setSettingValue(const tSettingRow& row, const SettingValue& value)
{
    return std::visit(
        [&](auto member) -> bool {
            auto& field = this->*member;
            using Field = std::decay_t<decltype(field)>;
            if constexpr (std::is_same_v<Field, double>) {
                if (const auto* n = std::get_if<double>(&value)) {
                    field = *n;
                    return true;
                }
                // Serves rows whose file text is a string but whose member is a number, such as
                // the keyboard alignments. A name or a digit string becomes its number here, so
                // the range check has to look at the member and not at the parsed text.
                if (const auto* s = std::get_if<std::string>(&value)) {
                    field = numberFromText(row, *s);
                    return true;
                }
                return false;
            } else if constexpr (std::is_same_v<Field, std::optional<double>>) {
                if (const auto* n = std::get_if<double>(&value)) {
                    field = *n;
                    return true;
                }
                // Absent is a real state for an optional number, so it clears the member. For the
                // other member types an absent value is refused.
                if (std::holds_alternative<std::monostate>(value)) {
                    field.reset();
                    return true;
                }
                return false;
            } else {
                if (const auto* v = std::get_if<Field>(&value)) {
                    field = *v;
                    return true;
                }
                return false;
            }
        },
        row.field);
}

// ---- defaults ----

SettingValue GlobalSettings::GetDefault(std::string_view tag) const
{
    const tSettingRow* row = findSettingRow(tag);
    if (!row)
        return std::monostate();
    if (m_defaults.empty())
        return baseSettings().settingValue(*row);
    return m_defaults[rowIndex(*row)];
}

// Changes the default and not the live member; ApplySettingDefaults carries it over later. An
// unknown tag is ignored.
void GlobalSettings::UpdateDefault(std::string_view tag, SettingValue value)
{
    const tSettingRow* row = findSettingRow(tag);
    if (!row)
        return;
    // The first change copies the factory default of each row in table order, so m_defaults is
    // either empty or full length and can be indexed with rowIndex.
    if (m_defaults.empty()) {
        m_defaults.reserve(kSettingsCount);
        for (const auto& r : kTable)
            m_defaults.push_back(baseSettings().settingValue(r));
    }
    m_defaults[rowIndex(*row)] = std::move(value);
}

// Multiplies a numeric default and rounds it down. Calls build on one another, because the product
// is stored as the new default. A default that is not a number, or a NaN factor such as zero
// divided by zero, leaves it unchanged.
void GlobalSettings::AdjustDefault(std::string_view tag, double factor)
{
    SettingValue current = GetDefault(tag);
    const auto* n = std::get_if<double>(&current);
    if (!n || std::isnan(factor))
        return;
    // The small allowance keeps exact products (40 x 7/5) from landing just below a whole number.
    UpdateDefault(tag, std::floor(*n * factor + 1e-9));
}

// Overwrites each setting in the table with its default, so it belongs before the settings file is
// read; called later it would discard the values from the file.
void GlobalSettings::ApplySettingDefaults()
{
    for (const auto& row : kTable)
        setSettingValue(row, GetDefault(row.XMLTAG));
}

// Sets up the object before a settings file is read. The order matters: screen facts first, then
// starting values that the hardware step reads, then the hardware step adjusting the defaults,
// then those defaults copied over the members. The screen stored here is also what later range
// checks measure against.
void GlobalSettings::BuildSettings(const dev::SystemInfo& info, const ScreenFacts& screen)
{
    ReadPlatformFacts(info, screen);
    nButtonWidth = 48;
    // These two counts are read and possibly lowered by GetHardwareSpecificDefaults, so they must
    // be set before it runs. ApplySettingDefaults then replaces them with the table's defaults.
    nButtonsAcross_Portrait = 5;
    nButtonsAcross_Landscape = 8;
    eftPluginToUse = "eftplugins.reject_all";
    nMaxPixelDrag = 48;
    bool landscape = currentScreenWidth > currentScreenHeight;
    // A first estimate with the starting counts and a width of 48: 8 buttons need 384 in
    // landscape, 5 need 240 in portrait. deriveSettingValues works it out again from the settings
    // read.
    bKeyboardFitsOnScreen = (landscape ? 8 : 5) * 48 <= currentScreenWidth;
    GetHardwareSpecificDefaults(info, screen);
    ApplySettingDefaults();
    // Worked out after the defaults are applied, because the hardware step may have enlarged the
    // font sizes. A font size of 10 gives a bar of 18.
    topBarHeight = nInfoAreaFontSize * 1.8;
    totalBarHeight = nSaleFontSize * 1.8;
}

void GlobalSettings::ReadPlatformFacts(const dev::SystemInfo& info, const ScreenFacts& screen)
{
    platformName = info.platformName;
    platformVersion = info.platformVersion;
    model = info.model;
    architecture = info.architecture;
    environment = info.environment;
    currentScreenWidth = screen.actualContentWidth;
    currentScreenHeight = screen.actualContentHeight;
    // Kept whole because settingRange and deriveSettingValues need the other screen sizes long
    // after this call.
    m_screen = screen;
}

// Fits the defaults to the device in steps that build on one another: screen size in inches,
// button count, menu height, keyboard position, scaling for small screens, tall-screen menu, then
// payment plugin. It changes defaults through UpdateDefault and AdjustDefault, so
// ApplySettingDefaults must follow for the members to show them.
void GlobalSettings::GetHardwareSpecificDefaults(const dev::SystemInfo& info, const ScreenFacts& screen)
{
    double inches;
    // The reported size is used when both sides are known, and the diagonal follows from
    // Pythagoras: 3 by 4 inches gives 5. Otherwise the size is guessed from the start of the model
    // name, and 8 is taken when that says nothing.
    if (info.screenWidthInches > 0 && info.screenHeightInches > 0) {
        inches = std::sqrt(info.screenWidthInches * info.screenWidthInches +
                           info.screenHeightInches * info.screenHeightInches);
        appPrint("Screen inches " + formatSettingNumber(info.screenWidthInches) + " x " +
                 formatSettingNumber(info.screenHeightInches) + " = " + formatSettingNumber(inches));
    } else if (info.model.size() > 4) {
        std::string_view m = info.model;
        if (m.starts_with("iPad"))
            inches = (m.find("Mini") != std::string_view::npos || m.find("mini") != std::string_view::npos) ? 7 : 10;
        else if (m.starts_with("iPho"))
            inches = 5;
        else
            inches = 8;
        appPrint("Screen inches by model " + info.model + " = " + formatSettingNumber(inches));
    } else {
        inches = 8;
        appPrint("Screen inches unknown, taking 8");
    }
    appPrint("Pixel height " + formatSettingNumber(screen.pixelHeight));

    // Narrow devices get one button fewer across so that each stays wide enough to touch. The
    // members are lowered as well as the defaults because the menu height just below divides by
    // the portrait count.
    if (inches < 6) {
        appPrint("Losing Button");
        nButtonsAcross_Landscape -= 1;
        nButtonsAcross_Portrait -= 1;
        UpdateDefault("BUTTONSACROSS_LANDSCAPE", nButtonsAcross_Landscape);
        UpdateDefault("BUTTONSACROSS_PORTRAIT", nButtonsAcross_Portrait);
    }
    // The height equals the width of one button in a portrait row, which makes menu buttons
    // square: a safe width of 400 gives 80 with 5 across and 100 with 4. The scaling and
    // tall-screen steps below may still change it.
    UpdateDefault("MAINMENUBUTTONHEIGHT", screen.safeActualContentWidth / nButtonsAcross_Portrait);

    // Moves the top of the keyboard in proportion to the part of the content height that is safe
    // to use. With 760 safe out of 800 the ratio is 0.95, and a default of 400 becomes 380.
    double r = screen.safeActualContentHeight / screen.contentHeight;
    AdjustDefault("TOPOFKEYBOARD_PORTRAIT", r);
    AdjustDefault("TOPOFKEYBOARD_LANDSCAPE", r);

    // Seven inches is the reference size. A 5-inch screen gives s = 1.4, and fonts grow by four
    // fifths of the extra, so f = 0.4 x 0.8 + 1 = 1.32.
    double s = 7 / inches;
    double f = (s - 1) * 0.8 + 1;
    appPrint("Size factor " + formatSettingNumber(s) + " font factor " + formatSettingNumber(f));
    // Defaults are enlarged on screens under seven inches and not reduced on larger ones: 10
    // inches gives 0.7 and leaves them as they are.
    if (s > 1) {
        for (const char* tag : {"BUTTONWIDTH", "BUTTONHEIGHT", "MAINMENUBUTTONHEIGHT", "NSIDEBARBUTTONWIDTH",
                                "KEYBOARDFONTSIZE", "FLOORPLANTABLENUMBERSIZE", "FLOORPLANTABLENAMESIZE",
                                "FLOORPLANBUTTONSIZE", "FLOORPLANBUTTONHEIGHT"})
            AdjustDefault(tag, s);
        // These fonts use the milder factor: a default of 13 on a 5-inch screen becomes 17, where
        // the full factor would give 18.
        for (const char* tag : {"FLOORPLANBUTTONFONTSIZE", "SALEFONTSIZE", "INFOAREAFONTSIZE", "FLOORPLANTABLEFONTSIZE"})
            AdjustDefault(tag, f);
    }

    double aspect = screen.safeActualContentHeight / screen.safeActualContentWidth;
    appPrint("Safe aspect " + formatSettingNumber(aspect));
    // A tall screen with enough pixels gets heights from the width alone: a width of 400 gives 400
    // / 5 x 0.8 = 64. This replaces the scaled heights from the steps above, so it has to come
    // after them.
    if (aspect > 1.65 && screen.pixelHeight > 1000) {
        double m = std::floor(screen.actualContentWidth / 5 * 0.8);
        appPrint("Squaring Menu " + formatSettingNumber(m));
        UpdateDefault("MAINMENUBUTTONHEIGHT", m);
        UpdateDefault("FLOORPLANBUTTONHEIGHT", m);
    }

    // Windows needs a backslash in the journal folder path; other platforms keep the value the
    // member already has.
    if (info.platformName == "win32" || info.platformName == "Win")
        journalPath = "journals\\";

    appPrint("Model " + info.model);
    if (info.model == "A920")
        eftPluginToUse = "plugin.eft_A920";
    else if (info.model == "MobiGo2PP" || info.model == "MobiGo2")
        eftPluginToUse = "plugin.taponphone";
    // The default is set along with the member because ApplySettingDefaults copies the defaults
    // over the members afterwards and would otherwise undo the choice made from the model.
    UpdateDefault("EFTPLUGINTOUSE", eftPluginToUse);
    // A device with a payment plugin of its own also starts with check payments allowed and
    // mix-and-match processing before a table is opened. These are defaults, so the settings file
    // can still turn them off.
    if (eftPluginToUse != "eftplugins.reject_all") {
        UpdateDefault("ALLOWCHECKPAYMENTS", true);
        UpdateDefault("PROCESSMIXMATCHBEFORETABLEOPEN", true);
    }
}

// Gives the smallest of half a button's width, half its height and one line of sale text, rounded
// down. For a 48 by 35 button and a line of 20 that is the least of 24, 17.5 and 20, so 17.
// Non-finite sizes are replaced by 48 and 35 so that the result stays usable. deriveSettingValues
// stores it as nMaxPixelDrag.
double GlobalSettings::CalcDragHeight() const
{
    double w = std::isfinite(nButtonWidth) ? nButtonWidth : 48;
    double h = std::isfinite(nButtonHeight) ? nButtonHeight : 35;
    double line = fontLineHeight(szSaleFont);
    double result = std::floor(std::min({w * 0.5, h * 0.5, line}));
    appPrint("calcDragHeight() " + formatSettingNumber(result) + " " + formatSettingNumber(w) + " " +
             formatSettingNumber(h) + " " + formatSettingNumber(line));
    return result;
}

// ---- the settings file ----

std::string GlobalSettings::SettingsFileText() const
{
    return settingsText(false);
}

// Unlike the text saved to disk, an export leaves out the rows marked secret.
std::string GlobalSettings::ExportSettingsText() const
{
    return settingsText(true);
}

// Writes one element a line in table order, with the closing tag directly after the value.
// salvageSettings depends on this form: with values escaped, no tag can appear between an
// element's opening and closing ones.
std::string GlobalSettings::settingsText(bool withoutSecrets) const
{
    std::string text;
    // Only a starting capacity of about 48 bytes a row, to save reallocations; longer text still
    // grows past it.
    text.reserve(kSettingsCount * 48);
    for (const auto& row : kTable) {
        if (withoutSecrets && row.secret)
            continue;
        text += '<';
        text += row.XMLTAG;
        text += '>';
        text += settingValueText(row, settingValue(row));
        text += "</";
        text += row.XMLTAG;
        text += ">\n";
    }
    return text;
}

// Saves the full set of rows to the Documents folder. A failure is printed as well as returned, so
// a caller may ignore the result without the failure going unnoticed in the log.
dev::Status GlobalSettings::WriteGlobalSettingsToDisk() const
{
    if (!dev::hasPlatform())
        return dev::Status::failure("no file system");
    auto status = dev::files().write(dev::Folder::Documents, kSettingsFile, SettingsFileText());
    if (!status)
        appPrint("WARNING: settings not written: " + status.error());
    return status;
}

// Either imports the till's settings from the Caches folder or reads the terminal's own file.
// Values go over whatever the members hold now, so BuildSettings should have run before.
void GlobalSettings::GetSettingsFromDisk(bool fromTill)
{
    lib::ScopedTrace trace("GetSettingsFromDisk", kTag);
    if (fromTill) {
        appPrint("Import from till");
        XmlNodePtr root;
        if (dev::hasPlatform()) {
            auto parsed = xmlSimple::newParser().loadFile(kImportFile, dev::Folder::Caches, true);
            if (parsed)
                root = *parsed;
        }
        // The flag makes applySettingsNode skip rows barred from import. When the file could not
        // be loaded root is null, and the call then just prints a warning and changes nothing.
        applySettingsNode(root.get(), true);
        return;
    }
    readSettingsFile();
}

namespace {

// Empty text counts as blank too, since all_of is true for an empty range. The cast keeps bytes
// above 127 from turning into negative values.
bool isBlankText(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return xmltext::isSpace(static_cast<unsigned char>(c)); });
}

// The reasons built here and below are phrases that begin with a verb, so a message can put the
// name of the file or text in front of them.
std::string tooLarge()
{
    return "is larger than " + std::to_string(xmltext::kMaxTextBytes / (1024 * 1024)) + " MB";
}

// Why a settings file's text cannot be read as settings at all, or nothing when it can be
// tried. A file of another encoding (UTF-16) or no text at all holds NUL bytes.
std::optional<std::string> unreadableText(std::string_view text)
{
    // Size is checked first, so the search for a NUL byte runs over a bounded amount of text.
    if (text.size() > xmltext::kMaxTextBytes)
        return tooLarge();
    if (text.find('\0') != std::string_view::npos)
        return std::string("is not a text file");
    return std::nullopt;
}

// The readers end at a tag that never reaches its ">": a file cut short there reads as sound
// markup without its last lines.
bool endsInsideATag(std::string_view text)
{
    // No ">" follows the last one, so a tag that begins after it can have no end. A text that
    // stops right after the opening of a tag name is caught, while a "<" followed by a space is
    // taken as plain text. With no ">" at all the search starts at the beginning.
    const std::size_t lastTagEnd = text.rfind('>');
    for (std::size_t at = text.find('<', lastTagEnd == std::string_view::npos ? 0 : lastTagEnd);
         at != std::string_view::npos; at = text.find('<', at + 1)) {
        // A "<" that a name or a "/" follows begins a tag; any other is text.
        if (at + 1 == text.size() || text[at + 1] == '/' || xmltext::isNameChar(static_cast<unsigned char>(text[at + 1]), true))
            return true;
    }
    return false;
}

// A tree that is no settings file names no setting at all.
bool namesASetting(const XmlNode* root)
{
    if (!root)
        return false;
    // One known tag among the direct children is enough. Unknown ones beside it do not matter
    // here, as applySettingsNode reports and skips them.
    const auto& children = root->children();
    return std::any_of(children.begin(), children.end(),
                       [](const XmlNode& e) { return findSettingRow(e.name().value_or("")) != nullptr; });
}

// The elements of a damaged settings file that are still whole. The file is one element a
// line, written with "<" and "&" escaped, so an element is whole when its closing tag is the
// next tag after its opening one: an element cut short or closed by another name is passed
// over, and the reading goes on at the next tag, so one damaged line costs only its own
// setting.
struct SalvagedSettings {
    std::string text;                       // the whole elements, in file order
    std::vector<std::string> unreadTags;    // the rows the file does not hold whole, in table order
};

// Walks the tags once, remembering the last opening one, and copies the whole elements unchanged
// into a new text that the parser can read. Tags without a row in the table are copied too but
// mark nothing as read. Rows left unmarked at the end are returned as unread, whether they were
// damaged or simply absent from the file.
SalvagedSettings salvageSettings(std::string_view text)
{
    lib::ScopedTrace trace("salvageSettings", kTag);
    SalvagedSettings out;
    std::vector<bool> whole(kSettingsCount, false);
    // Copies the raw characters with their escapes still in place, because the result goes through
    // the XML parser again. The row's position in the table is also its index in the flags.
    auto keep = [&](std::size_t from, std::size_t to, std::string_view name) {
        out.text.append(text.substr(from, to - from));
        out.text += '\n';
        if (const tSettingRow* row = findSettingRow(name))
            whole[static_cast<std::size_t>(row - settingsTable().data())] = true;
    };
    // Where a tag found by the scan begins and ends in the text.
    auto startOf = [&](const xmlscan::Tag& tag) {
        // The tag's name is a view into the text, so subtracting pointers gives its offset.
        // Stepping back one character passes the "<", and two pass the "<" and "/" of a closing
        // tag. This works only while the scanner's views point into this same text.
        return static_cast<std::size_t>(tag.name.data() - text.data()) - (tag.closing ? 2 : 1);
    };
    auto endOf = [&](const xmlscan::Tag& tag) {
        // Steps from the end of the arguments past the closing ">", or past both characters that
        // end an empty element.
        return static_cast<std::size_t>(tag.args.data() + tag.args.size() - text.data()) + (tag.empty ? 2 : 1);
    };
    xmlscan::Scanner<xmlscan::Underscore::InName> scanner(text);
    xmlscan::Tag open;
    bool isOpen = false;
    xmlscan::Tag tag;
    while (scanner.next(tag)) {
        // An element that opens and closes in one tag is whole by itself.
        if (tag.empty) {
            keep(startOf(tag), endOf(tag), tag.name);
        } else if (!tag.closing) {
            open = tag;
        } else if (isOpen && open.name == tag.name) {
            keep(startOf(open), endOf(tag), tag.name);
        }
        // True only right after an opening tag, so a pair counts when nothing stands between its
        // two tags. If PORT loses its closing tag and a sound TILLHOST element follows, TILLHOST
        // replaces PORT as the open tag and is kept, while PORT ends up among the unread.
        isOpen = !tag.empty && !tag.closing;
    }
    for (std::size_t i = 0; i < kSettingsCount; ++i) {
        if (!whole[i])
            out.unreadTags.emplace_back(settingsTable()[i].XMLTAG);
    }
    return out;
}

// "1 of the 135 settings could not be read (PORT)", naming the first few.
std::string unreadText(const std::vector<std::string>& tags)
{
    // Keeps the message short when much is lost: with seven unread tags, five are named and "and 2
    // more" follows.
    constexpr std::size_t kNamed = 5;
    std::string names;
    for (std::size_t i = 0; i < tags.size() && i < kNamed; ++i)
        names += (i ? ", " : "") + tags[i];
    if (tags.size() > kNamed)
        names += " and " + std::to_string(tags.size() - kNamed) + " more";
    return std::to_string(tags.size()) + " of the " + std::to_string(kSettingsCount) + " settings could not be read (" +
           names + ")";
}

// Ties the way of keeping the file to what happens next. Moving is for a file from which nothing
// was taken, so the defaults stay in use; copying is for one read in part, whose original is then
// overwritten by a new save. The suffix and the message follow from that choice.
void keepSettingsFile(const std::string& why, dev::KeepBy how)
{
    const bool moving = how == dev::KeepBy::Moving;
    lib::keepDamagedFile({.folder = dev::Folder::Documents, .what = "settings file", .fileName = kSettingsFile,
                          .suffix = moving ? ".unreadable" : ".damaged", .why = why,
                          .goesOn = moving ? "the default settings are in use"
                                           : "the settings that could be read are in use and saved again",
                          .how = how});
}

} // namespace

// Reads the terminal's own file with four outcomes. A missing or blank file leaves the members as
// they are; a file with nothing usable is moved aside; a sound one is applied; a partly damaged
// one is applied as far as possible, copied aside and saved afresh.
void GlobalSettings::readSettingsFile()
{
    lib::ScopedTrace trace("readSettingsFile", kTag);
    // Two layers of absence: an empty optional means there was no file to read, while a failed
    // result inside it means the file exists but reading failed. The first is normal; the second
    // gets the file moved aside.
    std::optional<dev::Result<std::string>> text;
    if (dev::hasPlatform() && dev::files().exists(dev::Folder::Documents, kSettingsFile)) {
        // A file too large to read is not read at all.
        if (auto info = dev::files().info(dev::Folder::Documents, kSettingsFile); info && info->size > xmltext::kMaxTextBytes) {
            keepSettingsFile(tooLarge(), dev::KeepBy::Moving);
            return;
        }
        text = dev::files().read(dev::Folder::Documents, kSettingsFile);
    }
    // A blank file holds nothing worth keeping, so it is treated like a missing one: the null tree
    // just prints the warning.
    if (!text || (*text && isBlankText(**text))) {
        applySettingsNode(nullptr, false);
        return;
    }
    // Whatever the file holds is kept before anything can write over it: a file that cannot
    // be read at all is moved aside, one that is read only in part is copied aside.
    if (!*text) {
        keepSettingsFile("cannot be read: " + text->error(), dev::KeepBy::Moving);
        return;
    }
    if (auto why = unreadableText(**text)) {
        keepSettingsFile(*why, dev::KeepBy::Moving);
        return;
    }
    const XmlParser parser = xmlSimple::newParser();
    // The strict reading comes first because its failure is what reveals damage. The salvage below
    // is a second attempt on the same text.
    auto strict = parser.ParseXmlText(**text);
    if (strict.ok() && endsInsideATag(**text))
        strict = dev::Result<XmlNodePtr>::failure("the file ends inside a tag");
    const bool brokenMarkup = !strict.ok();
    XmlNodePtr root;
    std::vector<std::string> unread;
    if (brokenMarkup) {
        appPrint(strict.error());
        // What is left whole is read whole; what is not is passed over, one element at a time.
        SalvagedSettings salvaged = salvageSettings(**text);
        unread = std::move(salvaged.unreadTags);
        // The parser now sees just the elements that were whole. Should even this fail, root stays
        // null and the check below moves the file aside.
        auto clean = parser.ParseXmlText(salvaged.text, true);
        if (clean)
            root = *clean;
    } else {
        root = strict.value();
    }
    // Catches markup that reads well but belongs to something else, and a salvage that found
    // nothing. It comes before anything is applied, so the defaults stay intact.
    if (!namesASetting(root.get())) {
        keepSettingsFile("holds no setting that can be read", dev::KeepBy::Moving);
        return;
    }
    const SettingsRead read = applySettingsNode(root.get(), false);
    // A sound file is not rewritten. Values replaced because they were out of range do not count
    // as damage, so such a replacement holds in memory and the file keeps its text until the next
    // save.
    if (!brokenMarkup && read.damaged.empty())
        return;
    // Adds the values refused for their depth to those lost to broken markup, each tag once, even
    // if the file holds it twice.
    for (const std::string& tag : read.damaged) {
        if (std::find(unread.begin(), unread.end(), tag) == unread.end())
            unread.push_back(tag);
    }
    // The reason grows in parts and may end up as: is damaged (the file ends inside a tag): 1 of
    // the settings' count could not be read, with the tag in brackets.
    std::string why = "is damaged";
    if (brokenMarkup)
        why += " (" + strict.error() + ")";
    for (const std::string& tag : read.damaged)
        why += ", the value of " + tag + " is nested too deeply";
    if (!unread.empty()) {
        why += ": " + unreadText(unread);
        // The log line lists the full set of unread tags, whereas the reason above names just the
        // first five.
        std::string tags;
        for (const std::string& tag : unread)
            tags += " " + tag;
        appPrint("ERROR: settings not read from the damaged file:" + tags);
    }
    // The copy has to be made before the save below, which writes to the same file name.
    keepSettingsFile(why, dev::KeepBy::Copying);
    // The damaged file is kept aside already; a failed rewrite is printed and the settings
    // read hold for this run.
    (void)WriteGlobalSettingsToDisk();
}

// Tests a text without changing a setting and returns the reason it should not be taken, or
// nothing when it passes. It makes the same checks as readSettingsFile, but damage is a fault here
// and nothing is salvaged. Values of the wrong type or out of range are not reported, because
// applySettingsNode deals with those one by one.
std::optional<std::string> settingsTextFault(std::string_view text)
{
    lib::ScopedTrace trace("settingsTextFault", kTag);
    if (isBlankText(text))
        return std::string("is empty");
    if (auto why = unreadableText(text))
        return why;
    auto strict = xmlSimple::newParser().ParseXmlText(text);
    if (!strict)
        return "is damaged (" + strict.error() + ")";
    if (endsInsideATag(text))
        return std::string("is damaged (the file ends inside a tag)");
    if (!namesASetting(strict->get()))
        return std::string("holds no setting that can be read");
    // Converts each known value and throws the result away; the call is made for the damaged flag
    // alone. The flag can be set only when a row was found, so the row is not null where its tag
    // is named.
    for (const XmlNode& element : strict.value()->children()) {
        const tSettingRow* row = findSettingRow(element.name().value_or(""));
        bool damaged = false;
        if (row)
            (void)valueFromText(*row, element.value(), damaged);
        if (damaged)
            return "is damaged (the value of " + std::string(row->XMLTAG) + " is nested too deeply)";
    }
    return std::nullopt;
}

// Applies settings from text already in memory. The result is true when the text could be parsed,
// even if no tag in it was known, and false when it could not, in which case nothing changes.
bool GlobalSettings::ApplySettingsText(std::string_view text, bool fromTill)
{
    lib::ScopedTrace trace("ApplySettingsText", kTag);
    auto parsed = xmlSimple::newParser().ParseXmlText(text, true);
    return applySettingsNode(parsed ? parsed->get() : nullptr, fromTill).found;
}

// The one place where parsed settings reach the members. Each element goes through lookup, import
// filter, conversion, storing and range check, and a failure at one step skips that element alone.
// Settings the tree does not name keep their value, and when a tag appears twice the later usable
// one wins. The result tells whether there was a tree and which values were nested too deeply.
GlobalSettings::SettingsRead GlobalSettings::applySettingsNode(const XmlNode* root, bool fromTill)
{
    lib::ScopedTrace trace("applySettingsNode", kTag);
    if (!root) {
        appPrint("WARNING: No Global Settings File Found");
        // Returns before deriveSettingValues, so the derived values also stay as BuildSettings or
        // an earlier read left them.
        return {};
    }
    SettingsRead read;
    read.found = true;
    appPrint("Reading Global Settings From File...");
    appPrint("starting new setting import");
    for (const XmlNode& element : root->children()) {
        std::string_view tag = element.name().value_or("");
        const tSettingRow* row = findSettingRow(tag);
        if (!row) {
            appPrint("ERROR: can't find " + std::string(tag));
            continue;
        }
        // An import keeps the terminal's own secrets, whatever the file holds.
        if (fromTill && (row->DONOTIMPORT || row->secret)) {
            appPrint("skipping " + std::string(row->fieldName) + " on import");
            continue;
        }
        bool damaged = false;
        SettingValue value = valueFromText(*row, element.value(), damaged);
        if (damaged) {
            appPrint("ERROR: the value of " + std::string(tag) + " is nested too deeply and is not used");
            read.damaged.emplace_back(tag);
        }
        // No usable value: the member keeps what it has, usually the default. A file therefore
        // cannot clear an optional number by holding nil.
        if (std::holds_alternative<std::monostate>(value))
            continue;
        if (!setSettingValue(*row, value))
            continue;
        // The check runs after storing because some string rows become numbers only in
        // setSettingValue. A PORT of 70000 is stored, found to be above 65535 and replaced by the
        // default, not by the value held before the read.
        if (auto range = settingRange(*row, m_screen); range && !withinRange(*row, *range)) {
            // The row's default is always one its use allows.
            setSettingValue(*row, GetDefault(row->XMLTAG));
            appPrint("WARNING: " + std::string(row->fieldName) + " " + settingValueForLog(*row, value) +
                     " is outside " + formatSettingNumber(range->min) + " to " + formatSettingNumber(range->max) +
                     (range->whole ? " (whole numbers)" : "") + "; the default " +
                     settingValueForLog(*row, GetDefault(row->XMLTAG)) + " is used");
            continue;
        }
        // Prints the text's value as parsed, with secrets masked, so a row given by name shows the
        // name and not the number stored for it.
        appPrint("Setting " + std::string(row->fieldName) + " to " + settingValueForLog(*row, value));
    }
    appPrint("finished new setting import");
    // Runs once after the loop, since the results combine several settings that may come in
    // whatever order in the file.
    deriveSettingValues();
    return read;
}

// Judges the value now held in the member, not the one parsed from the file. A value that is not a
// number has no limits to break and passes.
bool GlobalSettings::withinRange(const tSettingRow& row, const tSettingRange& range) const
{
    const SettingValue held = settingValue(row);
    if (const auto* n = std::get_if<double>(&held))
        return range.contains(*n);
    return true;
}

// Recomputes what depends on several settings or on the screen. Non-finite numbers are replaced by
// fixed fallbacks in these sums alone; the settings themselves are not altered.
void GlobalSettings::deriveSettingValues()
{
    lib::ScopedTrace trace("deriveSettingValues", "GLOBALDATA");
    // An address kept from an older file names the till when no host is set. The loopback
    // address, TILLIP's default, names none: taking it would send the handshake and the
    // password to whatever listens on this device.
    if (szTillHost.empty() && szTillIPAddress != "127.0.0.1")
        szTillHost = szTillIPAddress;
    // A square screen counts as portrait, the same test as in BuildSettings.
    bool landscape = currentScreenWidth > currentScreenHeight;
    // Picks the longer or shorter content side by orientation, so the width is right even when the
    // two content sizes are reported for the other orientation.
    double contentWidth = landscape ? std::max(m_screen.contentWidth, m_screen.contentHeight)
                                    : std::min(m_screen.contentWidth, m_screen.contentHeight);
    double across = landscape ? nButtonsAcross_Landscape : nButtonsAcross_Portrait;
    if (!std::isfinite(across))
        across = landscape ? 8 : 5;
    double width = std::isfinite(nButtonWidth) ? nButtonWidth : 48;
    // Five buttons of 48 need 240, which fits a content width of 320; eight need 384, which does
    // not.
    bKeyboardFitsOnScreen = across * width <= contentWidth;
    // With the fallback sizes of 10 and 13 the bars come out at 18 and 23.4.
    topBarHeight = (std::isfinite(nInfoAreaFontSize) ? nInfoAreaFontSize : 10) * 1.8;
    totalBarHeight = (std::isfinite(nSaleFontSize) ? nSaleFontSize : 13) * 1.8;
    nMaxPixelDrag = CalcDragHeight();
    // Placed last so that on a simulator this plugin replaces whatever the defaults or the file
    // chose.
    if (environment == "simulator")
        eftPluginToUse = "eftplugins.simulator";
}
