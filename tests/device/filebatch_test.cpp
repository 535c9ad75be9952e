// Files written as they come and made durable together: nothing replaces an earlier file
// before the commit, a batch dropped (or destroyed) leaves every earlier file whole, and a
// file whose write failed keeps its contents while the others go in.
#include "device/filebatch.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Gives each test a temporary folder tree of its own, with two old files in the caches folder
// whose content shows whether a batch has touched them.
class FileBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "varnoy-filebatch-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's, so it needs a string it may change and
        // the pattern must end in them.
        m_root = ::mkdtemp(pattern.data());
        files = std::make_unique<dev::Files>(dev::FileRoots { m_root / "documents", m_root / "caches", m_root / "resources" });
        ASSERT_TRUE(files->ensureRoots());
        ASSERT_TRUE(files->write(dev::Folder::Caches, "Clerks.xml", "<CLERKS old=\"1\"/>"));
        ASSERT_TRUE(files->write(dev::Folder::Caches, "Tables.xml", "<TABLES old=\"1\"/>"));
    }
    void TearDown() override
    {
        std::error_code ec;
        // The form with an error code does not throw, so a failed clean-up cannot end the test
        // run.
        fs::remove_all(m_root, ec);
    }

    // Turns a failed read into a fixed word, so a test can check for a missing file with the same
    // comparison as for content.
    std::string text(const char* name) const
    {
        auto read = files->read(dev::Folder::Caches, name);
        return read ? *read : std::string("(missing)");
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(m_root / "caches"))
            out.push_back(e.path().filename().string());
        // A directory iterator gives names in no set order. As the list holds whatever is in the
        // folder, a temporary file left behind would show up too.
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_root;
    std::unique_ptr<dev::Files> files;
};

TEST_F(FileBatchTest, NothingIsReplacedBeforeTheCommitAndEveryFileAfterIt)
{
    dev::FileBatch batch(*files, dev::Folder::Caches);
    ASSERT_TRUE(batch.add("Clerks.xml", "<CLERKS new=\"1\"/>"));
    ASSERT_TRUE(batch.add("Schedule.xml", "<SCHEDULE/>"));
    EXPECT_EQ(text("Clerks.xml"), "<CLERKS old=\"1\"/>");
    EXPECT_EQ(text("Schedule.xml"), "(missing)");

    // The commit returns the files that failed, so an empty list means that each one went in.
    EXPECT_TRUE(batch.commit().empty());
    EXPECT_EQ(text("Clerks.xml"), "<CLERKS new=\"1\"/>");
    EXPECT_EQ(text("Schedule.xml"), "<SCHEDULE/>");
    EXPECT_EQ(text("Tables.xml"), "<TABLES old=\"1\"/>") << "a file not in the batch is left alone";
    EXPECT_EQ(names(), (std::vector<std::string> { "Clerks.xml", "Schedule.xml", "Tables.xml" })) << "no temp file left";
    struct stat st {};
    ASSERT_EQ(::stat((m_root / "caches" / "Schedule.xml").c_str(), &st), 0);
    // Only the owner may read or write the new file, whatever the usual mode for new files is.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The commit empties the batch, so nothing is left in it for a second one to repeat.
    EXPECT_EQ(batch.size(), 0u);
}

TEST_F(FileBatchTest, ABatchDroppedOrDestroyedLeavesEveryEarlierFileWhole)
{
    // Both rounds use the same folder, so the second also relies on the first having left it as it
    // was.
    for (bool destroy : { false, true }) {
        SCOPED_TRACE(destroy ? "destroyed" : "dropped");
        auto batch = std::make_unique<dev::FileBatch>(*files, dev::Folder::Caches);
        ASSERT_TRUE(batch->add("Clerks.xml", std::string(300000, 'x')));
        ASSERT_TRUE(batch->add("Schedule.xml", "<SCHEDULE/>"));
        if (destroy)
            batch.reset();
        else
            batch->drop();
        EXPECT_EQ(text("Clerks.xml"), "<CLERKS old=\"1\"/>");
        EXPECT_EQ(names(), (std::vector<std::string> { "Clerks.xml", "Tables.xml" }));
        // After the reset there is no batch to ask, so the late commit is tried only in the
        // dropped round.
        if (batch) {
            EXPECT_TRUE(batch->commit().empty()) << "a commit after the drop puts nothing in place";
        }
        EXPECT_EQ(text("Clerks.xml"), "<CLERKS old=\"1\"/>");
    }
}

TEST_F(FileBatchTest, AFailedWriteKeepsItsFileAndTheOthersGoIn)
{
    dev::FileBatch batch(*files, dev::Folder::Caches);
    ASSERT_TRUE(batch.add("Clerks.xml", "<CLERKS new=\"1\"/>"));
    // No such folder: its temp file cannot be made.
    ASSERT_TRUE(batch.add("gone/Tables.xml", "<TABLES new=\"1\"/>"));
    // The add returned true although its file cannot be made; such a failure comes out only here.
    // It does not stop the other file from going in.
    const auto failures = batch.commit();
    ASSERT_EQ(failures.size(), 1u);
    // The failure names the last part of the path, without its folder.
    EXPECT_EQ(failures[0].name, "Tables.xml");
    EXPECT_FALSE(failures[0].error.empty());
    EXPECT_EQ(text("Clerks.xml"), "<CLERKS new=\"1\"/>");
    EXPECT_EQ(text("Tables.xml"), "<TABLES old=\"1\"/>");
}

TEST_F(FileBatchTest, TheLastAddOfANameIsTheOneCommitted)
{
    dev::FileBatch batch(*files, dev::Folder::Caches);
    ASSERT_TRUE(batch.add("Clerks.xml", std::string(200000, 'a')));
    // Far shorter than the first content under this name, so any of the earlier 200000 bytes left
    // behind would show in the comparison.
    ASSERT_TRUE(batch.add("Clerks.xml", "<CLERKS last=\"1\"/>"));
    EXPECT_TRUE(batch.commit().empty());
    EXPECT_EQ(text("Clerks.xml"), "<CLERKS last=\"1\"/>");
}

TEST_F(FileBatchTest, NamesThatLeaveTheFolderOrTheResourceFolderAreRefused)
{
    dev::FileBatch caches(*files, dev::Folder::Caches);
    // A bad name is refused at the add and does not join the batch, which is why the commit below
    // has no failure to report.
    EXPECT_FALSE(caches.add("../documents/GlobalSettings.xml", "x"));
    EXPECT_FALSE(caches.add("/etc/passwd", "x"));
    dev::FileBatch resources(*files, dev::Folder::Resources);
    // The name itself is fine; it is the resource folder that takes no writes.
    EXPECT_FALSE(resources.add("icon.png", "x"));
    EXPECT_TRUE(caches.commit().empty());
    EXPECT_FALSE(fs::exists(m_root / "documents" / "GlobalSettings.xml"));
}

} // namespace
