#pragma once
// The job dialog's engine: its form, the choosers, help, Save with its checks,
// and Close.
#include "engine/host.h"
#include "engine/job_form.h"
#include "engine/job_list.h"
#include "platform/ini_file.h"

#include <functional>
#include <string>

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

    void ChooseSource();
    void ChooseTargetFolder();
    void OpenHelp();
    void Save();
    void Close();
    // Every close of the dialog window hides it instead.
    bool CloseRequested();

    JobForm form;
    SourceChooserState sourceChooser;
    // The folder of the last saved job's source, remembered at shutdown.
    std::string lastSourceDir;

private:
    void Refuse(const std::string& message, FormField field);

    Host& host_;
    JobList& jobs_;
    std::string programFolder_;
    const platform::IniFile* settings_ = nullptr;
    JobId edited_ = 0; // the job Save writes, 0 for a new one
};

// The folder part of a path, without its last separator.
std::string ExtractDir(const std::string& path);

} // namespace engine
