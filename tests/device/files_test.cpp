#include "device/files.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "varnoy-files-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        files = std::make_unique<dev::Files>(dev::FileRoots { m_root / "documents", m_root / "caches", m_root / "resources" });
        ASSERT_TRUE(files->ensureRoots());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    std::vector<std::string> namesIn(const fs::path& dir) const
    {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir))
            out.push_back(e.path().filename().string());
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
    EXPECT_EQ(namesIn(m_root / "documents"), (std::vector<std::string> { "state.json" }));
}

TEST_F(FilesTest, WriteMakesMissingSubfoldersAndCanBeOwnerOnly)
{
    ASSERT_TRUE(files->write(dev::Folder::Documents, "a/b/c.txt", "x", dev::Access::OwnerOnly));
    struct stat st {};
    ASSERT_EQ(::stat((m_root / "documents/a/b/c.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FilesTest, NamesThatLeaveTheFolderAreRefused)
{
    for (const char* bad : { "../x.txt", "a/../../x.txt", "/etc/passwd", "", ".." }) {
        EXPECT_FALSE(files->write(dev::Folder::Documents, bad, "x")) << bad;
        EXPECT_FALSE(files->append(dev::Folder::Documents, bad, "x")) << bad;
        EXPECT_FALSE(files->read(dev::Folder::Documents, bad)) << bad;
        EXPECT_FALSE(files->remove(dev::Folder::Documents, bad)) << bad;
        EXPECT_FALSE(files->pathFor(dev::Folder::Documents, bad)) << bad;
    }
    EXPECT_FALSE(files->rename(dev::Folder::Documents, "a.txt", "../b.txt"));
    EXPECT_FALSE(fs::exists(m_root / "x.txt"));
    EXPECT_FALSE(dev::isSafeRelativeName(std::string_view("a\0b", 3)));
    EXPECT_TRUE(dev::isSafeRelativeName("journals/01012027.vyjnl"));
}

TEST_F(FilesTest, AppendKeepsWhatTheFileHeld)
{
    ASSERT_TRUE(files->append(dev::Folder::Documents, "log.txt", "one\n"));
    ASSERT_TRUE(files->append(dev::Folder::Documents, "log.txt", "two\n"));
    ASSERT_TRUE(files->append(dev::Folder::Documents, "log.txt", ""));
    EXPECT_EQ(*files->read(dev::Folder::Documents, "log.txt"), "one\ntwo\n");
}

TEST_F(FilesTest, ResourceFolderIsReadOnly)
{
    EXPECT_FALSE(files->write(dev::Folder::Resources, "x", "y"));
    EXPECT_FALSE(files->append(dev::Folder::Resources, "x", "y"));
}

TEST_F(FilesTest, RenameReplacesTheTarget)
{
    ASSERT_TRUE(files->write(dev::Folder::Documents, "tmp.txt", "new"));
    ASSERT_TRUE(files->write(dev::Folder::Documents, "log.txt", "old"));
    ASSERT_TRUE(files->rename(dev::Folder::Documents, "tmp.txt", "log.txt"));
    EXPECT_EQ(*files->read(dev::Folder::Documents, "log.txt"), "new");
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
    EXPECT_EQ(list->size(), 2u);
    EXPECT_FALSE(files->list(dev::Folder::Caches, "nothere"));
}

TEST_F(FilesTest, KeepingAsideNeverReplacesAFileKeptBefore)
{
    const auto read = [&](const char* name) { return *files->read(dev::Folder::Documents, name); };
    ASSERT_TRUE(files->write(dev::Folder::Documents, "q.json", "first"));
    EXPECT_EQ(*files->keepAside(dev::Folder::Documents, "q.json", ".damaged", dev::KeepBy::Moving), "q.json.damaged");
    EXPECT_FALSE(files->exists(dev::Folder::Documents, "q.json"));
    ASSERT_TRUE(files->write(dev::Folder::Documents, "q.json", "second"));
    EXPECT_EQ(*files->keepAside(dev::Folder::Documents, "q.json", ".damaged", dev::KeepBy::Copying), "q.json.damaged.1");
    EXPECT_EQ(read("q.json"), "second");
    ASSERT_TRUE(files->write(dev::Folder::Documents, "q.json", "third"));
    EXPECT_EQ(*files->keepAside(dev::Folder::Documents, "q.json", ".damaged", dev::KeepBy::Moving), "q.json.damaged.2");
    EXPECT_EQ(read("q.json.damaged"), "first");
    EXPECT_EQ(read("q.json.damaged.1"), "second");
    EXPECT_EQ(read("q.json.damaged.2"), "third");
    EXPECT_FALSE(files->keepAside(dev::Folder::Documents, "missing.json", ".damaged", dev::KeepBy::Moving));
    EXPECT_FALSE(files->keepAside(dev::Folder::Documents, "missing.json", ".damaged", dev::KeepBy::Copying));
    EXPECT_FALSE(files->exists(dev::Folder::Documents, "missing.json.damaged"));
}

TEST_F(FilesTest, MissingFileReadsAsAnErrorValue)
{
    auto r = files->read(dev::Folder::Documents, "missing.txt");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("missing.txt"), std::string::npos);
    EXPECT_FALSE(files->remove(dev::Folder::Documents, "missing.txt"));
}

} // namespace
