#pragma once
// The program folder's support files: the encoder's delivered name, the
// settings file at start and shutdown, their hidden attributes, and the
// processes to end at shutdown.
#include "engine/host.h"
#include "engine/job_form.h"
#include "platform/ini_file.h"

#include <memory>
#include <string>

namespace engine {

class SupportFiles {
public:
    // `programFolder` ends with a separator.
    SupportFiles(Host& host, std::string programFolder);

    // Renames a delivered "conver.exe", insists on the settings file and loads
    // it into the form. False (after the damage box and a quit request) when
    // the settings file is missing. Errors of the load reach the standard
    // error report, and the program goes on.
    bool Prepare(JobForm& form, SourceChooserState& sourceChooser);
    const platform::IniFile* Settings() const { return settings_.get(); }

    // Each showing of the dialog hides the settings file and the encoder.
    void HideAgain();
    void ShowSettingsFile(); // Ctrl+A
    void ShowEncoderFile();  // Ctrl+Alt+W

    // Remembers the selections and folders; throws platform::IniWriteError
    // when the file cannot be written.
    void SaveChoices(const JobForm& form, const std::string& lastSourceDir);
    // Ends our shells and everything running under them, our encoders too.
    void EndProcesses();

private:
    Host& host_;
    std::string programFolder_;
    std::unique_ptr<platform::IniFile> settings_;
};

} // namespace engine
