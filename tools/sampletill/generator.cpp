/*
 * Builds a set of programming files as XML text and writes them to a folder, sized by the options.
 * generateProgramming goes through products, lists, clerks, tables, menus and the smaller files in
 * turn, with one Dice supplying the variation, so adding or dropping a draw changes the values
 * drawn later. Numbers in one file point to entries in another, as when groups name products or
 * menus name lists, so the loops and ranges behind them must change together. One Writer stores
 * the files and keeps the first failure, which is the result returned.
 */
#include "generator.h"

#include "device/files.h"
#include "programming.h"
#include "wire.h"

#include <array>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace sampletill {

namespace {

// A small deterministic generator, so a set can be made again byte for byte.
class Dice {
public:
    // A state of 0 would stay 0 through the shifts and XORs for ever, so seed 0 is replaced and
    // gives the same set as seed 1.
    explicit Dice(std::uint32_t seed) : m_state(seed ? seed : 1) {}
    std::uint32_t next()
    {
        // Three shift and XOR steps on 32 bits, whose order fixes the sequence. From state 1 they
        // give 8193, 8193 again and then 270369.
        m_state ^= m_state << 13;
        m_state ^= m_state >> 17;
        m_state ^= m_state << 5;
        return m_state;
    }
    // Gives 0 to n - 1. With n of 0 or less it returns 0 without drawing, so the sequence does not
    // move on.
    int below(int n) { return n <= 0 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

private:
    std::uint32_t m_state;
};

// The draws for product names use below(16) for this table and the next, so a change of size has
// to be made there as well.
const std::array<const char*, 16> kFirst = { "House", "Smoked", "Golden", "Wild", "Spiced", "Garden", "Harbour", "Roast",
                                              "Stone", "Copper", "Little", "Northern", "Honey", "Old", "Pepper", "Valley" };
const std::array<const char*, 16> kSecond = { "Lager", "Stew", "Tart", "Salad", "Pie", "Soup", "Burger", "Cider",
                                               "Curry", "Fizz", "Toastie", "Pudding", "Platter", "Risotto", "Wrap", "Ale" };
const std::array<const char*, 8> kColours = { "1F6FB2", "B23A1F", "2E8B57", "8B5A2B", "6A3D9A", "D4A017", "2F4F4F", "C71585" };

std::string attr(const char* name, const std::string& value)
{
    // The leading space lets calls be chained straight after a tag name. The value is escaped but
    // the name is not, so it must already be valid XML.
    return std::string(" ") + name + "=\"" + escapeXml(value) + "\"";
}

std::string price(Dice& dice, int low, int high)
{
    // Dividing and multiplying by 10 in integers rounds the draw down to a multiple of 10. For 150
    // to 2500 a draw of 1237 becomes 1230 and the amount 1380; the highest possible is 2490, so
    // high itself is not reached.
    return formatMoney(low + dice.below(high - low) / 10 * 10, 2);
}

struct Writer {
    fs::path folder;
    dev::Status status;
    void write(const std::string& name, const std::string& text)
    {
        // After a failure the remaining writes are skipped, which keeps the first error. Files
        // already written stay in the folder.
        if (status)
            status = dev::writeFileAtomic(folder / name, text);
    }
};

} // namespace

dev::Status generateProgramming(const fs::path& folder, const GeneratorOptions& o)
{
    // The limit of 1000 products keeps the groups' number ranges apart, as productNumber gives
    // each group a block of 1000.
    if (o.groups < 1 || o.productsPerGroup < 1 || o.tables < 0 || o.groups > 10000 || o.productsPerGroup > 1000 || o.tables > 100000)
        return dev::Status::failure("groups and products must be 1 or more (at most 10000 groups of 1000), tables 0 to 100000");
    std::error_code ec;
    // Makes the data folder and the folder inside it in one call; the last file written below
    // needs the inner one. With ec, failure comes back as a value and not as an exception.
    fs::create_directories(folder / kConfigFolder, ec);
    if (ec)
        return dev::Status::failure("cannot make " + folder.string() + ": " + ec.message());
    Writer w { folder, dev::Status::success() };
    Dice dice(o.seed);
    // One list for every five groups, and at least one, so that a draw from 1 to lists always
    // names a list that exists: 100 groups give 20 lists, 3 groups give 1.
    const int lists = std::max(1, o.groups / 5);
    const int listSize = 6;
    const int setMenus = std::max(1, o.groups / 20);
    const int firstListProduct = 900001;
    // Group 1 runs from 1001 to at most 2000, and group 2 starts at 2001.
    auto productNumber = [&](int group, int index) { return group * 1000 + index + 1; };

    w.write("Settings.xml", "<GLOBALSETTINGS><PROTOCOLVERSION>3.3</PROTOCOLVERSION><CURRENCYDP>2</CURRENCYDP><USEPRICELEVEL1WHENNOPRICE/>"
                            "<COUNTRY>GBR</COUNTRY><LANGUAGE>en</LANGUAGE></GLOBALSETTINGS>");

    // Both texts grow in the same loop, so a product number placed in a group has its full entry
    // in the products file.
    std::string groups = "<PRODUCTGROUPS>";
    std::string products = "<PRODUCTS>";
    for (int g = 1; g <= o.groups; ++g) {
        // Words and colours repeat by remainder, and the group number keeps the names distinct:
        // group 1 is "Stews 1" and group 17 is "Stews 17".
        groups += "<PRODUCTGROUP" + attr("name", std::string(kSecond[static_cast<std::size_t>(g) % kSecond.size()]) + "s " + std::to_string(g))
            + attr("number", std::to_string(g)) + attr("backcolour", kColours[static_cast<std::size_t>(g) % kColours.size()])
            + attr("textcolour", "FFFFFF") + ">";
        for (int p = 0; p < o.productsPerGroup; ++p) {
            const int number = productNumber(g, p);
            groups += "<PRODUCT" + attr("number", std::to_string(number)) + attr("staysuntilesc", "false") + "/>";
            // The two drawn words can repeat between products; the number at the end makes the
            // name unique among them.
            const std::string name = std::string(kFirst[static_cast<std::size_t>(dice.below(16))]) + " " + kSecond[static_cast<std::size_t>(dice.below(16))]
                + " " + std::to_string(number);
            // The department cycles through 1 to 9 by group: group 8 gets 9 and group 9 gets 1.
            products += "<PRODUCT" + attr("number", std::to_string(number)) + attr("name", name) + attr("randomcode", std::to_string(number))
                + attr("dept", std::to_string(1 + g % 9)) + attr("plugroup", std::to_string(g)) + attr("price1", price(dice, 150, 2500))
                + attr("price2", price(dice, 100, 1500)) + ">";
            products += "<PRICELEVEL" + attr("level", "2") + attr("price1", price(dice, 150, 2500)) + "/>";
            // The category is drawn from 1 to 6, the records written to KPCategories.xml further
            // down.
            products += "<KPCATEGORY>" + std::to_string(1 + dice.below(6)) + "</KPCATEGORY><QTY2>1</QTY2>";
            // About one product in four gets a single byte from 1 to 120, written in hexadecimal.
            if (dice.below(4) == 0)
                products += "<ALLERGENS>" + toHex(std::string(1, static_cast<char>(1 + dice.below(120)))) + "</ALLERGENS>";
            if (dice.below(10) == 0)
                products += "<LISTPLU" + attr("number", std::to_string(1 + dice.below(lists))) + attr("zeroprice", "true") + "/>";
            products += "</PRODUCT>";
        }
        // Every fifth group links to a list: with 100 groups, group 5 gets list 1 and group 100
        // gets list 20, so the number never passes lists.
        if (g % 5 == 0)
            groups += "<LISTPLU" + attr("number", std::to_string(g / 5)) + attr("staysuntilesc", "true") + "/>";
        if (g == 1)
            groups += "<PLUNUMBER" + attr("backcolour", "444444") + attr("textcolour", "FFFFFF") + "/>";
        groups += "</PRODUCTGROUP>";
    }
    w.write("ProductGroups.xml", groups + "</PRODUCTGROUPS>");
    w.write("ProductsInGroups.xml", products + "</PRODUCTS>");

    std::string listProducts = "<PRODUCTS>";
    std::string listPlus = "<LISTPLUS>";
    for (int l = 1; l <= lists; ++l) {
        listPlus += "<LISTPLU" + attr("number", std::to_string(l)) + attr("name", "Choice " + std::to_string(l)) + attr("flag", l % 3 == 0 ? "1" : "0")
            + attr("priceshift", "0") + attr("min", "0") + attr("max", "1") + attr("pricelevel", "0") + attr("zeroqty", "0") + ">";
        for (int i = 0; i < listSize; ++i) {
            // Each list has its own six numbers: list 1 takes 900001 to 900006 and list 2 starts
            // at 900007.
            const int number = firstListProduct + (l - 1) * listSize + i;
            listPlus += "<PRODUCT" + attr("number", std::to_string(number)) + "/>";
            listProducts += "<PRODUCT" + attr("number", std::to_string(number)) + attr("name", "Side " + std::to_string(number)) + attr("randomcode", std::to_string(number))
                + attr("condiment", "true") + attr("price1", price(dice, 0, 300)) + "/>";
        }
        listPlus += "</LISTPLU>";
    }
    w.write("ListPLUs.xml", listPlus + "</LISTPLUS>");
    w.write("ProductsInLists.xml", listProducts + "</PRODUCTS>");

    std::string clerks = "<CLERKS>";
    for (int c = 1; c <= o.clerks; ++c) {
        // Sign-on numbers follow the clerk number, so clerk 1 signs on with 1001. The first clerk
        // alone gets a different oc value, and every fourth a different cc.
        clerks += "<CLERK" + attr("number", std::to_string(c)) + attr("name", "Clerk " + std::to_string(c)) + attr("signon", std::to_string(1000 + c))
            + attr("defaultpricelevel", "1") + attr("oc", c == 1 ? "8A" : "2") + attr("cc", c % 4 == 0 ? "12" : "0") + "/>";
    }
    w.write("Clerks.xml", clerks + "</CLERKS>");

    std::string fixed = "<FIXEDCHARS>";
    // The entries carry no number, so their place in the file is what tells them apart. Unused
    // places are written as empty elements to keep the later ones in position.
    for (int i = 1; i <= 81; ++i) {
        std::string text;
        if (i == 1) text = "Half ";
        else if (i == 2) text = "Double ";
        else if (i == 80) text = "Large ";
        else if (i == 6) text = "\xC2\xA3";
        else if (i == 81) text = "\xC2\xA3";
        else if (i >= 22 && i <= 30) text = "Level " + std::to_string(i - 21);
        else if (i == 58) text = "Check";
        else if (i == 59) text = "Table";
        fixed += text.empty() ? "<FIXEDCHAR/>" : "<FIXEDCHAR" + attr("text", text) + "/>";
    }
    w.write("FixedCharacter.xml", fixed + "</FIXEDCHARS>");

    w.write("PGMFile32.xml", "<PROGRAMFILE file=\"32\"><LINE><RECORD>1</RECORD><TEXT>Generated Restaurant</TEXT></LINE>"
                             "<LINE><RECORD>2</RECORD><TEXT>1 Test Street</TEXT></LINE></PROGRAMFILE>");

    std::string tables = "<TABLES>";
    const int levels = o.tables > 200 ? 3 : o.tables > 60 ? 2 : 1;
    // Rounding up makes room for the remainder: 61 tables on 2 levels give 31 for each, so the
    // second level holds 30 and no third is begun.
    const int perLevel = std::max(1, (o.tables + levels - 1) / levels);
    for (int t = 0; t < o.tables; ++t) {
        const int level = 1 + t / perLevel;
        const int slot = t % perLevel;
        const bool round = dice.below(3) == 0;
        // Twelve tables a row at a step of 70, which leaves 20 between tables 50 wide. With 300
        // tables, t = 130 falls on level 2 at slot 30, so left is 440 and top 160.
        tables += "<TABLE" + attr("number", std::to_string(t + 1)) + attr("tablenumber", std::to_string(t + 1)) + attr("level", std::to_string(level))
            + attr("shape", round ? "circle" : "square") + attr("left", std::to_string(20 + (slot % 12) * 70))
            + attr("top", std::to_string(20 + (slot / 12) * 70)) + attr("width", "50") + attr("height", "50")
            + attr("seats", std::to_string(2 + dice.below(5))) + "/>";
    }
    w.write("Tables.xml", tables + "</TABLES>");

    std::string presets = "<PRESETMESSAGES>";
    for (int i = 1; i <= 20; ++i)
        presets += "<PRESETMESSAGE" + attr("text", "Message " + std::to_string(i)) + "/>";
    w.write("PresetMessages.xml", presets + "</PRESETMESSAGES>");

    std::string menus = "<SETMENU>";
    for (int m = 1; m <= setMenus; ++m) {
        menus += "<SETMENU" + attr("number", std::to_string(m)) + attr("name", "Set Menu " + std::to_string(m)) + ">";
        // Index 0 exists in every group, because at least one product per group is required.
        menus += "<ITEM" + attr("number", std::to_string(productNumber(1 + dice.below(o.groups), 0))) + attr("type", "PLU") + attr("subsprice", "1.00") + "/>";
        menus += "<ITEM" + attr("number", std::to_string(1 + dice.below(lists))) + attr("type", "LISTPLU") + attr("nodefer", "true") + "/>";
        // The remainder picks the second product, or the first when a group has just one.
        menus += "<ITEM" + attr("number", std::to_string(productNumber(1 + dice.below(o.groups), 1 % o.productsPerGroup))) + attr("type", "PLU") + "/>";
        menus += "</SETMENU>";
    }
    w.write("SetMenus.xml", menus + "</SETMENU>");

    std::string schedule = "<PRICESCHEDULER>";
    for (const char* day : { "SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY" }) {
        // The same three entries for each day. Level 2 is the one products get a PRICELEVEL entry
        // for, so the 17:00 change has prices to use.
        schedule += std::string("<") + day + "><ENTRY time=\"06:00\" level=\"1\"/><ENTRY time=\"17:00\" level=\"2\"/><ENTRY time=\"22:00\" level=\"1\"/></" + day + ">";
    }
    w.write("Schedule.xml", schedule + "</PRICESCHEDULER>");

    std::string kp = "<PROGRAMFILE file=\"47\">";
    const char* kpNames[] = { "Kitchen", "Bar", "Grill", "Pastry", "Cold Room", "Pass" };
    // The count must match the names above and the range drawn for KPCATEGORY.
    for (int i = 0; i < 6; ++i)
        kp += "<CATEGORY><RECORD>" + std::to_string(i + 1) + "</RECORD><TEXT>" + kpNames[i] + "</TEXT></CATEGORY>";
    w.write("KPCategories.xml", kp + "</PROGRAMFILE>");

    std::string drawers = "<PROGRAMFILE file=\"50\">";
    const char* drawerNames[] = { "Net", "Gross", "Refunds", "Cash", "Card", "Cheque", "Voucher", "Account", "Room", "Deposit", "Other" };
    for (int i = 0; i < 11; ++i)
        drawers += "<TOTALISER><RECORD>" + std::to_string(i + 1) + "</RECORD><NAME>" + drawerNames[i] + "</NAME></TOTALISER>";
    w.write("PGMFile50.xml", drawers + "</PROGRAMFILE>");

    w.write("PGMFile53.xml", "<PROGRAMFILE file=\"53\"><STATUSKEY><RECORD>1</RECORD><NAME>Eat In</NAME><KEYTYPE>163</KEYTYPE><VALUE>1</VALUE><FLAG>0</FLAG></STATUSKEY>"
                             "<STATUSKEY><RECORD>2</RECORD><NAME>Take Out</NAME><KEYTYPE>164</KEYTYPE><VALUE>2</VALUE><FLAG>0</FLAG></STATUSKEY></PROGRAMFILE>");

    w.write(kOpenChecksFile, "<OPENCHECKS/>");
    // Product 1001 is the first of group 1 and exists in any set the limits allow; the stock file
    // names it too.
    w.write(kMixMatchFile, "<MIXMATCH><OFFER text=\"Two for a deal\" quantity=\"2\" discount=\"1.00\"><PRODUCT number=\""
                               + std::to_string(productNumber(1, 0)) + "\"/></OFFER></MIXMATCH>");
    w.write(kStockFile, "<ITEMS><ITEM number=\"" + std::to_string(productNumber(1, 0)) + "\" minimum=\"5\" stock=\"1000000\"/></ITEMS>");
    w.write(std::string(kConfigFolder) + "/VYLanguage.def", "262=Product groups\n263=Products\n264=Clerks\n");
    return w.status;
}

} // namespace sampletill
