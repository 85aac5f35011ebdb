#include "test_support.h"

#include "engine/job_table.h"
#include "engine/settings.h"
#include "platform/text.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "tavu-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern + "/";
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void WriteGbkFile(const std::string& path, const std::string& utf8) {
    WriteFile(path, platform::Utf8ToGb18030(utf8));
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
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
    fs::copy_file(encoder, dir / "mencoder.exe", fs::copy_options::overwrite_existing);
}

void MakeClip(const std::string& path, double seconds, const std::string& size) {
    std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=" + size +
                      ":rate=25:duration=" + std::to_string(seconds) +
                      " -f lavfi -i sine=frequency=440:duration=" + std::to_string(seconds) +
                      " -c:v mpeg1video -b:v 1M -c:a mp2 '" + path + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("ffmpeg could not make " + path);
}

engine::MsgResult ScriptedHost::MessageDlg(const std::string& text, engine::MsgType type) {
    shown.push_back({text, type});
    if (whileOpen) whileOpen(shown.back());
    if (type != engine::MsgType::Confirmation) return engine::SingleButtonAnswer(type);
    if (answers.empty()) return engine::MsgResult::No;
    auto a = answers.front();
    answers.erase(answers.begin());
    return a;
}

void ScriptedHost::ShowConverterDialog() {
    dialogVisible = true;
    if (onShowDialog) onShowDialog();
}

bool ScriptedHost::ExecuteOpenDialog(engine::OpenDialogState& state) {
    openStartedIn = state.initialDir;
    if (chooseFile.empty()) return false;
    state.fileName = chooseFile;
    return true;
}

bool ScriptedHost::ExecuteFolderDialog(const std::string& start, std::string& chosen) {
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
    : main(host), converter(host, main.dxMemData1, programFolder) {
    main.SetConverter(converter);
    main.FormCreate();
    converter.FormCreate();
    main.FormShow();
    host.onShowDialog = [this] { converter.FormShow(); };
    converter.FormShow();
}

Rig::~Rig() {
    try {
        converter.ShutdownConverter();
    } catch (...) {
    }
}

void Rig::Pump(int ms) {
    using clock = std::chrono::steady_clock;
    auto now = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   clock::now().time_since_epoch())
            .count();
    };
    long end = now() + ms;
    if (nextMain_ == 0) nextMain_ = nextConverter_ = now() + 100;
    while (now() < end) {
        long t = now();
        if (converter.Timer1.Enabled() && t >= nextConverter_) {
            nextConverter_ = t + converter.Timer1.Interval();
            converter.Timer1Timer();
        } else if (!converter.Timer1.Enabled()) {
            nextConverter_ = t + converter.Timer1.Interval();
        }
        if (main.Timer1.Enabled() && t >= nextMain_) {
            nextMain_ = t + main.Timer1.Interval();
            ++mainTicks;
            main.Timer1Timer();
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

void Rig::AddJob(const std::string& source, const std::string& folder, const std::string& name,
                 bool ranged, int sh, int sm, int dh, int dm) {
    auto& t = main.dxMemData1;
    t.Append();
    t.FieldByName("sourse_file").SetAsString(source);
    t.FieldByName("mbl").SetAsString(folder);
    t.FieldByName("mbw").SetAsString(name);
    t.FieldByName("fbl").SetAsString(converter.bsSkinComboBox1.Text());
    t.FieldByName("zhpz").SetAsString(converter.bsSkinComboBox2.Text());
    t.FieldByName("kgb").SetAsString(converter.bsSkinComboBox3.Text());
    t.FieldByName("zhuangtai").SetAsString(engine::kStatusPending);
    t.FieldByName("fzhfw").SetAsBoolean(ranged);
    if (ranged) {
        t.FieldByName("kss").SetAsString(std::to_string(sh));
        t.FieldByName("ksf").SetAsString(std::to_string(sm));
        t.FieldByName("cxs").SetAsString(std::to_string(dh));
        t.FieldByName("cxf").SetAsString(std::to_string(dm));
    }
    t.Post();
}

} // namespace testing_support

namespace testing_support {
std::string FakeIni(const std::string& options) {
    return "[Types]\r\nTypes=320x240\r\nTypes-1=0\r\n[Quality]\r\nQuality0=高\r\nQuality-1=0\r\n"
           "[Scale]\r\nScale0=4:3\r\nScale-1=0\r\n[parameter]\r\n1-1-1=" +
           options + "\r\n";
}
} // namespace testing_support
