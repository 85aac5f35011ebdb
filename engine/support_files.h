#pragma once
// The program folder's support files: the encoder's delivered name, the
// settings file at start and shutdown, their hidden attributes, and the
// processes to end at shutdown.
#include "engine/host.h"
#include "engine/job_form.h"
#include "platform/ini_file.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {

class SupportFiles {
public:
    // `programFolder` ends with a separator.
    SupportFiles(Host& host, std::string programFolder);

    // Renames a delivered "conver.exe", insists on the settings file and loads
    // it into the form. False (after the damage box and a quit request) when
    // the settings file is missing, empty or cannot be read. Errors of the
    // load reach the standard error report, lines that do not decode are
    // named once, and the program goes on; a file another program keeps
    // locked is used read-only.
    bool Prepare(JobForm& form, SourceChooserState& sourceChooser);
    const platform::IniFile* Settings() const { return settings_.get(); }

    // Each showing of the dialog hides the settings file and the encoder.
    void HideAgain();
    void ShowSettingsFile(); // Ctrl+A
    void ShowEncoderFile();  // Ctrl+Alt+W

    // Remembers the selections and folders, each on its own; what could not
    // be remembered, one message each. Nothing in a read-only run.
    std::vector<std::string> SaveChoices(const JobForm& form, const std::string& lastSourceDir);
    // Another program held the settings file at the start: nothing is
    // written back in this run.
    bool ReadOnly() const { return readOnly_; }
    // Ends our shells and everything running under them, our encoders too.
    void EndProcesses();

private:
    Host& host_;
    std::string programFolder_;
    std::unique_ptr<platform::IniFile> settings_;
    bool readOnly_ = false;
};

} // namespace engine
