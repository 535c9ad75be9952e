#pragma once
// Whole files written as they come and made durable together. Each file is written to a
// temp file beside it ("<name>.tmp-<process id>", as the atomic writes name theirs) and
// flushed to the disk on a thread of the batch's own, so the caller does not wait on the
// disk; commit waits for those, puts every file in place with a rename and flushes the
// folders once. Until then no file of the batch has replaced anything: a batch dropped
// without commit (or a process killed during it) leaves every earlier file whole.
#include "device/files.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dev {

class FileBatch {
public:
    // The files are put in `folder` of `files` unless added to another; the batch keeps its
    // own copy of the roots.
    FileBatch(const Files& files, Folder folder);
    ~FileBatch();  // drops what was not committed
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // Queues the whole contents of the file `name`; a second add of a name replaces the
    // first. A name that would leave the folder is refused at once.
    Status add(std::string_view name, std::string data);
    // The same for a file of another folder of the same files.
    Status add(Folder folder, std::string_view name, std::string data);

    struct Failure {
        std::string name;
        std::string error;
    };
    // Puts every file whose write succeeded in place, durably; a file whose write failed
    // keeps its earlier contents and is named in the result. The batch is empty afterwards.
    std::vector<Failure> commit();
    // Drops every file not yet committed: the temp files go, nothing is replaced.
    void drop();

    std::size_t size() const;

private:
    struct Job {
        std::filesystem::path path;
        std::string data;
    };
    void work();
    void waitIdle(std::unique_lock<std::mutex>& lock);

    Files m_files;
    Folder m_folder;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Job> m_jobs;
    bool m_busy = false;
    bool m_stopping = false;
    // Every file of the batch, by its final path: the write's outcome (empty when good).
    std::map<std::filesystem::path, std::string> m_written;
    std::thread m_worker;
};

} // namespace dev
