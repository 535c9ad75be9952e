// Scanned codes: the check digit of EAN-8, EAN-13 and UPC-A codes, the UPC-A code taken
// as its EAN-13 form, and the code sold as the product that carries it as text.
#include "sale/sale_support.h"

namespace {

using saletest::SaleTest;

// The pointers refer to string literals, which live as long as the program, so cases can be copied
// freely when the tests are registered.
struct CheckDigitCase {
    const char* name;
    const char* code;
    bool accepted;
};
// Printed by its name, not as bytes.
inline void PrintTo(const CheckDigitCase& c, std::ostream* os) { *os << c.name; }

class CheckDigit : public ::testing::TestWithParam<CheckDigitCase> {};

TEST_P(CheckDigit, FollowsTheGtinRuleOverDigitsOnly)
{
    // Counting from the right, digits weigh 1 and 3 in turn and the sum must be a multiple of 10.
    // For 96385074 that is 18 + 3 * 24 = 90, so it passes; ending in 5 it makes 91 and fails.
    EXPECT_EQ(CheckCheckDigitEAN(GetParam().code), GetParam().accepted);
}

// The last argument builds each test's name from the case, so the names must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codes, CheckDigit,
                         ::testing::Values(CheckDigitCase { "ean13_good", "4006381333931", true },
                                           CheckDigitCase { "ean13_bad", "4006381333932", false },
                                           CheckDigitCase { "ean8_good", "96385074", true },
                                           CheckDigitCase { "ean8_bad", "96385075", false },
                                           CheckDigitCase { "upca_good", "036000291452", true },
                                           CheckDigitCase { "upca_bad", "036000291453", false },
                                           // Without a test for digits "F" would count as 22, which makes the sum come out right.
                                           CheckDigitCase { "letter_that_would_add_up", "03600029145F", false },
                                           CheckDigitCase { "blank_inside", "0360002 1452", false },
                                           CheckDigitCase { "empty", "", false }),
                         [](const auto& info) { return std::string(info.param.name); });

class ScannedCode : public SaleTest {
protected:
    void SetUp() override
    {
        SaleTest::SetUp();
        // This product carries the 13-digit form, a zero before the UPC-A code, so scanning the 12
        // digits finds it only through the conversion.
        plu(1, "Upc as Ean", 1.00).RandomCode = "0036000291452";
        plu(2, "Upc as is", 2.00).RandomCode = "036000291453";
        plu(3, "Leading zeros", 3.00).RandomCode = "00123";
        plu(4, "Ean 8", 4.00).RandomCode = "96385074";
        plu(5, "Letters", 5.00).RandomCode = "AB-12";
        plu(6, "No code", 6.00).RandomCode = "";
        plu(7, "Twelve with a letter", 7.00).RandomCode = "03600029145F";
    }
    // Lines count from 1, so the last one is line(lines()). A scan that sells nothing leaves the
    // earlier name here, which is why neighbouring cases must expect different products.
    std::string sold() const { return lines() ? line(lines()).name : std::string("<nothing>"); }
};

TEST_F(ScannedCode, IsSoldAsTheProductWhoseCodeItIsWithAGoodUpcATakenAsEan13)
{
    struct Case {
        lib::Value scan;
        const char* product;
    };
    // 036000291452 has a good check digit (sum 60) and is looked up as 0036000291452. 036000291453
    // sums to 61, so it is looked up unchanged, as is the code ending in a letter. The last case
    // passes the code inside a record, under "message".
    const Case cases[] = {
        { lib::Value("036000291452"), "Upc as Ean" },
        { lib::Value("036000291453"), "Upc as is" },
        { lib::Value("00123"), "Leading zeros" },
        { lib::Value("96385074"), "Ean 8" },
        { lib::Value("AB-12"), "Letters" },
        { lib::Value("03600029145F"), "Twelve with a letter" },
        { lib::Value::record({ { "message", "00123" } }), "Leading zeros" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        processScannedCode(c.scan);
        EXPECT_EQ(sold(), c.product);
        EXPECT_EQ(alertText(), "");
    }
}

TEST_F(ScannedCode, IsTakenAsItStandsWhileTheConversionIsOff)
{
    // The only product for this code carries its 13-digit form, so without the conversion nothing
    // matches and the alert shows the 12 digits as scanned.
    Globals.convertUPCA2EAN = false;
    processScannedCode(lib::Value("036000291452"));
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(alertText(), language::get(11) + "\n PLU 036000291452");
}

TEST_F(ScannedCode, OfNoProductAlertsWithTheCodeAndAnEmptyOneSellsNoProductWithoutACode)
{
    // "123" must not find the product with code "00123", because codes are compared as text and
    // leading zeros count. The empty code must not match the product whose own code is empty.
    for (const std::string code : { "5012345678900", "123", "" }) {
        SCOPED_TRACE(code);
        processScannedCode(lib::Value(code));
        EXPECT_EQ(lines(), 0);
        EXPECT_EQ(alertText(), language::get(11) + "\n PLU " + code);
        // The alert is closed so that the next round reads its own message.
        pressAlert();
    }
    processScannedCode(lib::Value::record({}));
    EXPECT_EQ(lines(), 0) << "an event without a code";
}

TEST_F(ScannedCode, NeedsAClerkLikeEveryLine)
{
    Globals.nCurrentClerk = 0;
    // With the sign-on prompt off, the refusal appears as an alert. The code belongs to a product,
    // so the missing clerk is the only thing that stops the sale.
    Globals.promptToSignOn = false;
    processScannedCode(lib::Value("00123"));
    EXPECT_EQ(lines(), 0);
    EXPECT_EQ(alertText(), language::get(281));
}

} // namespace
