#include "engine/job_editor.h"

#include "engine/command_line.h"
#include "engine/settings.h"
#include "platform/files.h"
#include "platform/text.h"

namespace engine {

std::string ExtractDir(const std::string& path) {
    auto sep = path.rfind(platform::kPathSeparator);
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
    form.source.SetText("");
    form.targetFolder.SetText(settings_ ? LookupTargetFolder(*settings_) : std::string());
    form.targetName.SetText("");
    form.saveButton.SetEnabled(!form.source.Text().empty());
}

void JobEditor::BeginEdit(JobId id, const Job& job) {
    edited_ = id;
    form.saveButton.SetEnabled(!form.source.Text().empty());
    form.Load(job);
}

void JobEditor::ChooseSource() {
    host_.SetCursor(Cursor::HourGlass);
    if (!platform::FileExists(form.source.Text())) sourceChooser.fileName.clear();
    if (!platform::Trim(lastSourceDir).empty()) {
        if (!platform::DirectoryExists(lastSourceDir)) lastSourceDir.clear();
        sourceChooser.initialDir = lastSourceDir;
    }
    if (host_.ChooseSourceFile(sourceChooser)) form.source.SetText(sourceChooser.fileName);
    host_.SetCursor(Cursor::Default);
}

void JobEditor::ChooseTargetFolder() {
    host_.SetCursor(Cursor::HourGlass);
    std::string chosen;
    if (host_.ChooseFolder(platform::Trim(form.targetFolder.Text()), chosen))
        form.targetFolder.SetText(chosen);
    host_.SetCursor(Cursor::Default);
}

void JobEditor::OpenHelp() {
    std::string help = programFolder_ + "help.doc";
    if (platform::FileExists(help))
        host_.OpenDocument(help);
    else
        host_.ShowBox("帮助文件不存在!", BoxKind::Error);
}

void JobEditor::Save() {
    host_.Focus(FormField::Source);
    Job job = form.ToJob();
    if (job.resolution.empty()) return Refuse("分辨率无效!", FormField::Resolution);
    if (job.targetFolder.empty()) return Refuse("目标路径无效!", FormField::TargetFolder);
    if (job.targetName.empty()) return Refuse("文件名无效!", FormField::TargetName);
    if (!platform::FileExists(form.source.Text()))
        return Refuse("源文件文件名无效!", FormField::Source);
    // Only another job with the same folder and name is a duplicate.
    if (jobs_.FindTarget(job.targetFolder, job.targetName, edited_) != 0)
        return Refuse("目标文件文名有重复!", FormField::TargetName);
    if (TargetPath(job.targetFolder, job.targetName) == job.sourcePath)
        return Refuse("源文件和目标文件发生冲突!", FormField::TargetFolder);
    for (int row = 0; row < jobs_.Count(); ++row)
        if (jobs_.At(row).targetName == form.targetName.Text() &&
            jobs_.At(row).status == kStatusDone)
            return Refuse("目标文件已转换完毕!", FormField::Source);

    // A job gone while the dialog was open is added anew.
    if (edited_ == 0 || !jobs_.Update(edited_, job)) jobs_.Add(job);
    edited_ = 0;
    std::string dir = ExtractDir(form.source.Text());
    if (!dir.empty()) {
        sourceChooser.initialDir = dir;
        lastSourceDir = dir;
    }
    form.source.SetText("");
    form.targetName.SetText("");
}

void JobEditor::Close() {
    host_.HideJobDialog();
    host_.EnableMainWindow(true);
    host_.BringMainWindowToFront();
}

bool JobEditor::CloseRequested() {
    Close();
    return false;
}

} // namespace engine
