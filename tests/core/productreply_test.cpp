// The product table read straight from a reply's text is the table its tree gives, on
// the large generated set as the till sends it.
#include "core/programming/programming.h"

#include "support/param_names.h"
#include "support/test_platform.h"

#include "generator.h"
#include "programming.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

using testing_support::PrintCapture;
using testing_support::TestPlatform;

namespace {

namespace fs = std::filesystem;

// The first product reply of the set the start-up benchmarks use.
std::string largeProductReply()
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    // Anything left there under the same id is removed first.
    const fs::path dir = fs::temp_directory_path() / ("varnoy-productreply-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    sampletill::GeneratorOptions options;
    // 100 groups of 50 products give the 5000 table entries that the test expects.
    options.groups = 100;
    options.productsPerGroup = 50;
    options.tables = 300;
    options.clerks = 20;
    std::string reply;
    // If generating, loading or finding the reply fails, the text stays empty, and the test
    // reports that as its first check.
    if (sampletill::generateProgramming(dir, options))
        if (auto programming = sampletill::Programming::load(dir))
            reply = programming->reply("ProductsInGroups.xml").value_or("");
    fs::remove_all(dir);
    return reply;
}

struct FallbackCase {
    const char* label;
    // Copied into Globals before the products are read, so both readers run under the same
    // setting.
    bool usePrice1WhenNoPrice;
};

// Makes GoogleTest show the label for a failing case.
void PrintTo(const FallbackCase& c, std::ostream* os)
{
    *os << c.label;
}

class LargeProductReply : public ::testing::TestWithParam<FallbackCase> {
protected:
    // The set is generated once and shared by the cases, which only read it; building 5000
    // products for each case would be repeated work.
    static void SetUpTestSuite() { s_reply = new std::string(largeProductReply()); }
    static void TearDownTestSuite()
    {
        delete s_reply;
        s_reply = nullptr;
    }

    TestPlatform platform;
    PrintCapture quiet;
    static std::string* s_reply;
};

// A static member that is not inline needs this one definition outside the class.
std::string* LargeProductReply::s_reply = nullptr;

TEST_P(LargeProductReply, ReadFromTheTextGivesEveryProductTheTreeGives)
{
    ASSERT_FALSE(s_reply->empty()) << "the large set was not generated";
    NewGlobalData();
    Globals.usePrice1WhenNoPrice = GetParam().usePrice1WhenNoPrice;

    auto tree = XmlParser().ParseXmlText(*s_reply);
    ASSERT_TRUE(tree.ok()) << tree.error();
    tPLUTable fromTree, fromText;
    addProductsFromReply(**tree, fromTree);
    auto read = addProductsFromReplyText(*s_reply, fromText);
    ASSERT_TRUE(read.ok()) << read.error();
    // The text reader also returns the name of the first element, here that of an ordinary product
    // reply.
    EXPECT_EQ(*read, std::optional<std::string>("PRODUCTS"));

    ASSERT_EQ(fromTree.size(), 5000u);
    // With equal sizes it is enough to look up each of the tree's numbers in the other table: an
    // extra product there would mean that one of these is missing.
    ASSERT_EQ(fromText.size(), fromTree.size());
    for (const auto& [number, plu] : fromTree) {
        auto found = fromText.find(number);
        ASSERT_NE(found, fromText.end()) << "product " << number;
        EXPECT_EQ(found->second, plu) << "product " << number;
    }
}

// Runs the comparison with the price fallback on and off, as the setting may change the stored
// prices.
INSTANTIATE_TEST_SUITE_P(Settings, LargeProductReply,
                         ::testing::Values(FallbackCase { "level one prices fill the other levels", true },
                                           FallbackCase { "levels keep their own prices only", false }),
                         testing_support::ByLabel {});

} // namespace
