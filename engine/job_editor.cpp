#include "engine/job_editor.h"

#include "engine/command_line.h"
#include "engine/conversion_run.h"
#include "engine/settings.h"
#include "platform/files.h"
#include "platform/text.h"

namespace engine {

std::string ExtractDir(const std::string& path) {
    auto sep = path.find_last_of(platform::kPathSeparators);
    if (sep == std::string::npos) return std::string();
    // A file directly in the root keeps the root itself as its folder.
    return sep == 0 ? std::string(1, platform::kPathSeparator) : path.substr(0, sep);
}

JobEditor::JobEditor(Host& host, JobList& jobs, std::string programFolder)
    : form(host), host_(host), jobs_(jobs), programFolder_(std::move(programFolder)) {}

void JobEditor::Refuse(const std::string& message, FormField field) {
    host_.ShowBox(message, BoxKind::Error);
    host_.Focus(field);
}

void JobEditor::BeginAppend() {
    edited_ = 0;
    if (onModeChanged) onModeChanged();
    TakeSources({});
    form.source.SetText("");
    form.targetFolder.SetText(settings_ ? LookupTargetFolder(*settings_) : std::string());
    form.targetName.SetText("");
    form.saveButton.SetEnabled(!form.source.Text().empty());
}

void JobEditor::BeginEdit(JobId id, const Job& job) {
    edited_ = id;
    if (onModeChanged) onModeChanged();
    TakeSources({});
    form.saveButton.SetEnabled(!form.source.Text().empty());
    form.Load(job);
}

// The choosers leave the cursor alone: it is the run's, and a run may end
// while a chooser is open.
void JobEditor::ChooseSource() {
    if (!platform::FileExists(form.source.Text())) sourceChooser.fileName.clear();
    if (!platform::Trim(lastSourceDir).empty()) {
        if (!platform::DirectoryExists(lastSourceDir)) lastSourceDir.clear();
        sourceChooser.initialDir = lastSourceDir;
    }
    if (host_.ChooseSourceFile(sourceChooser)) SetSources(sourceChooser.fileNames);
}

void JobEditor::ChooseTargetFolder() {
    std::string chosen;
    if (host_.ChooseFolder(platform::Trim(form.targetFolder.Text()), chosen))
        form.targetFolder.SetText(chosen);
}

void JobEditor::OpenHelp() {
    std::string help = programFolder_ + "help.doc";
    if (!platform::FileExists(help)) return (void)host_.ShowBox("帮助文件不存在!", BoxKind::Error);
    if (host_.OpenDocument(help)) return;
    // No application shows the document here; the same help, in our window.
    auto readable = platform::ReadWholeFile(programFolder_ + "help.md");
    if (!readable) return (void)host_.ShowBox("帮助文件不存在!", BoxKind::Error);
    host_.ShowHelp(*readable);
}

std::optional<JobEditor::Refusal> JobEditor::CheckChoices(const Job& job) const {
    using platform::Gb18030Length;
    // The checks the run makes at the job's turn, on the text it will get, so
    // that a saved job is not refused later.
    if (job.resolution.empty()) return Refusal{"分辨率无效!", FormField::Resolution};
    if (FindEntry(form.resolution.Items(), job.resolution) < 0)
        return Refusal{"请选择分辨率!", FormField::Resolution};
    if (FindEntry(form.quality.Items(), job.quality) < 0)
        return Refusal{"请选择转换品质!", FormField::Quality};
    if (FindEntry(form.aspect.Items(), job.aspect) < 0)
        return Refusal{"请选择宽高比!", FormField::Aspect};
    if (settings_ && !FindOptions(*settings_, form, job))
        return Refusal{"没有该组合的转换参数!", FormField::Resolution};
    if (job.targetFolder.empty()) return Refusal{"目标路径无效!", FormField::TargetFolder};
    if (Gb18030Length(job.targetFolder) > kPathFieldSize)
        return Refusal{"目标路径太长!", FormField::TargetFolder};
    if (!platform::DirectoryExists(job.targetFolder))
        return Refusal{"目标路径无效!", FormField::TargetFolder};
    return std::nullopt;
}

std::optional<JobEditor::Refusal> JobEditor::CheckFile(const Job& job,
                                                       const std::string& typedSource) const {
    using platform::Gb18030Length;
    if (job.targetName.empty()) return Refusal{"文件名无效!", FormField::TargetName};
    if (Gb18030Length(job.targetName) > kNameFieldSize)
        return Refusal{"目标文件名太长!", FormField::TargetName};
    if (!IsValidTargetName(job.targetName))
        return Refusal{"目标文件名无效!", FormField::TargetName};
    // The job keeps the trimmed path: blanks around the typed one would make
    // it another file than the one typed.
    if (platform::Trim(typedSource) != typedSource || !platform::FileExists(job.sourcePath))
        return Refusal{"源文件文件名无效!", FormField::Source};
    if (Gb18030Length(job.sourcePath) > kPathFieldSize)
        return Refusal{"源文件路径太长!", FormField::Source};
    // Every comparison is of the file the run will write, however its
    // folder and name are spelled.
    std::string target = JobTargetPath(job);
    std::string comparable = platform::ComparablePath(target);
    if (jobs_.FindTarget(target, edited_) != 0)
        return Refusal{"目标文件文名有重复!", FormField::TargetName};
    if (comparable == platform::ComparablePath(job.sourcePath) ||
        platform::IsSameFile(target, job.sourcePath))
        return Refusal{"源文件和目标文件发生冲突!", FormField::TargetFolder};
    if (const Job* edited = jobs_.Find(edited_);
        edited && edited->status == kStatusDone &&
        platform::ComparablePath(JobTargetPath(*edited)) == comparable)
        return Refusal{"目标文件已转换完毕!", FormField::Source};
    return std::nullopt;
}

void JobEditor::Save() {
    host_.Focus(FormField::Source);
    if (sources_.size() > 1) return SaveSeveral();
    Job job = WithAbsolutePaths(form.ToJob());
    if (auto refused = CheckChoices(job)) return Refuse(refused->message, refused->field);
    if (auto refused = CheckFile(job, form.source.Text()))
        return Refuse(refused->message, refused->field);
    if (platform::FileExists(JobTargetPath(job))) {
        if (host_.ShowBox("目标文件已存在,是否覆盖?", BoxKind::Confirmation) != Answer::Yes) {
            host_.Focus(FormField::TargetName);
            return;
        }
        // The run replaces the file only with this answer.
        job.overwrite = true;
    }

    // A job gone while the dialog was open is added anew.
    if (edited_ == 0 || !jobs_.Update(edited_, job)) jobs_.Add(job);
    Saved(job);
}

Job JobEditor::WithAbsolutePaths(Job job) {
    // A relative path was typed in the folder the program was started in,
    // where it was checked; the encoder's shell works in the program folder.
    job.sourcePath = platform::AbsolutePath(job.sourcePath);
    job.targetFolder = platform::AbsolutePath(job.targetFolder);
    return job;
}

void JobEditor::Saved(const Job& job) {
    bool wasEditing = edited_ != 0;
    edited_ = 0;
    // The folder is remembered as the job has it, whichever folder the next
    // start is made in.
    form.targetFolder.SetText(job.targetFolder);
    std::string dir = ExtractDir(job.sourcePath);
    if (!dir.empty()) {
        sourceChooser.initialDir = dir;
        lastSourceDir = dir;
    }
    form.source.SetText("");
    form.targetName.SetText("");
    TakeSources({});
    if (wasEditing && onEditEnded) onEditEnded();
    // The changed job is back in the grid: nothing is left to do here.
    if (wasEditing) Close();
}

void JobEditor::Close() {
    bool wasEditing = edited_ != 0;
    edited_ = 0;
    TakeSources({});
    if (wasEditing && onEditEnded) onEditEnded();
    host_.HideJobDialog();
    host_.EnableMainWindow(true);
    host_.BringMainWindowToFront();
}

} // namespace engine
