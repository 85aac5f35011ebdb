#pragma once
// The main window's engine: the job list, the button rule, Add and Edit, and
// the queue that runs one pending job after another.
#include "engine/controls.h"
#include "engine/conversion_run.h"
#include "engine/host.h"
#include "engine/job_list.h"

#include <functional>
#include <string>

namespace engine {

class JobEditor;

// What one Start has done so far.
struct QueueSession {
    int done = 0, failed = 0;
    // Jobs the Start took, the running one included.
    int Taken() const { return done + failed; }
};

class JobQueue {
public:
    explicit JobQueue(Host& host);
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // The job dialog's editor and the run, made after the main window.
    // `optionsFor` gives the encoder options of a job's choices.
    void Connect(JobEditor& editor, ConversionRun& run,
                 std::function<std::string(const Job&)> optionsFor);

    JobList& Jobs() { return jobs_; }
    const JobList& Jobs() const { return jobs_; }

    void AddJob(); // opens the dialog for a new job
    // Opens the dialog for new jobs with these files chosen (dropped files).
    void AddJobsFor(const std::vector<std::string>& sources);
    void EditSelectedJob(); // opens the dialog on the selected job
    void StartQueue();
    void StopConversion();    // asks first
    void RemoveSelectedJob(); // asks first

    // The list's upkeep, from the grid's menu (queue_commands.cpp).
    // A pending job that does not run can change its place in the queue.
    bool CanMove(JobId id) const;
    // Moves the selected job one row up (-1) or down (+1).
    void MoveSelectedJob(int step);
    // Puts a job at `row`, as a row dragged in the grid.
    void MoveJob(JobId id, int row);
    // A failed job is pending again, as if edited and saved unchanged.
    bool CanRetry(JobId id) const;
    void RetrySelectedJob();
    // Removes the finished jobs from the list, never their files; asks first.
    bool HasFinishedJobs() const;
    void ClearFinishedJobs();
    // Opens the selected job's target folder in the desktop's file manager.
    void OpenSelectedTargetFolder();
    // A close during a conversion asks first; Yes stops it. False keeps the
    // program open.
    bool ConfirmClose();

    // The job whose conversion runs, 0 when none.
    JobId RunningJob() const { return running_; }
    // What the running job's encoder printed so far, empty when none runs.
    std::string RunningLog() const;
    // The queue goes on to the next pending job when a run ends. It also
    // waits, with nothing running, while the only pending job is open in the
    // dialog, and takes it once the dialog lets it go.
    bool Active() const { return active_; }

    // This Start's (or the last one's) counts.
    const QueueSession& Session() const { return session_; }
    // The number of jobs waiting for their turn, the running one left out.
    int PendingCount() const;

    Button addButton, removeButton, startButton, stopButton;
    // Checked while a queue runs: the running job finishes, then the queue
    // stops. Cleared when the queue ends; a person may clear it before.
    Toggle stopAfterCurrent;
    // Runs when a queue starts running (true) and when it ends (false).
    std::function<void(bool busy)> onBusyChanged;
    // Runs after the list's selected job changed.
    std::function<void()> onSelectionChanged;
    // Runs at the end of every run with the job and the run's log, and when
    // a job is refused before its encoder starts, with the reason and time.
    std::function<void(JobId, const std::string& log)> onRunLog;
    // Runs when the queue ran out of pending jobs after a Start, also when
    // the Start took none (Session() tells).
    std::function<void()> onQueueFinished;

private:
    void StartNextPending();
    void EditEnded();
    void RunEnded(const RunOutcome& outcome);
    void UpdateButtons();
    void Fail(JobId id, const std::string& reason);

    class ButtonRule : public JobListObserver {
    public:
        explicit ButtonRule(JobQueue& queue) : queue_(queue) {}
        void JobInserted(int) override { queue_.UpdateButtons(); }
        void JobRemoved(int) override { queue_.UpdateButtons(); }
        void JobChanged(int, JobChange change) override {
            if (change != JobChange::Progress) queue_.UpdateButtons();
        }
        void JobsReset() override { queue_.UpdateButtons(); }
        void JobMoved(int, int) override {}

    private:
        JobQueue& queue_;
    };

    Host& host_;
    JobList jobs_;
    ButtonRule buttonRule_{*this};
    JobEditor* editor_ = nullptr;
    ConversionRun* run_ = nullptr;
    std::function<std::string(const Job&)> optionsFor_;
    JobId running_ = 0;
    bool active_ = false;
    bool busy_ = false; // as last told by onBusyChanged
    QueueSession session_;
};

} // namespace engine
