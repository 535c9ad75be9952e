/*
 * Checks the table of 135 settings and the object that holds their values, from defaults through
 * the settings file and back. A file is read row by row: the tag finds the row, and the row's type
 * and range decide whether the text replaces the value. The tests damage files in several ways to
 * show which values survive and under which name the old file is kept. The last part covers
 * defaults that depend on the device, where platform facts are read first, then defaults are
 * adjusted, and only then are they copied into the fields.
 */
#include "core/settings/globalsettings.h"

#include "core/lib/libtrace.h"
#include "support/test_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using testing_support::PrintCapture;
using testing_support::TestPlatform;

namespace {

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Does no escaping, so a case can pass markup or references through exactly as they would stand in
// a file.
std::string line(std::string_view tag, std::string_view value)
{
    return "<" + std::string(tag) + ">" + std::string(value) + "</" + std::string(tag) + ">\n";
}

// A value unlike the row's default, of the row's kind.
SettingValue otherValue(const tSettingRow& row, [[maybe_unused]] std::size_t i)
{
    switch (row.TYPE) {
    case SettingType::number: {
        // Within the row's range, which every number row has.
        const tSettingRange range = *settingRange(row, ScreenFacts {});
        // One step above the smallest allowed value, or a quarter where fractions are allowed. If
        // the default already is that value, the minimum is used, so the result always differs
        // from the default.
        const double near = range.min + (range.whole ? 1 : 0.25);
        const SettingValue held = GlobalSettings().settingValue(row);
        return std::holds_alternative<double>(held) && std::get<double>(held) == near ? range.min : near;
    }
    case SettingType::boolean:
        return !std::get<bool>(GlobalSettings().settingValue(row));
    case SettingType::json:
        return dev::Json::parse(R"([{"level":1,"x":-2.5,"note":"a<b & c"}])");
    case SettingType::string:
        // Some rows of type string hold a number, such as the alignments, which may also be given
        // by name. They get 3 and not a text.
        if (std::holds_alternative<double>(GlobalSettings().settingValue(row)))
            return 3.0;
        // Mixes markup characters, a hash sign and non-ASCII bytes. The row number makes each text
        // different, so two rows that swapped values would be noticed.
        return std::string("Fish<Chips & \"Co\" #") + std::to_string(i) + " caf\xC3\xA9";
    }
    return std::monostate();
}

// Each test gets its own platform and with it its own folders, so no settings file is left over
// from another test. The capture keeps the log lines out of the test output.
struct SettingsFile : ::testing::Test {
    TestPlatform platform;
    PrintCapture quiet;

    // Only for a file that exists, because the result of the read is dereferenced without a check.
    std::string fileText() const { return *platform.files().read(dev::Folder::Documents, "GlobalSettings.xml"); }
    void writeFile(const std::string& text) const
    {
        ASSERT_TRUE(platform.files().write(dev::Folder::Documents, "GlobalSettings.xml", text));
    }
};

// ---- the table ----

TEST(SettingsTable, HasEveryRowOnceWithItsMarks)
{
    const auto& table = settingsTable();
    std::set<std::string> tags;
    std::set<std::string> doNotImport;
    std::set<std::string> secret;
    for (const auto& row : table) {
        tags.insert(row.XMLTAG);
        // Comparing addresses also shows that the tag is unique: for a second row with the same
        // tag, the search would return the first.
        EXPECT_EQ(findSettingRow(row.XMLTAG), &row);
        for (char c : std::string(row.XMLTAG))
            EXPECT_FALSE(c >= 'a' && c <= 'z') << row.XMLTAG;
        if (row.DONOTIMPORT)
            doNotImport.insert(row.XMLTAG);
        if (row.secret)
            secret.insert(row.XMLTAG);
    }
    // The set drops duplicates, so 135 is the number of different tags. The written file is
    // checked against the same number of lines.
    EXPECT_EQ(tags.size(), 135u);
    EXPECT_EQ(std::string(table.front().XMLTAG), "SALETIMEOUT");
    EXPECT_EQ(std::string(table.back().XMLTAG), "BROKENCOMMTRIGGER");
    // These rows cannot be set by a file that comes from the till. A row added to the table with
    // this mark has to be added here as well.
    EXPECT_EQ(doNotImport, (std::set<std::string> {"SOCKETPASSWORD", "TILLIP", "TILLHOST", "PORT", "MACHINENAME",
                                                   "DEMOMODENOCOMMS", "EFTPLUGINTOUSE", "TAPONPHONEINITCODE",
                                                   "DOBROKENCOMMS", "BROKENCOMMTRIGGER"}));
    EXPECT_EQ(secret, (std::set<std::string> {"SOCKETPASSWORD", "CONFIGPASSWORD", "CLOSEDOWNPASSWORD", "EMAILPASSWORD",
                                              "TAPONPHONEINITCODE", "PAYWORKSMERCHANTSECRET"}));
    // The search is case-sensitive and gives null for an unknown tag.
    EXPECT_EQ(findSettingRow("saletimeout"), nullptr);
}

TEST(SettingsTable, LandscapeKeysAcrossRowIsTheFieldTheKeyboardReads)
{
    GlobalSettings g;
    ASSERT_TRUE(g.setSettingValue(*findSettingRow("BUTTONSACROSS_LANDSCAPE"), 11.0));
    EXPECT_EQ(g.nButtonsAcross_Landscape, 11);
    // The portrait count keeps its default of 5, which shows that the row is bound to the
    // landscape field alone.
    EXPECT_EQ(g.nButtonsAcross_Portrait, 5);
}

// ---- writing ----

TEST_F(SettingsFile, WrittenRightAfterCreationHoldsEveryRowInOrderWithAbsentValuesAsNil)
{
    GlobalSettings g;
    ASSERT_TRUE(g.WriteGlobalSettingsToDisk());
    auto written = lines(fileText());
    ASSERT_EQ(written.size(), 135u);
    const auto& table = settingsTable();
    std::size_t nils = 0;
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::string tag = table[i].XMLTAG;
        ASSERT_TRUE(written[i].starts_with("<" + tag + ">")) << written[i];
        ASSERT_TRUE(written[i].ends_with("</" + tag + ">")) << written[i];
        // An opening tag takes the name plus 2 characters and a closing tag the name plus 3, hence
        // twice the name plus 5. For SALETIMEOUT with 15 that is 29 - 22 - 5 = 2 characters of
        // value.
        std::string value = written[i].substr(tag.size() + 2, written[i].size() - 2 * tag.size() - 5);
        if (table[i].TYPE == SettingType::boolean) {
            EXPECT_TRUE(value == "true" || value == "false") << written[i];
        }
        if (value == "nil")
            ++nils;
    }
    // The rows without a default value are written as nil instead of being left out, so the file
    // has a line for every row.
    EXPECT_EQ(nils, 13u);
    EXPECT_EQ(written[0], "<SALETIMEOUT>15</SALETIMEOUT>");
    // The index counts from 0 in table order, so inserting a row earlier in the table shifts this
    // number and the next.
    EXPECT_EQ(written[68], "<EMAILPASSWORD>nil</EMAILPASSWORD>");
    EXPECT_EQ(written[121], "<FLOORPLANPREFS>[]</FLOORPLANPREFS>");
}

TEST_F(SettingsFile, IsReadableByItsOwnerOnlyAndLeavesNoTemporaryFileBehind)
{
    GlobalSettings g;
    ASSERT_TRUE(g.WriteGlobalSettingsToDisk());
    auto path = platform.path(dev::Folder::Documents, "GlobalSettings.xml");
    auto perms = std::filesystem::status(path).permissions();
    // The file holds passwords, so all bits for group and others must be clear, and the owner may
    // read and write but not execute.
    EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path.parent_path()))
        ++entries;
    // A temporary file left behind by the write would make this 2.
    EXPECT_EQ(entries, 1u);
}

TEST(SettingsValues, NumbersAreWrittenInTheShortestFormOfFourteenDigits)
{
    EXPECT_EQ(formatSettingNumber(15), "15");
    EXPECT_EQ(formatSettingNumber(-3), "-3");
    EXPECT_EQ(formatSettingNumber(0.1), "0.1");
    // Fourteen significant digits, rounded in the last place. Trailing zeros are dropped, which is
    // why 15 appears without a decimal point.
    EXPECT_EQ(formatSettingNumber(2.0 / 3.0), "0.66666666666667");
    EXPECT_EQ(formatSettingNumber(1e20), "1e+20");
}

// ---- round trips ----

TEST_F(SettingsFile, EveryRowOfEveryTypeSurvivesAWriteAndARead)
{
    GlobalSettings written;
    const auto& table = settingsTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        ASSERT_TRUE(written.setSettingValue(table[i], otherValue(table[i], i))) << table[i].XMLTAG;
    ASSERT_TRUE(written.WriteGlobalSettingsToDisk());

    GlobalSettings read;
    read.GetSettingsFromDisk();
    for (const auto& row : table)
        EXPECT_EQ(read.settingValue(row), written.settingValue(row)) << row.XMLTAG;
    // Compares the complete file text too, so a value that reads equal but would be written
    // differently is still caught.
    EXPECT_EQ(read.SettingsFileText(), written.SettingsFileText());
}

TEST_F(SettingsFile, TextWithMarkupCharactersSurvivesARestartAndSoDoesEveryLaterRow)
{
    GlobalSettings before;
    before.finaliseKey1Name = "Fish<Chips & \"Co\"";
    // Contains text that already looks escaped, and the row's own closing tag. Decoding twice
    // would turn its start into a different character, and a tag left unescaped would end the
    // value early.
    before.finaliseKey2Name = "&#x26;lt; &amp; </FINALISEKEY2NAME>";
    before.szMachineName = "Bar > Till";
    before.szTillHost = "till.local";
    // This is the last row of the table, so it only comes back if none of the texts before it
    // upset the reader.
    before.nBrokenCommsTrigger = 77;
    ASSERT_TRUE(before.WriteGlobalSettingsToDisk());
    // Quotes are left alone in a value; only the ampersand and the angle brackets are escaped
    // here.
    EXPECT_NE(fileText().find("<FINALISEKEY1NAME>Fish&lt;Chips &amp; \"Co\"</FINALISEKEY1NAME>"), std::string::npos);

    GlobalSettings after;
    after.GetSettingsFromDisk();
    EXPECT_EQ(after.finaliseKey1Name, before.finaliseKey1Name);
    EXPECT_EQ(after.finaliseKey2Name, before.finaliseKey2Name);
    EXPECT_EQ(after.szMachineName, before.szMachineName);
    EXPECT_EQ(after.nBrokenCommsTrigger, 77);
    EXPECT_EQ(after.SettingsFileText(), before.SettingsFileText());
}

TEST_F(SettingsFile, AbsentNumbersStayAbsentAndPresentOnesComeBack)
{
    GlobalSettings before;
    before.KP3Redirect = 5;
    ASSERT_TRUE(before.WriteGlobalSettingsToDisk());
    GlobalSettings after;
    after.emailPassword = 1234;  // a nil line leaves a value alone
    after.GetSettingsFromDisk();
    EXPECT_EQ(after.KP3Redirect, 5);
    EXPECT_FALSE(after.KP4Redirect.has_value());
    EXPECT_EQ(after.emailPassword, 1234);
}

// ---- reading ----

struct ReadCase {
    // Also serves as the test's name, so it may hold only letters, digits and underscores and must
    // be unique within its list.
    const char* label;
    std::string fileText;
    std::function<void(const GlobalSettings&)> check;
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.label;
}

class ReadingALine : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ReadingALine, ConvertsTheTextByTheRowsType)
{
    GlobalSettings g;
    PrintCapture quiet;
    // The result tells whether the text as a whole could be read. It is true even where a single
    // value is unusable and the field keeps what it had.
    ASSERT_TRUE(g.ApplySettingsText(GetParam().fileText));
    GetParam().check(g);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadingALine,
    ::testing::Values(
        ReadCase {"nil_leaves_absent", line("EMAILPASSWORD", "nil"), [](auto& g) { EXPECT_FALSE(g.emailPassword); }},
        ReadCase {"number_sets_optional", line("KP3REDIRECT", "5"), [](auto& g) { EXPECT_EQ(g.KP3Redirect, 5); }},
        ReadCase {"number_with_blanks_and_hex", line("PORT", " 0x10 ") + line("SALETIMEOUT", "2.5e1"),
                  [](auto& g) {
                      // Blanks around a number are ignored, and hexadecimal and exponent forms are
                      // accepted: 0x10 is 16 and 2.5e1 is 25.
                      EXPECT_EQ(g.port, 16);
                      EXPECT_EQ(g.nSendSaleTimeout, 25);
                  }},
        ReadCase {"not_a_number_keeps", line("PORT", "12ab") + line("SALETIMEOUT", "inf"),
                  [](auto& g) {
                      // A number followed by letters is refused as a whole and not read as 12, and
                      // infinity does not count as a number. Both fields keep their defaults.
                      EXPECT_EQ(g.port, 5559);
                      EXPECT_EQ(g.nSendSaleTimeout, 15);
                  }},
        ReadCase {"empty_text_keeps", line("FINALISEKEY2NAME", ""), [](auto& g) { EXPECT_EQ(g.finaliseKey2Name, "Key2"); }},
        ReadCase {"blank_text_keeps", line("FINALISEKEY2NAME", "   "), [](auto& g) { EXPECT_EQ(g.finaliseKey2Name, "Key2"); }},
        ReadCase {"text_kept_whole", line("FINALISEKEY2NAME", " Card "), [](auto& g) { EXPECT_EQ(g.finaliseKey2Name, " Card "); }},
        ReadCase {"flag_in_capitals", line("PRINTRECEIPT", "TRUE"), [](auto& g) { EXPECT_TRUE(g.bPrintReceipt); }},
        ReadCase {"flag_digit_keeps", line("PRINTRECEIPT", "1"), [](auto& g) { EXPECT_FALSE(g.bPrintReceipt); }},
        ReadCase {"false_flag_stored", line("ENABLEMODERNUI", "False"), [](auto& g) { EXPECT_FALSE(g.bEnableModernUI); }},
        ReadCase {"alignment_name", line("KEYBOARDHALIGN", "center") + line("KEYBOARDVALIGN", "bottom"),
                  [](auto& g) {
                      // Names become positions counted from 1: center is 2 and bottom is 3. An
                      // unknown name leaves the default of 1, as the next case shows.
                      EXPECT_EQ(g.keyboardFontHorizontalAlignment, 2);
                      EXPECT_EQ(g.keyboardFontVerticalAlignment, 3);
                  }},
        ReadCase {"alignment_unknown_name", line("KEYBOARDHALIGN", "Centre"),
                  [](auto& g) { EXPECT_EQ(g.keyboardFontHorizontalAlignment, 1); }},
        ReadCase {"alignment_number", line("KEYBOARDVALIGN", "3"), [](auto& g) { EXPECT_EQ(g.keyboardFontVerticalAlignment, 3); }},
        ReadCase {"logoff_name", line("NEWENABLEAUTOLOGOFF", "No"), [](auto& g) { EXPECT_EQ(g.newEnableAutoLogoff, 3); }},
        ReadCase {"logoff_number", line("NEWENABLEAUTOLOGOFF", "2"), [](auto& g) { EXPECT_EQ(g.newEnableAutoLogoff, 2); }},
        ReadCase {"logoff_from_till", line("NEWENABLEAUTOLOGOFF", "From Ambrel"), [](auto& g) { EXPECT_EQ(g.newEnableAutoLogoff, 1); }},
        ReadCase {"json_value", line("FLOORPLANPREFS", R"([{"x":1}])"),
                  [](auto& g) { EXPECT_EQ(g.floorPlanPrefs, dev::Json::parse(R"([{"x":1}])")); }},
        ReadCase {"bad_json_keeps", line("FLOORPLANPREFS", "[1,"), [](auto& g) { EXPECT_EQ(g.floorPlanPrefs, dev::Json::array()); }},
        ReadCase {"later_line_wins", line("PORT", "1") + line("PORT", "2"), [](auto& g) { EXPECT_EQ(g.port, 2); }},
        ReadCase {"lower_case_tag_ignored", line("port", "1"), [](auto& g) { EXPECT_EQ(g.port, 5559); }},
        ReadCase {"empty_host_takes_address", line("TILLHOST", "") + line("TILLIP", "10.0.0.9"),
                  [](auto& g) { EXPECT_EQ(g.szTillHost, "10.0.0.9"); }},
        ReadCase {"empty_host_with_the_loopback_address_stays_empty", line("TILLHOST", "") + line("TILLIP", "127.0.0.1"),
                  [](auto& g) { EXPECT_EQ(g.szTillHost, ""); }},
        ReadCase {"references_decoded", line("MACHINENAME", "Bar &amp; Grill &#x263A;"),
                  [](auto& g) { EXPECT_EQ(g.szMachineName, "Bar & Grill \xE2\x98\xBA"); }}),
    [](const auto& info) { return std::string(info.param.label); });

struct RangeCase {
    const char* label;
    const char* tag;
    const char* text;
    // What the field holds afterwards: the default if the number was refused, the number itself if
    // it was allowed, or monostate for an optional row without a default.
    SettingValue expected;
};
// Printed by its name, not as bytes.
inline void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.label; }

class NumberOutOfRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(NumberOutOfRange, IsReplacedByItsDefaultWithALogLine)
{
    const RangeCase& c = GetParam();
    GlobalSettings g;
    PrintCapture printed;
    ASSERT_TRUE(g.ApplySettingsText(line(c.tag, c.text)));
    const tSettingRow& row = *findSettingRow(c.tag);
    EXPECT_EQ(g.settingValue(row), c.expected);
    // A log line is due only when the text was really replaced. For AUTOLOGOFFINTERVAL with 0,
    // what is expected is also what was given, so silence is correct. For EMAILPASSWORD with -5,
    // the absent default is written as nil, which differs from the text, so a warning is required.
    const bool replaced = c.expected == g.GetDefault(c.tag) && std::string(c.text) != settingValueText(row, c.expected);
    bool logged = false;
    // The warning names the field and not the tag. Both parts must stand in the same line to
    // count.
    for (const auto& l : printed.lines)
        logged |= l.starts_with("WARNING: " + std::string(row.fieldName)) && l.find("is outside") != std::string::npos;
    EXPECT_EQ(logged, replaced);
    // What is written back is what its use allows.
    EXPECT_NE(g.SettingsFileText().find(line(c.tag, settingValueText(row, c.expected))), std::string::npos);
}

// Most limits are tried from one or both sides. A key may be as wide as the longer side of the
// default screen, so 480 stays and 481 falls back to 64. Zero is refused where it would make a
// size or a count useless, but kept where it has a meaning of its own, as for a code or the
// sign-off interval.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberOutOfRange,
    ::testing::Values(RangeCase {"port_negative", "PORT", "-1", 5559.0}, RangeCase {"port_too_high", "PORT", "65536", 5559.0},
                      RangeCase {"port_fraction", "PORT", "80.5", 5559.0}, RangeCase {"port_kept", "PORT", "65535", 65535.0},
                      RangeCase {"keys_across_billion", "BUTTONSACROSS_PORTRAIT", "1000000000", 5.0},
                      RangeCase {"keys_across_zero", "BUTTONSACROSS_LANDSCAPE", "0", 8.0},
                      RangeCase {"key_width_huge", "BUTTONWIDTH", "1e308", 64.0},
                      RangeCase {"key_width_wider_than_the_screen", "BUTTONWIDTH", "481", 64.0},
                      RangeCase {"key_width_kept", "BUTTONWIDTH", "480", 480.0},
                      RangeCase {"menu_height_zero", "MAINMENUBUTTONHEIGHT", "0", 40.0},
                      RangeCase {"font_negative", "SALEFONTSIZE", "-13", 13.0},
                      RangeCase {"timeout_zero", "SALETIMEOUT", "0", 15.0},
                      RangeCase {"code_too_long_to_type", "CONFIGPASSWORD", "123456789", 4907.0},
                      RangeCase {"code_zero_means_none", "CONFIGPASSWORD", "0", 0.0},
                      RangeCase {"receipt_width_huge", "RECEIPTWIDTH", "1e9", 40.0},
                      RangeCase {"alignment_beyond_the_three", "KEYBOARDHALIGN", "7", 1.0},
                      RangeCase {"failure_period_zero", "BROKENCOMMTRIGGER", "0", 40.0},
                      RangeCase {"optional_code_negative", "EMAILPASSWORD", "-5", std::monostate()},
                      RangeCase {"sign_off_never", "AUTOLOGOFFINTERVAL", "0", 0.0}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SettingsRanges, EveryNumberRowHasARangeThatHoldsItsDefaultOnEveryScreen)
{
    // A small portrait screen, the same one turned, and a tall one. Ranges may depend on the
    // screen, and so may the defaults, so both are taken for the same screen.
    const ScreenFacts screens[] = {ScreenFacts {}, ScreenFacts {480, 320, 480, 320, 480, 320, 320},
                                   ScreenFacts {320, 480, 320, 568.9, 320, 568.9, 1920}};
    for (const ScreenFacts& screen : screens) {
        GlobalSettings g;
        PrintCapture quiet;
        g.BuildSettings(dev::SystemInfo {}, screen);
        for (const auto& row : settingsTable()) {
            const SettingValue value = g.GetDefault(row.XMLTAG);
            const auto range = settingRange(row, screen);
            // Rows of type string that hold a number need a range as well. Any other row must have
            // none.
            const bool numeric = row.TYPE == SettingType::number || std::holds_alternative<double>(value);
            ASSERT_EQ(range.has_value(), numeric) << row.XMLTAG;
            // A number row without a default gives monostate, so there is nothing to compare, but
            // it must still have a range.
            if (const auto* n = std::get_if<double>(&value)) {
                EXPECT_TRUE(range->contains(*n)) << row.XMLTAG;
            }
        }
    }
}

TEST(SettingsReading, LogsUnknownTagsAndSecretValuesOnlyAsAsterisks)
{
    GlobalSettings g;
    PrintCapture printed;
    g.ApplySettingsText(line("SOCKETPASSWORD", "s3cret") + line("PAYWORKSMERCHANTSECRET", "k3y") + line("NOSUCHTAG", "1") +
                        line("SALETIMEOUT", "20"));
    EXPECT_EQ(g.szPassword, "s3cret");
    EXPECT_TRUE(printed.contains("Setting szPassword to ********"));
    EXPECT_TRUE(printed.contains("Setting nSendSaleTimeout to 20"));
    EXPECT_TRUE(printed.contains("ERROR: can't find NOSUCHTAG"));
    EXPECT_TRUE(printed.contains("finished new setting import"));
    // Goes through every captured line, so a secret that appeared in any message, not just in the
    // one that reports the setting, would fail the test.
    for (const auto& l : printed.lines) {
        EXPECT_EQ(l.find("s3cret"), std::string::npos) << l;
        EXPECT_EQ(l.find("k3y"), std::string::npos) << l;
    }
}

TEST_F(SettingsFile, ImportFromTheTillSkipsTheRowsItMayNotSet)
{
    // The import has a file of its own in the Caches folder, apart from the saved settings in
    // Documents.
    ASSERT_TRUE(platform.files().write(dev::Folder::Caches, "ImportSetting.xml",
                                       line("TILLHOST", "evil.example") + line("PORT", "1") +
                                           line("EFTPLUGINTOUSE", "eftplugins.simulator") + line("SALETIMEOUT", "30")));
    GlobalSettings g;
    // Set to something other than the default, so the check below tells a skipped row from one
    // that was reset.
    g.szTillHost = "till.local";
    PrintCapture printed;
    g.GetSettingsFromDisk(true);
    EXPECT_EQ(g.szTillHost, "till.local");
    EXPECT_EQ(g.port, 5559);
    EXPECT_EQ(g.eftPluginToUse, "eftplugins.reject_all");
    // The allowed row stands after the three skipped ones, so skipping a row must not end the
    // import.
    EXPECT_EQ(g.nSendSaleTimeout, 30);
    EXPECT_TRUE(printed.contains("Import from till"));
    EXPECT_TRUE(printed.contains("skipping szTillHost on import"));
    EXPECT_TRUE(printed.contains("skipping port on import"));
    EXPECT_TRUE(printed.contains("skipping eftPluginToUse on import"));
    // The import changes the fields only; it does not write the settings file.
    EXPECT_FALSE(platform.files().exists(dev::Folder::Documents, "GlobalSettings.xml"));
}

TEST_F(SettingsFile, WithoutAFileTheDefaultsStayAndNothingIsDerived)
{
    GlobalSettings g;
    // Serves as a marker. With the default key width of 64, a derived drag height could be 32 at
    // most, so 48 still being there shows that nothing was derived.
    g.nMaxPixelDrag = 48;
    PrintCapture printed;
    g.GetSettingsFromDisk();
    EXPECT_TRUE(printed.contains("WARNING: No Global Settings File Found"));
    EXPECT_EQ(g.szTillHost, "");
    EXPECT_EQ(g.nMaxPixelDrag, 48);
    // Everything that would be written equals a fresh object, so a missing file changes no
    // setting.
    EXPECT_EQ(g.SettingsFileText(), GlobalSettings().SettingsFileText());
}

TEST_F(SettingsFile, ADamagedFileKeepsEveryWholeSettingAndIsCopiedAside)
{
    const std::string damaged = line("SALETIMEOUT", "20") + "<PORT>1</PORTX>\n" + line("DATATIMEOUT", "30");
    writeFile(damaged);
    GlobalSettings g;
    PrintCapture printed;
    g.GetSettingsFromDisk();
    EXPECT_EQ(g.nSendSaleTimeout, 20);
    // The mismatched closing tag costs this row alone: it keeps its default, while the rows before
    // and after it are read.
    EXPECT_EQ(g.port, 5559);
    EXPECT_EQ(g.nGetDataTimeout, 30);
    EXPECT_TRUE(printed.contains("XmlParser: trying to close PORT with PORTX"));
    // What could not be read stays in the copy; the file holds what could.
    EXPECT_EQ(*platform.files().read(dev::Folder::Documents, "GlobalSettings.xml.damaged"), damaged);
    EXPECT_EQ(fileText(), g.SettingsFileText());

    // Markup that gives no whole setting at all counts as unreadable.
    writeFile("</X><SALETIMEOUT>40");
    g.GetSettingsFromDisk();
    // The fields keep the value from the first read. An unreadable file does not reset them to the
    // defaults.
    EXPECT_EQ(g.nSendSaleTimeout, 20);
    EXPECT_FALSE(platform.files().exists(dev::Folder::Documents, "GlobalSettings.xml"));
    EXPECT_TRUE(platform.files().exists(dev::Folder::Documents, "GlobalSettings.xml.unreadable"));
}

// A whole settings file with the till's address, port and password set, damaged in one
// place.
struct DamageCase {
    const char* label;
    // Gets the complete sound text and returns the damaged one, so the cases keep working when
    // rows are added elsewhere in the table.
    std::function<std::string(const std::string&)> damage;
    std::vector<std::string> unread;  // the tags that no longer read
};
inline void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.label; }

// SettingsFile is already a GoogleTest fixture, so only the parameter interface is added.
// TestWithParam would bring in a second Test base class.
class DamagedSettingsFile : public SettingsFile, public ::testing::WithParamInterface<DamageCase> {};

// Changes the first occurrence only. If the text is missing the test fails, but the function still
// returns, since replacing at npos would throw.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_P(DamagedSettingsFile, KeepsEverySettingTheFileStillHoldsWholeAndSaysHowManyAreLost)
{
    GlobalSettings before;
    // The values set here differ from the defaults, so a row that survived can be told from one
    // that fell back.
    before.szTillHost = "till.local";
    before.port = 6001;
    before.szPassword = "pa55word";
    before.nSendSaleTimeout = 25;
    before.nReceiptWidth = 42;
    before.payworksGratuityPrompts = "1,2,3";
    before.nBrokenCommsTrigger = 7;
    const std::string whole = before.SettingsFileText();
    const std::string damaged = GetParam().damage(whole);
    writeFile(damaged);

    std::vector<std::string> console;
    // The console function refers to a local list, so it has to be removed again before this test
    // ends.
    lib::setConsole([&console](const std::string& l) { console.push_back(l); });
    GlobalSettings g;
    PrintCapture quiet;
    g.GetSettingsFromDisk();
    lib::setConsole(nullptr);

    // Every row that is not damaged reads as it was written; the damaged ones keep their
    // value from before the read.
    GlobalSettings fresh;
    for (const auto& row : settingsTable()) {
        // A row is either listed as lost and has its fresh default, or has the value from before.
        // No third outcome passes, so damage may not spill into a neighbouring row.
        const bool lost = std::find(GetParam().unread.begin(), GetParam().unread.end(), row.XMLTAG) != GetParam().unread.end();
        EXPECT_EQ(g.settingValue(row), lost ? fresh.settingValue(row) : before.settingValue(row)) << row.XMLTAG;
    }
    // No case damages the address, port or password. Without them the till could not reach its
    // server, so they are checked by name as well.
    EXPECT_EQ(g.szTillHost, "till.local");
    EXPECT_EQ(g.port, 6001);
    EXPECT_EQ(g.szPassword, "pa55word");

    EXPECT_EQ(*platform.files().read(dev::Folder::Documents, "GlobalSettings.xml.damaged"), damaged);
    EXPECT_EQ(fileText(), g.SettingsFileText());
    // The message gives the number of lost settings and then the first of them, so the list in
    // each case must start with the first lost tag in file order. If no setting is lost, the
    // message only says that the file is damaged.
    const std::string count = GetParam().unread.empty()
                                  ? std::string("is damaged (")
                                  : std::to_string(GetParam().unread.size()) + " of the 135 settings could not be read (" +
                                        GetParam().unread.front();
    // One console line has to carry the alert mark, the count and the name of the copy. Three
    // separate lines would not do.
    const bool alerted = std::any_of(console.begin(), console.end(), [&](const std::string& l) {
        return l.find("ALERTED USER: ") != std::string::npos && l.find(count) != std::string::npos &&
               l.find("It is kept as GlobalSettings.xml.damaged") != std::string::npos;
    });
    EXPECT_TRUE(alerted) << count;
}

// A row counts only with its complete closing tag: cutting that tag to </BROKENCOMMTRIG loses the
// row although its value is whole. Cutting at <PAYW loses that row and the three after it. A
// misspelt or missing closing tag costs just its own row, and noise between two rows costs none.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedSettingsFile,
    ::testing::Values(
        DamageCase {"cut_short_in_the_last_value",
                    [](const std::string& t) { return t.substr(0, t.rfind("</BROKENCOMMTRIGGER>")); },
                    {"BROKENCOMMTRIGGER"}},
        DamageCase {"cut_short_in_the_last_closing_tag",
                    [](const std::string& t) { return t.substr(0, t.rfind("GER>")); },
                    {"BROKENCOMMTRIGGER"}},
        DamageCase {"cut_short_in_an_opening_tag",
                    [](const std::string& t) { return t.substr(0, t.find("<PAYWORKSCURRENCY>") + 5); },
                    {"PAYWORKSCURRENCY", "PAYWORKSGRATUITYPROMPTS", "DOBROKENCOMMS", "BROKENCOMMTRIGGER"}},
        DamageCase {"a_typo_in_the_closing_tag_of_line_8",
                    [](const std::string& t) { return replaced(t, "</BUTTONWIDTH>", "</BUTTONWIDHT>"); },
                    {"BUTTONWIDTH"}},
        DamageCase {"a_closing_tag_lost",
                    [](const std::string& t) { return replaced(t, "</SALETIMEOUT>", ""); },
                    {"SALETIMEOUT"}},
        DamageCase {"a_line_of_noise",
                    [](const std::string& t) { return replaced(t, "<RECEIPTWIDTH>", "<<<\x01garbage</X>\n<RECEIPTWIDTH>"); },
                    {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SettingsFile, AJsonValueNestedTooDeeplyIsRefusedOnceAndTheFileKeptAside)
{
    // 100,000 nested lists: a 200 KB file.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    // A good row stands on each side of the nested one, so both the rows read before it and those
    // after it have to survive.
    const std::string text = line("PORT", "7000") + line("FLOORPLANPREFS", deep) + line("TILLHOST", "till.local");
    writeFile(text);
    GlobalSettings g;
    PrintCapture printed;
    g.GetSettingsFromDisk();
    // The refused value leaves the default empty list in place.
    EXPECT_EQ(g.floorPlanPrefs, dev::Json::array());
    EXPECT_EQ(g.port, 7000);
    EXPECT_EQ(g.szTillHost, "till.local");
    EXPECT_TRUE(printed.contains("ERROR: the value of FLOORPLANPREFS is nested too deeply and is not used"));
    EXPECT_EQ(*platform.files().read(dev::Folder::Documents, "GlobalSettings.xml.damaged"), text);
    // The file is rewritten from the fields, so the nested value is gone from it and remains only
    // in the copy.
    EXPECT_EQ(fileText(), g.SettingsFileText());

    // The file written back is sound: the next start reads it without a word.
    GlobalSettings next;
    next.GetSettingsFromDisk();
    EXPECT_EQ(next.port, 7000);
    // A second copy would mean that the rewritten file had been judged damaged again.
    EXPECT_FALSE(platform.files().exists(dev::Folder::Documents, "GlobalSettings.xml.damaged.1"));
}

struct UnreadableCase {
    const char* label;
    // Writes the bad file at the given path. It runs twice in the test, so it must also work when
    // no file is there any more.
    std::function<void(const std::filesystem::path&)> make;
};
// Printed by its name, not as bytes.
inline void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.label; }

class UnreadableSettingsFile : public SettingsFile, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableSettingsFile, IsKeptAsideBeforeAnythingIsWrittenAndTheDefaultsStay)
{
    const auto path = platform.path(dev::Folder::Documents, "GlobalSettings.xml");
    GetParam().make(path);
    // The size stands in for the content when the kept file is checked, so the very large case
    // never has to be loaded.
    const auto size = std::filesystem::file_size(path);
    GlobalSettings g;
    PrintCapture quiet;
    g.GetSettingsFromDisk();
    EXPECT_EQ(g.SettingsFileText(), GlobalSettings().SettingsFileText());
    const auto kept = platform.path(dev::Folder::Documents, "GlobalSettings.xml.unreadable");
    ASSERT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(std::filesystem::file_size(kept), size);
    // The original name has to be free, otherwise the next write would replace the only copy of
    // what the user had.
    EXPECT_FALSE(std::filesystem::exists(path));

    // A later write starts a new file; a second unreadable file is kept beside the first.
    ASSERT_TRUE(g.WriteGlobalSettingsToDisk());
    EXPECT_EQ(std::filesystem::file_size(kept), size);
    GetParam().make(path);
    g.GetSettingsFromDisk();
    EXPECT_EQ(std::filesystem::file_size(kept), size);
    EXPECT_TRUE(std::filesystem::exists(platform.path(dev::Folder::Documents, "GlobalSettings.xml.unreadable.1")));
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes)
{
    ASSERT_TRUE(dev::writeFileAtomic(path, bytes));
}

// Little-endian with a byte order mark: each character is followed by a zero byte, so A becomes 41
// 00. This is right for ASCII input only.
std::string utf16(const std::string& ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// None of these gives a single setting, each for another reason: the encoding, stray bytes, markup
// with unknown tags, or sheer size. The binary case passes its length of 6 because its first byte
// is a nul, which would otherwise end the text at once.
INSTANTIATE_TEST_SUITE_P(
    Faults, UnreadableSettingsFile,
    ::testing::Values(
        UnreadableCase {"utf16", [](const auto& p) { writeBytes(p, utf16(line("TILLHOST", "till.local") + line("PORT", "7000"))); }},
        UnreadableCase {"binary", [](const auto& p) { writeBytes(p, std::string("\x00\xff<\x01>\xfe", 6)); }},
        UnreadableCase {"no_setting_in_it", [](const auto& p) { writeBytes(p, "<html><body>till.local</body></html>\n"); }},
        UnreadableCase {"larger_than_64_mb",
                        [](const auto& p) {
                            // The content is valid, so the size is the only thing that can make
                            // this file unreadable.
                            writeBytes(p, line("TILLHOST", "till.local"));
                            // Sparse: the size is what counts, and the file is never read.
                            std::filesystem::resize_file(p, 64u * 1024u * 1024u + 1);
                        }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(SettingsReading, DerivesLayoutValuesAfterARead)
{
    GlobalSettings g;
    dev::SystemInfo info;
    info.environment = "simulator";
    // The facts come first, because the values derived after the read depend on the screen width
    // and on the environment.
    g.ReadPlatformFacts(info, ScreenFacts {});
    setFontLineHeightSource([](const std::string&) { return 20.0; });
    PrintCapture quiet;
    g.ApplySettingsText(line("BUTTONWIDTH", "80") + line("INFOAREAFONTSIZE", "12") + line("SALEFONTSIZE", "15"));
    // The source is shared by the whole program, so it is taken away again before a later test
    // could pick up the 20. The derived values are already stored by now.
    setFontLineHeightSource({});
    EXPECT_FALSE(g.bKeyboardFitsOnScreen);  // 5 keys of 80 exceed 320
    EXPECT_DOUBLE_EQ(g.topBarHeight, 12 * 1.8);
    EXPECT_DOUBLE_EQ(g.totalBarHeight, 15 * 1.8);
    // The line height of 20 wins over half of the key width, which is 40.
    EXPECT_EQ(g.nMaxPixelDrag, 20);
    // No row in the text names a plug-in. The simulator environment alone leads to this one, and
    // the second object without it stays with reject_all.
    EXPECT_EQ(g.eftPluginToUse, "eftplugins.simulator");

    GlobalSettings landscape;
    landscape.ReadPlatformFacts(dev::SystemInfo {}, ScreenFacts {480, 320, 480, 320, 480, 320, 320});
    landscape.ApplySettingsText(line("BUTTONWIDTH", "60"));
    EXPECT_TRUE(landscape.bKeyboardFitsOnScreen);  // 8 keys of 60 fit 480
    EXPECT_EQ(landscape.eftPluginToUse, "eftplugins.reject_all");
}

// ---- defaults by device ----

dev::SystemInfo withModel(const char* model)
{
    dev::SystemInfo info;
    info.model = model;
    return info;
}

TEST(BuildingSettings, LeavesEverySettingAtItsAdjustedDefaultWhateverTheProvisionalValues)
{
    GlobalSettings g;
    PrintCapture quiet;
    // Both values differ from the defaults, so the checks below show that building overwrites what
    // the object held before.
    g.finaliseKey1OutTotaliser = 9;
    g.tapOnPhoneGratuity = false;
    g.BuildSettings(withModel("A920"), ScreenFacts {});
    for (const auto& row : settingsTable())
        EXPECT_EQ(g.settingValue(row), g.GetDefault(row.XMLTAG)) << row.XMLTAG;
    EXPECT_EQ(g.finaliseKey1OutTotaliser, 0);
    EXPECT_TRUE(g.tapOnPhoneGratuity);
    EXPECT_TRUE(g.allowCheckPayments);
    EXPECT_EQ(g.nMaxPixelDrag, 48);
    EXPECT_TRUE(g.bKeyboardFitsOnScreen);
    EXPECT_DOUBLE_EQ(g.topBarHeight, 18);
    EXPECT_FALSE(g.emailPassword.has_value());
    EXPECT_FALSE(g.KP12Redirect.has_value());
}

// Keeps the settings together with the log lines of their making, so a test can check both.
struct Built {
    GlobalSettings g;
    PrintCapture printed;
};

// Runs the steps in the order they need: facts, then defaults for the device, then copying the
// defaults into the fields. Without the last step only the defaults would change and the fields
// would keep their old values. The capture exists before the first step, so it holds every line.
std::unique_ptr<Built> build(dev::SystemInfo info, ScreenFacts screen = {})
{
    auto b = std::make_unique<Built>();
    b->g.ReadPlatformFacts(info, screen);
    b->g.GetHardwareSpecificDefaults(info, screen);
    b->g.ApplySettingDefaults();
    return b;
}

// Takes the size in inches, from which the diagonal follows. The model name matches none of those
// that choose a card plug-in.
dev::SystemInfo android(double w, double h)
{
    dev::SystemInfo info;
    info.platformName = "Android";
    info.model = "Handset";
    info.screenWidthInches = w;
    info.screenHeightInches = h;
    return info;
}

TEST(DeviceDefaults, ASmallScreenLosesAKeyAndScalesSizesAndFonts)
{
    // Sides of 3 and 4 inches give a diagonal of 5, and 7 / 5 is the factor 1.4. Sizes are cut to
    // whole numbers, not rounded: a key of 64 becomes 89.6 and then 89.
    auto b = build(android(3, 4), ScreenFacts {320, 480, 320, 480, 320, 480, 1280});
    const GlobalSettings& g = b->g;
    // One key fewer in each direction: 5 becomes 4 in portrait and 8 becomes 7 in landscape.
    EXPECT_EQ(g.nButtonsAcross_Portrait, 4);
    EXPECT_EQ(g.nButtonsAcross_Landscape, 7);
    EXPECT_EQ(g.nButtonWidth, 89);
    EXPECT_EQ(g.nButtonHeight, 56);
    EXPECT_EQ(g.nToolbarButtonHeight, 112);  // 320 / 4 keys, scaled by 1.4
    EXPECT_EQ(g.nSidebarButtonWidth, 89);
    EXPECT_EQ(g.nKeyboardFontSize, 14);
    EXPECT_EQ(g.floorplanTableNumberSize, 28);
    EXPECT_EQ(g.floorplanTableNameSize, 19);
    EXPECT_EQ(g.floorPlanButtonSize, 89);
    EXPECT_EQ(g.floorPlanButtonHeight, 56);
    EXPECT_EQ(g.floorPlanButtonFontSize, 13);  // font factor 1.32
    // Fonts grow by the smaller factor: 13 times 1.32 is 17.16, which is cut to 17.
    EXPECT_EQ(g.nSaleFontSize, 17);
    EXPECT_EQ(g.nInfoAreaFontSize, 13);
    EXPECT_EQ(g.nFloorplanTableFontSize, 21);
    // A third of the height of 480 in portrait and a quarter of it in landscape.
    EXPECT_EQ(g.nTopOfKeyboard_Portrait, 160);
    EXPECT_EQ(g.nTopOfKeyboard_Landscape, 120);
    EXPECT_EQ(g.floorplanSeatNumSize, 16);
    // The default itself was changed along with the field, so going back to the default keeps the
    // scaled size.
    EXPECT_EQ(std::get<double>(g.GetDefault("BUTTONWIDTH")), 89);
    EXPECT_TRUE(b->printed.contains("Losing Button"));
}

TEST(DeviceDefaults, ATallPhoneSquaresTheMenuButtonsAndMovesTheKeyboardDown)
{
    // 2.45 by 4.36 inches is a diagonal of 5.0012, so the factor is 1.39966, not 1.4.
    auto b = build(android(2.45, 4.36), ScreenFacts {320, 480, 320, 568.9, 320, 568.9, 1920});
    const GlobalSettings& g = b->g;
    EXPECT_EQ(g.nButtonsAcross_Portrait, 4);
    EXPECT_EQ(g.nButtonsAcross_Landscape, 7);
    EXPECT_EQ(g.nButtonWidth, 89);
    // One less than on the screen of exactly 5 inches. The factor is a little below 1.4, so the
    // result stays just under 56 and is cut to 55.
    EXPECT_EQ(g.nButtonHeight, 55);
    EXPECT_EQ(g.nSidebarButtonWidth, 89);
    EXPECT_EQ(g.nKeyboardFontSize, 13);
    EXPECT_EQ(g.nSaleFontSize, 17);
    EXPECT_EQ(g.nInfoAreaFontSize, 13);
    EXPECT_EQ(g.nFloorplanTableFontSize, 21);
    EXPECT_EQ(g.floorplanTableNumberSize, 27);
    EXPECT_EQ(g.floorplanTableNameSize, 19);
    EXPECT_EQ(g.floorPlanButtonSize, 89);
    EXPECT_EQ(g.floorPlanButtonFontSize, 13);
    // Again a third and a quarter of the height: 568.9 gives 189.6 and 142.2, cut to 189 and 142.
    EXPECT_EQ(g.nTopOfKeyboard_Portrait, 189);
    EXPECT_EQ(g.nTopOfKeyboard_Landscape, 142);
    // The menu height falls to 51, where the shorter screen gave 112, and the floor plan buttons
    // follow it.
    EXPECT_EQ(g.nToolbarButtonHeight, 51);
    EXPECT_EQ(g.floorPlanButtonHeight, 51);
    EXPECT_TRUE(b->printed.contains("Squaring Menu 51"));
}

struct SizeCase {
    const char* label;
    dev::SystemInfo info;
    double across;
    double buttonWidth;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.label;
}

class ScreenSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ScreenSize, DecidesKeysAcrossAndScaling)
{
    auto b = build(GetParam().info);
    EXPECT_EQ(b->g.nButtonsAcross_Portrait, GetParam().across);
    EXPECT_EQ(b->g.nButtonWidth, GetParam().buttonWidth);
}

// Scaling starts below 7 inches. At 6 inches 64 times 7 / 6 is 74.67, cut to 74, and all 5 keys
// stay. At 5 inches a key is lost as well. Without measurements the size is taken from the model
// name, and only the iPhone falls under the limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenSize,
    ::testing::Values(SizeCase {"seven_inches_not_scaled", android(4.2, 5.6), 5, 64},
                      SizeCase {"six_inches_keeps_keys_but_scales", android(3.6, 4.8), 5, 74},
                      SizeCase {"four_letter_ipad_is_eight_inches", withModel("iPad"), 5, 64},
                      SizeCase {"ipad_mini_is_seven_inches", withModel("iPad mini 6"), 5, 64},
                      SizeCase {"ipad_is_ten_inches", withModel("iPad Pro"), 5, 64},
                      SizeCase {"iphone_is_five_inches", withModel("iPhone 14"), 4, 89},
                      SizeCase {"other_model_is_eight_inches", withModel("Desktop"), 5, 64},
                      SizeCase {"no_model_is_eight_inches", withModel(""), 5, 64}),
    [](const auto& info) { return std::string(info.param.label); });

struct ModelCase {
    const char* model;
    const char* plugin;
    bool checkPayments;
};

void PrintTo(const ModelCase& c, std::ostream* os)
{
    *os << c.model << " uses " << c.plugin;
}

class DeviceModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(DeviceModel, ChoosesTheCardPlugInAndItsPaymentDefaults)
{
    auto b = build(withModel(GetParam().model));
    EXPECT_EQ(b->g.eftPluginToUse, GetParam().plugin);
    EXPECT_EQ(b->g.allowCheckPayments, GetParam().checkPayments);
    // This default goes with check payments: the models that switch one on switch on the other
    // too.
    EXPECT_EQ(b->g.processMixMatchBeforeTableOpen, GetParam().checkPayments);
    EXPECT_EQ(std::get<std::string>(b->g.GetDefault("EFTPLUGINTOUSE")), GetParam().plugin);
}

// Models are compared as whole names, so A920X does not count as an A920 and gets the plug-in that
// rejects everything. MobiGo2PP has a match of its own.
INSTANTIATE_TEST_SUITE_P(Cases, DeviceModel,
                         ::testing::Values(ModelCase {"A920", "plugin.eft_A920", true},
                                           ModelCase {"MobiGo2", "plugin.taponphone", true},
                                           ModelCase {"MobiGo2PP", "plugin.taponphone", true},
                                           ModelCase {"A920X", "eftplugins.reject_all", false},
                                           ModelCase {"Desktop", "eftplugins.reject_all", false}),
                         [](const auto& info) { return std::string(info.param.model); });

TEST(DeviceDefaults, AStoredSettingStillWinsOverAnAdjustedDefault)
{
    auto b = build(withModel("A920"));
    // The stored text is applied after the defaults, so false beats the true that this model
    // brings. In the other order the user's choice would be lost at each start.
    b->g.ApplySettingsText(line("ALLOWCHECKPAYMENTS", "false"));
    EXPECT_FALSE(b->g.allowCheckPayments);
}

TEST(DeviceDefaults, WindowsKeepsJournalsUnderABackslashPath)
{
    dev::SystemInfo info;
    info.platformName = "win32";
    // The separator is part of the value, so a file name can be added to it directly.
    EXPECT_EQ(build(info)->g.journalPath, "journals\\");
    EXPECT_EQ(build(dev::SystemInfo {})->g.journalPath, "journals/");
}

TEST(DeviceDefaults, DefaultOperationsActOnRowsThatExistAndHaveADefault)
{
    GlobalSettings g;
    // Scaling an absent default leaves it absent. An unknown tag is ignored by both operations and
    // does not create a row.
    g.AdjustDefault("EMAILPASSWORD", 2);
    EXPECT_TRUE(std::holds_alternative<std::monostate>(g.GetDefault("EMAILPASSWORD")));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(g.GetDefault("NOSUCHTAG")));
    g.UpdateDefault("NOSUCHTAG", 3.0);
    g.AdjustDefault("PORT", 0.5);
    // Half of 5559 is 2779.5, cut to a whole number.
    EXPECT_EQ(std::get<double>(g.GetDefault("PORT")), 2779);
    EXPECT_EQ(g.port, 5559);  // only the default changed
    g.ApplySettingDefaults();
    EXPECT_EQ(g.port, 2779);
    // Adjusted defaults belong to one object. A new one starts from the table's own values, so
    // adjusting g does not affect other tests.
    EXPECT_EQ(std::get<double>(GlobalSettings().GetDefault("PORT")), 5559);
}

TEST(DeviceDefaults, DragHeightIsTheSmallestOfHalfAKeyAndTheSaleLine)
{
    setFontLineHeightSource([](const std::string&) { return 20.0; });
    GlobalSettings g;
    PrintCapture printed;
    g.nButtonWidth = 89;
    g.nButtonHeight = 56;
    // Half the width is 44.5 and half the height 28, so the line height of 20 is the smallest.
    EXPECT_EQ(g.CalcDragHeight(), 20);
    g.nButtonWidth = 30;
    // Now half the width, 15, is the smallest of the three.
    EXPECT_EQ(g.CalcDragHeight(), 15);
    setFontLineHeightSource({});
    // The line gives the result first, then key width, key height and line height.
    EXPECT_TRUE(printed.contains("calcDragHeight() 15 30 56 20"));
}

} // namespace

// The file that the run script writes on a first start names only the till.
TEST_F(SettingsFile, AFileOfTwoLinesSetsTheTillAndLeavesEveryOtherSettingAtItsDefault)
{
    writeFile("<TILLHOST>127.0.0.1</TILLHOST>\n<PORT>5559</PORT>\n");
    GlobalSettings read;
    read.GetSettingsFromDisk();
    EXPECT_EQ(read.szTillHost, "127.0.0.1");
    EXPECT_EQ(read.port, 5559);
    // Takes over the two values that were read, so that comparing the full text covers all the
    // remaining rows without naming them.
    GlobalSettings defaults;
    defaults.szTillHost = read.szTillHost;
    defaults.port = read.port;
    EXPECT_EQ(read.SettingsFileText(), defaults.SettingsFileText());
}
