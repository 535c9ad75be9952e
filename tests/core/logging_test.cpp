/*
 * Follows the debug log from the buffer in Globals.VYDEBUGLOG to the file in Documents, and from
 * there to an upload or an e-mail. saveLog writes a batch once 50 lines are waiting, flushLog
 * writes whatever there is, and truncateLog drops the older part of a file above 9,000,000 bytes.
 * The tests prepare the buffer, the file or the device data first, make the call, and then read
 * the outcome from the file, the captured console or the dialogs.
 */
#include "core/lib/logging.h"

#include "core/lib/journal.h"
#include "core/lib/lib.h"
#include "core/settings/globaldata.h"
#include "dlgs/dialogs.h"
#include "support/appfixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using testsupport::splitLines;

class LoggingTest : public testsupport::AppFixture {
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        lib::appDebug(true);
    }

    void fillBuffer(std::size_t lines)
    {
        Globals.VYDEBUGLOG.clear();
        for (std::size_t i = 0; i < lines; ++i)
            Globals.VYDEBUGLOG.push_back("line " + std::to_string(i));
    }

    std::string logText() const { return readDoc(Globals.debugLogFile); }
};

TEST_F(LoggingTest, BufferOf49LinesStaysWhileOneOf50IsWrittenWithItsCountLine)
{
    fillBuffer(49);
    logging::saveLog();
    EXPECT_FALSE(docExists(Globals.debugLogFile));
    // The count line joins the buffer and makes it 50 long, yet it reports 49 and nothing was
    // written: the line does not count towards its own threshold.
    ASSERT_EQ(Globals.VYDEBUGLOG.size(), 50u);
    EXPECT_TRUE(Globals.VYDEBUGLOG.back().ends_with(" DEBUG LOG LENGTH:  49"));

    fillBuffer(50);
    logging::saveLog();
    const auto lines = splitLines(logText());
    // The 50 buffered lines and the count line that saveLog adds behind them.
    ASSERT_EQ(lines.size(), 51u);
    EXPECT_EQ(lines[0], "line 0");
    EXPECT_TRUE(lines[50].ends_with(" DEBUG LOG LENGTH:  50"));
    // The buffer starts again with the note of the write.
    ASSERT_EQ(Globals.VYDEBUGLOG.size(), 1u);
    EXPECT_TRUE(Globals.VYDEBUGLOG[0].ends_with(" >> Wrote to Debug Logs..."));
}

TEST_F(LoggingTest, BatchesAreAppendedEachOnItsOwnLines)
{
    ASSERT_TRUE(files().write(dev::Folder::Documents, Globals.debugLogFile, "kept from before\n"));
    fillBuffer(60);
    logging::saveLog();
    fillBuffer(60);
    // Marks the start of the second batch, whose lines would otherwise read the same as the first.
    Globals.VYDEBUGLOG[0] = "second batch";
    logging::saveLog();
    const auto lines = splitLines(logText());
    // One old line and two batches of 60 lines plus a count line. The old line is at 0, the first
    // batch fills 1 to 61, and so the second begins at 62.
    ASSERT_EQ(lines.size(), 1u + 61 + 61);
    EXPECT_EQ(lines[0], "kept from before");
    EXPECT_EQ(lines[62], "second batch");
    EXPECT_TRUE(logText().ends_with("\n"));
}

TEST_F(LoggingTest, FlushLogWritesWhateverIsBuffered)
{
    fillBuffer(3);
    logging::flushLog();
    // Unlike saveLog, flushLog adds no count line and leaves no note in the buffer.
    EXPECT_EQ(splitLines(logText()), (std::vector<std::string> { "line 0", "line 1", "line 2" }));
    EXPECT_TRUE(Globals.VYDEBUGLOG.empty());
    // With nothing buffered, a second flush must leave the file as it was.
    logging::flushLog();
    EXPECT_EQ(splitLines(logText()).size(), 3u);
}

TEST_F(LoggingTest, LogOfExactlyTheLimitIsNotCut)
{
    std::string text(9000000, 'a');
    text[4000000] = '\n';
    ASSERT_TRUE(files().write(dev::Folder::Documents, Globals.debugLogFile, text));
    // The limit itself is still allowed; a cut starts at 9,000,001 bytes. Any cut here would show
    // as a smaller file.
    logging::truncateLog();
    EXPECT_EQ(logText().size(), 9000000u);
}

TEST_F(LoggingTest, LogOneByteOverTheLimitKeepsWhatFollowsTheFirstBreakFromEightyPercent)
{
    struct Case {
        std::size_t breakAt;  // the first line break at or after byte 7,200,000
    };
    // Eighty percent of 9,000,001 is 7,200,000.8, and the search for a break starts at byte
    // 7,200,000. The cases put the break on that byte, one after it and well beyond it. If the
    // break at 7,199,999 were taken instead, the kept text would not begin with K.
    for (const Case c : { Case { 7200000 }, Case { 7200001 }, Case { 8000000 } }) {
        std::string text(9000001, 'x');
        text[7199999] = '\n';  // before the offset: goes with the old text
        text[c.breakAt] = '\n';
        text[c.breakAt + 1] = 'K';
        ASSERT_TRUE(files().write(dev::Folder::Documents, Globals.debugLogFile, text));
        logging::truncateLog();
        const std::string kept = logText();
        // The break goes with the old text. For a break at 7,200,000 this leaves 9,000,001 -
        // 7,200,000 - 1 = 1,800,000 bytes.
        EXPECT_EQ(kept.size(), 9000001 - c.breakAt - 1) << c.breakAt;
        EXPECT_EQ(kept.substr(0, 1), "K");
        EXPECT_FALSE(docExists(logging::kTempLogFile));
    }
    // The message shows the offset before its fraction is dropped. consoleIndexOf gives -1 for
    // text that was not logged.
    EXPECT_NE(consoleIndexOf("Log file is too big .. 9000001. MAX 9000000 , truncating first...7200000.8 bytes"), -1);
}

TEST_F(LoggingTest, LogWithoutABreakAfterTheOffsetIsEmptied)
{
    ASSERT_TRUE(files().write(dev::Folder::Documents, Globals.debugLogFile, std::string(9000001, 'x')));
    // Without a break there is no point where a whole line starts, so no part of the text is kept.
    logging::truncateLog();
    EXPECT_EQ(logText(), "");
}

TEST_F(LoggingTest, SaveLogCutsBeforeItAppends)
{
    std::string text(9000001, 'x');
    // The cut falls after this break and leaves bytes 8,999,991 to 9,000,000, which are nine x and
    // the closing line break.
    text[8999990] = '\n';
    text.back() = '\n';
    ASSERT_TRUE(files().write(dev::Folder::Documents, Globals.debugLogFile, text));
    fillBuffer(60);
    logging::saveLog();
    const auto lines = splitLines(logText());
    // The kept line, the 60 lines, the count line and the note of the cut.
    ASSERT_EQ(lines.size(), 1u + 62);
    EXPECT_EQ(lines[0], std::string(9, 'x'));
    EXPECT_EQ(lines[1], "line 0");
    EXPECT_NE(lines.back().find("Log file is too big"), std::string::npos);
}

TEST_F(LoggingTest, UploadNameKeepsOnlyLettersDigitsUnderscoreAndDot)
{
    Globals.szMachineName = "Bar 1";
    platform().mutableInfo().deviceId = "ABC-123";
    // The space and the hyphen are dropped, and the dots between the parts stay.
    EXPECT_EQ(logging::uploadTargetName(), "Bar1.ABC123.varnoydebuglog.txt");
    // Of these 36 characters the last 20 are used, which is why the name starts at ghij.
    platform().mutableInfo().deviceId = "0123456789abcdefghijABCDEFGHIJ012345";
    EXPECT_EQ(logging::uploadTargetName(), "Bar1.ghijABCDEFGHIJ012345.varnoydebuglog.txt");
    // An empty id becomes an underscore, so the name still has its middle part.
    platform().mutableInfo().deviceId = "";
    EXPECT_EQ(logging::uploadTargetName(), "Bar1._.varnoydebuglog.txt");
}

TEST_F(LoggingTest, SendLogUploadsHeaderAndLogToTheTillsFolder)
{
    Globals.szMachineName = "Bar 1";
    platform().mutableInfo().deviceId = "ABC-123";
    ASSERT_TRUE(files().write(dev::Folder::Documents, Globals.debugLogFile, "old line\n"));
    std::string path, data;
    bool silent = true;
    logging::UploadCompletion done;
    // Stands in for the real upload: it records the arguments and keeps the completion without
    // calling it, so the test decides when the upload is finished.
    logging::setFileUploader([&](const std::string& p, const std::string& d, bool s, logging::UploadCompletion c) {
        path = p;
        data = d;
        silent = s;
        done = std::move(c);
    });
    logging::sendLog();
    // The uploader refers to locals of this test, so it is removed straight after the call, ahead
    // of the ASSERT that could end the test early.
    logging::setFileUploader(nullptr);
    EXPECT_EQ(path, "Socket Config\\Bar1.ABC123.varnoydebuglog.txt");
    EXPECT_FALSE(silent);
    EXPECT_TRUE(data.starts_with("Version: 1.703\nProtocol: 3.3\nDevice Model: "));
    EXPECT_TRUE(data.ends_with("old line\n"));
    // Starting the upload opens no dialog; the alert waits for the completion.
    EXPECT_EQ(Globals.nDialogsOnScreen, 0);
    ASSERT_TRUE(done);
    done();
    EXPECT_EQ(Globals.nDialogsOnScreen, 1);  // the confirmation alert
}

TEST_F(LoggingTest, SendLogWithoutAFileTellsOnlyTheLog)
{
    bool called = false;
    logging::setFileUploader([&](const std::string&, const std::string&, bool, logging::UploadCompletion) { called = true; });
    logging::sendLog();
    logging::setFileUploader(nullptr);
    EXPECT_FALSE(called);
    EXPECT_NE(consoleIndexOf("Cannot read file"), -1);
}

TEST_F(LoggingTest, EmailLogAttachesTheLogForTheMakersMailbox)
{
    ASSERT_TRUE(files().write(dev::Folder::Documents, Globals.debugLogFile, "a line\n"));
    logging::emailLog();
    // The message file's name is not known beforehand, so the folder is listed and must hold
    // exactly one.
    auto outbox = files().list(dev::Folder::Documents, "outbox");
    ASSERT_TRUE(outbox);
    ASSERT_EQ(outbox->size(), 1u);
    const std::string eml = readDoc("outbox/" + (*outbox)[0].name);
    EXPECT_NE(eml.find(std::string("To: ") + logging::kLogEmailRecipient), std::string::npos);
    EXPECT_NE(eml.find("Subject: Varnoy Debug Log File"), std::string::npos);
    EXPECT_NE(eml.find("filename=\"varnoydebuglog.txt\""), std::string::npos);
}

// The e-mail is only a file in the outbox until someone sends it, so the clerk is told where.
struct EmailCase {
    const char* name;
    void (*send)();
    // The alert's text up to the path of the message file, including the space before it.
    const char* says;
};

// GoogleTest finds this function by the argument's type and uses it to show the case by name;
// otherwise it would print the raw bytes of the struct.
void PrintTo(const EmailCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs the same checks for both senders, on top of the logging fixture.
class EmailOutcome : public LoggingTest, public ::testing::WithParamInterface<EmailCase> {};

TEST_P(EmailOutcome, AnAlertNamesTheMessageFileOrSaysWhyThereIsNone)
{
    ASSERT_TRUE(files().write(dev::Folder::Documents, Globals.debugLogFile, "a line\n"));
    // Both cases share this body, so the journals are loaded and the log file is written whichever
    // sender is under test.
    journal::load();
    GetParam().send();
    auto outbox = files().list(dev::Folder::Documents, "outbox");
    ASSERT_TRUE(outbox);
    ASSERT_EQ(outbox->size(), 1u);
    const std::string path = docPath("outbox/" + (*outbox)[0].name).string();
    ASSERT_EQ(Globals.currentDialogs.size(), 1u);
    EXPECT_EQ(Globals.currentDialogs.back()->message, std::string(GetParam().says) + path);

    // An outbox that cannot take the file: a plain file stands in its place.
    std::filesystem::remove_all(docPath("outbox"));
    ASSERT_TRUE(files().write(dev::Folder::Documents, "outbox", "not a folder"));
    GetParam().send();
    // The first alert is still open, so the failure adds a second one and back() is the new one.
    ASSERT_EQ(Globals.currentDialogs.size(), 2u);
    EXPECT_TRUE(Globals.currentDialogs.back()->message.starts_with("The e-mail could not be written: "))
        << Globals.currentDialogs.back()->message;
}

// The generator at the end turns the name field into part of the test's name. GoogleTest wants
// such names unique and without spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(Senders, EmailOutcome,
                         ::testing::Values(EmailCase { "TheLog", logging::emailLog, "The e-mail with the debug log is ready to be sent: " },
                                           EmailCase { "TheJournals", journal::emailJournals,
                                                       "The e-mail with the journals is ready to be sent: " }),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoggingTest, CreateAndDeleteLogs)
{
    // A fixed clock makes the creation stamp known. The same number must appear in the log, in the
    // time file and in Globals, with a line break only in the log.
    clock().setWallTime(1800000000);
    logging::createLogs();
    EXPECT_EQ(logText(), "1800000000\n");
    EXPECT_EQ(readDoc(logging::kLogTimeFile), "1800000000");
    EXPECT_EQ(Globals.debugLogCreated, "1800000000");
    logging::deleteLogs();
    EXPECT_FALSE(docExists(Globals.debugLogFile));
    EXPECT_FALSE(docExists(logging::kLogTimeFile));
    EXPECT_NE(consoleIndexOf(">> Log File Deleted"), -1);
    // Deleting again is allowed: it finds no file and leaves a note in the console.
    logging::deleteLogs();
    EXPECT_NE(consoleIndexOf(">> Attempted to delete Log File ... Log File does not exist..."), -1);
}

} // namespace
