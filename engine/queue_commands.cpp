// The job list's upkeep that the grid's menu offers: order, retry, clearing
// finished jobs and opening a target folder; and files dropped on the list.
#include "engine/job_editor.h"
#include "engine/job_queue.h"
#include "platform/files.h"

namespace engine {

void JobQueue::AddJobsFor(const std::vector<std::string>& sources) {
    AddJob();
    editor_->SetSources(sources);
}

bool JobQueue::CanMove(JobId id) const {
    const Job* job = jobs_.Find(id);
    return job && job->status == kStatusPending && id != running_;
}

void JobQueue::MoveSelectedJob(int step) {
    JobId id = jobs_.Selected();
    MoveJob(id, jobs_.RowOf(id) + step);
}

void JobQueue::MoveJob(JobId id, int row) {
    if (CanMove(id)) jobs_.Move(id, row);
}

bool JobQueue::CanRetry(JobId id) const {
    const Job* job = jobs_.Find(id);
    return job && job->status == kStatusFailed;
}

void JobQueue::RetrySelectedJob() {
    JobId id = jobs_.Selected();
    if (!CanRetry(id)) return;
    Job job = *jobs_.Find(id);
    job.status = kStatusPending;
    job.progress.clear();
    job.reason.clear();
    jobs_.Update(id, job);
}

bool JobQueue::HasFinishedJobs() const {
    for (int row = 0; row < jobs_.Count(); ++row)
        if (jobs_.At(row).status == kStatusDone) return true;
    return false;
}

void JobQueue::ClearFinishedJobs() {
    if (!HasFinishedJobs()) return;
    if (host_.ShowBox("确定要从列表中清除所有已完成的任务吗?(转换好的文件不会被删除)",
                      BoxKind::Confirmation) != Answer::Yes)
        return;
    // Counted after the answer: a job may have finished while it was asked.
    for (int row = jobs_.Count() - 1; row >= 0; --row)
        if (jobs_.At(row).status == kStatusDone) jobs_.Remove(jobs_.IdAt(row));
}

void JobQueue::OpenSelectedTargetFolder() {
    const Job* job = jobs_.Find(jobs_.Selected());
    if (!job) return;
    if (!platform::DirectoryExists(job->targetFolder))
        return (void)host_.ShowBox("目标路径不存在!", BoxKind::Error);
    if (!host_.OpenDocument(job->targetFolder))
        host_.ShowBox("无法打开目标文件夹 " + job->targetFolder + "。", BoxKind::Error);
}

} // namespace engine
