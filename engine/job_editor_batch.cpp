// Several source files in one Save: one job per file with the form's
// choices, each checked as a single Save checks its file, one question per
// existing target (or one for all of them), and one box for the refused.
#include "engine/conversion_run.h"
#include "engine/job_editor.h"
#include "platform/files.h"
#include "platform/text.h"

namespace engine {

void JobEditor::TakeSources(std::vector<std::string> paths) {
    sources_ = paths.size() > 1 ? std::move(paths) : std::vector<std::string>{};
    form.targetName.SetEnabled(sources_.empty());
    sourcesNote.SetText(sources_.empty() ? std::string()
                                         : "共 " + std::to_string(sources_.size()) +
                                               " 个文件，目标文件名按各源文件生成");
}

void JobEditor::SetSources(const std::vector<std::string>& paths) {
    if (paths.empty()) return (void)host_.ShowBox("没有可以转换的视频文件!", BoxKind::Error);
    if (paths.size() > 1 && edited_ != 0)
        return (void)host_.ShowBox("修改任务时只能选择一个源文件!", BoxKind::Error);
    // The first file shows in the source field and proposes its name.
    form.source.SetText(paths.front());
    TakeSources(paths);
}

void JobEditor::SaveSeveral() {
    Job shared = WithAbsolutePaths(form.ToJob());
    if (auto refused = CheckChoices(shared)) return Refuse(refused->message, refused->field);
    std::vector<std::string> files = sources_;
    std::optional<Job> first;
    std::string notAdded;
    Answer forAll = Answer::Ok; // neither: each existing target is asked about
    for (const std::string& file : files) {
        Job job = shared;
        job.sourcePath = platform::AbsolutePath(platform::Trim(file));
        job.targetName = MakeTargetName(job.sourcePath);
        if (auto refused = CheckFile(job, file)) {
            notAdded += "\n" + file + ": " + refused->message;
            continue;
        }
        std::string target = JobTargetPath(job);
        if (platform::FileExists(target)) {
            Answer answer = forAll;
            if (answer == Answer::Ok)
                answer = host_.ShowBox("目标文件已存在,是否覆盖?\n" + target,
                                       BoxKind::ConfirmationForAll);
            if (answer == Answer::YesToAll || answer == Answer::NoToAll) forAll = answer;
            if (answer != Answer::Yes && answer != Answer::YesToAll) {
                notAdded += "\n" + file + ": 目标文件已存在";
                continue;
            }
            job.overwrite = true;
        }
        jobs_.Add(job);
        if (!first) first = job;
    }
    if (!notAdded.empty()) host_.ShowBox("下列文件没有加入:" + notAdded, BoxKind::Error);
    host_.Focus(FormField::Source);
    if (first) Saved(*first);
}

} // namespace engine
