/*
 * Turns a folder and a relative name into a path, and reads, maps, writes, moves, lists and locks
 * files through system calls. The names given to Files pass through pathFor, which refuses one
 * that would climb out of its root, before the disk is touched. Whole-file writes go to a temp
 * file named after the process and are renamed into place once flushed; removeStaleTempFiles later
 * recognises leftovers by that same name pattern, so the two must change together. The durability
 * setting and the process start time are shared by the whole process. Failures come back as Status
 * or Result values carrying the system's text.
 */
#include "device/files.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <limits>
#include <utility>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dev {

namespace {

// Reads errno, so it must run straight after the call that failed: a close or unlink in between
// may overwrite the code.
std::string errnoText(const char* what, const fs::path& p)
{
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

// Set while the program's globals are initialised, so it stands for the start of the process;
// removeStaleTempFiles compares file times with it.
const fs::file_time_type g_processStart = fs::file_time_type::clock::now();

constexpr std::string_view kTempMark = ".tmp-";

// Relaxed loads and stores are enough, because the flag stands alone and no other data is
// published through it.
std::atomic<Durability> g_durability { Durability::Synced };

// fsync, unless the process has said its files need not outlive it.
int syncToDisk(int fd)
{
    // When unsynced it answers 0, which callers read as a successful fsync, so they need no second
    // path.
    return g_durability.load(std::memory_order_relaxed) == Durability::Synced ? ::fsync(fd) : 0;
}

// The mark is appended to the file name and not added as a path part, so the temp file lies in the
// target's own folder and the rename never crosses file systems. "/d/a.json" in process 4242 gives
// "/d/a.json.tmp-4242".
fs::path tempPathFor(const fs::path& path)
{
    fs::path tmp = path;
    tmp += std::string(kTempMark) + std::to_string(::getpid());
    return tmp;
}

// The process id in a temp file's name ("<name>.tmp-<digits>"), or nothing for any other name.
std::optional<pid_t> tempFileOwner(std::string_view fileName)
{
    // The last mark counts, so a file whose own name contains ".tmp-" is still read properly.
    // "a.txt.tmp-4242" has its mark at 5 and leaves "4242"; a mark at 0 has no file name before it
    // and is refused.
    const std::size_t mark = fileName.rfind(kTempMark);
    if (mark == std::string_view::npos || mark == 0)
        return std::nullopt;
    const std::string_view digits = fileName.substr(mark + kTempMark.size());
    // Nine digits give at most 999999999, which fits a 32-bit pid_t, so neither the stol nor the
    // cast below can overflow; the digit test keeps stol from throwing.
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return static_cast<pid_t>(std::stol(std::string(digits)));
}

bool isRunning(pid_t pid)
{
    // Signal 0 delivers nothing and only tests for the process. EPERM means it exists but belongs
    // to another user. Zero and negative ids are excluded because kill takes them as process
    // groups.
    return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

// Makes the folder and the parents it lacks, each readable by its owner only.
std::error_code makeOwnerOnlyFolders(const fs::path& folder)
{
    std::error_code ec;
    // Ends the recursion: an empty path is what remains above a relative name, and an existing
    // folder needs no work and keeps its mode.
    if (folder.empty() || fs::is_directory(folder, ec))
        return {};
    // The root is its own parent, so without this comparison the recursion would not end there.
    // Parents are made first because mkdir makes one level only.
    if (auto parent = folder.parent_path(); parent != folder)
        if (auto err = makeOwnerOnlyFolders(parent))
            return err;
    // EEXIST is accepted because another process or thread may make the folder between the test
    // above and this call.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::error_code(errno, std::generic_category());
    return {};
}

fs::path envPath(const char* var, const fs::path& fallback)
{
    const char* v = std::getenv(var);
    // An unset, empty or relative value falls back, so the roots do not depend on the current
    // directory.
    if (v && *v && fs::path(v).is_absolute())
        return fs::path(v);
    return fallback;
}

} // namespace

FileRoots FileRoots::defaults()
{
    const char* home = std::getenv("HOME");
    // Without a usable HOME the temp directory stands in, so the default roots are still absolute
    // paths.
    fs::path homePath = home && *home ? fs::path(home) : fs::temp_directory_path();
    FileRoots r;
    r.documents = envPath("XDG_DATA_HOME", homePath / ".local" / "share") / "varnoy";
    r.caches = envPath("XDG_CACHE_HOME", homePath / ".cache") / "varnoy";
#ifdef VARNOY_RESOURCE_DIR
    r.resources = fs::path(VARNOY_RESOURCE_DIR);
#else
    r.resources = fs::path("/usr/share/varnoy");
#endif
    return r;
}

bool isSafeRelativeName(std::string_view name)
{
    // The system calls take C strings and would stop at a NUL, opening a shorter name than the one
    // checked here.
    if (name.empty() || name.find('\0') != std::string_view::npos)
        return false;
    fs::path p { std::string(name) };
    if (p.is_absolute() || p.has_root_name() || p.has_root_directory())
        return false;
    // Whole path parts are compared, so "a..b" passes while "a/../b" is refused, even though it
    // would end inside the root.
    for (const auto& part : p) {
        if (part == "..")
            return false;
    }
    return true;
}

Files::Files(FileRoots roots) : m_roots(std::move(roots)) {}

const fs::path& Files::root(Folder folder) const
{
    switch (folder) {
    case Folder::Documents:
        return m_roots.documents;
    case Folder::Caches:
        return m_roots.caches;
    // Resources leaves the switch for the return below, so the function returns a path on every
    // way through.
    case Folder::Resources:
        break;
    }
    return m_roots.resources;
}

Result<fs::path> Files::pathFor(Folder folder, std::string_view name) const
{
    if (!isSafeRelativeName(name))
        return Result<fs::path>::failure("invalid file name: " + std::string(name));
    return root(folder) / fs::path(std::string(name));
}

Result<std::string> readWholeFile(const fs::path& path)
{
    // With the largest size as the limit, the length test in the other overload does not trip in
    // practice.
    return readWholeFile(path, std::numeric_limits<std::size_t>::max());
}

Result<std::string> readWholeFile(const fs::path& path, std::size_t limit)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result<std::string>::failure(errnoText("cannot open", path));
    std::string out;
    struct stat st {};
    // The size is only a hint for the reserve: the loop reads until read gives 0, so a file that
    // grows, or one that reports size 0, is still read whole. The limit caps the reserve too.
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(std::min(static_cast<std::size_t>(st.st_size), limit));
    char buf[65536];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            auto err = errnoText("cannot read", path);
            ::close(fd);
            return Result<std::string>::failure(err);
        }
        if (n == 0)
            break;
        // `out` never holds more than `limit`, so the subtraction cannot wrap. With a limit of 10
        // and 6 bytes held, a read of 4 passes and a read of 5 fails; a file of exactly `limit`
        // bytes is accepted.
        if (static_cast<std::size_t>(n) > limit - out.size()) {
            ::close(fd);
            return Result<std::string>::failure("cannot read " + path.string() + ": it holds more than " +
                                                std::to_string(limit) + " bytes");
        }
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// write may take only part of the data, so the loop goes on from where it stopped; empty data
// makes no call at all. On failure part of the data may already be in the file, and each caller
// cleans that up in its own way.
static Status writeAll(int fd, std::string_view data, const fs::path& path)
{
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Status::failure(errnoText("cannot write", path));
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return Status::success();
}

// The order matters: data is written and flushed before the rename, so the final name never points
// at contents still waiting to reach the disk, and the folder is flushed last. Any failure up to
// the rename removes the temp file and leaves the earlier file as it was.
Status writeFileAtomic(const fs::path& path, std::string_view data, Access access)
{
    std::error_code ec;
    if (path.has_parent_path()) {
        // The outcome is not looked at here: if the folder is missing, creating the temp file
        // fails and gives the error.
        if (access == Access::OwnerOnly)
            (void)makeOwnerOnlyFolders(path.parent_path());
        else
            fs::create_directories(path.parent_path(), ec);
    }
    const fs::path tmp = tempPathFor(path);
    const mode_t mode = access == Access::OwnerOnly ? 0600 : 0644;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0)
        return Status::failure(errnoText("cannot create", tmp));
    // The mode given to open applies only to a file it creates and is narrowed by the umask; this
    // sets exactly 0600 even on a temp file left from before.
    if (access == Access::OwnerOnly)
        ::fchmod(fd, 0600);
    Status st = writeAll(fd, data, tmp);
    if (st && syncToDisk(fd) != 0)
        st = Status::failure(errnoText("cannot sync", tmp));
    // The close runs whatever happened before, so the descriptor is not leaked, but its error is
    // reported only when no earlier one is held.
    if (::close(fd) != 0 && st)
        st = Status::failure(errnoText("cannot close", tmp));
    if (!st) {
        ::unlink(tmp.c_str());
        return st;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        auto err = errnoText("cannot replace", path);
        ::unlink(tmp.c_str());
        return Status::failure(err);
    }
    // Make the rename itself durable.
    if (path.has_parent_path()) {
        // The new contents already stand under their name here, so a folder that cannot be opened
        // does not turn the write into a failure.
        int dfd = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            syncToDisk(dfd);
            ::close(dfd);
        }
    }
    return Status::success();
}

Result<std::string> Files::read(Folder folder, std::string_view name) const
{
    auto p = pathFor(folder, name);
    if (!p)
        return Result<std::string>::failure(p.error());
    return readWholeFile(*p);
}

Result<std::string> Files::read(Folder folder, std::string_view name, std::size_t limit) const
{
    auto p = pathFor(folder, name);
    if (!p)
        return Result<std::string>::failure(p.error());
    return readWholeFile(*p, limit);
}

// The source is left null and 0, so only one object unmaps the bytes, and text() of a moved-from
// object is empty.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        unmap();
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { unmap(); }

// Clearing both fields makes a second call do nothing, which the move assignment and the
// destructor rely on.
void MappedFile::unmap()
{
    if (m_data)
        ::munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}

Result<MappedFile> Files::map(Folder folder, std::string_view name) const
{
    auto p = pathFor(folder, name);
    if (!p)
        return Result<MappedFile>::failure(p.error());
    int fd = ::open(p->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Result<MappedFile>::failure(errnoText("cannot open", *p));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        auto err = errnoText("cannot read", *p);
        ::close(fd);
        return Result<MappedFile>::failure(err);
    }
    // Opening a directory for reading succeeds, so the kind of file has to be checked separately.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result<MappedFile>::failure("cannot read " + p->string() + ": not a file");
    }
    // mmap refuses a length of 0, so an empty file becomes a MappedFile without a mapping, whose
    // text() is empty.
    if (st.st_size == 0) {
        ::close(fd);
        return MappedFile();
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    // The mapping outlives the descriptor, which is closed at once. MAP_POPULATE reads the pages
    // in now instead of at first touch.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    // Kept before the close, which may change errno, and put back for errnoText.
    const int mapErrno = errno;
    ::close(fd);
    if (data == MAP_FAILED) {
        errno = mapErrno;
        return Result<MappedFile>::failure(errnoText("cannot read", *p));
    }
    return MappedFile(data, size);
}

// The resource folder is refused before the hook is asked, so a hook cannot open it for writing;
// with no hook set, nothing else is refused here.
std::optional<std::string> Files::writeFault(Folder folder, std::string_view name) const
{
    if (folder == Folder::Resources)
        return std::string("the resource folder is read-only");
    return m_writeFault ? m_writeFault(folder, name) : std::nullopt;
}

Status Files::write(Folder folder, std::string_view name, std::string_view data) const
{
    if (auto fault = writeFault(folder, name))
        return Status::failure(*fault);
    auto p = pathFor(folder, name);
    if (!p)
        return p.status();
    return writeFileAtomic(*p, data, Access::OwnerOnly);
}

Status Files::append(Folder folder, std::string_view name, std::string_view data) const
{
    if (auto fault = writeFault(folder, name))
        return Status::failure(*fault);
    auto p = pathFor(folder, name);
    if (!p)
        return p.status();
    if (p->has_parent_path())
        (void)makeOwnerOnlyFolders(p->parent_path());
    int fd = ::open(p->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return Status::failure(errnoText("cannot open", *p));
    ::fchmod(fd, 0600);
    struct stat before {};
    // The length before the write is what a failed append is cut back to; when it cannot be read,
    // the file is not cut.
    const bool sized = ::fstat(fd, &before) == 0;
    Status st = writeAll(fd, data, *p);
    if (st && syncToDisk(fd) != 0)
        st = Status::failure(errnoText("cannot sync", *p));
    // A write cut short (a full disk, a file-size limit) leaves no part of the data: the
    // caller keeps all of it and appends it whole again later.
    if (!st && sized && ::ftruncate(fd, before.st_size) == 0)
        (void)::fsync(fd);
    ::close(fd);
    return st;
}

bool Files::exists(Folder folder, std::string_view name) const
{
    auto p = pathFor(folder, name);
    std::error_code ec;
    // A refused name counts as not existing, and so does a path that cannot be examined, since the
    // error code overload does not throw.
    return p && fs::exists(*p, ec);
}

Status Files::remove(Folder folder, std::string_view name) const
{
    auto p = pathFor(folder, name);
    if (!p)
        return p.status();
    std::error_code ec;
    // remove gives false both for an error and for a missing file; only the first sets `ec`, which
    // picks the message.
    if (!fs::remove(*p, ec))
        return Status::failure(ec ? ec.message() : "no such file: " + std::string(name));
    return Status::success();
}

// Both names are checked before anything moves. A file already at `to` is replaced, as the
// system's rename does; keepAside is the way that avoids this.
Status Files::rename(Folder folder, std::string_view from, std::string_view to) const
{
    auto a = pathFor(folder, from);
    auto b = pathFor(folder, to);
    if (!a)
        return a.status();
    if (!b)
        return b.status();
    if (::rename(a->c_str(), b->c_str()) != 0)
        return Status::failure(errnoText("cannot rename", *a));
    return Status::success();
}

Status Files::makeDirectory(Folder folder, std::string_view name) const
{
    if (m_writeFault)
        if (auto fault = m_writeFault(folder, name))
            return Status::failure(*fault);
    auto p = pathFor(folder, name);
    if (!p)
        return p.status();
    if (auto ec = makeOwnerOnlyFolders(*p))
        return Status::failure(ec.message());
    return Status::success();
}

namespace {

// Copies the file to a new one that must not exist yet; EEXIST tells the caller to try the
// next name.
int copyToNewFile(const fs::path& from, const fs::path& to, std::string& error)
{
    // The source is read first, so one that cannot be read leaves no empty copy behind.
    auto content = readWholeFile(from);
    if (!content) {
        error = content.error();
        return EIO;
    }
    // O_EXCL makes the test for a free name and the creation one step, so two callers cannot both
    // take it.
    int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int code = errno;
        error = errnoText("cannot create", to);
        return code;
    }
    Status st = writeAll(fd, *content, to);
    if (st && syncToDisk(fd) != 0)
        st = Status::failure(errnoText("cannot sync", to));
    ::close(fd);
    if (!st) {
        ::unlink(to.c_str());
        error = st.error();
        // Failures past the creation are given as EIO, so keepAside stops with the error text
        // instead of trying another name.
        return EIO;
    }
    return 0;
}

// Gives the file a second name that must not exist yet, then drops the first, so no kept
// file is ever replaced. Where the file system has no links, the name is tested first.
int moveToNewName(const fs::path& from, const fs::path& to, std::string& error)
{
    // link fails with EEXIST when the name is taken, so testing and claiming it are one step.
    // Between link and unlink the file has both names, so it is never without one.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0) {
            const int code = errno;
            error = errnoText("cannot remove", from);
            return code;
        }
        return 0;
    }
    if (errno == EEXIST)
        return EEXIST;
    std::error_code ec;
    if (fs::exists(to, ec))
        return EEXIST;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        const int code = errno;
        error = errnoText("cannot rename", from);
        // keepAside reads EEXIST as a taken name and goes on, dropping the text, so a rename that
        // fails with that code is passed on as EIO.
        return code == EEXIST ? EIO : code;
    }
    return 0;
}

void syncFolder(const fs::path& folder)
{
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        syncToDisk(dfd);
        ::close(dfd);
    }
}

} // namespace

Result<std::string> Files::keepAside(Folder folder, std::string_view name, std::string_view suffix, KeepBy how) const
{
    if (folder == Folder::Resources)
        return Result<std::string>::failure("the resource folder is read-only");
    auto from = pathFor(folder, name);
    if (!from)
        return Result<std::string>::failure(from.error());
    // For "a.json" and ".unreadable" it tries "a.json.unreadable", then "a.json.unreadable.1", up
    // to ".999". Only EEXIST leads to the next name; any other failure ends the search.
    for (int n = 0; n < 1000; ++n) {
        std::string kept = std::string(name) + std::string(suffix);
        if (n > 0)
            kept += "." + std::to_string(n);
        auto to = pathFor(folder, kept);
        if (!to)
            return Result<std::string>::failure(to.error());
        std::string error;
        const int rc = how == KeepBy::Moving ? moveToNewName(*from, *to, error) : copyToNewFile(*from, *to, error);
        if (rc == EEXIST)
            continue;
        if (rc != 0)
            return Result<std::string>::failure(error);
        // A kept file may hold what its first name held: secrets, guests' names.
        ::chmod(to->c_str(), 0600);
        // Flushes the new entry and, for a move, the removal of the old one, as both names
        // normally share this folder.
        syncFolder(to->parent_path());
        return kept;
    }
    return Result<std::string>::failure("no free name to keep " + std::string(name) + " under");
}

static FileInfo infoOf(const fs::directory_entry& e)
{
    FileInfo fi;
    // Only the last part of the path: info on "logs/a.txt" gives the name "a.txt".
    fi.name = e.path().filename().string();
    std::error_code ec;
    fi.isDirectory = e.is_directory(ec);
    if (!fi.isDirectory)
        fi.size = e.file_size(ec);
    struct stat st {};
    if (::stat(e.path().c_str(), &st) == 0)
        fi.modified = st.st_mtime;
    return fi;
}

Result<FileInfo> Files::info(Folder folder, std::string_view name) const
{
    auto p = pathFor(folder, name);
    if (!p)
        return Result<FileInfo>::failure(p.error());
    std::error_code ec;
    fs::directory_entry e(*p, ec);
    if (ec || !e.exists(ec))
        return Result<FileInfo>::failure("no such file: " + std::string(name));
    return infoOf(e);
}

Result<std::vector<FileInfo>> Files::list(Folder folder, std::string_view directory) const
{
    fs::path dir = root(folder);
    // pathFor refuses an empty name, so the root itself is listed without going through it.
    if (!directory.empty()) {
        auto p = pathFor(folder, directory);
        if (!p)
            return Result<std::vector<FileInfo>>::failure(p.error());
        dir = *p;
    }
    std::error_code ec;
    std::vector<FileInfo> out;
    // The order is whatever the file system gives. An error part way ends the loop and is tested
    // after it, so a partial list is not returned as if complete.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(infoOf(*it));
    if (ec)
        return Result<std::vector<FileInfo>>::failure(ec.message());
    return out;
}

// The folder must exist already, since only the file is made. The lock belongs to this opening of
// the file, so a second take gets kHeld even within the same process. The file stays behind after
// release; its presence alone does not mean the lock is held.
Result<FolderLock> FolderLock::take(const fs::path& folder, std::string_view name)
{
    const fs::path path = folder / std::string(name);
    // O_CLOEXEC keeps a program started from this process from inheriting the descriptor and
    // holding the lock on.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result<FolderLock>::failure(path.string() + ": " + std::strerror(errno));
    // LOCK_NB answers at once instead of waiting for the holder; EWOULDBLOCK is the one error that
    // means someone has it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Result<FolderLock>::failure(std::string(kHeld));
        return Result<FolderLock>::failure(path.string() + ": " + std::strerror(error));
    }
    return FolderLock(fd);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : m_fd(std::exchange(other.m_fd, -1))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        // The lock held so far is released by closing its descriptor before the other's is taken
        // over; -1 marks an object that holds none.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

Status Files::ensureRoots() const
{
    for (const auto* p : { &m_roots.documents, &m_roots.caches }) {
        if (auto ec = makeOwnerOnlyFolders(*p))
            return Status::failure("cannot create " + p->string() + ": " + ec.message());
        // A root an earlier version made open to all is closed.
        if (::chmod(p->c_str(), 0700) != 0)
            return Status::failure(errnoText("cannot make owner-only", *p));
    }
    return Status::success();
}

std::vector<std::string> Files::removeStaleTempFiles(Folder folder) const
{
    std::vector<std::string> removed;
    if (folder == Folder::Resources)
        return removed;
    const fs::path& top = root(folder);
    std::error_code ec;
    // A missing or unreadable top folder sets `ec`, so the loop does not run and the result is
    // empty.
    for (fs::recursive_directory_iterator it(top, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        const auto owner = tempFileOwner(it->path().filename().string());
        std::error_code statEc;
        // is_regular_file follows links, so links are tested on their own and left alone.
        if (!owner || !it->is_regular_file(statEc) || it->is_symlink(statEc))
            continue;
        const auto written = it->last_write_time(statEc);
        // Process ids are used again, so a running owner may not be the writer; the file's age
        // then decides. A file of a dead process goes whatever its age, and one of a running
        // process stays if written since this process started or if its time cannot be read.
        const bool stale = !isRunning(*owner) || (!statEc && written < g_processStart);
        if (stale && ::unlink(it->path().c_str()) == 0)
            removed.push_back(it->path().lexically_relative(top).string());
    }
    return removed;
}

fs::file_time_type processStartTime()
{
    return g_processStart;
}

void setWriteDurability(Durability durability)
{
    g_durability.store(durability, std::memory_order_relaxed);
}

Durability writeDurability()
{
    return g_durability.load(std::memory_order_relaxed);
}

} // namespace dev
