#include "engine/job_queue.h"

#include "engine/job_editor.h"
#include "platform/files.h"

#include <ctime>

namespace engine {

JobQueue::JobQueue(Host& host) : host_(host) {
    jobs_.AddObserver(&buttonRule_);
    jobs_.onSelectionChanged = [this] {
        UpdateButtons();
        if (onSelectionChanged) onSelectionChanged();
    };
    UpdateButtons();
}

void JobQueue::Connect(JobEditor& editor, ConversionRun& run,
                       std::function<std::string(const Job&)> optionsFor) {
    editor_ = &editor;
    run_ = &run;
    optionsFor_ = std::move(optionsFor);
    run.onProgress = [this](int percent) { jobs_.SetProgress(running_, ProgressText(percent)); };
    run.onCopyProgress = [this](int percent) {
        jobs_.SetProgress(running_, CopyProgressText(percent));
    };
    run.onEnd = [this](const RunOutcome& outcome) { RunEnded(outcome); };
    editor.onEditEnded = [this] { EditEnded(); };
}

void JobQueue::UpdateButtons() {
    bool busy = running_ != 0 || active_;
    const Job* selected = jobs_.Find(jobs_.Selected());
    removeButton.SetEnabled(selected && selected->status != kStatusDone);
    startButton.SetEnabled(jobs_.Count() > 0 && !busy);
    stopButton.SetEnabled(busy);
    stopAfterCurrent.SetEnabled(busy);
    if (!busy) stopAfterCurrent.SetChecked(false);
    if (busy != busy_) {
        busy_ = busy;
        if (onBusyChanged) onBusyChanged(busy);
    }
}

int JobQueue::PendingCount() const {
    int pending = 0;
    for (int row = 0; row < jobs_.Count(); ++row)
        pending += jobs_.At(row).status == kStatusPending && jobs_.IdAt(row) != running_;
    return pending;
}

void JobQueue::AddJob() {
    editor_->BeginAppend();
    host_.ShowJobDialog();
    host_.EnableMainWindow(false);
}

void JobQueue::EditSelectedJob() {
    JobId id = jobs_.Selected();
    const Job* job = jobs_.Find(id);
    if (!job) return;
    // Only the running job is locked; the queue passes over the one opened.
    if (id == running_)
        return (void)host_.ShowBox("该任务正在转换,不能修改!", BoxKind::Information);
    Job copy = *job; // the dialog's reactions must not read a record that moves
    host_.ShowJobDialog();
    host_.EnableMainWindow(false);
    editor_->BeginEdit(id, copy);
}

void JobQueue::StartQueue() {
    if (running_ != 0) return;
    active_ = true;
    session_ = {};
    StartNextPending();
}

std::string JobQueue::RunningLog() const {
    return running_ != 0 && run_ ? run_->Log() : std::string();
}

void JobQueue::Fail(JobId id, const std::string& reason) {
    const Job* job = jobs_.Find(id);
    if (!job) return;
    ++session_.failed;
    if (onRunLog) {
        std::time_t now = std::time(nullptr);
        char when[32] = "";
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
        onRunLog(id, std::string(when) + " 未能开始转换: " + reason + "\n");
    }
    Job failed = *job;
    failed.status = kStatusFailed;
    failed.progress.clear();
    failed.reason = reason;
    jobs_.Update(id, failed);
}

void JobQueue::StartNextPending() {
    // Failed jobs are passed over: one bad job never holds the ones behind it.
    while (active_) {
        JobId edited = editor_->EditedJob();
        JobId id = jobs_.FirstPending(edited);
        if (id == 0) {
            const Job* open = jobs_.Find(edited);
            if (open && open->status == kStatusPending) return UpdateButtons();
            active_ = false;
            UpdateButtons();
            if (onQueueFinished) onQueueFinished();
            return;
        }
        Job job = *jobs_.Find(id);
        if (!platform::DirectoryExists(job.targetFolder)) {
            Fail(id, "Invalid of Target file path!");
            continue;
        }
        // One job runs at a time: another one's file is the one it has written.
        if (JobId other = jobs_.FindTarget(JobTargetPath(job), id, kStatusDone); other != 0) {
            Fail(id, "目标文件与第 " + std::to_string(jobs_.RowOf(other) + 1) + " 个任务相同");
            continue;
        }
        running_ = id;
        // Stored before the encoder makes its partial file, so that a restart
        // after a crash finds the job running and deletes that file.
        jobs_.SetProgress(id, ProgressText(0));
        if (auto refused = run_->Start(job, optionsFor_(job))) {
            running_ = 0;
            Fail(id, *refused);
            continue;
        }
        jobs_.Reshow(id); // shown as running now
        UpdateButtons();
        return;
    }
}

void JobQueue::EditEnded() {
    if (active_ && running_ == 0) StartNextPending();
}

void JobQueue::RunEnded(const RunOutcome& outcome) {
    JobId id = running_;
    running_ = 0;
    if (onRunLog && jobs_.Find(id)) onRunLog(id, run_->Log());
    if (const Job* found = jobs_.Find(id)) {
        Job job = *found;
        job.reason.clear();
        switch (outcome.end) {
        case RunEnd::Done:
            ++session_.done;
            job.progress = ProgressText(100);
            job.status = kStatusDone;
            break;
        case RunEnd::Failed:
            ++session_.failed;
            job.progress.clear();
            job.status = kStatusFailed;
            job.reason = outcome.reason;
            break;
        case RunEnd::Stopped:
            // Its partial file is gone; it waits for the next Start.
            job.progress.clear();
            job.status = kStatusPending;
            break;
        }
        jobs_.Update(id, job);
    }
    if (active_ && stopAfterCurrent.Checked()) active_ = false;
    UpdateButtons();
    if (active_) StartNextPending();
}

void JobQueue::StopConversion() {
    if (running_ == 0) {
        // Waiting for the job in the dialog: nothing to end but the wait.
        active_ = false;
        return UpdateButtons();
    }
    unsigned run = run_->Serial();
    if (host_.ShowBox("您确定要停止转换吗?", BoxKind::Confirmation) != Answer::Yes) return;
    // The queue starts nothing more. It may have moved on while the question
    // was open; the run asked about is the only one this stop ends.
    active_ = false;
    if (!run_->Running() || run_->Serial() != run) return;
    run_->Stop();
}

void JobQueue::RemoveSelectedJob() {
    JobId id = jobs_.Selected();
    const Job* job = jobs_.Find(id);
    if (!job || job->status == kStatusDone) return;
    if (host_.ShowBox("您确定移去当前文件的转换吗?", BoxKind::Confirmation) != Answer::Yes) return;
    // Asked about this job; it may have finished, or started, meanwhile.
    job = jobs_.Find(id);
    if (!job || job->status == kStatusDone) return;
    if (id == running_) {
        // The others keep their turn: only this job's conversion ends.
        bool keepGoing = active_;
        active_ = false;
        run_->Stop();
        active_ = keepGoing;
    }
    std::string partial = PartialPath(JobTargetPath(*job));
    jobs_.Remove(id);
    // A crash may have left the job's partial file, skip list and source copy; another
    // run's are kept.
    if (!run_->Running() || platform::ComparablePath(partial) !=
                                platform::ComparablePath(PartialPath(run_->TargetPath()))) {
        platform::RemoveFile(partial);
        platform::RemoveFile(SkipListPath(partial));
        platform::RemoveFile(SourceCopyPath(partial));
    }
    if (active_ && running_ == 0) StartNextPending();
}

bool JobQueue::ConfirmClose() {
    if (running_ == 0) return true;
    if (host_.ShowBox("正在转换,确定要退出吗?", BoxKind::Confirmation) != Answer::Yes) return false;
    active_ = false;
    if (run_->Running()) run_->Stop();
    return true;
}

} // namespace engine
