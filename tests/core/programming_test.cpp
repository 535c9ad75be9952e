// The records built from the till's sync replies: products, list PLUs, clerks, tables,
// the price schedule, set menus, categories, program files and stock.
#include "comms/communications.h"
#include "core/programming/programming.h"

#include "support/param_names.h"
#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using testing_support::PrintCapture;
using testing_support::TestPlatform;

namespace {

// A parse failure is reported with the parser's own message, but EXPECT does not stop the test, so
// a null pointer comes back. The callers dereference the result at once, which makes well-formed
// text a precondition.
XmlNodePtr parse(std::string_view text)
{
    auto r = comms::replyReader().ParseXmlText(text);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : XmlNodePtr();
}

// The tree is held in a local because the element handed to processProduct belongs to it and has
// to outlive the call. usePrice1 stands for the till setting that lets level 1 prices fill gaps in
// other levels.
tPLU product(const std::string& xml, bool usePrice1 = false)
{
    auto tree = parse(xml);
    return processProduct(*topElement(*tree), usePrice1);
}

// SetUp runs before each test of the suites built on this fixture. That matters because the tests
// share global state: one suite writes Globals.usePrice1WhenNoPrice, and the last test of the
// fixture drops g_tPLUs. Without a fresh start the results would depend on the order in which the
// tests run.
struct ProgrammingTest : ::testing::Test {
    TestPlatform platform;
    PrintCapture quiet;
    void SetUp() override
    {
        NewGlobalData();
        resetProgramming();
    }
};

// ---- products ----

using Products = ProgrammingTest;

TEST_F(Products, AttributesGiveNameCodeDepartmentAndLevelOnePrices)
{
    tPLU p = product(R"(<PRODUCT number="101" name="Pale" randomcode="5012" dept="3" plugroup="7" price1="4.60" price2="2.40"/>)");
    EXPECT_EQ(p.Name, "Pale");
    EXPECT_EQ(p.RandomCode, "5012");
    EXPECT_EQ(p.Dept, 3);
    EXPECT_EQ(p.Group, 7);
    // price takes the level first and the shift second. The price1 to price4 attributes of PRODUCT
    // land in the shifts of level 1, so price2="2.40" is read back as price(1, 2), and the missing
    // price3 leaves that shift without a price.
    EXPECT_EQ(p.price(1, 1), 4.60);
    EXPECT_EQ(p.price(1, 2), 2.40);
    EXPECT_FALSE(p.price(1, 3));
    // Levels 2 to 9 exist even though the reply names none of them. Their records are empty, so a
    // lookup by level succeeds while the prices in it are absent.
    for (int level = 2; level <= 9; ++level) {
        ASSERT_TRUE(p.PriceLevels.count(level)) << level;
        EXPECT_EQ(p.PriceLevels.at(level), tPriceRecord {});
    }
    EXPECT_EQ(p.Category, "1");
    EXPECT_TRUE(p.ListPLUs.empty());
    EXPECT_FALSE(p.allergens.hasAllergens);
    // These flags are optional values, so EXPECT_FALSE here tests that no value is present, not
    // that a value of false was read.
    EXPECT_FALSE(p.PromptWithPicture) << "FLAG1 fields exist only when FLAG1 does";
    EXPECT_FALSE(p.DoNotPrint);
    EXPECT_FALSE(p.Commision1);
}

TEST_F(Products, PriceLevelReplacesTheWholeRecordOfItsLevelAndAddsLevelsAboveNine)
{
    // Level 1 starts as 1, 2, 3, 4 from the attributes. Its PRICELEVEL child names just price2,
    // and the result is an empty shift 1, 2.5, then two empty shifts: the record is replaced as a
    // whole, not merged attribute by attribute.
    tPLU p = product(R"(<PRODUCT number="1" name="A" price1="1" price2="2" price3="3" price4="4">
        <PRICELEVEL level="1" price2="2.5"/><PRICELEVEL level="3" price1="7" price4="9"/><PRICELEVEL level="12" price1="12"/></PRODUCT>)");
    EXPECT_EQ(p.PriceLevels.at(1), (tPriceRecord { std::nullopt, 2.5, std::nullopt, std::nullopt }));
    EXPECT_EQ(p.PriceLevels.at(3), (tPriceRecord { 7.0, std::nullopt, std::nullopt, 9.0 }));
    EXPECT_EQ(p.price(12, 1), 12);
    // Nine standard levels plus level 12. Levels 10 and 11 are not created to fill the gap.
    EXPECT_EQ(p.PriceLevels.size(), 10u);
}

TEST(PriceRecords, EveryPriceValueStaysAPriceAndAbsenceStaysAbsent)
{
    // The values include those that a compact record might be tempted to reserve as its mark for
    // "no price": zero, negative zero, infinity and NaN. Each has to survive as a real price.
    const double values[] = { 0.0, -0.0, 2.5, -1e9, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN() };
    for (double v : values) {
        tPriceRecord rec;
        *rec.slot(2) = std::optional<double>(v);
        ASSERT_TRUE(rec.atShift(2).has_value()) << v;
        // NaN compares unequal to itself, so an equality check would fail even when the value was
        // stored correctly.
        if (std::isnan(v))
            EXPECT_TRUE(std::isnan(*rec.atShift(2)));
        else
            EXPECT_EQ(*rec.atShift(2), v);
        EXPECT_FALSE(rec.atShift(1)) << v;
        EXPECT_NE(rec, tPriceRecord {}) << v;
    }
    // Records compare by numeric value, under which 0.0 and -0.0 are equal although their bits
    // differ. A bytewise comparison would break this.
    EXPECT_EQ((tPriceRecord { 0.0, std::nullopt, std::nullopt, std::nullopt }), (tPriceRecord { -0.0, std::nullopt, std::nullopt, std::nullopt }));
    // Shift 5 lies beyond the four prices of a record and reads as absent instead of failing.
    EXPECT_FALSE(tPriceRecord {}.atShift(5));
}

TEST(PriceRecords, LevelsAddedInAnyOrderAreKeptAscending)
{
    tPriceLevels levels;
    levels[12].Price1 = 12.0;
    levels[3].Price1 = 3.0;
    // Indexing alone creates the level with an empty record, as it does in a standard map. Level 7
    // is therefore part of the expected order below although no price was set.
    levels[7];
    // The second access to level 3 finds the existing record, so Price2 joins the Price1 set
    // before.
    levels[3].Price2 = 3.5;
    std::vector<int> order;
    for (const auto& [level, rec] : levels)
        order.push_back(level);
    EXPECT_EQ(order, (std::vector<int> { 3, 7, 12 }));
    EXPECT_EQ(levels.at(3), (tPriceRecord { 3.0, 3.5, std::nullopt, std::nullopt }));
    EXPECT_EQ(levels.erase(7), 1u);
    EXPECT_EQ(levels.erase(7), 0u);
    EXPECT_EQ(levels.count(7), 0u);
    // The const view picks the const form of at, which has to throw for a missing level and must
    // not create it. The size check that follows confirms that 3 and 12 are still the whole
    // content.
    EXPECT_THROW(static_cast<void>(std::as_const(levels).at(7)), std::out_of_range);
    EXPECT_EQ(levels.size(), 2u);
}

TEST_F(Products, MissingLevelPricesFallBackToLevelOneOnlyWithTheTillSetting)
{
    // Level 2 has a record of its own, but with a shift 2 price only. This shows that the fallback
    // works shift by shift: with the setting on, price(2, 1) becomes 3.5 while price(2, 2) stays
    // 1.25.
    const std::string xml = R"(<PRODUCT number="1" name="A" price1="3.5"><PRICELEVEL level="2" price2="1.25"/></PRODUCT>)";
    tPLU with = product(xml, true);
    for (int level = 1; level <= 9; ++level)
        EXPECT_EQ(with.price(level, 1), 3.5) << level;
    EXPECT_EQ(with.price(2, 2), 1.25) << "a price of its own stays";
    EXPECT_FALSE(with.price(3, 2)) << "level 1 has no shift-2 price to give";

    tPLU without = product(xml, false);
    EXPECT_FALSE(without.price(3, 1));
    // With the setting off, a level that has a record still reports its missing shift as absent,
    // just like a level without prices.
    EXPECT_FALSE(without.price(2, 1));
}

TEST_F(Products, FlagTwoReplacesTheAttributeFlags)
{
    // Both attributes say true, and FLAG2 holds 0. Once the child is readable, its bits decide and
    // the attributes no longer count.
    tPLU p = product(R"(<PRODUCT number="1" name="A" allowzeroprice="TRUE" condiment="true"><FLAG2>0</FLAG2></PRODUCT>)");
    EXPECT_FALSE(p.AllowZero);
    EXPECT_FALSE(p.Condiment);
    // Comparing with false demands a present value, since an empty optional is not equal to false.
    // FLAG2 was given, so DoNotPrint must be known and false, unlike in a product without FLAG2.
    EXPECT_EQ(p.DoNotPrint, false);

    tPLU q = product(R"(<PRODUCT number="1" name="A" allowzeroprice="TRUE" negativeprice="yes"/>)");
    EXPECT_TRUE(q.AllowZero) << "any mix of case reads as true";
    EXPECT_FALSE(q.Negative) << "only true is true";
}

struct FlagCase {
    const char* child;
    const char* hex;
    // Pairs a pointer to a tPLU member with the value expected in it. The type admits
    // optional<bool> members only, so a flag stored in another type cannot be listed here.
    std::vector<std::pair<std::optional<bool> tPLU::*, bool>> expected;
};

// GoogleTest finds this overload by argument lookup and uses it when it names a parameter in its
// output. Without it the struct would be shown as raw bytes.
void PrintTo(const FlagCase& c, std::ostream* os)
{
    *os << c.child << " " << c.hex;
}

class ProductFlagBits : public ProgrammingTest, public ::testing::WithParamInterface<FlagCase> {};

// Builds a product with a single flag child, then reads the listed members through their pointers.
// The values are compared as optionals, so a flag that was left unset fails even where false is
// expected.
TEST_P(ProductFlagBits, EachBitSetsItsFlag)
{
    const auto& c = GetParam();
    tPLU p = product(std::string("<PRODUCT number=\"1\" name=\"A\"><") + c.child + ">" + c.hex + "</" + c.child + "></PRODUCT>");
    for (const auto& [field, value] : c.expected)
        EXPECT_EQ(p.*field, value) << c.child << " " << c.hex;
}

// The flag texts are hexadecimal. A5 is 1010 0101, so bits 1, 4, 32 and 128 are set, which answers
// the four true entries; the three false ones fall on clear bits. 70 sets bits 16, 32 and 64, and
// 1f sets the lowest five. The child tag becomes the test's name suffix, which has to be unique
// within the suite, so a second case for the same tag needs another naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Flags, ProductFlagBits,
    ::testing::Values(
        FlagCase { "FLAG1", "A5", { { &tPLU::PromptWithPicture, true }, { &tPLU::PromptWithNotes, false }, { &tPLU::SingleItemSale, true },
                                    { &tPLU::SelectiveItemiser1, false }, { &tPLU::SelectiveItemiser2, false },
                                    { &tPLU::SelectiveItemiser3, true }, { &tPLU::SelectiveItemiser5, true } } },
        FlagCase { "FLAG2", "70", { { &tPLU::DoNotPrint, true }, { &tPLU::WeightPLU, true }, { &tPLU::ManualWeight, true } } },
        FlagCase { "FLAG3", "1f", { { &tPLU::Commision1, true }, { &tPLU::Commision4, true }, { &tPLU::ListLink6Items, true } } }),
    [](const auto& info) { return std::string(info.param.child); });

TEST_F(Products, FlagTwoBitsSetTheSaleFlags)
{
    // 8F is 1000 1111: the four lowest bits and bit 128 set the five flags expected to be true.
    // Bits 16, 32 and 64 are clear, which leaves DoNotPrint present but false.
    tPLU p = product(R"(<PRODUCT number="1" name="A"><FLAG2>8F</FLAG2></PRODUCT>)");
    EXPECT_TRUE(p.AllowZero);
    EXPECT_TRUE(p.Negative);
    EXPECT_TRUE(p.AllowOveride);
    EXPECT_TRUE(p.Condiment);
    EXPECT_TRUE(p.WindowsTillEscape);
    EXPECT_EQ(p.DoNotPrint, false);
}

TEST_F(Products, PremiumItemComesFromItsChildUnlessFlagThreeSays)
{
    // The presence of SETMENU_PREMIUMITEM is enough, as the element is empty. A readable FLAG3
    // then overrides it in both directions: 0 clears the flag, and hexadecimal 20, bit 32, sets it
    // without the child.
    EXPECT_TRUE(product(R"(<PRODUCT number="1" name="A"><SETMENU_PREMIUMITEM/></PRODUCT>)").SMPremiumItem);
    EXPECT_FALSE(product(R"(<PRODUCT number="1" name="A"><SETMENU_PREMIUMITEM/><FLAG3>0</FLAG3></PRODUCT>)").SMPremiumItem);
    EXPECT_TRUE(product(R"(<PRODUCT number="1" name="A"><FLAG3>20</FLAG3></PRODUCT>)").SMPremiumItem);
}

TEST_F(Products, AFlagTextThatIsNotHexadecimalLeavesTheFlagsAsTheAttributesSay)
{
    // An unreadable FLAG2 is treated as if it had not been sent. Reading zz as 0 instead would
    // clear the condiment flag that the attribute set.
    tPLU p = product(R"(<PRODUCT number="1" name="A" condiment="true"><FLAG2>zz</FLAG2></PRODUCT>)");
    EXPECT_TRUE(p.Condiment);
    EXPECT_FALSE(p.DoNotPrint);
}

TEST_F(Products, AllergensAreBitsOfAHexadecimalNumber)
{
    // Allergen n is bit n - 1. 5 is binary 101, so bits 0 and 2 give allergens 1 and 3.
    tPLU p = product(R"(<PRODUCT number="1" name="A"><ALLERGENS>5</ALLERGENS></PRODUCT>)");
    EXPECT_TRUE(p.allergens.hasAllergens);
    EXPECT_EQ(p.allergens.numbers(), (std::vector<int> { 1, 3 }));
    // 2000 hexadecimal is bit 13, hence allergen 14, and 80000000 is bit 31, hence allergen 32.
    // The highest bit is the sign bit of a signed 32-bit number, so the parse has to accept values
    // above that type's range.
    tPLU high = product(R"(<PRODUCT number="1" name="A"><ALLERGENS>80002000</ALLERGENS></PRODUCT>)");
    EXPECT_EQ(high.allergens.numbers(), (std::vector<int> { 14, 32 }));
    // An empty text and a 0 both mean no allergens, so the presence of the child alone does not
    // set hasAllergens.
    EXPECT_FALSE(product(R"(<PRODUCT number="1" name="A"><ALLERGENS></ALLERGENS></PRODUCT>)").allergens.hasAllergens);
    EXPECT_FALSE(product(R"(<PRODUCT number="1" name="A"><ALLERGENS>0</ALLERGENS></PRODUCT>)").allergens.hasAllergens);
}

TEST_F(Products, ChildrenGiveTextsCategoryListsSetMenuAndShiftQuantities)
{
    // The alternative texts keep their trailing space, so child text must not be trimmed on the
    // way in. QTY3 is left out on purpose to show that the quantities on either side of it do not
    // fill it.
    tPLU p = product(R"(<PRODUCT number="1" name="Ale">
        <ALTMODTEXT2>Half </ALTMODTEXT2><ALTMODTEXT3>Jug </ALTMODTEXT3><KPCATEGORY>4</KPCATEGORY>
        <LISTPLU number="7" zeroprice="true"/><LISTPLU number="9" zeroprice="TRUE"/>
        <SETMENU>3</SETMENU><QTY2>0.5</QTY2><QTY4>4</QTY4></PRODUCT>)");
    EXPECT_EQ(p.AltText2, "Half ");
    EXPECT_EQ(p.AltText3, "Jug ");
    EXPECT_EQ(p.Category, "4");
    // The two LISTPLU entries differ in the case of zeroprice. Lowercase true counts and TRUE does
    // not, although the allowzeroprice attribute of a product accepts both.
    EXPECT_EQ(p.ListPLUs, (std::vector<tProductListPLU> { { 7, true }, { 9, false } })) << "zeroprice is compared exactly";
    EXPECT_EQ(p.SetMenu, 3);
    EXPECT_EQ(p.Qty2, 0.5);
    EXPECT_FALSE(p.Qty3);
    EXPECT_EQ(p.Qty4, 4);
}

TEST_F(Products, ASecondReplyReplacesAProductOfTheSameNumberAndOneProductIsATable)
{
    tPLUTable table;
    addProductsFromReply(*parse(R"(<PRODUCTS><PRODUCT number="1" name="First"/></PRODUCTS>)"), table);
    // The table is added to, not rebuilt: the second call works on the table that the first one
    // filled. Number 1 is overwritten, 2 is new, and the product without a number is skipped,
    // which leaves two entries.
    addProductsFromReply(*parse(R"(<PRODUCTS><PRODUCT number="1" name="Second"/><PRODUCT number="2" name="Two"/><PRODUCT name="No number"/></PRODUCTS>)"),
                         table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at(1).Name, "Second");
    EXPECT_EQ(table.at(2).Name, "Two");
}

// A product reply read record by record builds the table that its tree builds.
struct RecordReplyCase {
    const char* label;
    const char* xml;
    std::vector<long long> numbers;  // the table's products, in any order
};

// Shows the label in test output in place of the raw bytes of the struct.
void PrintTo(const RecordReplyCase& c, std::ostream* os)
{
    *os << c.label;
}

class ProductRecords : public ProgrammingTest, public ::testing::WithParamInterface<RecordReplyCase> {};

// Reads the same text twice, once through a parsed tree and once record by record, and demands
// equal tables. A change to how one path reads a field has to be made in the other as well.
TEST_P(ProductRecords, BuildTheTableTheTreeBuilds)
{
    const auto& c = GetParam();
    // Neither function takes the price setting as an argument, so it is switched on in Globals.
    // Gaps in the price levels are then filled on both paths and become part of the comparison.
    Globals.usePrice1WhenNoPrice = true;
    tPLUTable fromTree, fromText;
    addProductsFromReply(*parse(c.xml), fromTree);
    auto read = addProductsFromReplyText(c.xml, fromText);
    ASSERT_TRUE(read.ok()) << read.error();
    // Equality of the two tables cannot reveal a mistake that both paths share, such as a product
    // that both drop. The list of numbers below covers that.
    EXPECT_EQ(fromText, fromTree);
    std::vector<long long> numbers;
    for (const auto& [number, plu] : fromText)
        numbers.push_back(number);
    // The table's own order is not relied on. Only the collected side is sorted, so the numbers of
    // a case have to be written in ascending order to match.
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, c.numbers);
}

// Most of the expectation of a case lies in the agreement of the two readers; the list states just
// which products survive. So number=" 11 " is read as 11 while "1.5" drops its product, and
// "&#53;" decodes to 5. Of a repeated attribute the first counts, which turns number="3"
// number="4" into 3. When the first PRODUCTS is empty, a later one is ignored and the list is
// empty.
INSTANTIATE_TEST_SUITE_P(
    Replies, ProductRecords,
    ::testing::Values(
        RecordReplyCase { "every field of a product",
                          R"(<PRODUCTS><PRODUCT number="7" name="Fish &amp; chips" randomcode="77" dept="2" price1="9.5" price3="11">)"
                          R"(<PRICELEVEL level="3" price1="8"/><PRICELEVEL level="12" price2="1.5"/><ALTMODTEXT2>Half </ALTMODTEXT2>)"
                          R"(<KPCATEGORY>4</KPCATEGORY><LISTPLU number="2" zeroprice="true"/><SETMENU>3</SETMENU><QTY2>0.5</QTY2>)"
                          R"(<ALLERGENS>5</ALLERGENS><FLAG1>A5</FLAG1><FLAG2>3</FLAG2><FLAG3>20</FLAG3></PRODUCT>)"
                          R"(<PRODUCT number="8" name="Plain"/></PRODUCTS>)",
                          { 7, 8 } },
        RecordReplyCase { "a later product of the same number wins",
                          R"(<PRODUCTS><PRODUCT number="1" name="First"/><PRODUCT number="1" name="Second"/></PRODUCTS>)", { 1 } },
        RecordReplyCase { "only the PRODUCT children count",
                          R"(<PRODUCTS><PRODUCT number="1" name="A"><PRODUCT number="5" name="Inner"/></PRODUCT>)"
                          R"(<ITEM number="2" name="Not a product"/><PRODUCT name="No number"/></PRODUCTS>)",
                          { 1 } },
        RecordReplyCase { "the first PRODUCTS after another element",
                          R"(<HEADER><PRODUCT number="9" name="Header"/></HEADER><PRODUCTS><PRODUCT number="3" name="C"/></PRODUCTS>)"
                          R"(<PRODUCTS><PRODUCT number="4" name="D"/></PRODUCTS>)",
                          { 3 } },
        RecordReplyCase { "a reply without products", R"(<PRODUCTS/>)", {} },
        RecordReplyCase { "text around the element", "  <PRODUCTS>\r\n<PRODUCT number=\"6\" name=\"F\"/>\r\n</PRODUCTS>\r\n", { 6 } },
        RecordReplyCase { "an empty first PRODUCTS holds the reply's products",
                          R"(<PRODUCTS/><PRODUCTS><PRODUCT number="1" name="A"/></PRODUCTS>)"
                          R"(<PRODUCTS></PRODUCTS>)",
                          {} },
        RecordReplyCase { "references in attributes and texts are decoded",
                          R"(<PRODUCTS><PRODUCT number="&#53;" name="Fish &amp; chips &#163;" randomcode="&lt;5&gt;">)"
                          R"(<ALTMODTEXT2>Half &amp; </ALTMODTEXT2><KPCATEGORY>&#52;</KPCATEGORY></PRODUCT></PRODUCTS>)",
                          { 5 } },
        RecordReplyCase { "a child's text joins its runs and leaves out its own children's",
                          R"(<PRODUCTS><PRODUCT number="2" name="B"><KPCATEGORY>4<X>9</X>2</KPCATEGORY>)"
                          R"(<ALTMODTEXT3> a <B/>&amp; b </ALTMODTEXT3><QTY3>1<I/>5</QTY3><ALLERGENS><A>5</A></ALLERGENS>)"
                          R"(<SETMENU>7<Q/><Q/>1</SETMENU></PRODUCT></PRODUCTS>)",
                          { 2 } },
        RecordReplyCase { "the first of a repeated attribute or child counts",
                          R"(<PRODUCTS><PRODUCT number="3" number="4" name="A" name="B" price1="1" price1="2">)"
                          R"(<KPCATEGORY>5</KPCATEGORY><KPCATEGORY>6</KPCATEGORY><FLAG2>1</FLAG2><FLAG2>2</FLAG2>)"
                          R"(<PRICELEVEL level="2" level="3" price1="4" price1="5"/><LISTPLU number="8" number="9" zeroprice="true"/>)"
                          R"(<SETMENU_PREMIUMITEM>no</SETMENU_PREMIUMITEM><QTY2>2</QTY2><QTY2>3</QTY2></PRODUCT></PRODUCTS>)",
                          { 3 } },
        RecordReplyCase { "attributes in other forms than the usual",
                          R"(<PRODUCTS><PRODUCT number='4' name='It"s' price2 ="3" price3="1"price4="2" condiment = "true")"
                          R"( allowzeroprice="TRUE" negativeprice="yes"><PRICELEVEL	level="2"	price1='6'/></PRODUCT></PRODUCTS>)",
                          { 4 } },
        RecordReplyCase { "levels outside one to nine, repeated and without a usable number",
                          R"(<PRODUCTS><PRODUCT number="9" name="L" price1="1.5" price3="2"><PRICELEVEL level="0" price1="1"/>)"
                          R"(<PRICELEVEL level="-2" price2="2"/><PRICELEVEL level="x" price1="3"/><PRICELEVEL level="2.5"/>)"
                          R"(<PRICELEVEL/><PRICELEVEL level="12" price4="4"/><PRICELEVEL level="12" price3="3"/>)"
                          R"(<PRICELEVEL level="1" price2="7"/><PRICELEVEL level=" 5 " price1="0"/><PRICELEVEL level="30"/>)"
                          R"(<LISTPLU number="1"/><LISTPLU number="x"/><LISTPLU zeroprice="true"/><LISTPLU number="2.5"/>)"
                          R"(<LISTPLU number="3" zeroprice="TRUE"/></PRODUCT></PRODUCTS>)",
                          { 9 } },
        RecordReplyCase { "numbers, flags and allergens in other forms",
                          R"(<PRODUCTS><PRODUCT number=" 11 " name="N" price1=" 2.5 " price2="-1" price3="0x10" price4="1e2")"
                          R"( dept="+3" plugroup="abc"><QTY2> 2 </QTY2><QTY4>1.2345678901234567</QTY4><FLAG1>zz</FLAG1>)"
                          R"(<FLAG3> 20 </FLAG3><ALLERGENS></ALLERGENS></PRODUCT><PRODUCT number="1.5" name="Fraction"/>)"
                          R"(<PRODUCT number="12" name="M"><ALLERGENS>1G</ALLERGENS><FLAG2/></PRODUCT></PRODUCTS>)",
                          { 11, 12 } }),
    testing_support::ByLabel {});

TEST_F(Products, AReplyReadRecordByRecordGivesItsFirstElementOrItsFault)
{
    tPLUTable table;
    // The result has two layers. ok tells whether the text could be read, and the optional inside
    // names the first element. An error reply is readable XML, so it succeeds and the caller
    // recognises it by the name FAILEDERROR.
    auto failed = addProductsFromReplyText(R"(<FAILEDERROR>No products</FAILEDERROR>)", table);
    ASSERT_TRUE(failed.ok());
    EXPECT_EQ(*failed, std::optional<std::string>("FAILEDERROR"));
    auto none = addProductsFromReplyText("no element at all", table);
    ASSERT_TRUE(none.ok());
    // Text without an element is not a fault: the outer result succeeds and the inner optional is
    // empty.
    EXPECT_FALSE(*none);
    // The first product is complete and the fault comes later, in the unclosed second one. The
    // call still fails as a whole, with the name of the open element in the message. What the
    // table holds after such a failure is not checked, so callers should not count on it.
    auto damaged = addProductsFromReplyText(R"(<PRODUCTS><PRODUCT number="1" name="A"/><PRODUCT number="2">)", table);
    ASSERT_FALSE(damaged.ok());
    EXPECT_EQ(damaged.error(), "XmlParser: unclosed PRODUCT");
}

// ---- list PLUs ----

using ListPLUs = ProgrammingTest;

TEST_F(ListPLUs, EachListIsFoundUnderItsOwnNumberWithItsRules)
{
    // flag="3" has its two lowest bits set, which gives both stayTilEsc and forceZeroPrice. The
    // lists come in the order 3, 1, 2, so a lookup that went by position would find the wrong one.
    auto table = listPLUsFromReply(*parse(R"(<LISTPLUS>
        <LISTPLU number="3" name="Sides" flag="3" priceshift="2" min="1" max="4" pricelevel="5" zeroqty="2"><PRODUCT number="11"/><ITEM number="12"/></LISTPLU>
        <LISTPLU number="1" name="Sauces"><PRODUCT number="21"/></LISTPLU>
        <LISTPLU number="2" name="Mixers" flag="x"/></LISTPLUS>)"));
    ASSERT_EQ(table.size(), 3u);
    const tListPLU& sides = table.at(3);
    EXPECT_EQ(sides.name, "Sides");
    EXPECT_TRUE(sides.repeatOptions.stayTilEsc);
    EXPECT_TRUE(sides.repeatOptions.forceZeroPrice);
    EXPECT_EQ(sides.repeatOptions.priceShift, 2);
    EXPECT_EQ(sides.repeatOptions.minRepeat, 1);
    EXPECT_EQ(sides.repeatOptions.maxRepeat, 4);
    EXPECT_EQ(sides.repeatOptions.priceLevel, 5);
    EXPECT_EQ(sides.repeatOptions.repeatsAtZero, 2);
    ASSERT_EQ(sides.products.size(), 2u) << "children of any tag are the list's products";
    EXPECT_EQ(sides.products[1].number, 12);
    // A list without rule attributes must equal a default tRepeatOptions, so the defaults of that
    // type are what a plain list gets.
    EXPECT_EQ(table.at(1).repeatOptions, tRepeatOptions {});
    // A flag that is not a number leaves the option off and keeps the list in the table.
    EXPECT_FALSE(table.at(2).repeatOptions.stayTilEsc);
}

TEST_F(ListPLUs, AReplyWithoutListsGivesAnEmptyTable)
{
    EXPECT_TRUE(listPLUsFromReply(*parse("<LISTPLUS/>")).empty());
    // A reply with another root element gives an empty table too, so the result alone does not
    // tell a caller which of the two arrived.
    EXPECT_TRUE(listPLUsFromReply(*parse("<OTHER/>")).empty());
}

// ---- clerks ----

using Clerks = ProgrammingTest;

TEST_F(Clerks, OperationFlagsAreHexadecimalBitsAndCompulsionsAreAbsentWithoutCc)
{
    // oc="21" is hexadecimal, 32 + 1, which sets two flags. Read as decimal it would be 16 + 4 + 1
    // and set three others or more, so the full comparison below catches a wrong base.
    auto table = clerksFromReply(*parse(R"(<CLERKS><CLERK number="4" name="Mara" signon="1234" defaultpricelevel="2" autosignoff="0" oc="21"/></CLERKS>)"));
    ASSERT_EQ(table.size(), 1u);
    const tClerk& c = table.at(4);
    EXPECT_EQ(c.Name, "Mara");
    EXPECT_EQ(c.SignOn, 1234);
    EXPECT_EQ(c.PriceLevel, 2);
    EXPECT_TRUE(c.AutoSignOff) << "presence counts, whatever the value";
    // ASSERT is needed here because the optional is dereferenced further down.
    ASSERT_TRUE(c.flags.operation);
    tClerkOperationFlags expected;
    expected.signOffAtCloseOfSale = true;
    expected.defaultToFloorplan = true;
    EXPECT_EQ(*c.flags.operation, expected);
    // The stored field keeps the difference between "no cc sent" and "cc with no bits", while
    // compulsions() hides it by giving a record with nothing set.
    EXPECT_FALSE(c.flags.compulsions);
    EXPECT_EQ(c.compulsions(), tClerkCompulsionFlags {});
}

TEST_F(Clerks, EveryOperationAndCompulsionBit)
{
    // BFF is 1011 1111 1111: bits 0 to 9 and bit 11, eleven in number for the eleven operation
    // flags. Bit 10, hexadecimal 400, is skipped, and the second clerk sends just that bit to
    // prove it sets nothing. 3F sets six bits for the six compulsions.
    auto table = clerksFromReply(*parse(R"(<CLERKS><CLERK number="1" name="A" oc="BFF" cc="3F"/><CLERK number="2" name="B" oc="400"/></CLERKS>)"));
    const auto all = table.at(1).operation();
    EXPECT_TRUE(all.signOffAtCloseOfSale && all.allowedToOpenOtherClerksChecks && all.useDrawer2 && all.manager && all.trainee
                && all.defaultToFloorplan && all.allowedToCorrectItemsFromChecks && all.lastItemCorrectOnly && all.promptToClockIn
                && all.compulsoryClockedIn && all.nonTurnover);
    const auto cc = table.at(1).compulsions();
    EXPECT_TRUE(cc.orderNumber && cc.covers && cc.checkNumber && cc.promptForCustomer && cc.promptForEatInTakeOut && cc.customer);
    EXPECT_EQ(table.at(2).operation(), tClerkOperationFlags {}) << "bit 1024 is not read";
    EXPECT_FALSE(table.at(2).AutoSignOff);
    // Attributes that are not sent leave AutoSignOff off and PriceLevel without a value.
    EXPECT_FALSE(table.at(2).PriceLevel);
}

TEST_F(Clerks, ALaterClerkOfTheSameNumberReplacesTheEarlier)
{
    // Clerks are stored in reply order under their number, so the last one wins and no duplicate
    // remains.
    auto table = clerksFromReply(*parse(R"(<CLERKS><CLERK number="5" name="Old"/><CLERK number="5" name="New"/></CLERKS>)"));
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table.at(5).Name, "New");
    EXPECT_TRUE(clerksFromReply(*parse("<CLERKS/>")).empty());
}

// ---- fixed characters ----

TEST_F(ProgrammingTest, FixedCharactersKeepTheirPositionsAndAnEmptyOneHoldsNone)
{
    // Positions count from 1. The second child has no text but keeps its place, so the third stays
    // at 3; dropping it would shift the later characters. The reference &#163; is decoded to the
    // two UTF-8 bytes C2 A3.
    auto fixed = fixedCharactersFromReply(*parse(R"(<FIXEDCHARS><FIXEDCHAR text="Half "/><FIXEDCHAR/><FIXEDCHAR text="&#163;"/></FIXEDCHARS>)"));
    ASSERT_EQ(fixed.size(), 3u);
    EXPECT_EQ(fixed.at(1), "Half ");
    EXPECT_FALSE(fixed.at(2));
    EXPECT_EQ(fixed.at(3), "\xC2\xA3");
    // A position past the end reads the same as an empty one; only size tells them apart.
    EXPECT_FALSE(fixed.at(4));
    EXPECT_EQ(fixedCharactersFromReply(*parse(R"(<FIXEDCHARS><FIXEDCHAR text="one"/></FIXEDCHARS>)")).size(), 1u);
}

// ---- floor-plan tables ----

using FloorTables = ProgrammingTest;

TEST_F(FloorTables, MergedTablesWidenTheTableTheyAreMergedIntoAndAreNotPlaced)
{
    // Table 5 spans 10 to 30 across, table 6 spans 100 to 130 and table 7 spans 9 to 14. The
    // merged box runs from the smallest left edge, 9, to the largest right edge, 130, so its width
    // is 121. The vertical extent is the same for the three and stays 40 to 60.
    auto t = tablesFromReply(*parse(R"(<TABLES>
        <TABLE number="5" tablenumber="5" level="1" shape="Circle" left="10" top="40" width="20" height="20" text="Window" seats="4"/>
        <TABLE number="6" tablenumber="6" level="1" merged="5" left="100" top="40" width="30" height="20"/>
        <TABLE number="7" tablenumber="7" level="1" merged="5" left="9" top="40" width="5" height="20"/></TABLES>)"));
    // The count includes the merged tables, whereas the level holds just the one that is placed.
    // The two numbers cannot be used for each other.
    EXPECT_EQ(t.numberOfTables, 3);
    ASSERT_EQ(t.numberOfLevels(), 1);
    ASSERT_EQ(t.level(1).size(), 1u);
    const tFloorTable& five = t.level(1)[0];
    EXPECT_EQ(five.tableNumber, "5");
    EXPECT_EQ(five.left, 9);
    EXPECT_EQ(five.width, 121);
    EXPECT_EQ(five.top, 40);
    EXPECT_EQ(five.height, 20);
    EXPECT_EQ(five.shape, "Circle");
    EXPECT_EQ(five.presetText, "Window");
    EXPECT_EQ(five.seats, 4);
    EXPECT_EQ(t.find("6"), nullptr);
}

TEST_F(FloorTables, MergesReachInEveryDirection)
{
    // merged refers to number, while find looks up tablenumber, and the two differ here to keep
    // them apart. A1 covers 50 to 60 in both directions; A2 covers 40 to 50 across and 70 to 85
    // down. Together they give left 40, width 20, top 50 and height 35, including the empty strip
    // between 60 and 70.
    auto t = tablesFromReply(*parse(R"(<TABLES>
        <TABLE number="1" tablenumber="A1" level="1" left="50" top="50" width="10" height="10"/>
        <TABLE number="2" tablenumber="A2" level="1" merged="1" left="40" top="70" width="10" height="15"/></TABLES>)"));
    const tFloorTable* a1 = t.find("A1");
    ASSERT_NE(a1, nullptr);
    EXPECT_EQ(a1->left, 40);
    EXPECT_EQ(a1->top, 50);
    EXPECT_EQ(a1->width, 20);
    EXPECT_EQ(a1->height, 35);
}

TEST_F(FloorTables, EveryLevelUpToTheHighestExistsAndTablesKeepTheirOrder)
{
    // Levels are counted from 1 up to the highest one used, so a lone table on level 2 still
    // yields an empty level 1 that can be asked for.
    auto single = tablesFromReply(*parse(R"(<TABLES><TABLE number="1" tablenumber="1" level="2"/></TABLES>)"));
    ASSERT_EQ(single.numberOfLevels(), 2);
    EXPECT_TRUE(single.level(1).empty());
    EXPECT_EQ(single.level(2).size(), 1u);

    auto gap = tablesFromReply(*parse(R"(<TABLES><TABLE number="1" tablenumber="B" level="3"/><TABLE number="2" tablenumber="A" level="1"/>
        <TABLE number="3" tablenumber="C" level="3"/></TABLES>)"));
    ASSERT_EQ(gap.numberOfLevels(), 3);
    EXPECT_TRUE(gap.level(2).empty());
    ASSERT_EQ(gap.level(3).size(), 2u);
    // Tables of one level keep the order of the reply: B comes before C even though a table of
    // level 1 stands between them.
    EXPECT_EQ(gap.level(3)[0].tableNumber, "B");
    EXPECT_EQ(gap.level(3)[1].tableNumber, "C");
}

TEST_F(FloorTables, ATableWithoutAUsableLevelIsPlacedOnTheFirst)
{
    // A missing level and level 0 both end up on level 1, since the levels start there. Otherwise
    // these tables would be counted but have no place.
    auto t = tablesFromReply(*parse(R"(<TABLES><TABLE number="1" tablenumber="X"/><TABLE number="2" tablenumber="Y" level="0"/></TABLES>)"));
    ASSERT_EQ(t.numberOfLevels(), 1);
    EXPECT_EQ(t.level(1).size(), 2u);
    EXPECT_EQ(tablesFromReply(*parse("<TABLES/>")).numberOfTables, 0);
}

// ---- price schedule ----

TEST_F(ProgrammingTest, ScheduleDaysAreTheFirstSevenChildrenWhateverTheirTags)
{
    // A day is known by its position, so the child X is day 3 and the eighth child is ignored.
    // Within it, "7:30" lacks the leading digit and is skipped, while "23:59:00" is accepted and
    // its seconds are dropped.
    auto s = scheduleFromReply(*parse(R"(<PRICESCHEDULER>
        <SUNDAY><ENTRY time="07:30" level="2"/><E time="18:05" level="3"/></SUNDAY><MONDAY/><X><E time="7:30" level="4"/><E time="23:59:00" level="5"/></X>
        <D4/><D5/><D6/><D7><E time="00:00" level="1"/></D7><D8><E time="01:00" level="9"/></D8></PRICESCHEDULER>)"));
    EXPECT_EQ(s.day(1), (std::vector<tScheduleEntry> { { 7, 30, 2 }, { 18, 5, 3 } }));
    EXPECT_TRUE(s.day(2).empty());
    EXPECT_EQ(s.day(3), (std::vector<tScheduleEntry> { { 23, 59, 5 } })) << "a time that is not HH:MM is skipped";
    EXPECT_EQ(s.day(7), (std::vector<tScheduleEntry> { { 0, 0, 1 } }));
    EXPECT_TRUE(scheduleFromReply(*parse("<OTHER/>")).empty());
}

// ---- preset messages, set menus, categories ----

TEST_F(ProgrammingTest, PresetMessagesInOrderAndOneIsAList)
{
    // A message without text is left out and the later ones move up, unlike the fixed characters,
    // where an empty one keeps its position.
    EXPECT_EQ(presetMessagesFromReply(*parse(R"(<PRESETMESSAGES><PRESETMESSAGE text="No ice"/><PRESETMESSAGE/><PRESETMESSAGE text="Rare"/></PRESETMESSAGES>)")),
              (std::vector<std::string> { "No ice", "Rare" }));
    EXPECT_EQ(presetMessagesFromReply(*parse(R"(<PRESETMESSAGES><PRESETMESSAGE text="Only"/></PRESETMESSAGES>)")).size(), 1u);
}

TEST_F(ProgrammingTest, SetMenuItemsCarryNegatedSubstitutionPricesAndStrictFlags)
{
    // The items are read from SETMENU elements inside an outer SETMENU. subsprice="1.5" is stored
    // as -1.5, so code that uses the price adds it and must not negate it again.
    auto menus = setMenusFromReply(*parse(R"(<SETMENU><SETMENU number="2" name="Lunch">
        <ITEM number="101" type="PLU" subsprice="1.5" nodefer="TRUE"/><ITEM number="7" type="LISTPLU" nodefer="yes" nosubst="false"/></SETMENU>
        <SETMENU number="1" name="Empty"/></SETMENU>)"));
    ASSERT_EQ(menus.size(), 2u);
    const tSetMenu& lunch = menus.at(2);
    EXPECT_EQ(lunch.name, "Lunch");
    ASSERT_EQ(lunch.items.size(), 2u);
    // The last two fields are optional flags. TRUE is read as true and "false" as false, but "yes"
    // gives no value, the same as an attribute that was not sent.
    EXPECT_EQ(lunch.items[0], (tSetMenuItem { 101, "PLU", -1.5, true, std::nullopt }));
    EXPECT_EQ(lunch.items[1], (tSetMenuItem { 7, "LISTPLU", std::nullopt, std::nullopt, false }));
    EXPECT_TRUE(menus.at(1).items.empty());
    EXPECT_TRUE(setMenusFromReply(*parse("<SETMENUS/>")).empty()) << "no SETMENU element: no set menus";
}

TEST_F(ProgrammingTest, KitchenCategoriesByPositionOrNoCategoryWhenThereAreNone)
{
    auto cats = kpCategoriesFromReply(*parse(R"(<PROGRAMFILE><R><TEXT>Bar</TEXT><RECORD>1</RECORD></R><R><TEXT>Kitchen</TEXT><RECORD>4</RECORD></R></PROGRAMFILE>)"));
    EXPECT_EQ(cats, (std::vector<tKPCategory> { { "Bar", "1" }, { "Kitchen", "4" } }));
    auto none = kpCategoriesFromReply(*parse("<PROGRAMFILE/>"));
    // The list is not empty even when the reply has no categories: a single entry with number "0"
    // stands in, so code that picks from the list has something to show.
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].number, "0");
    EXPECT_EQ(none[0].text, "No Category");
}

// ---- program files and stock ----

TEST_F(ProgrammingTest, DrawerTotalNamesComeFromChildrenFourToEleven)
{
    // The names are numbered by child position, so child 4 has to appear at index 1 and child 11
    // at index 8. N1 to N3 must not appear in those places.
    std::string eleven = "<F>";
    for (int i = 1; i <= 11; ++i)
        eleven += "<C><NAME>N" + std::to_string(i) + "</NAME></C>";
    eleven += "</F>";
    auto names = drawerTotalNamesFromProgramFile(*topElement(*parse(eleven)));
    for (int i = 1; i <= 8; ++i)
        EXPECT_EQ(names[static_cast<std::size_t>(i)], "N" + std::to_string(i + 3));

    // A file with six children ends early. Child 5 has no NAME and gives an empty string at index
    // 2 without moving child 6 from index 3, and the indexes past the last child are empty too.
    auto six = drawerTotalNamesFromProgramFile(*topElement(*parse("<F><C/><C/><C/><C><NAME>a</NAME></C><C/><C><NAME>c</NAME></C></F>")));
    EXPECT_EQ(six[1], "a");
    EXPECT_EQ(six[2], "");
    EXPECT_EQ(six[3], "c");
    EXPECT_EQ(six[8], "");
}

TEST_F(ProgrammingTest, StatusKeysAndReceiptHeaderLines)
{
    // FLAG is read in base 8, so 17 becomes 8 + 7 = 15, while KEYTYPE 163 stays decimal. The key
    // with the record x is dropped, as it has no usable number to be stored under.
    auto keys = statusKeysFromProgramFile(*topElement(*parse(R"(<F>
        <K><RECORD>3</RECORD><NAME>Eat in</NAME><KEYTYPE>163</KEYTYPE><VALUE>2</VALUE><FLAG>17</FLAG></K>
        <K><RECORD>x</RECORD><NAME>Bad</NAME></K><K><RECORD>4</RECORD><NAME>Plain</NAME></K></F>)")));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys.at(3).text, "Eat in");
    EXPECT_EQ(keys.at(3).keytype, 163);
    EXPECT_EQ(keys.at(3).value, 2);
    EXPECT_EQ(keys.at(3).flag, 15) << "FLAG is octal";
    EXPECT_EQ(keys.at(4).keytype, 0);

    // The lines are keyed by the RECORD text itself, not by a number or a position. A line without
    // RECORD has no key and is left out.
    auto logo = logoFromProgramFile(*topElement(*parse(
        "<F><L><TEXT>The Swan</TEXT><RECORD>1</RECORD></L><L><TEXT>no record</TEXT></L><L><TEXT>High St</TEXT><RECORD>2</RECORD></L></F>")));
    EXPECT_EQ(logo, (std::map<std::string, std::string> { { "1", "The Swan" }, { "2", "High St" } }));
}

TEST_F(ProgrammingTest, StockRecordsDefaultToFalseAndZero)
{
    // The tag of an item does not matter, but its number does: the last ITEM has none and is
    // skipped. The fields compared below are error, inhibit, minimum and stock, in that order, and
    // "True" shows that the case of the flag is ignored.
    auto stock = stockFromItems(*topElement(*parse(R"(<ITEMS><ITEM number="12" inhibit="True"/><X number="13" error="true" minimum="2" stock="1"/><ITEM/></ITEMS>)")));
    ASSERT_EQ(stock.size(), 2u);
    EXPECT_EQ(stock.at(12), (tStockInfo { false, true, 0, 0 }));
    EXPECT_EQ(stock.at(13), (tStockInfo { true, false, 2, 1 }));
}

TEST_F(ProgrammingTest, TheTablesBeforeTheFirstSync)
{
    // The pointer is tested before its content, because these tables are held by pointers that may
    // be null. After a reset they must point to empty tables.
    EXPECT_TRUE(g_tPLUs && g_tPLUs->empty());
    EXPECT_TRUE(g_tTables && g_tTables->numberOfTables == 0);
    EXPECT_TRUE(g_tSchedule && g_tSchedule->empty());
    ASSERT_TRUE(g_tKPCategories);
    EXPECT_EQ(*g_tKPCategories, (std::vector<tKPCategory> { { "No Category", "0" } }));
    EXPECT_TRUE(g_tGroups && !g_tGroups->PRODUCTGROUPS());
    EXPECT_EQ(g_szCurrency, "\xC2\xA3");
    // This removes a table that other tests share. It does no lasting harm because SetUp resets
    // the programming before the next test.
    g_tPLUs.reset();
    EXPECT_EQ(findPLU(1), nullptr) << "an absent table finds nothing";
}

} // namespace
