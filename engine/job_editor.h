#pragma once
// The job dialog's engine: its form, the choosers, help, Save with its checks,
// and Close.
#include "engine/host.h"
#include "engine/job_form.h"
#include "engine/job_list.h"
#include "platform/ini_file.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class JobEditor {
public:
    // `programFolder` ends with a separator; `jobs` is the main window's list.
    JobEditor(Host& host, JobList& jobs, std::string programFolder);
    JobEditor(const JobEditor&) = delete;
    JobEditor& operator=(const JobEditor&) = delete;

    // The settings, once they are loaded (null before and without them).
    void UseSettings(const platform::IniFile* settings) { settings_ = settings; }

    // An empty form for a new job, in the remembered target folder.
    void BeginAppend();
    // The form on this job; Save writes it back.
    void BeginEdit(JobId id, const Job& job);
    bool Editing() const { return edited_ != 0; }
    // The job the form is open on, 0 for a new one.
    JobId EditedJob() const { return edited_; }
    // Runs when the form lets go of the job it was open on: saved or closed.
    std::function<void()> onEditEnded;
    // Runs when the form turns to a new job or to an existing one.
    std::function<void()> onModeChanged;

    void ChooseSource();
    // The chosen or dropped source files: one fills the source field; several
    // make one job each at Save (job_editor_batch.cpp), named after their
    // files. None is refused with a box, and so are several while editing.
    void SetSources(const std::vector<std::string>& paths);
    // What the dialog says beside the target name while several files wait.
    TextValue sourcesNote;
    void ChooseTargetFolder();
    void OpenHelp();
    // Adds the job and keeps the dialog open for the next one, or writes the
    // edited job back and closes the dialog.
    void Save();
    // Also every close of the dialog window, which hides it instead.
    void Close();

    JobForm form;
    SourceChooserState sourceChooser;
    // The folder of the last saved job's source, remembered at shutdown.
    std::string lastSourceDir;

private:
    struct Refusal {
        std::string message;
        FormField field;
    };
    void Refuse(const std::string& message, FormField field);
    // What every job of one Save shares: the choices and the target folder.
    std::optional<Refusal> CheckChoices(const Job& job) const;
    // What each file's job must pass; `typedSource` as given.
    std::optional<Refusal> CheckFile(const Job& job, const std::string& typedSource) const;
    void SaveSeveral();
    // The job's source and target folder as absolute paths.
    static Job WithAbsolutePaths(Job job);
    // After a save of `job` (the first of several): the remembered folders,
    // an empty form, the edit let go.
    void Saved(const Job& job);
    // Several files wait for Save; fewer than two: none.
    void TakeSources(std::vector<std::string> paths);

    Host& host_;
    JobList& jobs_;
    std::string programFolder_;
    const platform::IniFile* settings_ = nullptr;
    JobId edited_ = 0; // the job Save writes, 0 for a new one
    std::vector<std::string> sources_;
};

// The folder part of a path, without its last separator.
std::string ExtractDir(const std::string& path);

} // namespace engine
