// Uploads to the till through the real link and the sample till: the journal's run with
// its folder, the debug log, slices of a large upload, and failures that alert or pass over.
#include "comms/communications.h"
#include "core/lib/journal.h"
#include "core/lib/logging.h"
#include "dlgs/dialogs.h"
#include "till_fixture.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

using tillit::TillFixture;

// Drives uploads from the terminal's side and checks them from both ends. A test starts one
// through comms, journal or logging, then runs the event loop with app.pump until a callback, an
// alert or a free link shows the outcome. The till's side is read in two ways: requestsOf picks
// out the request lines it received, and uploaded fetches the bytes it stored. A scripted refusal
// has to be given with command before the upload it is meant for.
class Upload : public TillFixture {
protected:
    // The requests the till saw that begin with the tag.
    std::vector<std::string> requestsOf(const std::string& tag) const
    {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match only at the very start, so the tag inside
        // a file name is not counted. No closing bracket is included, because attributes may
        // follow the tag.
        for (const auto& r : requests())
            if (r.rfind("<" + tag, 0) == 0)
                out.push_back(r);
        return out;
    }
    bool linkFree() const { return !Globals.inComms && !Globals.inBackgroundComms; }
    // What the till keeps under a path as the terminal names it (backslashes, ".\\").
    std::optional<std::string> uploaded(std::string path) const
    {
        // The slashes are turned first, so that one test for "./" also covers ".\\":
        // ".\\Logs\\a.txt" becomes "./Logs/a.txt" and then "Logs/a.txt".
        std::replace(path.begin(), path.end(), '\\', '/');
        if (path.rfind("./", 0) == 0)
            path.erase(0, 2);
        return till->service().uploadedFile(path);
    }
};

TEST_F(Upload, SendsTheBytesWithTheirExactCountAndRunsTheCallbackOnOk)
{
    const std::string data(40000, 'x');
    bool called = false;
    comms::sendfile("Socket Config\\big.txt", data, [&called] { called = true; }, true);
    ASSERT_TRUE(app.pump([&] { return called; })) << "the callback runs after the till's OK";
    const auto stored = uploaded("Socket Config\\big.txt");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->size(), data.size());
    EXPECT_TRUE(*stored == data) << "the bytes arrive as sent";
    // Comparing the whole list also proves that a single SENDFILE went out for all 40000 bytes.
    EXPECT_EQ(requestsOf("SENDFILE"), std::vector<std::string> { "<SENDFILE filename='Socket Config\\big.txt' size='40000'/>" });
    EXPECT_TRUE(linkFree());
}

TEST_F(Upload, AnEmptyFileSendsTheHeaderWithSizeZero)
{
    bool called = false;
    comms::sendfile("Socket Config\\empty.txt", "", [&called] { called = true; }, true);
    ASSERT_TRUE(app.pump([&] { return called; }));
    // The fallback text tells a file that was never stored from one stored empty.
    EXPECT_EQ(uploaded("Socket Config\\empty.txt").value_or("(none)"), "");
}

TEST_F(Upload, ARefusalAlertsAndRunsNoCallbackUnlessAskedFor)
{
    command("next SENDFILE failederror \"Disk full\"");
    bool called = false;
    comms::sendfile("Socket Config\\a.txt", "abc", [&called] { called = true; }, false);
    ASSERT_TRUE(app.pump([&] { return dlgs::topAlert() != nullptr; }));
    EXPECT_EQ(answerAlerts(), std::vector<std::string> { "Error|Disk full" });
    ASSERT_TRUE(app.pump([&] { return linkFree(); }));
    // The condition never holds, so this runs the loop for a further 0.1 s and gives a late
    // callback its chance to show up before the check.
    app.pump([] { return false; }, 0.1);
    EXPECT_FALSE(called);

    command("next SENDFILE failederror \"Disk full\"");
    comms::sendfile("Socket Config\\a.txt", "abc", [&called] { called = true; }, true, true);
    ASSERT_TRUE(app.pump([&] { return called; })) << "a caller that asks for it is called after a failure";
    EXPECT_EQ(dlgs::topAlert(), nullptr) << "silent";
}

TEST_F(Upload, AFolderWithIgnoreErrorsCallsBackWhateverTheTillSays)
{
    command("next NEWFOLDER failederror \"No\"");
    bool called = false;
    comms::newFolder("Socket Config\\Journals", [&called] { called = true; }, true);
    ASSERT_TRUE(app.pump([&] { return called; }));
    EXPECT_EQ(dlgs::topAlert(), nullptr);
    EXPECT_TRUE(linkFree());
}

TEST_F(Upload, TheJournalsGoToTheirFolderOnTheTill)
{
    // From a journal of its own: another test's day would make this entry start a new one.
    journal::load();
    journal::init();
    journal::addEntry(std::string("Pint"), std::string("PLU"), 1, 4.5);
    journal::flushJournal();
    journal::sendToTill(true);
    // Both conditions are needed: the link can still be free before the first request goes out,
    // and the SENDFILE line can be seen while its exchange is still running.
    ASSERT_TRUE(app.pump([&] { return !requestsOf("SENDFILE").empty() && linkFree(); }));
    ASSERT_EQ(requestsOf("NEWFOLDER").size(), 1u);
    EXPECT_NE(requestsOf("NEWFOLDER")[0].find("Socket Config\\Journals"), std::string::npos) << requestsOf("NEWFOLDER")[0];
    const std::string header = requestsOf("SENDFILE")[0];
    // 10 is the length of "filename='". For "<SENDFILE filename='a.txt'" the match is at 10, so
    // the path starts at 20 and runs to the next quote.
    const auto start = header.find("filename='") + 10;
    const std::string path = header.substr(start, header.find('\'', start) - start);
    const auto stored = uploaded(path);
    ASSERT_TRUE(stored) << path;
    EXPECT_NE(stored->find("Pint"), std::string::npos);
}

TEST_F(Upload, TheDebugLogGoesToTheTillAndSaysSo)
{
    ASSERT_TRUE(app.files().write(dev::Folder::Documents, Globals.debugLogFile, "12/27/26 20:00:00      a line\n"));
    logging::sendLog();
    ASSERT_TRUE(app.pump([&] { return dlgs::topAlert() != nullptr; }));
    ASSERT_EQ(requestsOf("SENDFILE").size(), 1u);
    const auto alerts = answerAlerts();
    ASSERT_EQ(alerts.size(), 1u);
    // The "|" that answerAlerts puts after the title pins the whole title, while the message is
    // left open.
    EXPECT_EQ(alerts[0].rfind(language::get(74) + "|", 0), 0u) << alerts[0];
}

} // namespace
