#pragma once
// The jobs in queue order, each with an identity that survives every change of
// the others, the selected job, and observers that follow each change.
#include "engine/job.h"

#include <functional>
#include <vector>

namespace engine {

using JobId = unsigned long; // 0: no job

// How much of a job changed: a progress step touches one cell; Shown is a
// change of how the job is shown (it started running) with no field changed.
enum class JobChange { Progress, Whole, Shown };

class JobListObserver {
public:
    virtual ~JobListObserver() = default;
    virtual void JobInserted(int row) = 0;
    // The job at `row` is about to go; it is still in the list.
    virtual void JobRemoving(int /*row*/) {}
    virtual void JobRemoved(int row) = 0;
    virtual void JobChanged(int row, JobChange change) = 0;
    // The job at `from` now stands at `to`; the rows between shifted by one.
    virtual void JobMoved(int from, int to) = 0;
    // Every job was replaced at once.
    virtual void JobsReset() = 0;
};

class JobList {
public:
    // Texts longer than their field are cut to it, on a character boundary.
    JobId Add(Job job);
    bool Update(JobId id, Job job);
    // Progress only; false when the job is gone.
    bool SetProgress(JobId id, const std::string& progress);
    // Tells the observers that the job is to be shown anew.
    void Reshow(JobId id);
    bool Remove(JobId id);
    // Puts the job at `row`, the others keeping their order; false when the
    // job is gone or the row is outside the list.
    bool Move(JobId id, int row);
    // Replaces every job with these, in this order, and selects the first.
    void Load(std::vector<Job> jobs);

    int Count() const { return static_cast<int>(entries_.size()); }
    const Job& At(int row) const { return entries_[static_cast<std::size_t>(row)].job; }
    JobId IdAt(int row) const;
    int RowOf(JobId id) const; // -1 when gone
    const Job* Find(JobId id) const;
    // The first job other than `except` whose status is pending, 0 when none.
    JobId FirstPending(JobId except = 0) const;
    // The first job other than `except` (and of that status, when one is
    // given) whose target file is the one at `targetPath`, however either is
    // spelled; 0 when none.
    JobId FindTarget(const std::string& targetPath, JobId except = 0,
                     const std::string& status = "") const;

    // The job a person selected; adding a job selects it, removing the
    // selected one selects the job that takes its row (the new last one when
    // it was last). Progress never moves it.
    JobId Selected() const { return selected_; }
    void Select(JobId id);
    std::function<void()> onSelectionChanged;

    void AddObserver(JobListObserver* observer) { observers_.push_back(observer); }
    // An observer that hears of each change before every other one: what a
    // person sees is stored already.
    void AddFirstObserver(JobListObserver* observer) {
        observers_.insert(observers_.begin(), observer);
    }
    void RemoveObserver(JobListObserver* observer);

private:
    struct Entry {
        JobId id;
        Job job;
    };
    template <typename F> void Notify(F f) const {
        for (JobListObserver* o : observers_) f(*o);
    }

    std::vector<Entry> entries_;
    std::vector<JobListObserver*> observers_;
    JobId selected_ = 0;
    JobId nextId_ = 1;
};

} // namespace engine
