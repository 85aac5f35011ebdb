#pragma once
// Shared test fixtures: temporary folders, program folders with a stand-in
// or real encoder, a scripted host, and a rig that wires the engines as the
// program does and delivers the monitor's ticks.
#include "engine/conversion_run.h"
#include "engine/hidden_shell.h"
#include "engine/host.h"
#include "engine/job_editor.h"
#include "engine/job_queue.h"
#include "engine/support_files.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

// File system paths from program text (UTF-8) and back, on every system.
std::filesystem::path FsPath(const std::string& utf8);
std::string Utf8(const std::filesystem::path& path);

// A path written with '/' in this system's separators.
std::string NativePath(std::string path);

// Runs a command in the shell and collects its output until its end marker
// (at most 20 s); the exit status, or -1 when it did not end.
int RunInShell(engine::HiddenShell& shell, const std::string& command,
               std::string* output = nullptr);

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // With a trailing separator.
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

// The rest of a scope runs in another working folder, as a program started
// from a terminal there does.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& path);
    ~WorkingFolder();
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path before_;
};

void WriteFile(const std::string& path, const std::string& bytes);
void WriteGbkFile(const std::string& path, const std::string& utf8);
std::string ReadFile(const std::string& path);
std::string ReadGbkFile(const std::string& path);

std::string FakeEncoderPath();
std::string SystemEncoderPath();

// A program folder holding Converter.ini (GBK) and the chosen encoder as
// mencoder.exe.
void LayOutProgramFolder(const TempDir& dir, const std::string& iniUtf8,
                         const std::string& encoder);

// True while a process whose executable file is named `name` runs under a
// shell that this test started (POSIX: in the shell's process group).
bool OurProcessRuns(const std::string& name);
// True while a shell that this test started runs (a child that leads its
// own process group).
bool OurShellRuns();
// Kills those processes, as a crash would end them.
void KillOurProcesses(const std::string& name);

// What a shell command prints on its standard output.
std::string CommandOutput(const std::string& command);

// Lets one run of the stand-in that -fake-hold-at holds in this program
// folder go on: the next one to reach its hold, when none does yet. Called
// again before that run took it, it adds nothing.
void ReleaseHeldRun(const std::string& programFolder);

// A short clip made with ffmpeg's test sources.
void MakeClip(const std::string& path, double seconds, const std::string& size = "320x240");

struct Shown {
    std::string text;
    engine::BoxKind kind;
};

class ScriptedHost : public engine::Host {
public:
    engine::Answer ShowBox(const std::string& text, engine::BoxKind kind) override;
    void ReportError(const std::string& message) override { errors.push_back(message); }
    void SetCursor(engine::Cursor c) override { cursor = c; }
    void Focus(engine::FormField field) override { focus.push_back(field); }
    void Quit() override { ++quits; }
    void ShowJobDialog() override;
    void HideJobDialog() override { dialogVisible = false; }
    void EnableMainWindow(bool enabled) override { mainEnabled = enabled; }
    void BringMainWindowToFront() override { ++broughtToFront; }
    bool ChooseSourceFile(engine::SourceChooserState& state) override;
    bool ChooseFolder(const std::string& start, std::string& chosen) override;
    bool OpenDocument(const std::string& path) override {
        opened.push_back(path);
        return documentOpens;
    }
    void ShowHelp(const std::string& markdown) override { helpShown.push_back(markdown); }

    // Answers for confirmations, taken in order; No when none is left.
    std::vector<engine::Answer> answers;
    // Runs while a box is "open", as a modal box keeps delivering ticks.
    std::function<void(const Shown&)> whileOpen;
    // Runs when the dialog is shown (what the dialog's show does).
    std::function<void()> onShowDialog;
    std::string chooseFile, chooseFolder; // empty: the chooser is cancelled
    std::vector<std::string> chooseFiles; // several files chosen at once
    std::string openStartedIn, folderStartedIn;

    std::vector<Shown> shown;
    std::vector<std::string> errors;
    std::vector<engine::FormField> focus;
    std::vector<std::string> opened;
    bool documentOpens = true; // false: no application shows documents here
    std::vector<std::string> helpShown;
    engine::Cursor cursor = engine::Cursor::Default;
    int quits = 0, broughtToFront = 0;
    bool dialogVisible = false, mainEnabled = true;

    std::vector<std::string> Texts() const;
};

// The engines, created and wired in the program's order, with the monitor's
// ticks delivered by Pump.
struct Rig {
    explicit Rig(const std::string& programFolder);
    ~Rig();
    // Delivers due monitor ticks for about `ms` milliseconds.
    void Pump(int ms);
    // Pumps until `done` holds; false after `timeoutMs`.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    // Pumps until `done` holds, letting every held run of the stand-in go on.
    bool PumpReleasingUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    // Appends a job with the form's current choices, as Save writes one.
    engine::JobId AddJob(const std::string& source, const std::string& folder,
                         const std::string& name, bool ranged = false, int sh = 0, int sm = 0,
                         int dh = 0, int dm = 0);
    const engine::Job& JobAt(int row) const { return queue.Jobs().At(row); }
    engine::JobList& Jobs() { return queue.Jobs(); }

    ScriptedHost host;
    engine::JobQueue queue;
    engine::JobEditor editor;
    engine::ConversionRun run;
    engine::SupportFiles support;
    bool prepared = false;
    int monitorTicks = 0;

private:
    std::string programFolder_;
    long nextTick_ = 0;
};

} // namespace testing_support

namespace testing_support {

// A settings file with one entry per list, and the stand-in's options for
// the only combination, 1-1-1.
std::string FakeIni(const std::string& options = "");

// A program folder laid out before anything is built on it.
struct ProgramFolder {
    explicit ProgramFolder(const std::string& ini = FakeIni(),
                           const std::string& encoder = FakeEncoderPath()) {
        LayOutProgramFolder(dir, ini, encoder);
    }
    // The settings may name the folder itself.
    explicit ProgramFolder(const std::function<std::string(const std::string& folder)>& makeIni) {
        LayOutProgramFolder(dir, makeIni(dir.Path()), FakeEncoderPath());
    }
    TempDir dir;
};

} // namespace testing_support
