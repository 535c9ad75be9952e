/*
 * Settings screens are built here as data: each build function makes a list of rows, wraps it in a
 * shared screen and stores it in a module variable, which dlgs::ConfigScreen is given when a
 * button is touched. Row values, option lists and the choice of optional buttons are taken when
 * load() runs, so later changes to them show only after another load(). Payment plug-ins have
 * their own screens, kept as generic tables in EFTMetadata under the plug-in's name. These are
 * reached through a handler that updateMetaMenu installs, or directly by showPluginSettings.
 */
#include "dlgs/configMenus.h"

#include "core/lib/lib.h"
#include "core/lib/upcalls.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "dlgs/dialogs.h"
#include "eft/localEFT.h"

namespace configMenus {

ConfigScreenRef mainConfig;
ConfigScreenRef screenConfig;
ConfigScreenRef printingConfig;
ConfigScreenRef systemConfig;
ConfigScreenRef finaliseConfig;
ConfigScreenRef floorplanConfig;
ConfigScreenRef stockConfig;
ConfigScreenRef allergenConfig;
ConfigScreenRef clerkConfig;
ConfigScreenRef debug;
ConfigScreenRef kitchenPrinterConfig;
std::map<std::string, lib::Value> EFTMetadata;
std::set<std::string> debugModels;

namespace {

constexpr const char* kTag = "CONFIGMENUS";
bool g_loaded = false;

// What a changed setting needs rebuilt.
enum Affects : unsigned { None = 0, Keyboard = 1, Toolbars = 2, Floorplan = 4, TillIP = 8 };

std::string text(int id)
{
    return language::get(id);
}

// A caption of the form "Key %d Name" for one of several alike rows.
std::string numbered(int id, int n)
{
    // Only the first "%d" is replaced, so "Key %d Name" with 3 gives "Key 3 Name". A translation
    // without the marker is returned unchanged, and the rows made from it then all carry the same
    // caption.
    std::string caption = text(id);
    if (auto at = caption.find("%d"); at != std::string::npos)
        caption.replace(at, 2, std::to_string(n));
    return caption;
}

// Common base of all rows tied to a setting. One string serves both as the name the current value
// is looked up by and as the row's destination, so it must be spelled exactly as settingValueNamed
// knows it. The value is read here, once, when the screen is built.
tConfigField settingRow(const std::string& caption, tConfigFieldType type, const std::string& setting,
                        unsigned affects)
{
    tConfigField f;
    f.fieldHeaderText = caption;
    f.fieldType = type;
    f.fieldDestination = setting;
    f.fieldValue = dlgs::settingValueNamed(setting);
    // The mask is split into separate flags. Keyboard | Toolbars is 3, which has bits 1 and 2 but
    // not 4 or 8, so the first two flags are set and the others stay clear.
    f.affectsKeyboard = affects & Keyboard;
    f.affectsToolbars = affects & Toolbars;
    f.affectsFloorplan = affects & Floorplan;
    f.affectsTillIP = affects & TillIP;
    return f;
}

// Only a lowest value and a length are handed on; no highest value is set, so maxLength is the
// sole limit upwards.
tConfigField number(const std::string& caption, const std::string& setting, double minValue, int maxLength,
                    unsigned affects = None)
{
    tConfigField f = settingRow(caption, tConfigFieldType::Number, setting, affects);
    f.minValue = minValue;
    f.maxLength = maxLength;
    return f;
}

// A code typed hidden; an empty one is kept when the setting allows none.
tConfigField code(const std::string& caption, const std::string& setting, bool allowNil)
{
    // Codes are number rows from 0 with a length of 8, so they take no letters. A password that
    // may contain letters has to start from textRow, as the link password in buildSystem does.
    tConfigField f = number(caption, setting, 0, 8);
    f.isPassword = true;
    f.allowNil = allowNil;
    return f;
}

tConfigField flag(const std::string& caption, const std::string& setting, unsigned affects = None)
{
    return settingRow(caption, tConfigFieldType::Bool, setting, affects);
}

// The keyboard comes last, so a row that needs another one must also write out its affects value,
// as szPrinterIP does with None and "numbers".
tConfigField textRow(const std::string& caption, const std::string& setting, unsigned affects = None,
                     const std::string& keyboard = "letters_small")
{
    tConfigField f = settingRow(caption, tConfigFieldType::String, setting, affects);
    f.keyboardName = keyboard;
    return f;
}

// The options come in three shapes: plain captions from texts(), records with ID and text from
// option(), and captions keyed by number from totalisers(). The shape is passed on untouched, so
// it has to suit the values the setting takes.
tConfigField choice(const std::string& caption, const std::string& setting, lib::Value options,
                    unsigned affects = None)
{
    tConfigField f = settingRow(caption, tConfigFieldType::List, setting, affects);
    f.fieldListOptions = std::move(options);
    return f;
}

// A button has no destination and no heading; its label travels in fieldValue, where the other
// rows hold their setting.
tConfigField button(const std::string& label, std::function<void()> action)
{
    tConfigField f;
    f.fieldType = tConfigFieldType::Button;
    f.fieldValue = label;
    f.fieldFunction = std::move(action);
    return f;
}

ConfigScreenRef screen(const std::string& title, std::vector<tConfigField> fields)
{
    auto s = std::make_shared<tConfigScreen>();
    s->title = title;
    s->fields = std::move(fields);
    return s;
}

// A button that opens whichever table the module holds at the time of the touch, so a
// main screen left open across a rebuild opens the rebuilt screens.
tConfigField opens(int label, ConfigScreenRef* table)
{
    // The address of the table is captured, not the screen in it, so the table must outlive the
    // button, as the module's variables do. It also means a row can be made before the screen it
    // opens has been built.
    return button(text(label), [table] { dlgs::ConfigScreen(*table); });
}

lib::Value texts(std::initializer_list<int> ids)
{
    lib::Value list = lib::Value::table();
    for (int id : ids)
        list.append(text(id));
    return list;
}

lib::Value option(const lib::Value& id, const std::string& label)
{
    return lib::Value::record({ { "ID", id }, { "text", label } });
}

// Totaliser names from 0 ("not used" or "same as in drawer") to 8; a name the till has
// not sent shows its number.
lib::Value totalisers(const std::array<std::string, 9>& names)
{
    lib::Value list = lib::Value::table();
    // Keys are set explicitly so that each name keeps its totaliser number, with 0 included. If
    // names[3] is empty, the entry under key 3 reads "3".
    for (std::size_t i = 0; i < names.size(); ++i)
        list.set(static_cast<double>(i), names[i].empty() ? std::to_string(i) : names[i]);
    return list;
}

lib::Value printerTypeOptions()
{
    // The entry with ID 0 is put in front of the till's types, so the list has a choice even when
    // no printer types have arrived.
    lib::Value list = lib::Value::list({ option(0, text(35)) });
    for (const tPrinterType& type : Globals.printerTypes)
        list.append(option(type.ID, type.text));
    return list;
}

lib::Value pluginOptions()
{
    lib::Value list = lib::Value::table();
    for (const tEFTOption& o : Globals.EFTList)
        list.append(option(o.ID, o.text));
    return list;
}

// How a start-of-sale question is asked: as the clerk's flag from the till, always, never.
lib::Value promptChoices()
{
    return texts({ 32, 612, 613 });
}

// Send, get and busy-table buttons appear only if their handler is set at this moment. A module
// that registers one afterwards has to call load() again, as bindBusyTableReset does.
void buildMain()
{
    lib::ScopedTrace trace("buildMain", kTag);
    const tMainButtons& actions = mainButtons();
    std::vector<tConfigField> rows = {
        opens(98, &screenConfig),   opens(99, &printingConfig), opens(100, &systemConfig),
        opens(102, &finaliseConfig), opens(103, &floorplanConfig), opens(321, &stockConfig),
        opens(366, &allergenConfig), opens(410, &clerkConfig),
    };
    if (actions.sendData) {
        // The handler is fetched again at the touch, so one that was replaced or cleared since the
        // build is respected without a rebuild. The menu file name is read at the touch too.
        rows.push_back(button(text(104), [] {
            if (auto send = mainButtons().sendData)
                send({ "GlobalSettings.xml", Globals.customMenuFile }, text(75));
        }));
    }
    if (actions.getData) {
        rows.push_back(button(text(105), [] {
            if (auto get = mainButtons().getData)
                get();
        }));
    }
    if (actions.resetBusyTables) {
        rows.push_back(button(text(416), [] {
            if (auto reset = mainButtons().resetBusyTables)
                reset();
        }));
    }
    rows.push_back(button(text(219), [] { up::showMenuEditor(); }));
    rows.push_back(button(text(444), [] { metadataHandler(); }));
    // This is decided at build time: a model added to debugModels later gets the button only after
    // another load(). The debug screen itself is built on every device.
    if (Globals.environment == "simulator" || debugModels.contains(Globals.model))
        rows.push_back(button("DEBUG", [] { dlgs::ConfigScreen(debug); }));
    mainConfig = screen(text(181), std::move(rows));
}

void buildScreenConfig()
{
    lib::ScopedTrace trace("buildScreenConfig", kTag);
    // The IDs do not follow the positions: the third row has ID 0. Reordering the rows is harmless
    // as long as each caption keeps its ID.
    lib::Value swipes = lib::Value::list({ option(1, text(519)), option(2, text(520)), option(0, text(521)) });
    screenConfig = screen(
        text(98),
        {
            number(text(106), "nSaleFontSize", 10, 2, Keyboard),
            number(text(107), "nTopOfKeyboard_Portrait", 80, 3, Keyboard),
            number(text(108), "nTopOfKeyboard_Landscape", 80, 3, Keyboard),
            number(text(110), "nButtonHeight", 30, 3, Keyboard),
            number(text(111), "nButtonsAcross_Portrait", 1, 2, Keyboard),
            number(text(112), "nButtonsAcross_Landscape", 1, 2, Keyboard),
            number(text(114), "nKeyboardFontSize", 8, 2, Keyboard),
            number(text(115), "nInfoAreaFontSize", 10, 2, Toolbars),
            number(text(116), "nFloorplanTableFontSize", 10, 2),
            // The keyboard ends where the menu bar begins.
            number(text(501), "nToolbarButtonHeight", 20, 3, Keyboard | Toolbars),
            number(text(502), "nSidebarButtonWidth", 30, 3, Toolbars),
            flag(text(503), "nToolbarButtonIcons", Toolbars),
            flag(text(504), "bCondenseSingleButtonToolbar", Toolbars),
            choice(text(505), "keyboardFontHorizontalAlignment", texts({ 506, 507, 508 }), Keyboard),
            choice(text(509), "keyboardFontVerticalAlignment", texts({ 510, 507, 511 }), Keyboard),
            flag(text(512), "pluButtonsRoundedCorners", Keyboard),
            flag(text(513), "pluButtonsGradient", Keyboard),
            flag(text(514), "skipNoPLUButtons", Keyboard),
            flag(text(515), "showSingleItemGroupsDirect", Keyboard),
            flag(text(516), "bHideMenuGroupShifts", Keyboard),
            flag(text(517), "bEnableModernUI", Keyboard | Toolbars | Floorplan),
            choice(text(518), "swipeAction", swipes),
            flag(text(522), "bHideNotificationBar"),
        });
}

void buildPrinting()
{
    lib::ScopedTrace trace("buildPrinting", kTag);
    std::vector<tConfigField> redirects;
    // The destinations run from KP1Redirect to KP12Redirect. Each row takes a number from 1 up
    // with a length of 2, and may be left empty.
    for (int n = 1; n <= 12; ++n) {
        tConfigField f = number(numbered(536, n), "KP" + std::to_string(n) + "Redirect", 1, 2);
        f.allowNil = true;
        redirects.push_back(std::move(f));
    }
    // This screen is reached only through the last row of the printing screen, not from the main
    // one.
    kitchenPrinterConfig = screen(text(535), std::move(redirects));
    printingConfig = screen(text(99),
                            {
                                // The Receipt button's label follows this setting.
                                flag(text(525), "bPrintReceipt", Toolbars),
                                flag(text(526), "bFireDrawer"),
                                flag(text(527), "autoFullBill"),
                                flag(text(528), "bUseReceiptPrinter2"),
                                flag(text(529), "bUseLocalReceiptPrinter"),
                                textRow(text(530), "szPrinterIP", None, "numbers"),
                                number(text(531), "nPrinterPort", 1, 5),
                                choice(text(532), "nLocalPrinterType", printerTypeOptions()),
                                number(text(533), "nReceiptWidth", 20, 3),
                                flag(text(534), "eftReceiptAddHeader"),
                                opens(535, &kitchenPrinterConfig),
                            });
}

void buildSystem()
{
    lib::ScopedTrace trace("buildSystem", kTag);
    // The row is made with settingRow directly because choice() would give it the type List, while
    // the plug-in selection is an OptionList.
    tConfigField plugin = settingRow(text(546), tConfigFieldType::OptionList, "eftPluginToUse", None);
    plugin.fieldListOptions = pluginOptions();
    // Being a text row, the link password gets the letter keyboard, and it has to be marked as
    // hidden by hand because textRow does not do that.
    tConfigField linkPassword = textRow(text(542), "szPassword");
    linkPassword.isPassword = true;
    systemConfig = screen(text(100),
                          {
                              textRow(text(540), "szTillHost", TillIP),
                              number(text(541), "port", 1, 5, TillIP),
                              linkPassword,
                              textRow(text(543), "szMachineName"),
                              number(text(544), "nSendSaleTimeout", 5, 3),
                              number(text(545), "nGetDataTimeout", 5, 3),
                              plugin,
                              code(text(547), "configPassword", false),
                              code(text(548), "closeDownPassword", false),
                              code(text(549), "emailPassword", true),
                              flag(text(550), "bSendLogsGoesToTill"),
                              flag(text(551), "bSendJournalGoesToTill"),
                              flag(text(552), "bSendJournalGoesToTillDaily"),
                              flag(text(553), "bQRXBeforeSync"),
                              flag(text(554), "allowCheckPayments"),
                              flag(text(555), "autoNewCheckEnabled"),
                              flag(text(556), "compTable"),
                              flag(text(557), "treatMessagesAsCondiments"),
                          });
}

void buildFinalise()
{
    lib::ScopedTrace trace("buildFinalise", kTag);
    // Both lists are built once and shared by the rows of all four keys. They show the names held
    // at this moment, so names that arrive from the till later need another load().
    const lib::Value in = totalisers(Globals.InDrawerTotals);
    const lib::Value out = totalisers(Globals.OutDrawerTotals);
    std::vector<tConfigField> rows;
    // Each key adds five rows, 20 in all, and the setting names are put together from the number:
    // for n = 2 they start with finaliseKey2, as in finaliseKey2OutTotaliser.
    for (int n = 1; n <= 4; ++n) {
        const std::string key = "finaliseKey" + std::to_string(n);
        // The keys' captions and whether they show at all are the menu bar's.
        rows.push_back(textRow(numbered(560, n), key + "Name", Toolbars));
        rows.push_back(choice(numbered(561, n), key + "Totaliser", in, Toolbars));
        // Unlike the name and the first totaliser, this setting and the two flags after it ask for
        // no toolbar rebuild.
        rows.push_back(choice(numbered(562, n), key + "OutTotaliser", out));
        rows.push_back(flag(numbered(563, n), key + "PromptForTender"));
        rows.push_back(flag(numbered(564, n), key + "IsEFT"));
    }
    finaliseConfig = screen(text(102), std::move(rows));
}

// Rows marked Floorplan ask for the plan to be rebuilt after a change, such as its zoom, level,
// colours and sizes. The others, such as tableMustExist or the mix-and-match steps, ask for no
// rebuild. A new row needs the mark if the plan on screen depends on its setting.
void buildFloorplan()
{
    lib::ScopedTrace trace("buildFloorplan", kTag);
    floorplanConfig = screen(text(103),
                             {
                                 flag(text(570), "useFloorplan", Floorplan),
                                 flag(text(571), "autoSyncFloorplan"),
                                 flag(text(572), "waitForFloorplan"),
                                 flag(text(573), "tableMustExist"),
                                 flag(text(574), "floorplanPokeToOpen"),
                                 flag(text(575), "allowFloorplanZoom", Floorplan),
                                 flag(text(576), "allowFloorplanRotate", Floorplan),
                                 flag(text(577), "fixFloorplanToLevel", Floorplan),
                                 number(text(578), "floorplanFixedLevel", 1, 2, Floorplan),
                                 flag(text(579), "useOldColours", Floorplan),
                                 number(text(580), "floorplanTableNumberSize", 6, 2, Floorplan),
                                 number(text(581), "floorplanTableNameSize", 6, 2, Floorplan),
                                 number(text(582), "floorplanSeatNumSize", 6, 2, Floorplan),
                                 number(text(583), "floorPlanButtonSize", 30, 3, Floorplan),
                                 number(text(584), "floorPlanButtonHeight", 20, 3, Floorplan),
                                 number(text(585), "floorPlanButtonFontSize", 6, 2, Floorplan),
                                 flag(text(586), "processMixMatchBeforeTableOpen"),
                                 flag(text(587), "processMixMatchBeforeBillPrint"),
                                 flag(text(588), "processMixMatchAfterTableSend"),
                             });
}

// Four short screens are built together. Within the stock screen only the rows marked Keyboard
// cause a rebuild when changed; the update interval and the regular update do not.
void buildStockAllergensClerksDebug()
{
    lib::ScopedTrace trace("buildStockAllergensClerksDebug", kTag);
    stockConfig = screen(text(321),
                         {
                             flag(text(590), "updateStockAfterSend", Keyboard),
                             flag(text(591), "updateStockRegularly"),
                             number(text(592), "stockUpdateInterval", 30, 5),
                             flag(text(593), "showStockBelowMinimum", Keyboard),
                             number(text(594), "stockFontSize", 6, 2, Keyboard),
                             flag(text(595), "inhibitStockShowX", Keyboard),
                             flag(text(596), "ingoreInhibitOnSale"),
                         });
    allergenConfig = screen(text(366),
                            {
                                flag(text(600), "promptWithAllergensAfterItem"),
                                flag(text(601), "promptWithAllergensBeforeSend"),
                                flag(text(602), "showAllergenWarningIconItem"),
                                flag(text(603), "showAllergenWarningIconSale"),
                            });
    // The three start-of-sale questions share one set of choices, while automatic logoff has its
    // own, with 32 as the first caption in both.
    clerkConfig = screen(text(410),
                         {
                             flag(text(605), "promptToSignOn"),
                             choice(text(606), "newEnableAutoLogoff", texts({ 32, 33, 34 })),
                             number(text(607), "autoLogoffInterval", 10, 4),
                             flag(text(608), "allowPriceLevelChange"),
                             choice(text(609), "nCoverPromptAtStart", promptChoices()),
                             choice(text(610), "nOrdernumberAtStart", promptChoices()),
                             choice(text(611), "nEatinTakeawayAtStart", promptChoices()),
                         });
    debug = screen(text(615), {
                                  flag(text(616), "demoModeNoComms"),
                                  flag(text(617), "bDoBrokenComms"),
                                  number(text(618), "nBrokenCommsTrigger", 2, 3),
                              });
}

// Plug-in rows use the field names of tConfigField but are generic records, with the type written
// as a word such as "bool" or "string".
lib::Value descriptor(std::initializer_list<std::pair<std::string, lib::Value>> fields)
{
    return lib::Value::record(fields);
}

// The plug-ins' own screens, as descriptors: what reaches a plug-in of the settings.
void buildPluginScreens()
{
    lib::ScopedTrace trace("buildPluginScreens", kTag);
    // The map is emptied first so that a repeated load() starts afresh. The rows below hold the
    // values that Globals has now; they do not follow later changes.
    EFTMetadata.clear();
    const lib::Value gratuity = descriptor({ { "fieldHeaderText", text(620) },
                                             { "fieldType", "bool" },
                                             { "fieldValue", Globals.tapOnPhoneGratuity },
                                             { "fieldDestination", "tapOnPhoneGratuity" } });
    lib::Value simulator = lib::Value::table();
    simulator.append(gratuity);
    // The key must equal the plug-in name that updateMetaMenu and showPluginSettings search for,
    // character for character; otherwise the plug-in counts as having no settings screen.
    EFTMetadata["eftplugins.simulator"] = simulator;
    lib::Value tapOnPhone = lib::Value::table();
    tapOnPhone.append(descriptor({ { "fieldHeaderText", text(621) },
                                   { "fieldType", "string" },
                                   { "fieldValue", Globals.tapOnPhoneInitCode },
                                   { "fieldDestination", "tapOnPhoneInitCode" },
                                   { "isPassword", true } }));
    // The second screen gets its own deep copy of the gratuity row, so editing the row in one
    // plug-in's table cannot alter the other's.
    tapOnPhone.append(lib::deepCopy(gratuity));
    EFTMetadata["plugin.taponphone"] = tapOnPhone;
}

} // namespace

// The static is created on the first call, so other modules can register their handlers before
// load() has run, whatever the start-up order. The handlers also survive unload() and are found
// again by the next load().
tMainButtons& mainButtons()
{
    static tMainButtons buttons;
    return buttons;
}

// It may be called repeatedly; each builder replaces its own screen. The order of the builders
// does not matter for the links between screens, since buttons hold addresses of the tables and
// look into them at the touch. A replaced screen lives on for as long as something still holds a
// reference to it.
void load()
{
    lib::ScopedTrace trace("load", kTag);
    buildScreenConfig();
    buildPrinting();
    buildSystem();
    buildFinalise();
    buildFloorplan();
    buildStockAllergensClerksDebug();
    buildPluginScreens();
    buildMain();
    g_loaded = true;
}

// Screens and plug-in tables are released, but the registered button handlers, debugModels and the
// installed meta menu handler stay. That handler holds its own fields, so it does not depend on
// EFTMetadata still being filled.
void unload()
{
    lib::ScopedTrace trace("unload", kTag);
    for (ConfigScreenRef* table : { &mainConfig, &screenConfig, &printingConfig, &systemConfig, &finaliseConfig,
                                    &floorplanConfig, &stockConfig, &allergenConfig, &clerkConfig, &debug,
                                    &kitchenPrinterConfig })
        table->reset();
    EFTMetadata.clear();
    g_loaded = false;
}

bool isLoaded()
{
    return g_loaded;
}

void updateEFTOptionList(const std::vector<tEFTOption>& options)
{
    lib::ScopedTrace trace("updateEFTOptionList", kTag);
    // Only the stored list changes. The plug-in row of a system screen that is already built keeps
    // its old options until load() runs again, because pluginOptions copies them at build time.
    Globals.EFTList = options;
}

// Nothing is opened here; the call only decides what metadataHandler will do at the next touch. A
// plug-in without an entry gets a handler that shows a message, so the button still answers.
void updateMetaMenu(const std::string& pluginName)
{
    lib::ScopedTrace trace("updateMetaMenu", kTag, lib::Value(pluginName));
    auto it = EFTMetadata.find(pluginName);
    if (it == EFTMetadata.end()) {
        Globals.CurrentMetaMenuHandler = [] {
            lib::showAlert({ .title = std::nullopt, .msg = language::get(446), .buttons = std::nullopt, .handler = {} });
        };
    } else {
        // The fields are taken now and kept by the handler. After another load() builds new
        // tables, the handler goes on showing these until updateMetaMenu is called again.
        lib::Value fields = it->second;
        std::string title;
        // The search does not stop at a match, so the last definition with this plug-in name
        // supplies the title. Without a match the title stays empty and none is set on the screen.
        for (const auto& def : eft::pluginDefinitionList()) {
            if (def.plugin == pluginName)
                title = def.pluginName;
        }
        Globals.CurrentMetaMenuHandler = [fields, title] {
            // Each touch works on a fresh deep copy, so neither the title nor anything the dialog
            // changes in the table gets back into the stored fields, which showPluginSettings also
            // uses.
            lib::Value screen = lib::deepCopy(fields);
            if (screen.isTable() && !title.empty())
                screen.set("title", title);
            dlgs::ConfigScreen(screen);
        };
    }
}

void metadataHandler()
{
    lib::ScopedTrace trace("metadataHandler", kTag);
    // The handler may be unset, in which case the touch does nothing; calling an empty function
    // would throw.
    if (Globals.CurrentMetaMenuHandler)
        Globals.CurrentMetaMenuHandler();
}

void showPluginSettings()
{
    lib::ScopedTrace trace("showPluginSettings", kTag);
    const auto& menus = EFTMetadata;
    // The lookup uses find because indexing the map would add an empty entry for an unknown
    // plug-in, which updateMetaMenu would then take for a real screen.
    auto it = menus.find(Globals.eftPluginToUse);
    if (it == menus.end()) {
        lib::print("no settings screen for", Globals.eftPluginToUse);
        return;
    }
    lib::print("plug-in settings screen for", Globals.eftPluginToUse, it->second.length(), "fields");
    // The stored table itself is passed on, with no title added and no copy made, unlike in the
    // handler from updateMetaMenu.
    dlgs::ConfigScreen(it->second);
}

} // namespace configMenus
