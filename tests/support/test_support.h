#pragma once
// Shared test fixtures: temporary folders, program folders with a stand-in
// or real encoder, a scripted host, and a rig that wires both engines as the
// program does and delivers their timer ticks.
#include "engine/converter.h"
#include "engine/host.h"
#include "engine/main_engine.h"

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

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

// A short clip made with ffmpeg's test sources.
void MakeClip(const std::string& path, double seconds, const std::string& size = "320x240");

struct Shown {
    std::string text;
    engine::MsgType type;
};

class ScriptedHost : public engine::Host {
public:
    engine::MsgResult MessageDlg(const std::string& text, engine::MsgType type) override;
    void ShowException(const std::string& message) override { exceptions.push_back(message); }
    engine::Cursor ScreenCursor() const override { return cursor; }
    void SetScreenCursor(engine::Cursor c) override { cursor = c; }
    void SetFocus(engine::Control c) override { focus.push_back(c); }
    void Terminate() override { ++terminated; }
    void ShowConverterDialog() override;
    void HideConverterDialog() override { dialogVisible = false; }
    void EnableMainWindow(bool enabled) override { mainEnabled = enabled; }
    void BringMainWindowToFront() override { ++broughtToFront; }
    bool ExecuteOpenDialog(engine::OpenDialogState& state) override;
    bool ExecuteFolderDialog(const std::string& start, std::string& chosen) override;
    void OpenDocument(const std::string& path) override { opened.push_back(path); }

    // Answers for confirmations, taken in order; No when none is left.
    std::vector<engine::MsgResult> answers;
    // Runs while a box is "open", as a modal box keeps delivering ticks.
    std::function<void(const Shown&)> whileOpen;
    // Runs when the dialog is shown (the program's FormShow).
    std::function<void()> onShowDialog;
    std::string chooseFile, chooseFolder; // empty: the chooser is cancelled
    std::string openStartedIn, folderStartedIn;

    std::vector<Shown> shown;
    std::vector<std::string> exceptions;
    std::vector<engine::Control> focus;
    std::vector<std::string> opened;
    engine::Cursor cursor = engine::Cursor::Default;
    int terminated = 0, broughtToFront = 0;
    bool dialogVisible = false, mainEnabled = true;

    std::vector<std::string> Texts() const;
};

// Both engines, created in the program's order, with ticks delivered by Pump.
struct Rig {
    explicit Rig(const std::string& programFolder);
    ~Rig();
    // Delivers due ticks of both timers for about `ms` milliseconds.
    void Pump(int ms);
    // Pumps until `done` holds; false after `timeoutMs`.
    bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000);
    // Appends a job the way Save writes one.
    void AddJob(const std::string& source, const std::string& folder, const std::string& name,
                bool ranged = false, int sh = 0, int sm = 0, int dh = 0, int dm = 0);
    std::string Field(int row, const char* field) const {
        return main.dxMemData1.StoredText(row, field);
    }

    ScriptedHost host;
    int mainTicks = 0; // queue ticks delivered so far
    engine::MainEngine main;
    engine::ConverterEngine converter;

private:
    long nextMain_ = 0, nextConverter_ = 0;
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
