#include "engine/encoder_output.h"

#include "platform/text.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

namespace engine {
namespace {

// A line cut off by a bad stream is kept this long at most.
constexpr std::size_t kLongestLine = 64 * 1024;

bool Contains(const std::string& s, const char* what) {
    return s.find(what) != std::string::npos;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
    return s.compare(0, prefix.size(), prefix) == 0;
}

// The encoder's own words for a failure, on a line of their own.
bool IsErrorLine(const std::string& line) {
    // The last three are cmd's words for a program it cannot find (in
    // English, and in Chinese as Windows and Wine say it).
    for (const char* word : {"rror", "Cannot", "cannot", "Failed", "failed", "No space",
                             "not found", "Permission denied", "Sorry", "is not recognized as",
                             "不是内部或外部命令", "识别为内部或外部命令"})
        if (Contains(line, word)) return true;
    return false;
}

// A number the encoder wrote, with its decimal point whatever the program's
// locale; 0 when there is none at `from`.
double EncoderNumber(const std::string& text, std::size_t from) {
    double value = 0;
    if (from < text.size()) std::from_chars(text.data() + from, text.data() + text.size(), value);
    return value;
}

// "VIDEO:  [H264]  320x240  24bpp  25.000 fps …": the number before "fps"; 0
// when the line holds none.
double VideoLineFps(const std::string& line) {
    auto at = line.find(" fps");
    if (at == std::string::npos) return 0;
    auto from = line.rfind(' ', at - 1);
    from = from == std::string::npos ? 0 : from + 1;
    return EncoderNumber(line.substr(from, at - from), 0);
}

// "VIDEO:  [H264]  320x240 …" or "VIDEO:  MPEG2  320x240 …": the first word,
// without its brackets.
std::string VideoLineFormat(const std::string& line) {
    auto from = line.find_first_not_of(" [", 6);
    if (from == std::string::npos) return {};
    auto to = line.find_first_of(" ]", from);
    return line.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// "… size: 4000000 bytes  60.040 secs …" in a summary line.
double SummarySeconds(const std::string& line) {
    auto at = line.find(" secs");
    if (at == std::string::npos) return 0;
    auto from = line.rfind(' ', at - 1);
    return EncoderNumber(line, from + 1);
}

// "… 60.040 secs  1501 frames" at the end of the video summary line.
int SummaryFrames(const std::string& line) {
    auto at = line.find(" frames");
    if (at == std::string::npos) return 0;
    auto from = line.rfind(' ', at - 1);
    return std::atoi(line.c_str() + from + 1);
}

} // namespace

int ProgressPercent(const std::string& line) {
    auto pos = line.find("Pos:");
    if (pos == std::string::npos) return -1;
    auto open = line.find('(', pos);
    if (open == std::string::npos) return -1;
    std::size_t i = open + 1;
    while (i < line.size() && line[i] == ' ') ++i;
    std::size_t digits = i;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
    if (i == digits || i >= line.size() || line[i] != '%') return -1;
    return std::atoi(line.c_str() + digits);
}

void EncoderOutput::Feed(const std::string& bytes) {
    if (bytes.empty()) return;
    std::size_t start = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        partial_.append(bytes, start, i - start);
        TakeLine(partial_);
        partial_.clear();
        start = i + 1;
    }
    partial_.append(bytes, start, std::string::npos);
    if (partial_.size() > kLongestLine) partial_.erase(0, partial_.size() - kLongestLine);
}

void EncoderOutput::TakeLine(const std::string& raw) {
    if (raw.empty() || exitStatus_) return;
    if (StartsWith(raw, marker_ + " ")) {
        exitStatus_ = std::atoi(raw.c_str() + marker_.size() + 1);
        return;
    }
    // Progress lines are the bulk of the output, and plain ASCII.
    if (int p = ProgressPercent(raw); p >= 0) {
        percent_ = p;
        return;
    }
    // One line for each packet read: plain ASCII, and many. A packet without
    // a time stamp (as the first ones of a file cut within a picture) shows
    // the least 64-bit number; a program stream's time stamps are never
    // negative.
    if (StartsWith(raw, "DEMUX: Append packet to d_video,")) {
        auto at = raw.find(" pts=");
        if (at == std::string::npos) return;
        double pts = EncoderNumber(raw, at + 5);
        if (pts < 0) return;
        if (!firstVideoPacketTime_) firstVideoPacketTime_ = pts;
        if (lastVideoPacketTime_ && pts < *lastVideoPacketTime_) videoPacketsReordered_ = true;
        lastVideoPacketTime_ = pts;
        videoPacketTimes_.push_back(pts);
        return;
    }
    std::string line = platform::ConsoleToUtf8(raw);
    if (StartsWith(line, "VIDEO:") && sourceFps_ == 0) {
        videoLineSeen_ = true;
        sourceFps_ = VideoLineFps(line);
        sourceFormat_ = VideoLineFormat(line);
    }
    if (const std::string tail = " file format detected.";
        sourceReader_.empty() && line.size() > tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
        sourceReader_ = line.substr(0, line.size() - tail.size());
    if (auto at = line.find("(pid="); transportStreamVideo_.empty() && sourceReader_ == "TS" &&
                                      StartsWith(line, "VIDEO ") && at != std::string::npos)
        transportStreamVideo_ = line.substr(6, at - 6);
    // "[lavf] stream 1: audio (aac), -aid 0, -alang und", or the Ogg reader's
    // "[Ogg] stream 1: audio (Vorbis), -aid 0": the first is the one read.
    if (auto at = line.find(": audio (");
        (StartsWith(line, "[lavf] stream ") || StartsWith(line, "[Ogg] stream ")) &&
        at != std::string::npos && soundFormat_.empty()) {
        auto from = at + 9;
        soundFormat_ = line.substr(from, line.find_first_of(") ", from) - from);
        for (char& c : soundFormat_)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (StartsWith(line, "Video stream:")) {
        summaryVideoSeconds_ = SummarySeconds(line);
        summaryVideoFrames_ = SummaryFrames(line);
    }
    if (StartsWith(line, "Audio stream:")) {
        audioSummarySeen_ = true;
        summaryAudioSeconds_ = SummarySeconds(line);
    }
    if (StartsWith(line, "Video stream:") || StartsWith(line, "Audio stream:")) {
        summarySeen_ = true;
        return;
    }
    if (const std::string found = "==> Found audio stream: ";
        !firstSoundStream_ && StartsWith(line, found))
        firstSoundStream_ = std::atoi(line.c_str() + found.size());
    if (StartsWith(line, "ADecoder init failed")) soundDecoderRefused_ = true;
    if (StartsWith(line, "Cannot find codec for audio format")) soundUndecodable_ = true;
    if (Contains(line, " duplicate frame(s)!")) duplicatedFrames_ += std::atoi(line.c_str());
    if (Contains(line, "Sorry, this file format is not recognized/supported")) unsupported_ = true;
    // Video none of its decoders takes (VP9 in MP4): it ends without a picture.
    if (StartsWith(line, "Cannot find codec matching selected -vo and video format"))
        unsupported_ = true;
    // An MP4 or QuickTime file whose data came without its header, as one cut
    // off after its data is: the reader the encoder falls back on then (raw
    // DV) makes noise of it.
    if (StartsWith(line, "MOV: missing header (moov/cmov) chunk")) unsupported_ = true;
    if (IsErrorLine(line)) lastError_ = platform::Trim(line);
}

} // namespace engine
