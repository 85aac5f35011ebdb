#pragma once
// The job list on disk: every change of a job is written in one transaction
// before the grid shows it, so that a close, a crash or a power cut loses no
// job. Each run's log is kept with its job. A store that cannot be used is
// reported once, and the jobs then live in memory only.
#include "engine/job_list.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class SqliteDatabase;
class SqliteStatement;
} // namespace platform

namespace engine {

inline const std::string kJobStoreFileName = "jobs.sqlite";

class JobStore : public JobListObserver {
public:
    // Opens or creates the store at `path`; an empty path keeps the jobs in
    // memory. A damaged file is set aside under another name and a new one
    // made.
    explicit JobStore(const std::string& path);
    ~JobStore() override;
    JobStore(const JobStore&) = delete;
    JobStore& operator=(const JobStore&) = delete;

    bool Persistent() const { return db_ != nullptr; }
    // What went wrong with the store, in plain words; empty when nothing did.
    const std::string& Problem() const { return problem_; }
    // Runs at the first problem after opening, and at the first after the
    // store works again.
    std::function<void(const std::string&)> onProblem;
    // Runs when a change is stored again after a problem, with the news.
    std::function<void(const std::string&)> onRecovered;

    // Loads the stored jobs into the list, then follows its changes. A job
    // that was running when the program ended is pending again, and its
    // partial file is deleted.
    void Attach(JobList& jobs);
    void SaveLog(JobId id, const std::string& log);
    std::string LogOf(JobId id);

    void JobInserted(int row) override;
    void JobRemoved(int row) override;
    void JobChanged(int row, JobChange change) override;
    void JobMoved(int from, int to) override;
    void JobsReset() override {}

private:
    void Open(const std::string& path);
    // `listChange`: the work writes the list's own change, which a catch-up
    // writes too.
    void Write(const std::function<void()>& work, bool durable, bool listChange = true);
    // A store that cannot be used at all: the jobs live in memory only.
    void Lose(const std::string& what);
    // A write that failed (the file locked by another program, say): the
    // next change tries again with the whole list.
    void FallBehind(const std::string& what);
    bool CatchUp();

    std::unique_ptr<platform::SqliteDatabase> db_;
    // Progress steps come at every tick of a run: their statement is kept.
    std::unique_ptr<platform::SqliteStatement> progressUpdate_;
    bool durable_ = false;
    JobList* jobs_ = nullptr;
    std::vector<long long> rowIds_;    // the store's key of each row
    std::vector<long long> positions_; // the stored position of each row, rising
    std::map<long long, std::string> memoryLogs_;
    long long nextMemoryId_ = -1; // below every key the store gives
    std::string problem_;
    bool reported_ = false;
    bool behind_ = false; // the file lacks changes that failed
};

} // namespace engine
