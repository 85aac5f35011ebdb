/*
 * Holds the jobs in a vector whose order is the queue order and finds them by id, since rows shift
 * as jobs come and go. A change is announced to the observers once it is made, a removal also just
 * before. The selection is a separate id with its own callback, which runs after the observers
 * have heard of the change behind it.
 */
#include "engine/job_list.h"

#include "engine/conversion_run.h"
#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>

namespace engine {
namespace {

// Add, Update and Load pass each job through here before storing it, so the field limits hold
// whichever way a whole job comes in.
void FitFields(Job& job) {
    using platform::CutToGb18030Bytes;
    job.sourcePath = CutToGb18030Bytes(job.sourcePath, kPathFieldSize);
    job.targetFolder = CutToGb18030Bytes(job.targetFolder, kPathFieldSize);
    job.targetName = CutToGb18030Bytes(job.targetName, kNameFieldSize);
    job.resolution = CutToGb18030Bytes(job.resolution, kResolutionFieldSize);
    job.quality = CutToGb18030Bytes(job.quality, kChoiceFieldSize);
    job.aspect = CutToGb18030Bytes(job.aspect, kChoiceFieldSize);
    job.reason = CutToGb18030Bytes(job.reason, kReasonFieldSize);
}

// The last part of a path in lower case (ASCII only): equal for every
// spelling of one file, and for a few other files.
std::string FileNameFolded(const std::string& path) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // the name.
    std::string name = path.substr(path.find_last_of(platform::kPathSeparators) + 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

} // namespace

std::string ProgressText(int percent) {
    return std::to_string(percent) + "%";
}

std::string CopyProgressText(int percent) {
    return "复制 " + ProgressText(percent);
}

JobId JobList::Add(Job job) {
    FitFields(job);
    JobId id = nextId_++;
    entries_.push_back({id, std::move(job)});
    Notify([&](JobListObserver& o) { o.JobInserted(Count() - 1); });
    // Set after the observers have the new row, so a selection handler can rely on it; the id is
    // new, so no comparison with the old selection is needed.
    selected_ = id;
    if (onSelectionChanged) onSelectionChanged();
    return id;
}

bool JobList::Update(JobId id, Job job) {
    int row = RowOf(id);
    if (row < 0) return false;
    FitFields(job);
    entries_[static_cast<std::size_t>(row)].job = std::move(job);
    Notify([&](JobListObserver& o) { o.JobChanged(row, JobChange::Whole); });
    return true;
}

bool JobList::SetProgress(JobId id, const std::string& progress) {
    int row = RowOf(id);
    if (row < 0) return false;
    std::string& current = entries_[static_cast<std::size_t>(row)].job.progress;
    if (current == progress) return true;
    current = progress;
    Notify([&](JobListObserver& o) { o.JobChanged(row, JobChange::Progress); });
    return true;
}

void JobList::Reshow(JobId id) {
    int row = RowOf(id);
    if (row >= 0) Notify([&](JobListObserver& o) { o.JobChanged(row, JobChange::Shown); });
}

bool JobList::Remove(JobId id) {
    int row = RowOf(id);
    if (row < 0) return false;
    Notify([&](JobListObserver& o) { o.JobRemoving(row); });
    entries_.erase(entries_.begin() + row);
    Notify([&](JobListObserver& o) { o.JobRemoved(row); });
    // With three jobs and the selected last one (row 2) removed, Count() is 2 and min(2, 1) picks
    // row 1. An emptied list selects 0.
    if (selected_ == id) Select(Count() == 0 ? 0 : IdAt(std::min(row, Count() - 1)));
    return true;
}

bool JobList::Move(JobId id, int row) {
    int from = RowOf(id);
    if (from < 0 || row < 0 || row >= Count()) return false;
    if (from == row) return true;
    auto first = entries_.begin();
    // From 1 to 3, A B C D becomes A C D B; from 3 to 1 it becomes A D B C.
    if (from < row)
        std::rotate(first + from, first + from + 1, first + row + 1);
    else
        std::rotate(first + row, first + from, first + from + 1);
    Notify([&](JobListObserver& o) { o.JobMoved(from, row); });
    return true;
}

void JobList::Load(std::vector<Job> jobs) {
    entries_.clear();
    entries_.reserve(jobs.size());
    for (Job& job : jobs) {
        FitFields(job);
        // Ids go on counting, so an id kept from before the load finds no job rather than a new
        // one.
        entries_.push_back({nextId_++, std::move(job)});
    }
    // Cleared before the reset is announced, as the old id is gone; for an empty list the Select
    // below then changes nothing.
    selected_ = 0;
    Notify([](JobListObserver& o) { o.JobsReset(); });
    Select(IdAt(0));
}

JobId JobList::IdAt(int row) const {
    return row >= 0 && row < Count() ? entries_[static_cast<std::size_t>(row)].id : 0;
}

int JobList::RowOf(JobId id) const {
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].id == id) return static_cast<int>(i);
    return -1;
}

// The pointer leads into entries_: adding, removing, moving or loading jobs can invalidate it or
// leave it on another job.
const Job* JobList::Find(JobId id) const {
    int row = RowOf(id);
    return row < 0 ? nullptr : &entries_[static_cast<std::size_t>(row)].job;
}

JobId JobList::FirstPending(JobId except) const {
    for (const Entry& e : entries_)
        if (e.id != except && e.job.status == kStatusPending) return e.id;
    return 0;
}

JobId JobList::FindTarget(const std::string& targetPath, JobId except,
                          const std::string& status) const {
    // Folders are resolved only for the jobs whose file name could match.
    std::string name = FileNameFolded(targetPath), comparable;
    for (const Entry& e : entries_) {
        if (e.id == except || (!status.empty() && e.job.status != status)) continue;
        std::string other = JobTargetPath(e.job);
        if (FileNameFolded(other) != name) continue;
        // Computed at the first name match and kept for later ones.
        if (comparable.empty()) comparable = platform::ComparablePath(targetPath);
        if (platform::ComparablePath(other) == comparable) return e.id;
    }
    return 0;
}

// An unknown id leaves the selection as it is; 0 clears it.
void JobList::Select(JobId id) {
    if (id != 0 && RowOf(id) < 0) return;
    if (id == selected_) return;
    selected_ = id;
    if (onSelectionChanged) onSelectionChanged();
}

// Not for use inside a notification: erasing invalidates the iterators with which Notify walks
// observers_.
void JobList::RemoveObserver(JobListObserver* observer) {
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

} // namespace engine
