// The settings and menu files stored on the sample till and fetched back.
#include "comms/export.h"
#include "dlgs/configMenus.h"
#include "device/base64.h"
#include "dlgs/dialogs.h"
#include "support/param_names.h"
#include "till_fixture.h"

#include <string>
#include <vector>

namespace {

using tillit::TillFixture;

// Runs exports and imports of the settings and menu files against the sample till and checks both
// ends: what the till holds, and what the globals and the Documents and Caches folders hold
// afterwards. A test puts its files in place, starts the transfer with exportSettingsAndMenus or
// getData, and lets runToAlert pump the app until the transfer reports. Results are checked after
// that alert. The protocol, the link flags and the printer address are globals shared with the
// code under test.
class SettingsTransfer : public TillFixture {
protected:
    void SetUp() override
    {
        TillFixture::SetUp();
        // Set after the base SetUp and high enough for transfers to run; at 2.1 both of them do
        // nothing.
        Globals.nProtocolInUse = 3.3;
        ASSERT_TRUE(app.files().write(dev::Folder::Documents, Globals.customMenuFile, kMenus));
    }
    // Runs until the closing alert and answers it; what it said.
    std::string runToAlert()
    {
        // pump gives up after a while and returns false, so a transfer that reports nothing fails
        // a comparison instead of hanging the test.
        if (!app.pump([] { return dlgs::topAlert() != nullptr; }))
            return "(no alert)";
        // Only the last text is returned; a test that expects an earlier alert has to call
        // answerAlerts itself.
        const auto alerts = answerAlerts();
        return alerts.empty() ? "(no alert)" : alerts.back();
    }
    std::string document(const std::string& name) const
    {
        auto text = app.files().read(dev::Folder::Documents, name);
        return text ? *text : std::string("(missing)");
    }
    bool linkFree() const { return !Globals.inComms && !Globals.inBackgroundComms; }
    // Stores a file on the till as an export from another terminal would.
    void storeOnTill(const std::string& name, const std::string& bytes)
    {
        // Base64 lets the data hold markup or zero bytes without breaking the XML around it. One
        // case stores four bytes, two of them zero.
        tillReply("<SAVECONFIG><FILENAME>" + name + "</FILENAME><DATA>" + dev::base64::encode(bytes) +
                  "</DATA></SAVECONFIG>");
        // Read back so that a refusal is known to come from these bytes. A failed ASSERT leaves
        // only this helper, and the calling test goes on.
        ASSERT_EQ(till->service().storedConfig(name).value_or("(none)"), bytes);
    }
    static constexpr const char* kMenus = "[{\"name\":\"Config\",\"order\":[1,2,3]}]";
};

TEST_F(SettingsTransfer, ExportThenImportGivesTheSameSettingsButNeverTheSecrets)
{
    Globals.szPrinterIP = "10.0.0.42";
    Globals.configPassword = 1234;
    ASSERT_TRUE(Globals.WriteGlobalSettingsToDisk());
    export_::exportSettingsAndMenus();
    // Text 74 opens the alert of a transfer that succeeded, and the part after the bar tells an
    // export (75) from an import (76). Failures open with text 65.
    EXPECT_EQ(runToAlert(), language::get(74) + "|" + language::get(75));
    EXPECT_TRUE(linkFree());
    const auto stored = till->service().storedConfig("GlobalSettings.xml");
    ASSERT_TRUE(stored);
    EXPECT_NE(stored->find("10.0.0.42"), std::string::npos);
    EXPECT_EQ(stored->find("CONFIGPASSWORD"), std::string::npos) << "a secret never leaves the terminal";
    EXPECT_EQ(stored->find("SOCKETPASSWORD"), std::string::npos);
    EXPECT_EQ(till->service().storedConfig(Globals.customMenuFile).value_or(""), kMenus);

    // Everything the import could restore is altered first, so a match afterwards can only come
    // from the till. The password has to stay at 9999, as the exported file carries none.
    Globals.szPrinterIP = "changed";
    Globals.configPassword = 9999;
    ASSERT_TRUE(app.files().write(dev::Folder::Documents, Globals.customMenuFile, "{}"));
    export_::getData();
    EXPECT_EQ(runToAlert(), language::get(74) + "|" + language::get(76));
    EXPECT_EQ(Globals.szPrinterIP, "10.0.0.42");
    EXPECT_EQ(Globals.configPassword, 9999) << "the terminal keeps its own secret";
    EXPECT_EQ(document(Globals.customMenuFile), kMenus);
    EXPECT_TRUE(Globals.bKeyboardNeedsRedrawing);
    EXPECT_NE(document("GlobalSettings.xml").find("10.0.0.42"), std::string::npos)
        << "the imported settings are kept for the next start";
}

struct BadImport {
    const char* label;
    std::string settings;
    std::string menus;
    std::string said;  // part of the alert
};

inline void PrintTo(const BadImport& c, std::ostream* os) { *os << c.label; }

// Each case pairs one bad file with a good one, which shows that the good file is not applied when
// its partner is refused.
class ImportThatWouldNotRead : public SettingsTransfer, public ::testing::WithParamInterface<BadImport> {};

TEST_P(ImportThatWouldNotRead, IsRefusedWithAnAlertAndTheTerminalsOwnFilesStay)
{
    Globals.szPrinterIP = "mine";
    ASSERT_TRUE(Globals.WriteGlobalSettingsToDisk());
    const std::string ownSettings = document("GlobalSettings.xml");
    storeOnTill("GlobalSettings.xml", GetParam().settings);
    storeOnTill(Globals.customMenuFile, GetParam().menus);

    export_::getData();
    const std::string alert = runToAlert();
    // rfind from position 0 can match only at the start, so this tests how the alert begins.
    EXPECT_EQ(alert.rfind(language::get(65) + "|", 0), 0u) << alert;
    EXPECT_NE(alert.find(GetParam().said), std::string::npos) << alert;
    EXPECT_NE(alert.find("the terminal's own settings and menus stay"), std::string::npos) << alert;
    EXPECT_TRUE(linkFree());
    EXPECT_EQ(Globals.szPrinterIP, "mine");
    EXPECT_EQ(document(Globals.customMenuFile), kMenus);
    EXPECT_EQ(document("GlobalSettings.xml"), ownSettings);
    EXPECT_FALSE(app.files().exists(dev::Folder::Caches, "ImportSetting.xml"));
}

// The settings_cut_short case is this text stopped after "<RECEIPTWIDTH>4". Its address line is
// still whole, yet it must not be applied.
const std::string kGoodSettings = "<PRINTERIP>10.0.0.42</PRINTERIP>\n<RECEIPTWIDTH>42</RECEIPTWIDTH>\n";
const std::string kGoodMenus = "[{\"name\":\"Till\",\"order\":[4]}]";

INSTANTIATE_TEST_SUITE_P(
    Files, ImportThatWouldNotRead,
    ::testing::Values(
        BadImport { "menu_file_of_another_shape", kGoodSettings, "{\"evil\":1}", "menuSettings.txt from the till cannot be used" },
        BadImport { "menu_file_that_is_no_json", kGoodSettings, "<html>", "cannot be decoded" },
        BadImport { "menu_without_order_list", kGoodSettings, "[{\"name\":\"A\"}]", "has no order list" },
        BadImport { "settings_cut_short", "<PRINTERIP>10.0.0.42</PRINTERIP>\n<RECEIPTWIDTH>4", kGoodMenus,
                    "GlobalSettings.xml from the till is damaged" },
        BadImport { "settings_that_are_no_text", std::string("<\0P\0", 4), kGoodMenus, "is not a text file" },
        BadImport { "settings_of_no_setting", "<html><body>hello</body></html>", kGoodMenus,
                    "holds no setting that can be read" }),
    testing_support::ByLabel {});

TEST_F(SettingsTransfer, ARefusedFileFailsTheWholeExport)
{
    ASSERT_TRUE(Globals.WriteGlobalSettingsToDisk());
    // The rule takes the next SAVECONFIG, so the first file sent is the one refused.
    command("next SAVECONFIG failederror \"No space on the till\"");
    export_::exportSettingsAndMenus();
    EXPECT_EQ(runToAlert(), language::get(65) + "|No space on the till");
    EXPECT_TRUE(linkFree());
    EXPECT_EQ(dlgs::messageDialog(), nullptr) << "the progress message is gone";
}

TEST_F(SettingsTransfer, AnImportWithNothingOnTheTillAppliesNothingNotEvenAnOldImportFile)
{
    ASSERT_TRUE(app.files().write(dev::Folder::Caches, "ImportSetting.xml", "<PRINTERIP>stale</PRINTERIP>\n"));
    Globals.szPrinterIP = "mine";
    export_::getData();
    const std::string alert = runToAlert();
    EXPECT_EQ(alert.rfind(language::get(65) + "|", 0), 0u) << alert;
    EXPECT_EQ(Globals.szPrinterIP, "mine");
    EXPECT_FALSE(app.files().exists(dev::Folder::Caches, "ImportSetting.xml"));
    EXPECT_TRUE(linkFree());
}

TEST_F(SettingsTransfer, NothingHappensBelowProtocolTwoPointTwoOrWhileTheLinkIsBusy)
{
    // Each obstacle is tried alone: a low version with a free link, then a busy link with a
    // sufficient version.
    Globals.nProtocolInUse = 2.1;
    export_::exportSettingsAndMenus();
    export_::getData();
    Globals.nProtocolInUse = 3.3;
    Globals.inComms = true;
    export_::getData();
    Globals.inComms = false;
    // The condition is never met, so this pumps for 0.2 seconds and gives a wrongly started
    // transfer time to show itself.
    app.pump([] { return false; }, 0.2);
    EXPECT_EQ(connections(), 0u);
    EXPECT_EQ(dlgs::topAlert(), nullptr);
}

} // namespace

namespace {

TEST_F(SettingsTransfer, TheMainSettingsScreenExportsAndImportsThroughThisModule)
{
    configMenus::load();
    export_::load();
    auto find = [](int textId) -> const tConfigField* {
        for (const auto& field : configMenus::mainConfig->fields)
            if (field.fieldValue == lib::Value(language::get(textId)))
                return &field;
        return nullptr;
    };
    ASSERT_NE(find(104), nullptr) << "the export button shows once the module is loaded";
    ASSERT_NE(find(105), nullptr);
    ASSERT_TRUE(Globals.WriteGlobalSettingsToDisk());
    configMenus::mainButtons().sendData({ "GlobalSettings.xml", Globals.customMenuFile }, language::get(75));
    EXPECT_EQ(runToAlert(), language::get(74) + "|" + language::get(75));
    EXPECT_TRUE(till->service().storedConfig("GlobalSettings.xml"));
    // The button handlers are shared state that would outlast this test, so they are emptied
    // before the screen is unloaded.
    configMenus::mainButtons() = {};
    configMenus::unload();
}

} // namespace
