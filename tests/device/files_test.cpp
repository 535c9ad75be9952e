/*
 * Exercises file access below three root folders: whole-file and appending writes, reads, maps,
 * renames, files kept aside, clean-up of temporary files and folder locks. Callers give a folder
 * and a relative name, and failures come back as values that test false and carry an error text. A
 * write fills a temporary file and renames it into place, which is why many tests list the folder
 * afterwards or check that older content survived. Each test works on real files in its own
 * temporary tree, and two of them fork a child for what must happen in another process.
 */
#include "device/files.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "varnoy-files-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer and makes the folder, so parallel runs do not
        // share one.
        m_root = ::mkdtemp(pattern.data());
        files = std::make_unique<dev::Files>(dev::FileRoots { m_root / "documents", m_root / "caches", m_root / "resources" });
        ASSERT_TRUE(files->ensureRoots());
    }
    void TearDown() override
    {
        std::error_code ec;
        // Uses the error code form, which does not throw, so a failed removal cannot end the run.
        fs::remove_all(m_root, ec);
    }

    std::vector<std::string> namesIn(const fs::path& dir) const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
        // Sorted because the order of a directory listing is not defined, and the tests compare
        // whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_root;
    std::unique_ptr<dev::Files> files;
};

TEST_F(FilesTest, AtomicWriteReplacesTheFileAndLeavesNoTemporaryFile)
{
    ASSERT_TRUE(files->write(dev::Folder::Documents, "state.json", "first"));
    ASSERT_TRUE(files->write(dev::Folder::Documents, "state.json", "second"));
    EXPECT_EQ(*files->read(dev::Folder::Documents, "state.json"), "second");
    // Comparing the whole listing, and not just looking for the file, is what would reveal a
    // temporary file left by either write.
    EXPECT_EQ(namesIn(m_root / "documents"), (std::vector<std::string> { "state.json" }));
}

mode_t modeOf(const fs::path& path)
{
    struct stat st {};
    // Uses lstat so that a link is judged by itself and not by its target. A path that cannot be
    // read gives 0, which matches none of the modes expected here.
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

TEST_F(FilesTest, FoldersAndFilesAreTheOwnersAlone)
{
    // A folder left open by an earlier version is closed again.
    ASSERT_EQ(::chmod((m_root / "caches").c_str(), 0755), 0);
    // The folder exists by now, so this shows that ensureRoots corrects the mode of an existing
    // folder and does more than make missing ones.
    ASSERT_TRUE(files->ensureRoots());
    EXPECT_EQ(modeOf(m_root / "documents"), 0700u);
    EXPECT_EQ(modeOf(m_root / "caches"), 0700u);

    // One write makes two levels of folders; each must be closed to others, not only the last.
    ASSERT_TRUE(files->write(dev::Folder::Documents, "a/b/c.txt", "x"));
    EXPECT_EQ(modeOf(m_root / "documents/a"), 0700u);
    EXPECT_EQ(modeOf(m_root / "documents/a/b"), 0700u);
    EXPECT_EQ(modeOf(m_root / "documents/a/b/c.txt"), 0600u);
    ASSERT_TRUE(files->write(dev::Folder::Caches, "Clerks.xml", "x"));
    EXPECT_EQ(modeOf(m_root / "caches/Clerks.xml"), 0600u);

    // An append makes its folder and file too, by a path of its own, so the modes are checked
    // again here.
    ASSERT_TRUE(files->append(dev::Folder::Documents, "journals/01012027.vyjnl", "line\n"));
    EXPECT_EQ(modeOf(m_root / "documents/journals"), 0700u);
    EXPECT_EQ(modeOf(m_root / "documents/journals/01012027.vyjnl"), 0600u);
    // A log that an earlier version left readable to all is the owner's again at the next line.
    ASSERT_TRUE(dev::writeFileAtomic(m_root / "documents/varnoydebuglog.txt", "old\n"));
    ASSERT_EQ(::chmod((m_root / "documents/varnoydebuglog.txt").c_str(), 0644), 0);
    ASSERT_TRUE(files->append(dev::Folder::Documents, "varnoydebuglog.txt", "new\n"));
    EXPECT_EQ(modeOf(m_root / "documents/varnoydebuglog.txt"), 0600u);

    // Both new levels must be closed, as with the folders that a write makes.
    ASSERT_TRUE(files->makeDirectory(dev::Folder::Caches, "outbox/sent"));
    EXPECT_EQ(modeOf(m_root / "caches/outbox"), 0700u);
    EXPECT_EQ(modeOf(m_root / "caches/outbox/sent"), 0700u);

    // Opened to others on purpose: a copy that took over its source's mode would be 0644 as well,
    // and the check is that the kept file is 0600.
    ASSERT_EQ(::chmod((m_root / "documents/varnoydebuglog.txt").c_str(), 0644), 0);
    ASSERT_TRUE(files->keepAside(dev::Folder::Documents, "varnoydebuglog.txt", ".kept", dev::KeepBy::Copying));
    EXPECT_EQ(modeOf(m_root / "documents/varnoydebuglog.txt.kept"), 0600u);
    ASSERT_TRUE(files->keepAside(dev::Folder::Documents, "varnoydebuglog.txt", ".kept", dev::KeepBy::Moving));
    // The plain name is taken by the copy made just before, so the moved file gets the number 1.
    EXPECT_EQ(modeOf(m_root / "documents/varnoydebuglog.txt.kept.1"), 0600u);
}

// A process that has ended, so its id names no running process (ids are not reused at once).
pid_t endedProcess()
{
    // The child leaves through _exit, which skips the exit handlers and buffered output it shares
    // with the test program. The wait matters as well: until a child is waited for, its id still
    // counts as in use.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

TEST_F(FilesTest, StaleTemporaryFilesOfInterruptedWritesAndOnlyTheyAreRemoved)
{
    const std::string ended = std::to_string(endedProcess());
    const std::string self = std::to_string(::getpid());
    const fs::path docs = m_root / "documents";
    // Writes a file that looks like a left-over and, on request, dates it an hour before this
    // process started. The age is needed because an id alone cannot tell this run from an earlier
    // one that had the same number.
    const auto make = [&](const std::string& name, bool beforeThisStart = false) {
        ASSERT_TRUE(dev::writeFileAtomic(docs / name, "partial"));
        if (beforeThisStart)
            fs::last_write_time(docs / name, dev::processStartTime() - std::chrono::hours(1));
    };
    // The id in the name belongs to no running process, so this goes although it was written just
    // now. The next one shows that subfolders are searched too.
    make("pendingQueue.json.tmp-" + ended);
    make("journals/16032027.vyjnl.tmp-" + ended);
    make("GlobalSettings.xml.tmp-" + self, true);  // an earlier run that had this id
    make("GlobalSettings.xml.tmp-1", true);        // a running process's id, but older than this start
    // Kept: a write of a running process since this start, and names of no temporary file.
    make("menuSettings.txt.tmp-" + self);
    make("menuSettings.txt.tmp-1");
    // These are dated before the start, so only their names can save them: an id that is not a
    // number or is empty, nothing in front of the mark, or no mark at all.
    for (const std::string& name : std::vector<std::string> { "notes.tmp-abc", "tmp-123", "a.tmp-12x", "a.tmp-", ".tmp-" + ended,
                                                              "a.tmp" + ended, "pendingQueue.json.damaged" })
        make(name, true);
    // A folder and a link whose names fit the pattern must stay as well, since only plain files
    // are removed.
    fs::create_directories(docs / ("folder.tmp-" + ended));
    fs::create_symlink(docs / "notes.tmp-abc", docs / ("link.tmp-" + ended));

    const auto removed = files->removeStaleTempFiles(dev::Folder::Documents);
    // Compared as a set because the order of the result does not matter. The names are relative to
    // the folder, with any subfolder in front.
    EXPECT_EQ(std::set<std::string>(removed.begin(), removed.end()),
              (std::set<std::string> { "pendingQueue.json.tmp-" + ended, "journals/16032027.vyjnl.tmp-" + ended,
                                       "GlobalSettings.xml.tmp-" + self, "GlobalSettings.xml.tmp-1" }));
    for (const auto& name : removed)
        EXPECT_FALSE(fs::exists(docs / name)) << name;
    // What stays is two files of running processes, seven names that do not fit, the folder, the
    // link and the journals folder, now empty: 2+7+1+1+1 = 12.
    EXPECT_EQ(namesIn(docs).size(), 12u);
    EXPECT_TRUE(files->removeStaleTempFiles(dev::Folder::Caches).empty());
}

TEST_F(FilesTest, NamesThatLeaveTheFolderAreRefused)
{
    // Covers a climb at the start, a climb hidden behind a folder, an absolute path, an empty name
    // and the bare parent. The second goes down one level and up two, so looking only at how a
    // name starts would let it pass.
    for (const char* bad : { "../x.txt", "a/../../x.txt", "/etc/passwd", "", ".." }) {
        EXPECT_FALSE(files->write(dev::Folder::Documents, bad, "x")) << bad;
        EXPECT_FALSE(files->append(dev::Folder::Documents, bad, "x")) << bad;
        EXPECT_FALSE(files->read(dev::Folder::Documents, bad)) << bad;
        EXPECT_FALSE(files->remove(dev::Folder::Documents, bad)) << bad;
        EXPECT_FALSE(files->pathFor(dev::Folder::Documents, bad)) << bad;
    }
    // The first name is fine, so the refusal has to come from checking the target as well.
    EXPECT_FALSE(files->rename(dev::Folder::Documents, "a.txt", "../b.txt"));
    EXPECT_FALSE(fs::exists(m_root / "x.txt"));
    // The length is given because the literal would otherwise end at its zero byte. System calls
    // stop there too and would open "a", a different file from the one named.
    EXPECT_FALSE(dev::isSafeRelativeName(std::string_view("a\0b", 3)));
    EXPECT_TRUE(dev::isSafeRelativeName("journals/01012027.vyjnl"));
}

TEST_F(FilesTest, AppendKeepsWhatTheFileHeld)
{
    ASSERT_TRUE(files->append(dev::Folder::Documents, "log.txt", "one\n"));
    ASSERT_TRUE(files->append(dev::Folder::Documents, "log.txt", "two\n"));
    // Adding nothing succeeds and changes nothing.
    ASSERT_TRUE(files->append(dev::Folder::Documents, "log.txt", ""));
    EXPECT_EQ(*files->read(dev::Folder::Documents, "log.txt"), "one\ntwo\n");
}

// Under a file-size limit (with SIGXFSZ ignored, as the terminal starts) a write that would
// pass the limit fails and leaves the file as it was: an append adds none of its data, and
// an atomic write keeps the old content. Run in a child, whose limit ends with it.
TEST_F(FilesTest, AWritePastTheFileSizeLimitFailsWholeAndLeavesTheFileAsItWas)
{
    // Both files are made before the fork, while no limit holds, so they are the old state that
    // the failed writes must leave.
    ASSERT_TRUE(files->append(dev::Folder::Documents, "journal.txt", "kept\n"));
    ASSERT_TRUE(files->write(dev::Folder::Documents, "queue.json", "[\"old\"]"));
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Sets the soft and the hard limit to 4096 bytes; the 10,000 bytes written below cannot
        // fit.
        const rlimit limit { 4096, 4096 };
        // The exit code tells the parent which step went wrong: 10 for the limit itself, 11 for an
        // append that got through, 12 for such a write, 13 for a small append that failed. A
        // failed check inside the child would not reach the parent's test result.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            ::_exit(10);
        const std::string big(10'000, 'x');
        const bool appended = files->append(dev::Folder::Documents, "journal.txt", big).ok();
        const bool written = files->write(dev::Folder::Documents, "queue.json", big).ok();
        // Five bytes after the five already there stay far below the limit, so this must work. It
        // shows that the failed append has not left the journal unusable or already full.
        const bool small = files->append(dev::Folder::Documents, "journal.txt", "more\n").ok();
        ::_exit(appended ? 11 : written ? 12 : !small ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Checked first because the exit code means something only if the child exited by itself; a
    // signal such as SIGXFSZ would end it without one.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(*files->read(dev::Folder::Documents, "journal.txt"), "kept\nmore\n");
    EXPECT_EQ(*files->read(dev::Folder::Documents, "queue.json"), "[\"old\"]");
    // The failed write has to remove its own temporary file too, or it would be listed here.
    EXPECT_EQ(namesIn(files->root(dev::Folder::Documents)), (std::vector<std::string> { "journal.txt", "queue.json" }));
}

TEST_F(FilesTest, ReadingWithALimitRefusesALongerFile)
{
    ASSERT_TRUE(files->write(dev::Folder::Documents, "a.json", "12345"));
    // The limit itself is still allowed: five bytes pass a limit of 5 and fail one of 4.
    EXPECT_EQ(*files->read(dev::Folder::Documents, "a.json", 5), "12345");
    auto refused = files->read(dev::Folder::Documents, "a.json", 4);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("holds more than 4 bytes"), std::string::npos);
}

TEST_F(FilesTest, AWriteFaultHookFailsWritesAsAFullDiskWould)
{
    // The hook is asked with the folder and the name before a write or an append. A text makes the
    // call fail with that text as its error, and no value lets it go on.
    files->setWriteFault([](dev::Folder, std::string_view name) -> std::optional<std::string> {
        return name == "full.txt" ? std::optional<std::string>("No space left on device") : std::nullopt;
    });
    EXPECT_EQ(files->write(dev::Folder::Documents, "full.txt", "x").error(), "No space left on device");
    EXPECT_FALSE(files->append(dev::Folder::Documents, "full.txt", "x"));
    EXPECT_TRUE(files->write(dev::Folder::Documents, "other.txt", "x"));
    // An empty function takes the hook away, so the name that failed before can be written.
    files->setWriteFault({});
    EXPECT_TRUE(files->write(dev::Folder::Documents, "full.txt", "x"));
}

TEST_F(FilesTest, ResourceFolderIsReadOnly)
{
    // The name is harmless, so it is the folder that makes both calls fail.
    EXPECT_FALSE(files->write(dev::Folder::Resources, "x", "y"));
    EXPECT_FALSE(files->append(dev::Folder::Resources, "x", "y"));
}

TEST_F(FilesTest, RenameReplacesTheTarget)
{
    ASSERT_TRUE(files->write(dev::Folder::Documents, "tmp.txt", "new"));
    ASSERT_TRUE(files->write(dev::Folder::Documents, "log.txt", "old"));
    ASSERT_TRUE(files->rename(dev::Folder::Documents, "tmp.txt", "log.txt"));
    EXPECT_EQ(*files->read(dev::Folder::Documents, "log.txt"), "new");
    // A rename moves the file, so the old name is gone and the target holds the new content alone.
    EXPECT_FALSE(files->exists(dev::Folder::Documents, "tmp.txt"));
}

TEST_F(FilesTest, InfoAndListDescribeTheFolder)
{
    ASSERT_TRUE(files->write(dev::Folder::Caches, "Clerks.xml", "12345"));
    ASSERT_TRUE(files->makeDirectory(dev::Folder::Caches, "sub"));
    auto info = files->info(dev::Folder::Caches, "Clerks.xml");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size, 5u);
    EXPECT_FALSE(info->isDirectory);
    EXPECT_FALSE(files->info(dev::Folder::Caches, "missing.xml"));
    auto list = files->list(dev::Folder::Caches);
    ASSERT_TRUE(list);
    // The list counts the subfolder as well as the file. A folder that does not exist is an error
    // and not an empty list.
    EXPECT_EQ(list->size(), 2u);
    EXPECT_FALSE(files->list(dev::Folder::Caches, "nothere"));
}

TEST_F(FilesTest, KeepingAsideNeverReplacesAFileKeptBefore)
{
    // Takes the value without a check, so it may be used only for files that the test knows to
    // exist.
    const auto read = [&](const char* name) { return *files->read(dev::Folder::Documents, name); };
    ASSERT_TRUE(files->write(dev::Folder::Documents, "q.json", "first"));
    // The first file kept takes the plain suffix; later ones get .1 and .2, the next number that
    // is free. Nothing kept earlier is overwritten, which the reads at the end confirm.
    EXPECT_EQ(*files->keepAside(dev::Folder::Documents, "q.json", ".damaged", dev::KeepBy::Moving), "q.json.damaged");
    EXPECT_FALSE(files->exists(dev::Folder::Documents, "q.json"));
    ASSERT_TRUE(files->write(dev::Folder::Documents, "q.json", "second"));
    EXPECT_EQ(*files->keepAside(dev::Folder::Documents, "q.json", ".damaged", dev::KeepBy::Copying), "q.json.damaged.1");
    // Copying leaves the original in place, while Moving takes it away, as the check after the
    // first call shows.
    EXPECT_EQ(read("q.json"), "second");
    ASSERT_TRUE(files->write(dev::Folder::Documents, "q.json", "third"));
    EXPECT_EQ(*files->keepAside(dev::Folder::Documents, "q.json", ".damaged", dev::KeepBy::Moving), "q.json.damaged.2");
    EXPECT_EQ(read("q.json.damaged"), "first");
    EXPECT_EQ(read("q.json.damaged.1"), "second");
    EXPECT_EQ(read("q.json.damaged.2"), "third");
    EXPECT_FALSE(files->keepAside(dev::Folder::Documents, "missing.json", ".damaged", dev::KeepBy::Moving));
    EXPECT_FALSE(files->keepAside(dev::Folder::Documents, "missing.json", ".damaged", dev::KeepBy::Copying));
    // A source that is missing must not leave an empty kept file behind.
    EXPECT_FALSE(files->exists(dev::Folder::Documents, "missing.json.damaged"));
}

TEST_F(FilesTest, MissingFileReadsAsAnErrorValue)
{
    auto r = files->read(dev::Folder::Documents, "missing.txt");
    ASSERT_FALSE(r);
    // The error names the file, so a message in a log tells which read failed.
    EXPECT_NE(r.error().find("missing.txt"), std::string::npos);
    EXPECT_FALSE(files->remove(dev::Folder::Documents, "missing.txt"));
}

TEST_F(FilesTest, AMappedFileHoldsTheBytesItHadWhenMappedUntilItGoes)
{
    // Long enough to span many memory pages on common systems, so the comparison reads well past
    // the first one.
    const std::string first(100'000, 'a');
    ASSERT_TRUE(files->write(dev::Folder::Caches, "reply.xml", first));
    auto mapped = files->map(dev::Folder::Caches, "reply.xml");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->text(), first);
    // A new file written in its place is renamed over it: the mapping keeps the old bytes.
    ASSERT_TRUE(files->write(dev::Folder::Caches, "reply.xml", "<NEW/>"));
    EXPECT_EQ(mapped->text(), first);
    dev::MappedFile moved = std::move(*mapped);
    // The move has to leave the source empty, or both objects would release the same mapping.
    EXPECT_TRUE(mapped->text().empty());
    EXPECT_EQ(moved.text(), first);
    // Assigning an empty object gives up the mapping held so far.
    moved = dev::MappedFile();
    EXPECT_TRUE(moved.text().empty());
    // A new mapping opens the name again and so sees the file that was renamed into place.
    auto again = files->map(dev::Folder::Caches, "reply.xml");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->text(), "<NEW/>");
}

TEST_F(FilesTest, MappingAnEmptyFileGivesNoBytesAndAMissingOneOrAFolderAnError)
{
    ASSERT_TRUE(files->write(dev::Folder::Caches, "empty.xml", ""));
    auto empty = files->map(dev::Folder::Caches, "empty.xml");
    // An empty file needs its own path, because mmap refuses a length of 0. The result is a
    // success with no bytes, which callers can tell from an error.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->text().empty());
    auto missing = files->map(dev::Folder::Caches, "missing.xml");
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("missing.xml"), std::string::npos);
    ASSERT_TRUE(files->makeDirectory(dev::Folder::Caches, "folder.xml"));
    // A folder can be opened for reading like a file but has no bytes to map, so it has to come
    // back as an error.
    EXPECT_FALSE(files->map(dev::Folder::Caches, "folder.xml"));
    EXPECT_FALSE(files->map(dev::Folder::Caches, "../outside.xml"));
}

} // namespace

TEST_F(FilesTest, AFolderLockIsHeldByOneHolderAtATimeAndFreedWithIt)
{
    const fs::path folder = files->root(dev::Folder::Documents);
    {
        // The lock lasts as long as this object does, so the scope around it decides when it is
        // freed.
        auto first = dev::FolderLock::take(folder, "app.lock");
        ASSERT_TRUE(first) << first.error();
        // The second try comes from the same process and is still refused, so the lock is held by
        // the object and not by the process.
        auto second = dev::FolderLock::take(folder, "app.lock");
        ASSERT_FALSE(second);
        // A fixed error for a held lock lets a caller tell it from other failures, such as the
        // missing folder below.
        EXPECT_EQ(second.error(), dev::FolderLock::kHeld);
        EXPECT_TRUE(dev::FolderLock::take(folder, "other.lock")) << "another name is another lock";
    }
    EXPECT_TRUE(dev::FolderLock::take(folder, "app.lock")) << "the holder's end frees it";
    EXPECT_FALSE(dev::FolderLock::take(m_root / "missing", "app.lock")) << "no folder, no lock";
}
