// The register of card plug-ins: what is offered where, which definition the setting
// chooses, and loading by name from the modules built into the program only.
#include "eft_support.h"

#include "device/base64.h"
#include "support/param_names.h"

#include <gmock/gmock.h>

namespace {

using namespace efttest;

// One row of the offer table. The test compares offered as a whole vector, so the order and number
// of the options count as much as their texts.
struct OfferCase {
    std::string label;
    std::string platform;
    std::string model;
    std::string environment;
    std::vector<std::string> offered;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type it prints.
void PrintTo(const OfferCase& c, std::ostream* os)
{
    *os << c.label;
}

class PluginOffer : public BridgeTest, public ::testing::WithParamInterface<OfferCase> {};

TEST_P(PluginOffer, ListsThePlugInsForThePlatformAndModel)
{
    const auto& c = GetParam();
    // pluginOptionList takes no arguments, so the device has to be described in Globals before the
    // call.
    Globals.platformName = c.platform;
    Globals.model = c.model;
    Globals.environment = c.environment;
    std::vector<std::string> texts;
    for (const auto& option : eft::pluginOptionList())
        texts.push_back(option.text);
    EXPECT_EQ(texts, c.offered);
}

// Platform and model have to match together: WM26 gets the tap-on-phone row on Android and nothing
// extra on Win. The row with "android" in small letters pins that the platform is matched whatever
// its case.
INSTANTIATE_TEST_SUITE_P(
    CardDevices, PluginOffer,
    ::testing::Values(
        OfferCase { "the desktop simulator", "Win", "Desktop", "simulator", { "EFT Disabled", "Simulator" } },
        OfferCase { "an A920", "Android", "A920", "device", { "EFT Disabled", "Orvane A920" } },
        OfferCase { "a WM26 on Android", "Android", "WM26", "device", { "EFT Disabled", "Orvane Pocket (TapOnPhone)" } },
        OfferCase { "a MobiGo2PP on Android", "android", "MobiGo2PP", "device",
                    { "EFT Disabled", "Orvane Pocket (TapOnPhone)" } },
        OfferCase { "an iOS device", "iPhone OS", "iPhone", "device", { "EFT Disabled" } },
        OfferCase { "a tap-on-phone model on another platform", "Win", "WM26", "device", { "EFT Disabled" } },
        OfferCase { "any other Android device", "Android", "Pixel", "device", { "EFT Disabled" } }),
    testing_support::ByLabel {});

TEST_F(BridgeTest, ASettingThatNamesNoRowChoosesTheDisabledDefinition)
{
    // Covers an empty setting, an unknown name, a file path, and a name that differs from
    // eftplugins.reject_all only in letter case.
    for (const std::string name : { "", "plugin.unknown", "/tmp/libcard.so", "eftplugins.REJECT_ALL" }) {
        Globals.eftPluginToUse = name;
        EXPECT_EQ(eft::currentPluginDef().pluginName, "EFT Disabled") << name;
        EXPECT_EQ(eft::currentPluginDef().solutionId, 0) << name;
        EXPECT_FALSE(eft::useLastTransactionId()) << name;
        EXPECT_FALSE(eft::requiresInit()) << name;
    }
    // The counter-check: a known name reaches a row of its own, so the disabled values above come
    // from the fallback and are not simply constant.
    Globals.eftPluginToUse = "plugin.taponphone";
    EXPECT_EQ(eft::currentPluginDef().solutionId, 14);
    EXPECT_TRUE(eft::useLastTransactionId());
}

TEST_F(BridgeTest, AModuleTheBuildLacksFallsBackToTheDecliningPlugInWithALogLine)
{
    std::vector<std::string>& printed = console;
    for (const std::string name : { "plugin.eft_A920", "../../lib/libcard.so", "" }) {
        // Emptied on each round, so that a log line found below belongs to this name and not to
        // the one before.
        printed.clear();
        // The return value is true for the fallback too; only currentPluginName tells which
        // plug-in was really loaded.
        EXPECT_TRUE(eft::loadPlugin(name));
        EXPECT_EQ(eft::currentPluginName(), "eftplugins.reject_all") << name;
        if (!name.empty()) {
            EXPECT_THAT(printed, ::testing::Contains(::testing::HasSubstr("is not among the built-in plug-ins"))) << name;
        }
    }
    // The fallback declines a sale as it always does.
    eft::DoEFTSale(eft::saleRequest(300));
    // The result is there without moving the clock, because the declining plug-in answers inside
    // the command. The assertion also guards the index on the next line.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].DisplayMessage, "Declined");
}

TEST_F(BridgeTest, AModuleIsInitialisedOnceAndCachedAcrossSwitches)
{
    auto fake = useFake("plugin.eft_A920");
    eft::loadPlugin("plugin.eft_A920");
    eft::loadPlugin("eftplugins.reject_all");
    eft::loadPlugin("plugin.eft_A920");
    // The fake is loaded twice with another plug-in in between, so a count of 1 means the module
    // was kept across the switch. A second init could add a second handler and deliver an event
    // twice.
    EXPECT_EQ(fake->initCalls, 1);
    EXPECT_EQ(fake->handlers.size(), 1u);
    EXPECT_EQ(eft::currentPluginName(), "plugin.eft_A920");
    // Loading never initialises the plug-in itself.
    EXPECT_TRUE(fake->inits.empty());
    // The init string still asks for an init, which keeps loading a module and initialising the
    // plug-in two separate steps.
    EXPECT_EQ(eft::eftInitString(), "INITREQUIRED");
}

TEST_F(BridgeTest, TheScriptedPlugInsCannotBeReplacedByAnAddedModule)
{
    auto fake = std::make_shared<FakePlugin>();
    eft::registerPluginModule("eftplugins.reject_all", [fake] { return fake; });
    eft::loadPlugin("eftplugins.reject_all");
    // The load ran after the registration under the same name, so a count of 0 shows that the
    // scripted plug-in wins.
    EXPECT_EQ(fake->initCalls, 0);
}

struct VersionCase {
    std::string label;
    std::string version;
    std::string digits;
};

void PrintTo(const VersionCase& c, std::ostream* os)
{
    *os << c.label;
}

class VersionForEft : public BridgeTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionForEft, JoinsTheDigitsAroundThePoint)
{
    Globals.szVersionString = GetParam().version;
    EXPECT_EQ(eft::versionForEft(), GetParam().digits);
}

// The digits next to the first point are joined without padding. "1.7.3" has 1 before it and 7
// after it, which gives "17" and drops the 3, while "1.703" gives "1703".
INSTANTIATE_TEST_SUITE_P(CardVersions, VersionForEft,
                         ::testing::Values(VersionCase { "plain", "1.703", "1703" },
                                           VersionCase { "blanks around the point", "1 . 703", "1703" },
                                           VersionCase { "words around", "v2.10 beta", "210" },
                                           VersionCase { "a second point is ignored", "1.7.3", "17" },
                                           VersionCase { "no point", "build 12", "12" }),
                         testing_support::ByLabel {});

TEST_F(BridgeTest, TheMetaDataStringCarriesTheNamedSettings)
{
    Globals.eftPluginToUse = "eftplugins.reject_all";
    EXPECT_EQ(eft::getMetaDataString(), dev::base64::encode("{}"));
    Globals.eftPluginToUse = "eftplugins.simulator";
    Globals.tapOnPhoneGratuity = true;
    EXPECT_EQ(*dev::base64::decode(eft::getMetaDataString()), R"({"tapOnPhoneGratuity":true})");
    // A setting that is off is written out as false, which keeps it distinct from the empty object
    // the declining plug-in gets.
    Globals.tapOnPhoneGratuity = false;
    EXPECT_EQ(*dev::base64::decode(eft::getMetaDataString()), R"({"tapOnPhoneGratuity":false})");
}

} // namespace
