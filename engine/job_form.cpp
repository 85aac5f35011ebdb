/*
 * Keeps the dialog's dependent fields in step and turns its values into a Job and back. The
 * constructor hooks source and resolution changes to one handler, which proposes a target name and
 * switches Save, and the range box to the four number fields. Load writes a job into these same
 * fields, and ToJob reads them back trimmed.
 */
#include "engine/job_form.h"

#include "platform/files.h"
#include "platform/text.h"

#include <string_view>

namespace engine {

std::string MakeTargetName(const std::string& sourcePath) {
    // Byte searches for ASCII separators are character-safe in UTF-8.
    auto sep = sourcePath.find_last_of(platform::kPathSeparators);
    std::string name = sep == std::string::npos ? sourcePath : sourcePath.substr(sep + 1);
    auto dot = name.rfind('.');
    // After the last separator, "a.b.mp4" gives the base "a.b" and so "a.b.avi". With no dot, or
    // only a leading one, the base is empty and the result is ".avi".
    std::string base = dot == std::string::npos || dot == 0 ? std::string() : name.substr(0, dot);
    // The run refuses these, and so does a player's FAT card.
    for (char& c : base)
        if (std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos) c = '_';
    return base + ".avi";
}

JobForm::JobForm(Host& host) : host_(host) {
    quality.AddItem("");
    source.onChange = [this] { SourceOrResolutionChanged(); };
    resolution.onChange = [this] { SourceOrResolutionChanged(); };
    rangeEnabled.onToggle = [this] {
        for (NumberValue* n : RangeFields()) n->SetEnabled(rangeEnabled.Checked());
    };
}

void JobForm::SourceOrResolutionChanged() {
    std::string path = platform::Trim(source.Text());
    bool ready = !platform::Trim(resolution.Text()).empty() && !path.empty();
    if (ready) targetName.SetText(MakeTargetName(path));
    saveButton.SetEnabled(ready);
}

void JobForm::RangeClicked() {
    if (rangeEnabled.Checked()) host_.ShowBox("选择的范围有可能无效!", BoxKind::Information);
}

void JobForm::Load(const Job& job) {
    resolution.SelectByText(job.resolution);
    source.SetText(job.sourcePath);
    targetFolder.SetText(job.targetFolder);
    // Written after source and resolution, whose change handler may propose a name: the job's
    // stored name has to be the last one set.
    targetName.SetText(job.targetName);
    quality.SelectByText(job.quality);
    aspect.SelectByText(job.aspect);
    rangeEnabled.SetChecked(job.ranged);
    // Without a range the number fields keep their earlier values; ToJob does not read them while
    // the box is clear.
    if (!job.ranged) return;
    startHours.SetValue(job.startHours);
    startMinutes.SetValue(job.startMinutes);
    durationHours.SetValue(job.durationHours);
    durationMinutes.SetValue(job.durationMinutes);
}

Job JobForm::ToJob() const {
    using platform::Trim;
    Job job;
    job.sourcePath = Trim(source.Text());
    job.targetFolder = Trim(targetFolder.Text());
    job.targetName = Trim(targetName.Text());
    job.resolution = Trim(resolution.Text());
    job.quality = Trim(quality.Text());
    job.aspect = Trim(aspect.Text());
    job.ranged = rangeEnabled.Checked();
    if (job.ranged) {
        job.startHours = startHours.Value();
        job.startMinutes = startMinutes.Value();
        job.durationHours = durationHours.Value();
        job.durationMinutes = durationMinutes.Value();
    }
    return job;
}

} // namespace engine
