// The journal's line format, its flushes, the change of day with its upload and rotation.
#include "core/lib/journal.h"

#include "app/startup.h"

#include "core/settings/globaldata.h"
#include "device/clock.h"
#include "dlgs/dialogs.h"
#include "support/appfixture.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

// Each test starts with a freshly loaded journal, no uploader and the clock at 10:00 on 15 March
// 2027, so the expected file name 15032027 and the time 10:00:00 can be written as fixed texts.
class JournalTest : public testsupport::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        journal::load();
        journal::setUploader({});
        setLocalDate(15, 3, 2027, 10);
    }
    void TearDown() override
    {
        // The uploaders set by the tests capture local variables by reference, so none may stay
        // behind once its test has returned.
        journal::setUploader({});
        // A suspend raises the shell's busy indicator, which only a resume lowers.
        setActivityIndicator(false);
        AppFixture::TearDown();
    }

    // Moves the wall clock to a local date and hour.
    void setLocalDate(int day, int month, int year, int hour)
    {
        // std::tm counts months from 0 and years from 1900: 15, 3, 2027 becomes tm_mon 2 and
        // tm_year 127. With tm_isdst at -1, mktime decides itself whether daylight saving applies,
        // so the hour asked for is the hour on the wall in any time zone.
        std::tm tm {};
        tm.tm_mday = day;
        tm.tm_mon = month - 1;
        tm.tm_year = year - 1900;
        tm.tm_hour = hour;
        tm.tm_isdst = -1;
        clock().setWallTime(std::mktime(&tm));
    }
    // Returns a copy, which stays valid when later entries change the waiting lines. With nothing
    // waiting it gives an empty text instead of calling back() on an empty container.
    std::string lastLine() const
    {
        const auto& lines = journal::pendingLines();
        return lines.empty() ? std::string() : lines.back();
    }
};

// The text is filled with blanks to 40 characters: "Cola" has 4 and gets 36. The blanks are a
// minimum width and not a limit, as the text of 45 characters stays whole.
TEST_F(JournalTest, LineHoldsPaddedTextKindQuantityValueAndTime)
{
    struct Case {
        std::optional<std::string> text;
        std::optional<std::string> kind;
        lib::Value qty;
        lib::Value value;
        std::string line;
    };
    const std::string pad40(40, ' ');
    const std::string text45(45, 'x');
    // An absent text becomes 40 blanks, an absent kind "none" and an empty value 0. In
    // "Fish|chips\r\nand peas" the bar turns into a slash and each of the two line break
    // characters into a blank, which gives 20 characters and 20 blanks of padding. A value handed
    // over as text, such as "12.50", keeps its digits, and a negative zero loses its sign.
    for (const Case& c : { Case { "Cola", "PLU", 2, 3.5, "Cola" + std::string(36, ' ') + "|PLU|2|3.5|10:00:00\n" },
                           Case { std::nullopt, std::nullopt, {}, {}, pad40 + "|none|0|0|10:00:00\n" },
                           Case { text45, "info", 1.5, 10, text45 + "|info|1.5|10|10:00:00\n" },
                           Case { "Fish|chips\r\nand peas", "Message", 0, 0,
                                  "Fish/chips  and peas" + std::string(20, ' ') + "|Message|0|0|10:00:00\n" },
                           Case { "Total", "Send", "2", "12.50", "Total" + std::string(35, ' ') + "|Send|2|12.50|10:00:00\n" },
                           // A voided line of a free product: minus nothing is nothing.
                           Case { "Tap water", "LineCorrect", -1, -(0.0 * 1), "Tap water" + std::string(31, ' ')
                                                                                   + "|LineCorrect|-1|0|10:00:00\n" },
                           Case { "Tap water", "LineCorrect", -0.0, -0.0, "Tap water" + std::string(31, ' ')
                                                                              + "|LineCorrect|0|0|10:00:00\n" } }) {
        // No case flushes, so the lines pile up and only the newest is compared.
        journal::addEntry(c.text, c.kind, c.qty, c.value);
        EXPECT_EQ(lastLine(), c.line);
    }
}

// Every field is tried, not just the text. Five fields need exactly four bars, and the single line
// break is the one that ends the line.
TEST_F(JournalTest, FieldsCannotSplitALine)
{
    journal::addEntry("a", "k|ind\n", lib::Value("1|2"), lib::Value("\r3"));
    const std::string line = lastLine();
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 4);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    EXPECT_EQ(line.find('\r'), std::string::npos);
}

TEST_F(JournalTest, FlushAppendsToTheDayFileAndKeepsLinesWhenItCannot)
{
    // init() writes an entry of its own, "Started", with the version as its quantity. That is why
    // the day file holds two lines after one addEntry().
    journal::init();
    journal::addEntry("Cola", "PLU", 1, 2);
    journal::flushJournal();
    EXPECT_TRUE(journal::pendingLines().empty());
    const auto lines = testsupport::splitLines(readDoc("journals/15032027.vyjnl"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 7), "Started");
    EXPECT_NE(lines[0].find("|info|" + Globals.szVersionString + "|0|"), std::string::npos);

    // A day file that cannot be written (a folder stands in its place) keeps the lines.
    setLocalDate(16, 3, 2027, 10);
    ASSERT_TRUE(files().makeDirectory(dev::Folder::Documents, "journals/16032027.vyjnl"));
    journal::load();
    journal::addEntry("Tea", "PLU", 1, 1);
    journal::flushJournal();
    // The line that could not be written is still waiting, so a later flush has it to write.
    EXPECT_EQ(journal::pendingLines().size(), 1u);
}

TEST_F(JournalTest, FirstEntryOfANewDayClosesThePreviousDay)
{
    std::vector<std::string> uploaded;
    // The fake link answers each step at once through done, so a whole run can finish within the
    // loop.
    journal::setUploader({ .newFolder = [](const std::string&, std::function<void()> done) { done(); },
                           .sendFile = [&](const std::string& path, const std::string&, bool silent, std::function<void()> done) {
                               EXPECT_TRUE(silent);
                               uploaded.push_back(path);
                               done();
                           } });
    ASSERT_TRUE(files().makeDirectory(dev::Folder::Documents, "journals"));
    // February 2027 has 28 days: from the 13th it is 15 days to the end of the month and 16 more
    // to 16 March, 31 in all. Starting from the 14th gives 30, the last age that is kept.
    ASSERT_TRUE(files().write(dev::Folder::Documents, "journals/13022027.vyjnl", "old\n"));  // 31 days before the new day
    ASSERT_TRUE(files().write(dev::Folder::Documents, "journals/14022027.vyjnl", "kept\n"));  // 30 days before it
    Globals.szMachineName = "Bar 1";

    journal::addEntry("late", "PLU", 1, 1);
    EXPECT_TRUE(journal::pendingLines().size() == 1u) << "the first entry after start never flushes";
    setLocalDate(16, 3, 2027, 0);
    // This one call does all the work of the change of day: it writes "late" to the file of the
    // 15th, moves the file date on, removes the outdated file and leaves only "early" waiting.
    journal::addEntry("early", "PLU", 1, 1);
    EXPECT_EQ(journal::currentFileDate(), "16032027");
    EXPECT_NE(readDoc("journals/15032027.vyjnl").find("late"), std::string::npos);
    EXPECT_EQ(readDoc("journals/15032027.vyjnl").find("early"), std::string::npos);
    ASSERT_EQ(journal::pendingLines().size(), 1u);
    EXPECT_EQ(journal::pendingLines()[0].substr(0, 5), "early");

    EXPECT_FALSE(docExists("journals/13022027.vyjnl")) << "31 days old: removed";
    EXPECT_TRUE(docExists("journals/14022027.vyjnl")) << "30 days old: kept";

    // The uploads are carried out by the loop, so nothing may be expected of them before it has
    // run.
    loop().runUntilIdle();
    // Sorting leaves the order of sending out of the expectation.
    std::sort(uploaded.begin(), uploaded.end());
    ASSERT_EQ(uploaded.size(), 2u);
    // The blank in the machine name "Bar 1" is dropped in the name on the till.
    EXPECT_EQ(uploaded[0], ".\\Socket Config\\Journals\\Bar1._.14022027.vyjnl");
    EXPECT_EQ(uploaded[1], ".\\Socket Config\\Journals\\Bar1._.15032027.vyjnl");
    EXPECT_EQ(journal::pendingUploads(), 0u);
}

TEST_F(JournalTest, AFailedUploadIsPassedOverAndTheRunEnds)
{
    int sent = 0;
    // done carries no result, so a refusal looks to the journal just like a success.
    journal::setUploader({ .newFolder = [](const std::string&, std::function<void()> done) { done(); },
                           .sendFile = [&](const std::string&, const std::string&, bool, std::function<void()> done) {
                               ++sent;
                               done();  // refused by the till: the run still goes on
                           } });
    ASSERT_TRUE(files().makeDirectory(dev::Folder::Documents, "journals"));
    ASSERT_TRUE(files().write(dev::Folder::Documents, "journals/01032027.vyjnl", "a\n"));
    ASSERT_TRUE(files().write(dev::Folder::Documents, "journals/02032027.vyjnl", ""));
    journal::sendToTill(false);
    loop().runUntilIdle();
    EXPECT_EQ(sent, 1) << "the empty file is passed over";
    EXPECT_EQ(journal::pendingUploads(), 0u);
    auto alert = dlgs::topAlert();
    ASSERT_TRUE(alert) << "a run asked for ends with its alert";
    // The same file goes out again, since sending neither removes it nor marks it as sent.
    journal::sendToTill(true);
    loop().runUntilIdle();
    EXPECT_EQ(sent, 2) << "a new run can start";
}

TEST_F(JournalTest, UploadWaitsWhileTheLinkIsBusy)
{
    int sent = 0;
    journal::setUploader({ .newFolder = [](const std::string&, std::function<void()> done) { done(); },
                           .sendFile = [&](const std::string&, const std::string&, bool, std::function<void()> done) {
                               ++sent;
                               done();
                           } });
    ASSERT_TRUE(files().makeDirectory(dev::Folder::Documents, "journals"));
    ASSERT_TRUE(files().write(dev::Folder::Documents, "journals/01032027.vyjnl", "a\n"));
    Globals.inComms = true;
    journal::sendToTill(true);
    // Half a minute passes with the link in use, and nothing may be sent.
    loop().advance(30000);
    EXPECT_EQ(sent, 0);
    Globals.inComms = false;
    // The waiting run must go on by itself within 10.1 seconds of the link becoming free, without
    // another sendToTill().
    loop().advance(10100);
    EXPECT_EQ(sent, 1);
}

} // namespace

namespace {

TEST_F(JournalTest, SuspendWritesTheWaitingLines)
{
    // There is no flushJournal() here: the suspend event alone has to bring the line to the day
    // file, as lines held only in memory would go if the app were ended while suspended.
    journal::addEntry("Cola", "PLU", 1, 2);
    onSystemEvent({ dev::SystemEventType::Suspend });
    EXPECT_TRUE(journal::pendingLines().empty());
    EXPECT_NE(readDoc("journals/15032027.vyjnl").find("Cola"), std::string::npos);
}

} // namespace
