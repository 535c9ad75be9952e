// The button catalogue, the default menus and the menu file.
#include "orderscreen/newMenuBar.h"

#include "core/lib/lib.h"
#include "core/text/language.h"
#include "device/platform.h"
#include "orderscreen/menuActions.h"

#include <algorithm>
#include <cmath>

namespace menubar {

namespace {

// Builds the numbered catalogue of menu buttons and keeps the menus that refer to it. A menu is a
// list of catalogue positions counted from 1, and those numbers are what the menu file stores.
// load sets up the default menus and empties the custom ones, so it has to run before loadMenuFile
// fills them from disk or customFromLegacy derives a set from the defaults. joinUsableFinaliseKeys
// then adds usable finalise keys that no menu holds, except those recorded as removed.
// saveMenuFile writes the custom menus and that record back together.
constexpr const char* kTag = "MENUBAR2";

std::string text(int n)
{
    return language::get(n);
}

// An action entry: the menu action is called with the button on release.
tButtonDef actionButton(std::string name, std::optional<std::string> label, int textId, std::string image,
                        ButtonAction action)
{
    tButtonDef b;
    b.name = std::move(name);
    b.label = std::move(label);
    b.text = text(textId);
    b.image = std::move(image);
    b.action = std::move(action);
    return b;
}

// A listener entry: the touch events go straight to the menu action.
tButtonDef handlerButton(std::string name, std::optional<std::string> label, int textId, std::string image,
                         ButtonHandler handler)
{
    tButtonDef b;
    b.name = std::move(name);
    b.label = std::move(label);
    b.text = text(textId);
    b.image = std::move(image);
    b.handler = std::move(handler);
    return b;
}

// The four keys share one listener, and ID carries the key number. The name and label are fixed,
// while the text shown is the key's name from the settings. A totaliser of 0 marks the key as
// unused, so it is not offered.
tButtonDef finaliseButton(int key, const std::string& keyName, double totaliser)
{
    const std::string name = "Finalise " + std::to_string(key);
    tButtonDef b;
    b.name = name;
    b.label = name;
    b.text = keyName;
    b.image = "CashButtonIcon";
    b.handler = MA::cashButtonTouch;
    b.ID = key;
    b.showButton = totaliser != 0;
    return b;
}

// The three shift entries share one listener, and tag carries the shift that the button stands
// for; shift 2 is named AtShift2.
tButtonDef shiftButton(int shift, const char* label, int textId, const char* image, int fixcharacter)
{
    tButtonDef b = handlerButton("AtShift" + std::to_string(shift), std::string(label), textId, image, MA::atShiftButtonTouch);
    b.tag = shift;
    b.fixcharacter = fixcharacter;
    return b;
}

// The numbers are catalogue positions. In the second menu 12 is Cancel, 28 the blank entry, 11
// Send To Table, and 10 down to 7 are Finalise 4 down to Finalise 1. Entries that no default menu
// lists, such as 23 or 29 to 34, can still be used in a menu file.
std::vector<tMenuDef> makeDefaultMenus()
{
    return {
        { "Config", "Config", text(36), "ToolBarIcon1", { 1, 2, 3, 4, 5, 6 }, false },
        { "Final", "Finish", text(37), "tick.png", { 12, 28, 11, 10, 9, 8, 7 }, false },
        { "Table", "Table", text(38), "ToolBarIcon3", { 13, 28, 14, 15 }, false },
        { "Order", "Order", text(39), "ToolBarIcon4", { 21, 20, 19, 18, 17, 16 }, true },
        { "Misc", "Misc", text(40), "ToolBarIcon5", { 27, 26, 25, 24, 22 }, false },
    };
}

// A missing field and one of another type both read as empty, so a wrong label or image does not
// cost the user the whole menu file.
std::string stringField(const dev::Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return {};
    return it->get<std::string>();
}

} // namespace

// The starting point for customFromLegacy, which works on a copy and leaves this list as it is.
std::vector<tMenuDef> defaultMenu;
// Replaced as a whole once a menu file has been read without fault; a failed read leaves it
// untouched.
std::vector<tMenuDef> customMenu;
// Holds key numbers from 1 to 4, not catalogue positions. Without this record, a key taken out of
// the menus on purpose would be put back by joinUsableFinaliseKeys.
std::vector<int> removedFinaliseKeys;

namespace {
// Tied to the order in which getAllButtons adds its entries: an entry put in before the finalise
// keys would make this number wrong.
constexpr int kFinaliseEntry1 = 7;  // the catalogue index of Finalise 1
constexpr int kFinaliseKeys = 4;
constexpr const char* kRemovedKeysField = "removedFinaliseKeys";
} // namespace

// Position 7 gives key 1 and position 10 gives key 4; 6 and 11 lie just outside and give 0, which
// callers read as no finalise key.
int finaliseKeyOf(int index)
{
    return index >= kFinaliseEntry1 && index < kFinaliseEntry1 + kFinaliseKeys ? index - kFinaliseEntry1 + 1 : 0;
}

// Looks through every menu, so a key counts as held wherever it was placed.
bool menusHold(const std::vector<tMenuDef>& menus, int index)
{
    return std::any_of(menus.begin(), menus.end(), [index](const tMenuDef& m) {
        return std::find(m.order.begin(), m.order.end(), index) != m.order.end();
    });
}

// An entry's place in this list is its identity, because the default menus and the menu files
// refer to it by number. Add new entries at the end; inserting or removing one would make stored
// menus show other buttons. Whether an entry is offered is read from Globals at the time of the
// call, so a list fetched earlier does not follow a changed setting.
std::vector<tButtonDef> getAllButtons()
{
    lib::ScopedTrace trace("getAllButtons", kTag);
    const auto& g = Globals;
    std::vector<tButtonDef> all;
    all.reserve(kCatalogueSize);
    all.push_back(actionButton("Sign On", "Sign On", 46, "SignOnButtonIcon", [](tSideBarButton&) { MA::signOnButtonAction(); }));
    all.push_back(actionButton("Sign Off", "Sign Off", 45, "SignOffButtonIcon", [](tSideBarButton&) { MA::signOffButtonAction(); }));
    all.push_back(actionButton("Config", "Config", 44, "ConfigButtonIcon", [](tSideBarButton& b) { MA::configButtonAction(b); }));
    all.push_back(actionButton("Sync Till", "Sync Till", 43, "SyncButtonIcon", [](tSideBarButton& b) { MA::syncButtonAction(b); }));
    tButtonDef receipt = handlerButton("Receipt On", "Receipt On", 41, "ReceiptButtonIconOn", MA::receiptButtonTouch);
    receipt.altImage = "ReceiptButtonIconOff";
    all.push_back(std::move(receipt));
    all.push_back(actionButton("App Info", "Info", 53, "InfoButtonIcon", [](tSideBarButton&) { MA::infoButtonAction(); }));
    // These four calls fill positions 7 to 10 and must stay together and in key order, as
    // finaliseKeyOf works out the key from the position.
    all.push_back(finaliseButton(1, g.finaliseKey1Name, g.finaliseKey1Totaliser));
    all.push_back(finaliseButton(2, g.finaliseKey2Name, g.finaliseKey2Totaliser));
    all.push_back(finaliseButton(3, g.finaliseKey3Name, g.finaliseKey3Totaliser));
    all.push_back(finaliseButton(4, g.finaliseKey4Name, g.finaliseKey4Totaliser));
    // Position 11. Position 14 has the same name, label and image but another listener, so the two
    // can be told apart only by number.
    tButtonDef finalSend = handlerButton("Send To Table", "Send To Table", 47, "SendToTableButtonIcon", MA::finalsendButtonTouch);
    finalSend.showButton = g.showFinalSendButton;
    all.push_back(std::move(finalSend));
    tButtonDef cancel = actionButton("Cancel", "Cancel", 49, "CancelButtonIcon", [](tSideBarButton&) { MA::cancelButtonAction(); });
    cancel.showButton = g.showCancelButton;
    all.push_back(std::move(cancel));
    tButtonDef open = actionButton("Open Table", "Open Table", 51, "OpenTableButtonIcon", [](tSideBarButton&) { MA::openTableButtonAction(); });
    open.showButton = g.showOpenTableButton;
    all.push_back(std::move(open));
    all.push_back(handlerButton("Send To Table", "Send To Table", 47, "SendToTableButtonIcon", MA::tablesendButtonTouch));
    tButtonDef bill = handlerButton("Print Bill", "Print Bill", 50, "PrintBillButtonIcon", MA::printButtonTouch);
    bill.showButton = g.showPrintBillButton;
    all.push_back(std::move(bill));
    // This table, the texts, the images and the listeners below are matched by position and have
    // to be changed together. They become entries 16 to 20, from Multiply to Add Item.
    const std::pair<const char*, bool> lineButtons[] = {
        { "Multiply", g.showMultiplyButton }, { "Toggle", g.showToggleButton },
        { "Line Correct", g.showLineCorrectButton }, { "Subtract Item", g.showSubItemButton },
        { "Add Item", g.showAddItemButton },
    };
    const int lineTexts[] = { 9, 196, 197, 198, 199 };
    const char* lineImages[] = { "MultiplyButtonIcon", "ToggleButtonIcon", "LineCorrectButtonIcon", "SubItemButtonIcon",
                                 "AddItemButtonIcon" };
    const ButtonHandler lineHandlers[] = {
        MA::multiplyButtonTouch,
        [](const dev::TouchEvent& e) { return MA::toggleButtonTouch(e, false); },
        [](const dev::TouchEvent& e) { return MA::lineCorrectButtonTouch(e, false); },
        MA::subItemButtonTouch,
        MA::addItemButtonTouch,
    };
    for (std::size_t i = 0; i < 5; ++i) {
        tButtonDef b = handlerButton(lineButtons[i].first, std::string(lineButtons[i].first), lineTexts[i], lineImages[i],
                                     lineHandlers[i]);
        b.showButton = lineButtons[i].second;
        all.push_back(std::move(b));
    }
    all.push_back(handlerButton("Set Seat", "Set Seat", 200, "SetSeatButtonIcon", MA::setSeatButtonTouch));
    all.push_back(actionButton("Discount Amount", "Discount Amount", 203, "DiscountAmountButtonIcon", [](tSideBarButton&) { MA::discountAmountAction(); }));
    all.push_back(handlerButton("Discount Percent", "Discount Percent", 205, "DiscountPercentButtonIcon", MA::discountPercentButtonTouch));
    all.push_back(handlerButton("Category Shift", "Category Shift", 202, "CategoryShiftButtonIcon", MA::categoryShiftButtonTouch));
    all.push_back(handlerButton("Preset Message", "Preset Message", 201, "PresetMessageButtonIcon", MA::presetMessageButtonTouch));
    all.push_back(actionButton("Text Message", "Text Message", 206, "TextMessageButtonIcon", [](tSideBarButton&) { MA::textMessageButtonAction(); }));
    all.push_back(actionButton("Current Seat", "Current Seat", 208, "CurrentSeatButtonIcon", [](tSideBarButton&) { MA::currentSeatButtonAction(); }));
    // Position 28 has neither an action nor a listener. The default menus use it as a gap between
    // buttons.
    tButtonDef blank;
    blank.name = "BLANK";
    blank.text = text(218);
    blank.image = "BLANK";
    all.push_back(std::move(blank));
    all.push_back(actionButton("PLU Number", "PLU Number", 250, "PLUNumberButtonIcon", [](tSideBarButton&) { MA::PLUNumberButtonAction(); }));
    all.push_back(handlerButton("Scan Barcode", "Scan Barcode", 253, "PLUNumberButtonIcon", MA::scanBarcodeButtonAction));
    all.push_back(shiftButton(2, "2nd Price Shift", 423, "2ndPriceShiftButtonIcon", 1));
    all.push_back(shiftButton(3, "3rd Price Shift", 424, "3rdPriceShiftButtonIcon", 2));
    all.push_back(shiftButton(4, "4th Price Shift", 425, "4thPriceShiftButtonIcon", 80));
    all.push_back(handlerButton("ReceiptStore", "Receipt Store", 436, "PrintBillButtonIcon", MA::printReceiptFromStoreTouch));
    // Every call builds the list afresh, so each caller owns its copy outright.
    return all;
}

bool checkMenuFile()
{
    return lib::doesFileExist(Globals.customMenuFile);
}

dev::Json menusToJson(const std::vector<tMenuDef>& menus, const std::vector<int>& removedKeys)
{
    dev::Json list = dev::Json::array();
    for (const tMenuDef& m : menus) {
        dev::Json o = dev::Json::object();
        o["name"] = m.name;
        o["label"] = m.label;
        o["text"] = m.text;
        o["image"] = m.image;
        o["order"] = m.order;
        // Written only when true; menusFromJson takes a missing field as false, so nothing is
        // lost.
        if (m.openBigSaleWindow)
            o["openBigSaleWindow"] = true;
        // The file's top level is a plain list of menus with no place for other data, so the
        // removed keys travel in the first record. The list is still empty only while that record
        // is being built.
        if (list.empty() && !removedKeys.empty())
            o[kRemovedKeysField] = removedKeys;
        list.push_back(std::move(o));
    }
    return list;
}

// Damaged entries are skipped without an error. The result is sorted and free of duplicates: 3, 1,
// 3, 9 becomes 1, 3.
std::vector<int> removedFinaliseKeysFromJson(const dev::Json& json)
{
    std::vector<int> keys;
    if (!json.is_array())
        return keys;
    // Read from every menu, so that a file whose menus were moved by hand keeps its record.
    for (const dev::Json& item : json) {
        if (!item.is_object())
            continue;
        auto field = item.find(kRemovedKeysField);
        if (field == item.end() || !field->is_array())
            continue;
        // The range is checked on the wide type before narrowing; otherwise 4294967297 could turn
        // into key 1 in a 32-bit int.
        for (const dev::Json& key : *field)
            if (key.is_number_integer() && key.get<long long>() >= 1 && key.get<long long>() <= kFinaliseKeys)
                keys.push_back(static_cast<int>(key.get<long long>()));
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

// Changes the menus in place and returns whether a key was added, so the caller knows that there
// is something to save. Nothing is written to disk here.
bool joinUsableFinaliseKeys(std::vector<tMenuDef>& menus, const std::vector<int>& removedKeys)
{
    const std::vector<tButtonDef> catalogue = getAllButtons();
    auto heldKeys = [](const tMenuDef& m) {
        return std::count_if(m.order.begin(), m.order.end(), [](int index) { return finaliseKeyOf(index) > 0; });
    };
    bool joined = false;
    for (int key = 1; key <= kFinaliseKeys; ++key) {
        const int index = kFinaliseEntry1 + key - 1;
        // A key is passed over when it has no totaliser, when a menu already holds it or when it
        // was removed on purpose.
        if (!catalogue[static_cast<std::size_t>(index) - 1].showButton || menusHold(menus, index)
            || std::find(removedKeys.begin(), removedKeys.end(), key) != removedKeys.end())
            continue;
        // The menu with the most finalise keys is chosen, and the first of them when several are
        // level. If none holds a key, the menu named Final takes it, matched by its internal name
        // and not by its label.
        auto target = std::max_element(menus.begin(), menus.end(),
                                       [&](const tMenuDef& a, const tMenuDef& b) { return heldKeys(a) < heldKeys(b); });
        if (target == menus.end() || heldKeys(*target) == 0)
            target = std::find_if(menus.begin(), menus.end(), [](const tMenuDef& m) { return m.name == "Final"; });
        if (target == menus.end()) {
            lib::print("Finalise key", key, "is usable, but no menu takes finalise keys: add it with the menu editor");
            continue;
        }
        std::vector<int>& order = target->order;
        // A full menu is left alone, as a longer one would be cut off at the next reading of the
        // file.
        if (order.size() >= kMaxOrderLength)
            continue;
        // Above the first key with a lower number, else below the last with a higher one.
        auto at = std::find_if(order.begin(), order.end(), [key](int i) { return finaliseKeyOf(i) > 0 && finaliseKeyOf(i) < key; });
        if (at == order.end()) {
            auto higher = std::find_if(order.rbegin(), order.rend(), [key](int i) { return finaliseKeyOf(i) > key; });
            at = higher == order.rend() ? order.end() : higher.base();
        }
        // Keys stand in falling order. In 12, 28, 11, 10, 9, 7, key 2 goes in front of 7, which is
        // key 1, and gives 10, 9, 8, 7. With no lower key present, as when key 1 joins 12, 28, 11,
        // 10, 9, it goes straight after the last higher one.
        order.insert(at, index);
        lib::print("Finalise key", key, "joins the menu", target->name);
        joined = true;
    }
    return joined;
}

// A fault in the structure rejects the whole file, so no half-read set of menus is returned. Error
// texts count menus from 1, which is the number of finished menus plus one.
dev::Result<std::vector<tMenuDef>> menusFromJson(const dev::Json& json)
{
    using R = dev::Result<std::vector<tMenuDef>>;
    if (!json.is_array())
        return R::failure("the menu file does not hold a list of menus");
    std::vector<tMenuDef> menus;
    for (const dev::Json& item : json) {
        if (!item.is_object())
            return R::failure("menu " + std::to_string(menus.size() + 1) + " is not a record");
        auto order = item.find("order");
        if (order == item.end() || !order->is_array())
            return R::failure("menu " + std::to_string(menus.size() + 1) + " has no order list");
        tMenuDef m;
        m.name = stringField(item, "name");
        m.label = stringField(item, "label");
        m.text = stringField(item, "text");
        m.image = stringField(item, "image");
        for (const dev::Json& entry : *order) {
            // Tested before each further entry, so a list of exactly the greatest length is read
            // in full without a warning.
            if (m.order.size() == kMaxOrderLength) {
                lib::print("WARNING: menu", m.name, "holds more than", kMaxOrderLength, "entries; the rest are dropped");
                break;
            }
            // What names no catalogue entry keeps its place as an empty slot.
            int index = 0;
            if (entry.is_number()) {
                const double v = entry.get<double>();
                // Only whole numbers below a million in size are taken, which keeps the cast to
                // int within range: 7.0 gives 7, while 7.5 gives 0. Whether the catalogue has such
                // an entry is not checked, so 99 stays 99 and users of the list must test it.
                if (std::isfinite(v) && v == std::floor(v) && std::abs(v) < 1e6)
                    index = static_cast<int>(v);
            }
            m.order.push_back(index);
        }
        auto big = item.find("openBigSaleWindow");
        m.openBigSaleWindow = big != item.end() && big->is_boolean() && big->get<bool>();
        menus.push_back(std::move(m));
    }
    return menus;
}

dev::Result<std::vector<tMenuDef>> menusFromText(const std::string& text)
{
    using R = dev::Result<std::vector<tMenuDef>>;
    // The size is tested before decoding, so an oversized file costs no parsing.
    if (text.size() > lib::kMaxStateFileBytes)
        return R::failure("is larger than " + std::to_string(lib::kMaxStateFileBytes / (1024 * 1024)) + " MB");
    dev::JsonParseError err;
    auto parsed = dev::parseJson(text, &err);
    if (!parsed)
        return R::failure("cannot be decoded at " + std::to_string(err.position) + ": " + err.message);
    return menusFromJson(*parsed);
}

// Every fault, from reading to decoding, ends in the same place: the file is set aside and false
// is returned, with the menus in memory unchanged.
bool loadMenuFile()
{
    lib::ScopedTrace trace("loadMenuFile", kTag);
    const std::string& file = Globals.customMenuFile;
    std::optional<std::string> fault;
    lib::tStateText read = lib::readStateText(file);
    if (read.outcome != lib::tStateText::Outcome::Read) {
        fault = read.error;
    } else {
        lib::print("reading " + file + ": " + lib::logExcerpt(read.text));
        auto menus = menusFromText(read.text);
        if (menus) {
            customMenu = std::move(*menus);
            // The text is decoded a second time because menusFromText hands back only the menus.
            // The record is replaced even by an empty list, so keys removed under an earlier file
            // do not linger.
            if (auto parsed = dev::parseJson(read.text))
                removedFinaliseKeys = removedFinaliseKeysFromJson(*parsed);
        } else
            fault = menus.error();
    }
    if (fault) {
        // The file is moved and not copied, so the next save cannot overwrite the damaged one
        // under its old name.
        lib::keepDamagedFile({ .folder = dev::Folder::Documents, .what = "menu file", .fileName = file, .suffix = ".bad",
                               .why = *fault, .goesOn = "the default menus are in use", .how = dev::KeepBy::Moving });
    }
    return !fault;
}

// A failed write is logged and also returned, so the caller can tell the user; the menus in memory
// stay as they are.
dev::Status saveMenuFile()
{
    lib::ScopedTrace trace("saveMenuFile", kTag);
    const std::string textOut = dev::encodeJson(menusToJson(customMenu, removedFinaliseKeys));
    dev::Status st = dev::files().write(dev::Folder::Documents, Globals.customMenuFile, textOut);
    if (!st)
        lib::print("ERROR: menu file " + Globals.customMenuFile + " not written: " + st.error());
    return st;
}

// Takes over the show settings by leaving out entries that are switched off. If only finalise keys
// 3 and 4 have no totaliser, the list 12, 28, 11, 10, 9, 8, 7 becomes 12, 28, 11, 8, 7. The result
// is returned and not stored in customMenu.
std::vector<tMenuDef> customFromLegacy()
{
    lib::ScopedTrace trace("customFromLegacy", kTag);
    std::vector<tMenuDef> menus = defaultMenu;
    const std::vector<tButtonDef> catalogue = getAllButtons();
    for (tMenuDef& m : menus) {
        std::vector<int> kept;
        for (int index : m.order) {
            // Checked first because the catalogue is indexed with this number. An unknown one is
            // kept, so its place in the menu is not lost.
            const bool known = index >= 1 && static_cast<std::size_t>(index) <= catalogue.size();
            if (known && !catalogue[static_cast<std::size_t>(index) - 1].showButton)
                continue;
            kept.push_back(index);
        }
        m.order = std::move(kept);
    }
    return menus;
}

// The language must be set before this call. Running it again throws away menus that were loaded
// but not saved.
void load()
{
    lib::ScopedTrace trace("load", kTag);
    // The default menus take their texts once, in the language of the moment.
    defaultMenu = makeDefaultMenus();
    customMenu.clear();
    removedFinaliseKeys.clear();
}

} // namespace menubar
