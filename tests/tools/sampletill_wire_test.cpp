// The sample till's text helpers, where a slip would change what goes on the wire.
#include "wire.h"

#include <gtest/gtest.h>

using namespace sampletill;

TEST(SampleTillWire, DataFileBecomesOneReplyLine)
{
    // Line breaks and indentation between tags vanish, while a break inside a tag or a text
    // shrinks to one space. The trailing space in "Half " stays.
    struct Case {
        const char* file;
        const char* line;
    } cases[] = {
        { "<A x=\"1\"/>", "<A x=\"1\"/>" },
        { "<A>\n  <B text=\"Half \"/>\r\n  <C>two words</C>\n</A>\n", "<A><B text=\"Half \"/><C>two words</C></A>" },
        { "<A\n   x=\"1\"\n   y=\"2\"/>", "<A x=\"1\" y=\"2\"/>" },
        { "<T>long\n text</T>", "<T>long text</T>" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(oneLine(c.file), c.line) << c.file;
}

TEST(SampleTillWire, MoneyInMinorUnits)
{
    // At two decimals 2.005 has to round up to 201; as a double, 2.005 times 100 falls just short
    // of 200.5 and would round to 200.
    struct Case {
        const char* text;
        int decimals;
        std::optional<long long> minor;
    } cases[] = {
        { "12.50", 2, 1250 }, { " 5", 0, 5 }, { "-1.50", 2, -150 }, { "1.5", 2, 150 }, { "2.005", 2, 201 },
        { "7", 2, 700 }, { "", 2, std::nullopt }, { "1.2.3", 2, std::nullopt }, { "abc", 2, std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseMoney(c.text, c.decimals), c.minor) << c.text;
    EXPECT_EQ(formatMoney(-150, 2), "-1.50");
    EXPECT_EQ(formatMoney(5, 2), "0.05");
    EXPECT_EQ(formatMoney(5, 0), "5");
    // Quantities count in hundredths and drop trailing zeros, which amounts of money keep.
    EXPECT_EQ(formatQuantity(200), "2");
    EXPECT_EQ(formatQuantity(150), "1.5");
}

TEST(SampleTillWire, RequestsAreReadAsTheTerminalWritesThem)
{
    // The stray > ends the tag before its attribute, yet the name is still found.
    EXPECT_EQ(rootTag("<GETPRESETMESSAGE> number=\"all\"/>"), "GETPRESETMESSAGE");
    EXPECT_EQ(rootTag("  <?xml version=\"1.0\"?><X/>"), "X");
    EXPECT_EQ(rootTag("text"), "");
    // The size=9.txt inside the quoted file name must not be taken for the attribute.
    EXPECT_EQ(rawAttribute("<SENDFILE filename='a size=9.txt' size='12'/>", "size"), "12");
    EXPECT_EQ(rawAttribute("<GETPRODUCT Listplu=\"all\" />", "Listplu"), "all");
    EXPECT_EQ(rawAttribute("<GETPRODUCT Group=\"all\" />", "Listplu"), std::nullopt);
    // The closing tags come in the wrong order, and the text is returned still escaped.
    EXPECT_EQ(rawElementText("<PRINTING><PRINT><DEVICE>11</DEVICE><DATA>a&amp;b</DATA></PRINTING></PRINT>", "DATA"), "a&amp;b");
    EXPECT_EQ(unescapeXml("a&amp;b&#13;&#10;&#x41;&bogus;"), "a&b\r\nA&bogus;");
}

TEST(SampleTillWire, SecretsAreMaskedInLogs)
{
    EXPECT_EQ(maskElement("<SETPASSWORD>hunter2</SETPASSWORD>", "SETPASSWORD", false), "<SETPASSWORD>********</SETPASSWORD>");
    EXPECT_EQ(maskElement("<X><DATA>QUJD</DATA><DATA>RA==</DATA></X>", "DATA", true),
              "<X><DATA>(4 characters)</DATA><DATA>(4 characters)</DATA></X>");
    // With no closing tag, everything up to the end is masked, so a request cut short does not
    // show its password.
    EXPECT_EQ(maskElement("<SETPASSWORD>cut off", "SETPASSWORD", false), "<SETPASSWORD>********");
}
