/*
 * Replaces a set of files in two stages, so that slow disk writes happen off the caller's thread.
 * add queues the data, a worker thread writes and syncs each item to a temp file beside its
 * target, and commit renames the finished ones into place; drop deletes them instead. The queue,
 * the results in m_written and the busy and stopping flags are guarded by m_mutex, and m_changed
 * signals changes to them. Each file is replaced whole or not at all, but the batch is not: some
 * may fail while others succeed.
 */
#include "device/filebatch.h"

#include <cerrno>
#include <cstring>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace dev {

namespace {

// Staying in the target's folder lets rename replace the target in one step. The name depends only
// on path and process, so commit and drop can work it out again: "a.json" in process 4711 gives
// "a.json.tmp-4711".
fs::path tempPathOf(const fs::path& path)
{
    fs::path tmp = path;
    tmp += ".tmp-" + std::to_string(::getpid());
    return tmp;
}

// Reads errno, so call it before anything else can change it.
std::string errnoText(const char* what, const fs::path& p)
{
    return std::string(what) + " " + p.string() + ": " + std::strerror(errno);
}

// Writes and flushes the temp file of `path`; the error, or empty when it is on the disk.
std::string writeTemp(const fs::path& path, std::string_view data)
{
    const fs::path tmp = tempPathOf(path);
    // The mode given to open counts only for a new file; fchmod also covers a leftover one.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return errnoText("cannot create", tmp);
    ::fchmod(fd, 0600);
    std::string error;
    const char* p = data.data();
    std::size_t left = data.size();
    // write may take only part of the data, so the loop goes on from where it stopped. An
    // interrupted call leaves error empty and is retried.
    while (left > 0 && error.empty()) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno != EINTR)
                error = errnoText("cannot write", tmp);
            continue;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // Synced before any rename, so the final name does not come to stand for data still in memory.
    if (error.empty() && ::fsync(fd) != 0)
        error = errnoText("cannot sync", tmp);
    if (::close(fd) != 0 && error.empty())
        error = errnoText("cannot close", tmp);
    if (!error.empty())
        ::unlink(tmp.c_str());
    return error;
}

void syncFolderOf(const fs::path& folder)
{
    const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

} // namespace

FileBatch::FileBatch(const Files& files, Folder folder) : m_files(files), m_folder(folder) {}

// drop waits for the worker and removes uncommitted temp files. The worker uses this object's
// members, so it must be joined before they go.
FileBatch::~FileBatch()
{
    drop();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_worker.joinable())
        m_worker.join();
}

Status FileBatch::add(std::string_view name, std::string data)
{
    return add(m_folder, name, std::move(data));
}

// Success means accepted, not written: a write error comes out of commit. Adding a path again
// before commit replaces its earlier data.
Status FileBatch::add(Folder folder, std::string_view name, std::string data)
{
    if (folder == Folder::Resources)
        return Status::failure("the resource folder is read-only");
    auto path = m_files.pathFor(folder, name);
    if (!path)
        return path.status();
    {
        std::lock_guard lock(m_mutex);
        m_written[*path] = "not written yet";
        m_jobs.push_back({ *path, std::move(data) });
        if (!m_worker.joinable()) {
            try {
                m_worker = std::thread([this] { work(); });
            } catch (const std::system_error&) {
                // No thread to be had: the file is written here and now.
                Job job = std::move(m_jobs.back());
                m_jobs.pop_back();
                m_written[job.path] = writeTemp(job.path, job.data);
                return Status::success();
            }
        }
    }
    m_changed.notify_all();
    return Status::success();
}

void FileBatch::work()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        // Tested instead of m_stopping, so queued jobs are finished before the thread ends.
        if (m_jobs.empty())
            return;
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        // Marks the job that has left the queue but is still being written; waitIdle would
        // otherwise return too early.
        m_busy = true;
        lock.unlock();
        std::string error = writeTemp(job.path, job.data);
        lock.lock();
        m_busy = false;
        // A later add of the same name is still queued: its outcome is the one that counts.
        bool later = false;
        for (const Job& queued : m_jobs)
            later = later || queued.path == job.path;
        if (!later)
            m_written[job.path] = std::move(error);
        m_changed.notify_all();
    }
}

// The caller must hold the lock; it is released during the wait and held again on return.
void FileBatch::waitIdle(std::unique_lock<std::mutex>& lock)
{
    m_changed.wait(lock, [this] { return m_jobs.empty() && !m_busy; });
}

std::vector<FileBatch::Failure> FileBatch::commit()
{
    std::map<fs::path, std::string> written;
    {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
        // Leaves m_written empty, so the batch can be filled again.
        written.swap(m_written);
    }
    std::vector<Failure> failures;
    std::set<fs::path> folders;
    for (const auto& [path, error] : written) {
        std::string why = error;
        // A file whose write failed is not renamed, and its target keeps the old content.
        if (why.empty() && ::rename(tempPathOf(path).c_str(), path.c_str()) != 0) {
            why = errnoText("cannot replace", path);
            ::unlink(tempPathOf(path).c_str());
        }
        if (!why.empty())
            failures.push_back({ path.filename().string(), why });
        else
            folders.insert(path.parent_path());
    }
    // One flush of each folder makes every rename in it durable.
    for (const fs::path& folder : folders)
        syncFolderOf(folder);
    return failures;
}

void FileBatch::drop()
{
    std::map<fs::path, std::string> written;
    {
        std::unique_lock lock(m_mutex);
        waitIdle(lock);
        written.swap(m_written);
    }
    // Entries with an error have no temp file left, as writeTemp removes its own on failure.
    for (const auto& [path, error] : written)
        if (error.empty())
            ::unlink(tempPathOf(path).c_str());
}

// Counts distinct paths since the last commit or drop, failed writes included.
std::size_t FileBatch::size() const
{
    std::lock_guard lock(m_mutex);
    return m_written.size();
}

} // namespace dev
