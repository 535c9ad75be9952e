// The sync from the cache in virtual time, the protocol in use, the currency symbol and the
// rules of the update page.
#include "comms/communications.h"

#include "comms_test_support.h"
#include "eft/localEFT.h"
#include "support/param_names.h"
#include "support/test_platform.h"
#include "wire.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace commstest;
using testing_support::TestPlatform;

namespace {

// The till's version stays text because one that is not a number is a case of its own; inUse is
// the number expected from it.
struct ProtocolCase {
    const char* till;
    double inUse;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay beside
// the type. Wrapping the pointer in a string prints the quoted text without an address, which
// could differ from run to run.
void PrintTo(const ProtocolCase& c, std::ostream* os)
{
    *os << "till " << ::testing::PrintToString(std::string(c.till)) << ", in use " << c.inUse;
}

class ProtocolInUse : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(ProtocolInUse, IsTheLowerOfTheTillsAndOurOwn)
{
    Console console;
    // Our own version is 3.3, so a till with 2.4 gives 2.4 and one with 3.5 gives 3.3. Texts
    // without a number, "new" and the empty one, leave our own in use.
    EXPECT_DOUBLE_EQ(comms::protocolInUseFor(GetParam().till, "3.3"), GetParam().inUse) << GetParam().till;
}

// The "till " in front keeps the generated name from being empty for the empty version; GoogleTest
// needs a valid, distinct name for every case.
INSTANTIATE_TEST_SUITE_P(Versions, ProtocolInUse,
                         ::testing::Values(ProtocolCase { "2.4", 2.4 }, ProtocolCase { "3.5", 3.3 }, ProtocolCase { "1.1", 1.1 },
                                           ProtocolCase { "3.3", 3.3 }, ProtocolCase { "new", 3.3 }, ProtocolCase { "", 3.3 }),
                         [](const auto& info) { return testing_support::testName(std::string("till ") + info.param.till); });

struct CurrencyCase {
    const char* label;
    double protocol;
    // Counted from 1, as the fixed characters are numbered; the test subtracts one for the index.
    int position;
    // Absent means that the entry exists in the list but has no text.
    std::optional<std::string> text;
    std::string symbol;
};

void PrintTo(const CurrencyCase& c, std::ostream* os)
{
    *os << c.label << ": protocol " << c.protocol << ", character " << c.position << " "
        << (c.text ? ::testing::PrintToString(*c.text) : std::string("absent")) << " gives " << ::testing::PrintToString(c.symbol);
}

class Currency : public ::testing::TestWithParam<CurrencyCase> {};

TEST_P(Currency, ComesFromTheFixedCharacterOfTheProtocol)
{
    TestPlatform platform;
    Console console;
    freshApp();
    const auto& c = GetParam();
    Globals.nProtocolInUse = c.protocol;
    tFixedCharacters fixed;
    // Room for 81 entries lets the same code fill character 6 or 81. The entry that a case does
    // not name stays without text.
    fixed.texts.resize(81);
    fixed.texts[static_cast<std::size_t>(c.position - 1)] = c.text;
    g_tFixedCharacters = fixed;
    EXPECT_EQ(comms::currencySymbol(), c.symbol);
}

// Protocol 2.4 reads character 6 in the code page: the byte A3 becomes the two UTF-8 bytes C2 A3.
// Blanks are dropped and two characters kept, so " $ abc" gives "$a". From 2.5 on character 81
// counts instead, where " E U R " loses its blanks but keeps all three letters, and UTF-8 passes
// through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Symbols, Currency,
    ::testing::Values(CurrencyCase { "pound_in_the_code_page", 2.4, 6, std::string("\xA3"), "\xC2\xA3" },
                      CurrencyCase { "euro_in_the_code_page_without_blanks", 2.4, 6, std::string(" \x80 "), "\xE2\x82\xAC" },
                      CurrencyCase { "first_two_after_the_blanks", 2.4, 6, std::string(" $ abc"), "$a" },
                      CurrencyCase { "no_character", 2.4, 6, std::nullopt, "" },
                      CurrencyCase { "character_81_unused_before_2_5", 2.4, 81, std::string("EUR"), "" },
                      CurrencyCase { "character_81_without_blanks", 2.5, 81, std::string(" E U R "), "EUR" },
                      CurrencyCase { "character_81_in_utf8", 3.3, 81, std::string("\xE2\x82\xAC"), "\xE2\x82\xAC" },
                      CurrencyCase { "character_6_unused_from_2_5", 3.3, 6, std::string("\xA3"), "" }),
    testing_support::ByLabel());

// ---- the sync from the cache ----

struct CacheSync : ::testing::Test {
    // Members are built in this order before SetUp runs and destroyed in reverse, so the platform
    // outlives the console.
    TestPlatform platform;
    Console console;

    void SetUp() override
    {
        freshApp();
        // With no till to reach, the data of these tests can come from nowhere but the cache
        // files.
        Globals.szTillHost = "";
    }
    // Puts a copy of a sample file in the cache folder, so tests may overwrite or remove it
    // without touching the sample. A failed ASSERT here leaves this helper but not the test that
    // called it.
    void cacheFromSampleData(const std::string& name)
    {
        auto text = dev::readWholeFile(std::string(VARNOY_SAMPLETILL_DATA) + "/" + name);
        ASSERT_TRUE(text) << name;
        ASSERT_TRUE(platform.files().write(dev::Folder::Caches, name, sampletill::oneLine(*text)));
    }
    void cacheEverything()
    {
        // The list comes from the sync itself, so a new request with a cache file is covered too,
        // provided the sample data has a file of that name. Requests without a cache file are
        // passed over.
        for (const auto& r : comms::syncRequests())
            if (!r.cacheFile.empty())
                cacheFromSampleData(r.cacheFile);
    }
    // SyncWithTill starts the sync; the loop then runs until its thread is dead, for at most 1000
    // ms of virtual time. False means that it did not start or did not finish.
    bool runCacheSync()
    {
        if (!SyncWithTill(true))
            return false;
        return dev::loop().runUntil([] { return syncThread && syncThread->isDead(); }, 1000);
    }
    // Counts lines, not occurrences: a line that contains the part twice adds one.
    int count(const std::string& part) const
    {
        int n = 0;
        for (const auto& l : console.lines())
            if (l.find(part) != std::string::npos)
                ++n;
        return n;
    }
};

TEST_F(CacheSync, RebuildsEveryTableFromTheFilesOnOneMillisecondTimers)
{
    cacheEverything();
    const dev::Ms start = dev::loop().now();
    ASSERT_TRUE(runCacheSync());
    // Measured on the loop's virtual clock, so a slow machine cannot break the limit.
    EXPECT_LT(dev::loop().now() - start, 100) << "no step waits on anything but a 1 ms timer";
    EXPECT_TRUE(g_tPLUs && !g_tPLUs->empty());
    EXPECT_TRUE(g_tGroups && !g_tGroups->groups().empty());
    EXPECT_TRUE(g_tClerks && !g_tClerks->empty());
    // These tables need only exist, while the products, groups and clerks above must also have
    // entries.
    EXPECT_TRUE(g_tListPLUs && g_tTables && g_tPresetMessages && g_tSetMenus && g_tSchedule && g_tKPCategories && g_tFixedCharacters);
    EXPECT_FALSE(g_tLogo.empty());
    EXPECT_FALSE(Globals.StatusKeys.empty());
    EXPECT_EQ(Globals.tillProtocol, "3.3");
    EXPECT_TRUE(console.anyContains(language::get(275))) << "the closing progress messages show briefly";
    EXPECT_TRUE(console.anyContains(language::get(276)));
    EXPECT_EQ(count(">> Entering: scheduleTimer"), 1) << "the cache sync applies the schedule once";
    EXPECT_TRUE(Globals.timerForSchedule);
    EXPECT_TRUE(alertMessages().empty());
    // The progress messages were shown, so this checks that each of them was closed again.
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    EXPECT_TRUE(Globals.rebuildFloorplan);
}

TEST_F(CacheSync, TheInterruptedPaymentCheckRunsOneSecondAfterAGoodSync)
{
    cacheEverything();
    int checks = 0;
    eft::resumeSaleCheck = [&] { ++checks; };
    ASSERT_TRUE(runCacheSync());
    // The sync helper returns as soon as the thread is dead, so the second is counted from there:
    // nothing after 999 ms, one check after 1000.
    dev::loop().advance(999);
    EXPECT_EQ(checks, 0);
    dev::loop().advance(1);
    EXPECT_EQ(checks, 1);
    // The hook holds a reference to the local counter, so it must be cleared before that variable
    // goes out of scope.
    eft::resumeSaleCheck = nullptr;
}

TEST_F(CacheSync, OneMissingProductFileMakesTheProductTableAbsent)
{
    cacheEverything();
    // The product table is built from this file together with ProductsInGroups.xml. With one of
    // them gone the table is absent rather than filled with half of the products.
    ASSERT_TRUE(platform.files().remove(dev::Folder::Caches, "ProductsInLists.xml"));
    ASSERT_TRUE(runCacheSync());
    EXPECT_FALSE(g_tPLUs);
    EXPECT_TRUE(g_tClerks) << "the later steps still run";
    EXPECT_FALSE(Globals.timerForSchedule) << "the work of a good sync is skipped";
    // The schedule is still applied once, although the timer for it is not set after an incomplete
    // sync.
    EXPECT_EQ(count(">> Entering: scheduleTimer"), 1);
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(CacheSync, WhatTheProductFilesPrintWhileTheGroupsAreReadComesInTheProductStep)
{
    cacheEverything();
    // One product without a number and one with 7: the first must be skipped with a message, and
    // the second must still reach the table.
    ASSERT_TRUE(platform.files().write(dev::Folder::Caches, "ProductsInGroups.xml",
                                       R"(<PRODUCTS><PRODUCT name="No number"/><PRODUCT number="7" name="Seven"/></PRODUCTS>)"));
    ASSERT_TRUE(runCacheSync());
    ASSERT_TRUE(g_tPLUs);
    EXPECT_TRUE(g_tPLUs->contains(7));
    const auto lines = console.lines();
    // Gives the index of the first line that contains the part, or -1, so that the order of the
    // messages can be compared.
    auto at = [&](const std::string& part) {
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(part) != std::string::npos)
                return static_cast<long>(i);
        return -1L;
    };
    const long step = at(">> Entering: GetProductsFromTill");
    const long skipped = at("A PRODUCT without a usable number was skipped:\tNo number");
    const long counted = at(std::to_string(g_tPLUs->size()) + "\tproducts");
    // Must hold before the comparisons: with a step of -1 they could pass although the step's line
    // was never printed.
    ASSERT_GE(step, 0);
    EXPECT_GT(skipped, step);
    EXPECT_GT(counted, skipped);
    EXPECT_EQ(count("A PRODUCT without a usable number was skipped"), 1);
}

// The product files are read on a thread of their own, which takes the till's fall-back to
// price level 1 as the settings step before it left it (ThreadSanitizer runs this suite).
TEST_F(CacheSync, TheProductThreadTakesThePriceFallbackThatTheSettingsStepSet)
{
    // The case with the fallback runs first, so a flag that survived into the second pass would
    // show up there.
    for (const bool fallback : { true, false }) {
        SCOPED_TRACE(fallback ? "with USEPRICELEVEL1WHENNOPRICE" : "without it");
        freshApp();
        Globals.szTillHost = "";
        cacheEverything();
        const std::string flag = fallback ? "<USEPRICELEVEL1WHENNOPRICE/>" : "";
        // Written after cacheEverything, which would otherwise put the sample settings back over
        // it.
        ASSERT_TRUE(platform.files().write(dev::Folder::Caches, "Settings.xml",
                                           "<GLOBALSETTINGS><PROTOCOLVERSION>3.3</PROTOCOLVERSION>" + flag
                                               + "</GLOBALSETTINGS>"));
        ASSERT_TRUE(runCacheSync());
        EXPECT_EQ(Globals.usePrice1WhenNoPrice, fallback);
        ASSERT_TRUE(g_tPLUs && g_tPLUs->contains(102));
        // Product 102 has no price at level 3.
        const tPriceLevels& levels = g_tPLUs->at(102).PriceLevels;
        // With the flag, level 3 takes over the price of level 1; without it, the price stays
        // empty instead of becoming some number.
        if (fallback)
            EXPECT_EQ(levels.at(3).Price1, levels.at(1).Price1);
        else
            EXPECT_FALSE(levels.at(3).Price1);
    }
}

// A product file that cannot give a product table counts as missing: the table is absent
// and the sync goes on to its end, with nothing half-read left in the table.
struct ProductCacheCase {
    // The label also supplies the name of the generated test, so it has to differ from the others
    // in its suite.
    const char* label;
    const char* file;
    const char* content;
    const char* logged;  // a part of the line that says why
};

void PrintTo(const ProductCacheCase& c, std::ostream* os)
{
    *os << c.label;
}

// CacheSync is already a GoogleTest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ProductCache : public CacheSync, public ::testing::WithParamInterface<ProductCacheCase> {};

TEST_P(ProductCache, ThatCannotBeReadMakesTheProductTableAbsent)
{
    const auto& c = GetParam();
    cacheEverything();
    // One file is spoilt after the cache was filled, so whatever is missing afterwards can be
    // traced to this file.
    ASSERT_TRUE(platform.files().write(dev::Folder::Caches, c.file, c.content));
    ASSERT_TRUE(runCacheSync());
    EXPECT_FALSE(g_tPLUs);
    EXPECT_TRUE(g_tClerks) << "the later steps still run";
    // Exactly one line: the reason must be logged, and not repeated by a later step.
    EXPECT_EQ(count(c.logged), 1);
    EXPECT_TRUE(alertMessages().empty());
}

// The first case has a readable product before the cut, which must not be kept. In the second the
// other product file is intact, and its products are dropped as well. The third is well-formed
// XML, so the parser has no complaint and the kind of reply is what rules it out.
INSTANTIATE_TEST_SUITE_P(
    Files, ProductCache,
    ::testing::Values(
        ProductCacheCase { "truncated first file", "ProductsInGroups.xml",
                           R"(<PRODUCTS><PRODUCT number="1" name="A"/><PRODUCT number="2" name="B">)",
                           "XmlParser: unclosed PRODUCT" },
        ProductCacheCase { "wrongly closed second file", "ProductsInLists.xml", R"(<PRODUCTS><PRODUCT number="9"></PRODUCTS>)",
                           "XmlParser: trying to close PRODUCT with PRODUCTS" },
        ProductCacheCase { "failure reply kept as a file", "ProductsInGroups.xml", R"(<FAILEDERROR>No products</FAILEDERROR>)",
                           "not a data reply" }),
    testing_support::ByLabel());

// A groups file that cannot give the groups counts as missing, as a product file does
// (a case without content removes the file).
class GroupCache : public CacheSync, public ::testing::WithParamInterface<ProductCacheCase> {};

TEST_P(GroupCache, ThatCannotBeReadMakesTheGroupTableAbsent)
{
    const auto& c = GetParam();
    cacheEverything();
    // The ASSERT macros are written to stand in an if and else without braces, so the else belongs
    // to the test on the content.
    if (c.content)
        ASSERT_TRUE(platform.files().write(dev::Folder::Caches, c.file, c.content));
    else
        ASSERT_TRUE(platform.files().remove(dev::Folder::Caches, c.file));
    ASSERT_TRUE(runCacheSync());
    EXPECT_FALSE(g_tGroups);
    // The products come from files of their own, so losing the groups must not cost the product
    // table.
    EXPECT_TRUE(g_tPLUs) << "the later steps still run";
    EXPECT_EQ(count(c.logged), 1);
    EXPECT_TRUE(alertMessages().empty());
}

// The null content of the first case stands for a file that is not there. In the truncated case
// group A is complete, yet it is not kept on its own.
INSTANTIATE_TEST_SUITE_P(
    Files, GroupCache,
    ::testing::Values(
        ProductCacheCase { "missing file", "ProductGroups.xml", nullptr, "No cached\tProductGroups.xml" },
        ProductCacheCase { "truncated file", "ProductGroups.xml",
                           R"(<PRODUCTGROUPS><PRODUCTGROUP name="A"><PRODUCT number="1"/></PRODUCTGROUP><PRODUCTGROUP name="B">)",
                           "XmlParser: unclosed PRODUCTGROUP" },
        ProductCacheCase { "wrongly closed file", "ProductGroups.xml", R"(<PRODUCTGROUPS><PRODUCTGROUP></PRODUCTGROUPS>)",
                           "XmlParser: trying to close PRODUCTGROUP with PRODUCTGROUPS" },
        ProductCacheCase { "failure reply kept as a file", "ProductGroups.xml", R"(<FAILEDERROR>No groups</FAILEDERROR>)",
                           "not a data reply" }),
    testing_support::ByLabel());

TEST_F(CacheSync, MissingProgramFilesLeaveTheirTargetsUnchanged)
{
    cacheEverything();
    ASSERT_TRUE(platform.files().remove(dev::Folder::Caches, "PGMFile50.xml"));
    ASSERT_TRUE(platform.files().remove(dev::Folder::Caches, "PGMFile32.xml"));
    // Both targets are filled beforehand so that "left unchanged" can be told from "emptied". A
    // missing product or groups file, by contrast, makes its table absent.
    g_tLogo = { { "1", "kept" } };
    Globals.InDrawerTotals[1] = "Cash in Drawer";
    ASSERT_TRUE(runCacheSync());
    EXPECT_EQ(g_tLogo, (std::map<std::string, std::string> { { "1", "kept" } }));
    EXPECT_EQ(Globals.InDrawerTotals[1], "Cash in Drawer");
    EXPECT_TRUE(Globals.timerForSchedule) << "program files are not among the tables a good sync needs";
}

TEST_F(CacheSync, TheUpdatePageIsNeverAskedForFromTheCache)
{
    cacheEverything();
    // The setting asks for the update page before a sync, so its absence below is due to the sync
    // being from the cache.
    Globals.bQRXBeforeSync = true;
    ASSERT_TRUE(runCacheSync());
    // Shows that the sync wrote to the console at all; without this the missing request line would
    // prove little.
    EXPECT_TRUE(console.anyContains("sync from the cache"));
    EXPECT_FALSE(console.anyContains("Requesting the till's update page"));
}

// ---- the update page's rules ----

struct UpdatePageCase {
    const char* platform;
    // Kept as text because the number of parts matters: "8.1" and "8.1.0" have different outcomes.
    const char* version;
    double protocol;
    bool asked;
};

// Used for the test name as well as for failure messages, so platform, version and protocol
// together must be unique among the cases.
std::string describe(const UpdatePageCase& c)
{
    std::ostringstream text;
    text << c.platform << " " << c.version << " protocol " << c.protocol;
    return text.str();
}

void PrintTo(const UpdatePageCase& c, std::ostream* os)
{
    *os << describe(c) << (c.asked ? ": asked" : ": not asked");
}

class UpdatePage : public ::testing::TestWithParam<UpdatePageCase> {};

TEST_P(UpdatePage, IsAskedForOnlyWhereItCanWork)
{
    TestPlatform platform;
    Console console;
    freshApp();
    const auto& c = GetParam();
    Globals.bQRXBeforeSync = true;
    Globals.platformName = c.platform;
    Globals.platformVersion = c.version;
    Globals.nProtocolInUse = c.protocol;
    Globals.szTillIPAddress = "127.0.0.1";
    // The outcome is judged by the console line that announces the request, so no page has to
    // answer at the loopback address.
    comms::DoQRXSync(false);
    EXPECT_EQ(console.anyContains("Requesting the till's update page"), c.asked) << c.platform << " " << c.version;
}

// On Android 8.1 is still asked and 8.1.0 is not. Version 12 is refused like 9, although as plain
// text "12" would sort before "8.1". On Win the protocol decides: 2.5 is too low and 2.6 is
// enough. The iPhone OS case is not asked even with 3.3.
INSTANTIATE_TEST_SUITE_P(Rules, UpdatePage,
                         ::testing::Values(UpdatePageCase { "Android", "8.1", 3.3, true }, UpdatePageCase { "Android", "8.1.0", 3.3, false },
                                           UpdatePageCase { "Android", "9", 3.3, false }, UpdatePageCase { "Android", "12", 3.3, false },
                                           UpdatePageCase { "iPhone OS", "16.1", 3.3, false }, UpdatePageCase { "Win", "10", 3.3, true },
                                           UpdatePageCase { "Win", "10", 2.5, false }, UpdatePageCase { "Win", "10", 2.6, true }),
                         [](const auto& info) { return testing_support::testName(describe(info.param)); });

} // namespace
