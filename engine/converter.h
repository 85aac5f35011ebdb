#pragma once
// The job dialog's engine: the current job values, the hidden shell, the run
// of one conversion, Save, and the support files at start and shutdown.
#include "engine/command_line.h"
#include "engine/hidden_shell.h"
#include "engine/host.h"
#include "engine/job_parameters.h"
#include "platform/ini_file.h"
#include "platform/memdata.h"

#include <cstdint>
#include <memory>
#include <string>

namespace engine {

inline const std::string kModeAppend = "append";
inline const std::string kModeEdit = "edit";

class ConverterEngine : public JobParameters, public HiddenShell {
public:
    // `programFolder` ends with a separator; `table` is the main window's job table.
    ConverterEngine(Host& host, platform::TdxMemData& table, std::string programFolder);

    // --- conversion run ---
    void bsSkinButton1Click(); // checks, suffix, conflict, then StartEncoder
    void StartEncoder();
    void Timer1Timer(); // monitor tick
    void FinishJob();
    void bsSkinButton3Click(); // stop after confirmation
    void AbortConversion();    // stop without asking
    void UpdateJobProgress(int percent, platform::TdxMemData& table);

    // --- job dialog ---
    void bsSkinFileEdit1ButtonClick();      // source chooser
    void bsSkinDirectoryEdit1ButtonClick(); // folder chooser
    void Label2Click();                     // help
    void bsSkinButton4Click();              // Save
    void bsSkinButton2Click();              // Close
    // Refuses every close of the dialog window and hides it instead.
    bool FormCloseQuery();

    // --- start-up, support files, shutdown ---
    // Rename, settings check and settings load. Errors of the load reach the
    // standard error report, as a form's creation does.
    void FormCreate();
    void FormShow();
    void HideSupportFiles();
    void Action1Execute(); // Ctrl+A: settings file shown again
    void Action2Execute(); // Ctrl+Alt+W: encoder shown again
    // Settings save (may throw platform::IniWriteError), then encoder and
    // shells ended.
    void ShutdownConverter();

    std::string EncoderPath() const { return FAppDir + kEncoderFileName; }

    TTimer Timer1{false, 100};
    TGauge bsSkinGauge1;
    OpenDialogState bsSkinOpenDialog1;
    std::unique_ptr<platform::IniFile> ConverterIni;

    std::string FAppDir, FSourcePath, FTargetPath, FCommandLine;
    bool FFinished = false;
    std::string FLastOutput;
    int FLastPercent = 0;
    std::uint8_t FQueueHold = 0;
    // The running job's record (set by the queue's Start), by identity rather
    // than by target name, so that reports never reach another job.
    unsigned long FCurrentTarget = 0;
    std::string FDialogMode;
    std::string FLastSourceDir;
    // The record that "edit" mode writes.
    unsigned long FEditedRecord = 0;
    // The encoder of this run has been seen (running, or by its output).
    bool FEncoderStarted = false;
    // The encoder's closing summary has appeared in this run's output.
    bool FSummarySeen = false;

private:
    void StopRun();
    void Refuse(const std::string& message, Control focus);

    platform::TdxMemData& table_;
    std::string programFolder_;
    // Counts runs, so that a stop confirmed late does not hit a newer run.
    unsigned FRunSerial = 0;
};

// The folder part of a path, without its last separator.
std::string ExtractDir(const std::string& path);

} // namespace engine
