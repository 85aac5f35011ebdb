#include "test_support.h"

#include "engine/encoder_output.h"
#include "engine/settings.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace fs = std::filesystem;

fs::path FsPath(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string NativePath(std::string path) {
    for (char& c : path)
        if (c == '/') c = platform::kPathSeparator;
    return path;
}

int RunInShell(engine::HiddenShell& shell, const std::string& command, std::string* output) {
    const std::string marker = "END-OF-TEST-COMMAND";
    engine::EncoderOutput out(marker);
    shell.Send(platform::CommandWithEndMarker(command, marker));
    std::string all;
    for (int i = 0; i < 1000 && !out.ExitStatus(); ++i) {
        shell.WaitForOutput(20);
        std::string bytes = shell.ReadAvailable();
        all += bytes;
        out.Feed(bytes);
    }
    if (output) *output = all;
    return out.ExitStatus().value_or(-1);
}

TempDir::TempDir() {
    static std::atomic<unsigned> serial{0};
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path folder = fs::temp_directory_path() / ("tavu-test-" + std::to_string(random()) +
                                                       "-" + std::to_string(serial++));
        // Made by this call, so private to this test.
        if (fs::create_directory(folder)) {
            path_ = Utf8(folder) + platform::kPathSeparator;
            return;
        }
    }
    throw std::runtime_error("no temporary folder could be made");
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(FsPath(path_), ec);
}

WorkingFolder::WorkingFolder(const std::string& path) : before_(fs::current_path()) {
    fs::current_path(FsPath(path));
}

WorkingFolder::~WorkingFolder() {
    fs::current_path(before_);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(FsPath(path), std::ios::binary | std::ios::trunc);
    out << bytes;
}

void ReleaseHeldRun(const std::string& programFolder) {
    std::string release = programFolder + "release";
    if (!fs::exists(FsPath(release))) WriteFile(release, "");
}

void WriteGbkFile(const std::string& path, const std::string& utf8) {
    WriteFile(path, platform::Utf8ToGb18030(utf8));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(FsPath(path), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ReadGbkFile(const std::string& path) {
    return platform::Gb18030ToUtf8(ReadFile(path));
}

std::string FakeEncoderPath() {
    return TAVU_FAKE_ENCODER;
}
std::string SystemEncoderPath() {
    return TAVU_SYSTEM_MENCODER;
}

void LayOutProgramFolder(const TempDir& dir, const std::string& iniUtf8,
                         const std::string& encoder) {
    WriteGbkFile(dir / engine::kSettingsFileName, iniUtf8);
    fs::copy_file(FsPath(encoder), FsPath(dir / "mencoder.exe"),
                  fs::copy_options::overwrite_existing);
}

std::string CommandOutput(const std::string& command) {
    std::string out;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    return out;
}

void MakeClip(const std::string& path, double seconds, const std::string& size) {
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=" + size +
                      ":rate=25:duration=" + std::to_string(seconds) +
                      " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                      " -c:v mpeg1video -b:v 1M -c:a mp2 '" + path + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg could not make " + path);
}

engine::Answer ScriptedHost::ShowBox(const std::string& text, engine::BoxKind kind) {
    shown.push_back({text, kind});
    if (whileOpen) whileOpen(shown.back());
    if (!engine::IsQuestion(kind)) return engine::SingleButtonAnswer(kind);
    if (answers.empty()) return engine::Answer::No;
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
}

void ScriptedHost::ShowJobDialog() {
    dialogVisible = true;
    if (onShowDialog) onShowDialog();
}

bool ScriptedHost::ChooseSourceFile(engine::SourceChooserState& state) {
    openStartedIn = state.initialDir;
    if (chooseFile.empty() && chooseFiles.empty()) return false;
    state.fileNames = chooseFiles.empty() ? std::vector<std::string>{chooseFile} : chooseFiles;
    state.fileName = state.fileNames.front();
    return true;
}

bool ScriptedHost::ChooseFolder(const std::string& start, std::string& chosen) {
    folderStartedIn = start;
    if (chooseFolder.empty()) return false;
    chosen = chooseFolder;
    return true;
}

std::vector<std::string> ScriptedHost::Texts() const {
    std::vector<std::string> t;
    for (auto& s : shown) t.push_back(s.text);
    return t;
}

Rig::Rig(const std::string& programFolder)
    : queue(host), editor(host, queue.Jobs(), programFolder), run(host, programFolder),
      support(host, programFolder), programFolder_(programFolder) {
    queue.Connect(editor, run, [this](const engine::Job& job) {
        return support.Settings() ? engine::LookupOptions(*support.Settings(), editor.form, job)
                                  : std::string();
    });
    prepared = support.Prepare(editor.form, editor.sourceChooser);
    editor.UseSettings(support.Settings());
    host.onShowDialog = [this] {
        support.HideAgain();
        run.OpenShell();
    };
}

Rig::~Rig() {
    run.Stop();
    support.EndProcesses();
}

void Rig::Pump(int ms) {
    using clock = std::chrono::steady_clock;
    auto now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   clock::now().time_since_epoch())
            .count();
    };
    long end = now() + ms;
    while (now() < end) {
        long t = now();
        if (!run.monitor.Enabled()) {
            nextTick_ = t + run.monitor.Interval();
        } else if (t >= nextTick_) {
            nextTick_ = t + run.monitor.Interval();
            ++monitorTicks;
            run.Tick();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool Rig::PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 20) {
        if (done()) return true;
        Pump(20);
    }
    return done();
}

bool Rig::PumpReleasingUntil(const std::function<bool()>& done, int timeoutMs) {
    return PumpUntil(
        [&] {
            ReleaseHeldRun(programFolder_);
            return done();
        },
        timeoutMs);
}

engine::JobId Rig::AddJob(const std::string& source, const std::string& folder,
                          const std::string& name, bool ranged, int sh, int sm, int dh, int dm) {
    engine::Job job;
    job.sourcePath = source;
    job.targetFolder = folder;
    job.targetName = name;
    job.resolution = editor.form.resolution.Text();
    job.quality = editor.form.quality.Text();
    job.aspect = editor.form.aspect.Text();
    job.ranged = ranged;
    if (ranged) {
        job.startHours = sh;
        job.startMinutes = sm;
        job.durationHours = dh;
        job.durationMinutes = dm;
    }
    return queue.Jobs().Add(job);
}

} // namespace testing_support

namespace testing_support {
std::string FakeIni(const std::string& options) {
    return "[Types]\r\nTypes=320x240\r\nTypes-1=0\r\n[Quality]\r\nQuality0=高\r\nQuality-1=0\r\n"
           "[Scale]\r\nScale0=4:3\r\nScale-1=0\r\n[parameter]\r\n1-1-1=" +
           options + "\r\n";
}
} // namespace testing_support
