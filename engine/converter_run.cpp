// The run of one conversion: start, monitor ticks, finish and stop.
#include "engine/converter.h"

#include "engine/job_table.h"
#include "engine/settings.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace engine {
namespace {

constexpr const char* kSummary = "Audio stream:"; // the encoder's closing summary

bool Contains(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

// Whole-number reading with 0 for anything that is not one.
int ToIntDef(const std::string& s) {
    try {
        return platform::StrToInt(s);
    } catch (const platform::ConversionError&) {
        return 0;
    }
}

// The progress digits: two characters after the first "(" (the first two
// characters when there is none).
std::string PercentText(const std::string& chunk) {
    auto open = chunk.find('(');
    std::size_t start = open == std::string::npos ? 0 : open + 1;
    std::size_t end = start;
    for (int chars = 0; chars < 2 && end < chunk.size(); ++chars)
        end += platform::Utf8CharLength(static_cast<unsigned char>(chunk[end]));
    return platform::Trim(chunk.substr(start, end - start));
}

} // namespace

ConverterEngine::ConverterEngine(Host& host, platform::TdxMemData& table, std::string programFolder)
    : JobParameters(host), table_(table), programFolder_(std::move(programFolder)) {}

void ConverterEngine::Refuse(const std::string& message, Control focus) {
    host_.MessageDlg(message, MsgType::Error);
    host_.SetFocus(focus);
}

void ConverterEngine::bsSkinButton1Click() {
    if (!platform::FileExists(bsSkinFileEdit1.Text())) {
        host_.MessageDlg("源文件文件名无效!", MsgType::Error);
        return;
    }
    std::string folder = platform::Trim(bsSkinDirectoryEdit1.Text());
    if (folder.empty() || platform::Trim(bsSkinEdit1.Text()).empty())
        return Refuse("目标路径和文件名不能为空!", Control::TargetFolderField);
    if (!IsValidTargetName(platform::Trim(bsSkinEdit1.Text())))
        return Refuse("目标文件名无效!", Control::TargetNameField);
    const std::string& name = bsSkinEdit1.Text();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".avi") != 0)
        bsSkinEdit1.SetText(name + ".avi");
    std::string target = TargetPath(folder, bsSkinEdit1.Text());
    std::string source = platform::Trim(bsSkinFileEdit1.Text());
    if (target == source || platform::IsSameFile(target, source))
        return Refuse("源文件和目标文件发生冲突!", Control::TargetFolderField);
    bsSkinButton1.SetEnabled(false);
    bsSkinButton3.SetEnabled(true);
    StartEncoder();
}

void ConverterEngine::StartEncoder() {
    FAppDir = programFolder_;
    FSourcePath = platform::Trim(bsSkinFileEdit1.Text());
    FTargetPath = TargetPath(bsSkinDirectoryEdit1.Text(), bsSkinEdit1.Text());
    CommandInputs in;
    in.sourcePath = FSourcePath;
    in.targetPath = FTargetPath;
    in.rangeChecked = bsSkinCheckRadioBox1.Checked();
    in.startHours = static_cast<int>(bsSkinSpinEdit1.Value());
    in.startMinutes = static_cast<int>(bsSkinSpinEdit2.Value());
    in.durationHours = static_cast<int>(bsSkinSpinEdit3.Value());
    in.durationMinutes = static_cast<int>(bsSkinSpinEdit4.Value());
    in.options = ConverterIni ? LookupOptions(*ConverterIni, *this) : std::string();
    FCommandLine = BuildCommandLine(in);
    if (platform::IsFileInUse(EncoderPath())) platform::KillProcessesByName(kEncoderFileName);
    ReadShellOutput(FOutRead); // what is left from an earlier run is not this run's
    SendCommand(FInWrite, FCommandLine);
    FFinished = false;
    FEncoderStarted = false;
    FSummarySeen = false;
    ++FRunSerial;
    Timer1.SetEnabled(true);
    FLastOutput.clear();
    FLastPercent = 0;
    bsSkinGauge1.SetValue(0);
}

void ConverterEngine::Timer1Timer() {
    if (FFinished) {
        bsSkinGauge1.SetValue(100);
        return;
    }
    std::string chunk = ReadShellOutput(FOutRead);
    // The closing summary may reach us split over two reads, and later reads
    // may bring its tail; once seen, it stays seen for this run.
    const std::string previous = FLastOutput;
    if (!platform::Trim(chunk).empty()) FLastOutput = chunk;
    if (!chunk.empty()) {
        FEncoderStarted = true;
        std::size_t keep = std::min(previous.size(), std::strlen(kSummary) - 1);
        if (Contains(previous.substr(previous.size() - keep) + chunk, kSummary))
            FSummarySeen = true;
        if (Contains(chunk, "Sorry, this file format is not recognized/supported")) {
            Timer1.SetEnabled(false);
            host_.MessageDlg("不支持的源文件格式!", MsgType::Error);
        }
        if (Contains(chunk, "Pos:")) {
            if (host_.ScreenCursor() != Cursor::HourGlass) host_.SetScreenCursor(Cursor::HourGlass);
            std::string t = PercentText(chunk);
            if (t != "0" && ToIntDef(t) == 0) return;
            int v = ToIntDef(t);
            if (v <= 98 && v >= FLastPercent) {
                FLastPercent = v;
                bsSkinGauge1.SetValue(v + 1);
                UpdateJobProgress(bsSkinGauge1.Value(), table_);
            }
        }
    }
    auto endRun = [this] {
        Timer1.SetEnabled(false);
        bsSkinButton3.SetEnabled(false);
        bsSkinButton1.SetEnabled(true);
        bsSkinGauge1.SetValue(0);
    };
    if (bsSkinCheckRadioBox1.Checked()) {
        // A run whose encoder has not shown itself yet has not ended either.
        bool running = platform::IsFileInUse(EncoderPath());
        if (running) FEncoderStarted = true;
        if (running || !FEncoderStarted) return;
        FinishJob();
        if (table_.FieldByName("zhuangtai").AsString() == kStatusDone) table_.Next();
        endRun();
    } else if ((FSummarySeen || FLastPercent >= 98) && !platform::IsFileInUse(EncoderPath())) {
        FinishJob();
        endRun();
    }
}

void ConverterEngine::FinishJob() {
    if (host_.ScreenCursor() != Cursor::Default) host_.SetScreenCursor(Cursor::Default);
    FFinished = true;
    FLastOutput.clear();
    bsSkinGauge1.SetValue(100);
    UpdateJobProgress(bsSkinGauge1.Value(), table_);
    FQueueHold = 0;
    FLastPercent = 0;
}

void ConverterEngine::UpdateJobProgress(int percent, platform::TdxMemData& table) {
    // A report whose job record is gone has nowhere to go.
    if (!table.LocateRecord(FCurrentTarget)) return;
    table.Edit();
    table.FieldByName("jindu").SetAsString(ProgressText(percent));
    table.FieldByName("zhuangtai").SetAsString(percent == 100 ? kStatusDone : kStatusPending);
}

void ConverterEngine::bsSkinButton3Click() {
    unsigned run = FRunSerial;
    if (host_.MessageDlg("您确定要停止转换吗?", MsgType::Confirmation) != MsgResult::Yes) return;
    // The queue may have started another job while the question was open;
    // this stop was meant for the one before.
    if (run != FRunSerial) return;
    StopRun();
}

void ConverterEngine::AbortConversion() {
    StopRun();
}

void ConverterEngine::StopRun() {
    if (platform::IsFileInUse(EncoderPath())) {
        platform::KillProcessesByName(kEncoderFileName);
        // Lets the ended encoder let go of the target before it is deleted.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        if (platform::FileExists(FTargetPath)) platform::DeleteFile(FTargetPath);
    }
    if (host_.ScreenCursor() == Cursor::HourGlass) host_.SetScreenCursor(Cursor::Default);
    Timer1.SetInterval(100);
    Timer1.SetEnabled(false);
    ReadShellOutput(FOutRead);
    bsSkinButton3.SetEnabled(false);
    bsSkinButton1.SetEnabled(true);
    bsSkinGauge1.SetValue(0);
}

} // namespace engine
