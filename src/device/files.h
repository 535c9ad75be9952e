#pragma once
// Files in the app's three folders. Names are relative to a folder root and may not leave
// it. Whole-file writes are atomic (temp file, fsync, rename), so a kill never leaves a
// half-written file behind. The folders and the files the app makes in them are its
// owner's alone (0700 and 0600): they hold the guests' names, the journals and secrets.
#include "device/result.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dev {

enum class Folder { Documents, Caches, Resources };

enum class Access { Normal, OwnerOnly };

// How a file is kept aside: taken away from its name, or copied and left in place.
enum class KeepBy { Moving, Copying };

struct FileRoots {
    std::filesystem::path documents;
    std::filesystem::path caches;
    std::filesystem::path resources;
    // The user's XDG data and cache folders and the installed resources.
    static FileRoots defaults();
};

struct FileInfo {
    std::string name;
    bool isDirectory = false;
    std::uintmax_t size = 0;
    std::time_t modified = 0;
};

// A file's bytes mapped read-only, so a large file is read without a copy on the heap;
// the mapping goes with the object. Files are replaced by renaming a new one into place,
// so the bytes stay as they were while mapped.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    ~MappedFile();

    std::string_view text() const { return { static_cast<const char*>(m_data), m_size }; }

private:
    friend class Files;
    MappedFile(void* data, std::size_t size) : m_data(data), m_size(size) {}
    void unmap();
    void* m_data = nullptr;
    std::size_t m_size = 0;
};

class Files {
public:
    explicit Files(FileRoots roots);

    const FileRoots& roots() const { return m_roots; }
    const std::filesystem::path& root(Folder folder) const;

    // The full path of a name in a folder, or an error for a name that would leave it.
    Result<std::filesystem::path> pathFor(Folder folder, std::string_view name) const;

    Result<std::string> read(Folder folder, std::string_view name) const;
    // The same for a file that may hold at most `limit` bytes: the read stops past the limit
    // and is an error value, so a file that grows while it is read costs no more either.
    Result<std::string> read(Folder folder, std::string_view name, std::size_t limit) const;
    Result<MappedFile> map(Folder folder, std::string_view name) const;
    Status write(Folder folder, std::string_view name, std::string_view data) const;
    // Creates the file when it is missing; one left readable to others becomes the owner's.
    Status append(Folder folder, std::string_view name, std::string_view data) const;
    bool exists(Folder folder, std::string_view name) const;
    Status remove(Folder folder, std::string_view name) const;
    Status rename(Folder folder, std::string_view from, std::string_view to) const;
    Status makeDirectory(Folder folder, std::string_view name) const;
    // Keeps a file aside under its name followed by the suffix (".unreadable"), or by the
    // suffix and ".1", ".2" ... when a file of that name is there already: an earlier kept
    // file is never replaced. Gives the name it was kept under.
    Result<std::string> keepAside(Folder folder, std::string_view name, std::string_view suffix, KeepBy how) const;
    Result<FileInfo> info(Folder folder, std::string_view name) const;
    Result<std::vector<FileInfo>> list(Folder folder, std::string_view directory = "") const;

    // While set, every write, append and new folder asks the hook first, and an error text
    // it answers makes it fail as a full disk or a read-only folder would: what the terminal
    // does then can be tried without either.
    using WriteFault = std::function<std::optional<std::string>(Folder folder, std::string_view name)>;
    void setWriteFault(WriteFault fault) { m_writeFault = std::move(fault); }

    // Removes what atomic writes killed half way left behind: files named as their temp
    // files are ("<name>.tmp-<process id>") in the folder and below, of a process that no
    // longer runs or older than this process's start. Nothing else is touched. Gives the
    // names removed.
    std::vector<std::string> removeStaleTempFiles(Folder folder) const;

    // Makes sure the documents and caches roots exist and are the owner's alone (the
    // resource root is only read).
    Status ensureRoots() const;

private:
    std::optional<std::string> writeFault(Folder folder, std::string_view name) const;

    FileRoots m_roots;
    WriteFault m_writeFault;
};

// A lock on a folder, held for as long as the object lives (and by no one once the process
// has ended, however it ended). One process at a time holds it.
class FolderLock {
public:
    static constexpr std::string_view kHeld = "held by another process";
    // Takes the lock through the file `name` in the folder, made when missing. Errors: kHeld,
    // or the system's text when the file cannot be opened or locked.
    static Result<FolderLock> take(const std::filesystem::path& folder, std::string_view name);

    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

private:
    explicit FolderLock(int fd) : m_fd(fd) {}
    int m_fd = -1;
};

// Path-level helpers, also used by tools.
bool isSafeRelativeName(std::string_view name);
// With OwnerOnly the file is 0600 and the folders it makes are 0700.
Status writeFileAtomic(const std::filesystem::path& path, std::string_view data, Access access = Access::Normal);
Result<std::string> readWholeFile(const std::filesystem::path& path);

// Whether a write waits until its data and the folder's entry are on the disk (fsync). The
// app always syncs; a test process whose files die with it may leave it to the system.
enum class Durability { Synced, Unsynced };
void setWriteDurability(Durability durability);
Durability writeDurability();
// At most `limit` bytes; a longer file is an error value and is not read further.
Result<std::string> readWholeFile(const std::filesystem::path& path, std::size_t limit);
// When this process started, as file times count it.
std::filesystem::file_time_type processStartTime();

} // namespace dev
