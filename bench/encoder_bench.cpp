// The shipped default preset (2-3-1) run by the encoder against ffmpeg making
// the same AVI with the preset's settings (size, bit rates, frame rate,
// macroblock decision, B-frames, encoder threads, fourcc, CBR sound), on a
// plain and a noisy 25 fps clip and a noisy 30 fps one, and the cost of
// cutting a Chinese text to a byte size.
//
//   encoder_bench [rounds] [seconds per clip] [option string instead of 2-3-1's]
//                 [decoder options instead of the program's choice]
//
// As the program runs a job, the encoder's time includes a start that ends
// once the source shows another rate than 25 fps and the looks that choose
// how such a source is decoded (its MP4 header read as the program reads it),
// unless decoder options are given.
// For a two-core machine: taskset -c 0,1 build/bench/encoder_bench
#include "engine/command_line.h"
#include "engine/encoder_output.h"
#include "engine/mp4_header.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sched.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace testing_support;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

const std::string kShippedIni = std::string(TAVU_DATA_DIR) + "/Converter.ini";
const char* kKey = "2-3-1";

// One key of [parameter], read through the text codec; the INI reader is not
// used so that this program does not depend on its interface.
std::string ShippedOptions(const std::string& key) {
    std::istringstream lines(platform::Gb18030ToUtf8(ReadFile(kShippedIni)));
    bool inSection = false;
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line[0] == '[')
            inSection = line == "[parameter]";
        else if (inSection && line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    throw std::runtime_error("no " + key + " in " + kShippedIni);
}

// The word after `flag` in the option string, e.g. "-ofps" -> "25".
std::string OptionWord(const std::string& options, const std::string& flag) {
    std::smatch m;
    if (!std::regex_search(options, m, std::regex("(^| )" + flag + " ([^ ]+)")))
        throw std::runtime_error("no " + flag + " in the option string");
    return m[2];
}

// A colon-separated list such as -lavcopts's: name -> value ("" for a flag).
std::map<std::string, std::string> SubOptions(const std::string& list) {
    std::map<std::string, std::string> values;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ':');) {
        auto eq = item.find('=');
        values[item.substr(0, eq)] = eq == std::string::npos ? "" : item.substr(eq + 1);
    }
    return values;
}

// ffmpeg's output options for what the preset asks of the encoder. What the
// preset leaves out takes the encoder's own default where ffmpeg's differs:
// a key frame every 250 pictures (ffmpeg: 12), one encoder thread, a bit rate
// tolerance of 8000 kbit (ffmpeg: 4000) and a motion pre-search after each key
// frame (ffmpeg: none).
std::string FfmpegOutputOptions(const std::string& options) {
    auto video = SubOptions(OptionWord(options, "-lavcopts"));
    auto sound = SubOptions(OptionWord(options, "-lameopts"));
    if (OptionWord(options, "-ovc") != "lavc" || OptionWord(options, "-oac") != "mp3lame" ||
        !sound.count("cbr"))
        throw std::runtime_error("only lavc video with constant-rate mp3lame sound is matched");
    auto value = [](const std::map<std::string, std::string>& from, const std::string& name,
                    const std::string& fallback) {
        auto it = from.find(name);
        return it == from.end() ? fallback : it->second;
    };
    const std::array<std::string, 3> decisions = {"simple", "bits", "rd"};
    std::smatch size;
    std::string filters = OptionWord(options, "-vf");
    if (!std::regex_search(filters, size, std::regex("scale=([0-9]+):([0-9]+)")))
        throw std::runtime_error("no scale=W:H in the option string");
    // libmp3lame with a bit rate and no quality is constant-rate.
    return "-c:v " + video.at("vcodec") + " -vtag " + OptionWord(options, "-ffourcc") + " -b:v " +
           video.at("vbitrate") + "k -mbd " + decisions.at(std::stoi(value(video, "mbd", "0"))) +
           (video.count("v4mv") ? " -flags +mv4" : "") + " -bf " +
           value(video, "vmax_b_frames", "0") + " -g " + value(video, "keyint", "250") + " -bt " +
           value(video, "vratetol", "8000") + "k -mepre " + value(video, "preme", "1") +
           " -threads " + value(video, "threads", "1") + " -s " + size.str(1) + "x" + size.str(2) +
           " -r " + OptionWord(options, "-ofps") + " -c:a libmp3lame -b:a " + sound.at("br") +
           "k -ar " + OptionWord(options, "-srate");
}

double Timed(const std::string& cmd) {
    auto start = Clock::now();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One command's output, read as the program reads it.
engine::EncoderOutput ProbeOutput(const std::string& command) {
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + command);
    engine::EncoderOutput out("");
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.Feed(std::string(buffer, n));
    out.Feed("\n");
    ::pclose(p);
    return out;
}

// The encoder's run as the program starts it for a whole source: at once,
// decoding the 25 fps way, its output read until its "VIDEO:" line. True
// when that way holds and the run went on to its end; else the run is
// ended, and `found` holds what the line told.
bool RunUnlessAnotherRate(const std::string& command, engine::EncoderOutput& found) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe");
    pid_t pid = ::fork();
    if (pid == 0) {
        // Its own group, so that the shell and the encoder end together.
        ::setpgid(0, 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    bool holds = true, decided = false;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        if (decided) continue;
        found.Feed(std::string(buffer, static_cast<std::size_t>(n)));
        if (!found.VideoLineSeen()) continue;
        decided = true;
        holds = !engine::WorthADecodingLook(found.SourceFps(), found.SourceFormat()) &&
                engine::DecoderOptions(found.SourceFps(), found.SourceFormat()) ==
                    engine::DecoderOptions(25);
        if (!holds) {
            ::kill(-pid, SIGKILL);
            break;
        }
    }
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (holds && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        throw std::runtime_error("failed: " + command);
    return holds;
}

engine::Container ContainerOf(const std::string& source) {
    auto head = platform::ReadFileStart(source, engine::kContainerStartBytes);
    return head ? engine::ContainerOfStart(*head) : engine::Container::kNone;
}

// Whether an MP4's header shows its video at a constant `fps`, as the
// program reads it before a decoding look.
bool Mp4HeaderShowsAConstantRate(const std::string& source, double fps) {
    auto size = platform::FileSize(source);
    auto header = size ? engine::FindMp4Header(
                             [&](std::int64_t at, std::size_t length) {
                                 return platform::ReadFileRange(source, at, length);
                             },
                             *size)
                       : std::nullopt;
    auto timing = header ? engine::RetimeFromTheFirstPicture(header->bytes) : std::nullopt;
    return timing && !engine::RateVaries(fps, timing->seconds, timing->pictures);
}

// Whether the rate look the program runs after the decoding look, for a
// Matroska file or an MP4 without B-frames, finds the rate constant; `ran`
// gets its command.
bool RateLookFindsItConstant(const std::string& folder, const std::string& encoder,
                             const std::string& source, const engine::EncoderOutput& first,
                             int doubled, std::vector<std::string>& ran) {
    engine::Container container = ContainerOf(source);
    double fps = first.SourceFps();
    const std::string& format = first.SourceFormat();
    if (container == engine::Container::kNone ||
        engine::DecoderOptions(fps, format, doubled, false, container, true) ==
            engine::DecoderOptions(fps, format, doubled, false, engine::Container::kNone, true) ||
        (container == engine::Container::kMp4 &&
         engine::ReordersPictures(fps, doubled, format) == true))
        return false;
    ran.push_back("cd '" + folder + "' && " +
                  engine::BuildRateLookCommandLine(encoder, source, container));
    engine::EncoderOutput look = ProbeOutput(ran.back() + " </dev/null");
    return look.SummarySeen() &&
           !engine::RateVaries(fps, look.SummaryVideoSeconds(), look.SummaryVideoFrames());
}

struct Ran {
    std::vector<std::string> commands; // the last made the file
    double seconds = 0;                // all of them
    double before = 0;                 // the runs before the last
};

// A job as the program runs it, from the program folder with the input
// closed: the run that starts at once and, for a source at another rate,
// the decoding look where one is worth it and the run again with the
// decoder options for that rate. Given decoder options, only the run.
Ran RunAsTheProgramDoes(const std::string& folder, const std::string& encoder,
                        const std::string& source,
                        const std::function<std::string(const std::string&)>& runCommand,
                        const std::string* decoderOptions) {
    Ran ran;
    auto start = Clock::now();
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    if (decoderOptions) {
        ran.commands.push_back(runCommand(*decoderOptions));
        Timed(ran.commands.back() + " >/dev/null 2>&1");
        ran.seconds = since();
        return ran;
    }
    ran.commands.push_back(runCommand(engine::DecoderOptions(25)));
    engine::EncoderOutput first("");
    if (!RunUnlessAnotherRate(ran.commands.back(), first)) {
        double fps = first.SourceFps();
        const std::string& format = first.SourceFormat();
        std::string decoding = engine::DecoderOptionsAtAConstantRate(fps, format, -1);
        if (!engine::WorthADecodingLook(fps, format) ||
            ContainerOf(source) != engine::Container::kMp4 ||
            !Mp4HeaderShowsAConstantRate(source, fps) ||
            decoding == engine::DecoderOptions(fps, format)) {
            int doubled = -1;
            if (engine::WorthADecodingLook(fps, format)) {
                ran.commands.push_back("cd '" + folder + "' && " +
                                       engine::BuildDecodingProbeCommandLine(encoder, source));
                doubled = ProbeOutput(ran.commands.back() + " </dev/null").DuplicatedFrames();
            }
            decoding =
                RateLookFindsItConstant(folder, encoder, source, first, doubled, ran.commands)
                    ? engine::DecoderOptionsAtAConstantRate(fps, format, doubled)
                    : engine::DecoderOptions(fps, format, doubled);
        }
        ran.before = since();
        ran.commands.push_back(runCommand(decoding));
        Timed(ran.commands.back() + " >/dev/null 2>&1");
    }
    ran.seconds = since();
    return ran;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What the player needs, as ffprobe sees it: the streams' form, which both
// outputs must share, and the bit rates and key frames each reached.
struct Checked {
    std::string form, reached;
};

Checked Check(const std::string& file) {
    std::string q = "'" + file + "'";
    auto oneLine = [](std::string s) {
        for (char& c : s)
            if (c == '\n') c = ' ';
        return s;
    };
    Checked c;
    c.form = oneLine(CommandOutput("ffprobe -v error -show_entries "
                                   "stream=codec_name,codec_tag_string,width,height,has_b_frames,"
                                   "r_frame_rate,sample_rate,channels -of csv=p=0 " +
                                   q));
    std::string rates =
        oneLine(CommandOutput("ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 " + q));
    std::string flags = CommandOutput(
        "ffprobe -v error -select_streams v -show_entries packet=flags -of csv=p=0 " + q);
    std::string errors = CommandOutput("ffmpeg -nostdin -v error -i " + q + " -f null - 2>&1");
    c.reached = "bit/s " + rates + "key frames " +
                std::to_string(std::count(flags.begin(), flags.end(), 'K')) + ", " +
                (errors.empty() ? "decodes cleanly" : "DECODE ERRORS");
    return c;
}

struct Clip {
    std::string name, filter, rate;
};

void TextFigures() {
    std::string text;
    const char* chars[] = {"转", "换", "文", "件", "视", "频"};
    for (int i = 0; i < 200; ++i) text += chars[i % 6];
    const int calls = 2000;
    std::size_t sink = 0;
    auto start = Clock::now();
    for (int i = 0; i < calls; ++i) sink += platform::CutToGb18030Bytes(text, 260).size();
    double us = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls;
    std::printf("text: cutting 200 Chinese characters to 260 GBK bytes: %.1f us per call "
                "(%zu GBK bytes kept)\n",
                us, platform::Gb18030Length(text.substr(0, sink / calls)));
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    std::string options = argc > 3 ? argv[3] : ShippedOptions(kKey);
    std::string decoderArgument = argc > 4 ? argv[4] : "";

    cpu_set_t set;
    sched_getaffinity(0, sizeof set, &set);
    std::printf("cores available: %d; %d rounds, interleaved, medians\n", CPU_COUNT(&set), rounds);
    TextFigures();

    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / engine::kEncoderFileName);
    // The target is on the first two; the third shows a source the encoder
    // must convert to 25 fps.
    const std::vector<Clip> clips = {{"plain", "", "25"},
                                     {"noisy", ",noise=alls=40:allf=t", "25"},
                                     {"noisy30", ",noise=alls=40:allf=t", "30"}};
    for (const auto& c : clips) {
        std::string s = std::to_string(seconds);
        Timed("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=640x480:rate=" + c.rate +
              ":duration=" + s + c.filter + " -f lavfi -i sine=frequency=440:duration=" + s +
              " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k '" +
              (dir / c.name) + ".mp4'");
    }

    // The same target as the preset, taken from its options.
    const std::string ffmpegOptions = FfmpegOutputOptions(options);
    const std::string* givenDecoding = argc > 4 ? &decoderArgument : nullptr;
    auto encoderCommand = [&](const Clip& c, const std::string& decoderOptions) {
        engine::CommandInputs in;
        in.encoderPath = dir / engine::kEncoderFileName;
        in.sourcePath = dir / (c.name + ".mp4");
        in.outputPath = dir / (c.name + "-mencoder.avi");
        in.options = options;
        in.decoderOptions = decoderOptions;
        // As the program runs it: from the program folder, its input closed.
        return "cd '" + dir.Path() + "' && " + engine::BuildCommandLine(in) + " </dev/null";
    };
    auto ffmpegCommand = [&](const Clip& c) {
        return "ffmpeg -nostdin -v error -y -i '" + (dir / (c.name + ".mp4")) + "' " +
               ffmpegOptions + " '" + (dir / (c.name + "-ffmpeg.avi")) + "'";
    };
    std::printf("\npreset %s: %s\n", argc > 3 ? "(given)" : kKey, options.c_str());
    std::printf("clips: %d s of 640x480 testsrc2 (plain and noisy at 25 fps, noisy at 30), "
                "h264/aac\n",
                seconds);

    std::vector<std::vector<double>> enc(clips.size()), ff(clips.size()), before(clips.size());
    std::vector<std::vector<std::string>> commands(clips.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < clips.size(); ++i) {
            // Alternate who goes first, so neither always runs on a warm cache.
            auto runEncoder = [&] {
                Ran ran = RunAsTheProgramDoes(
                    dir.Path(), dir / engine::kEncoderFileName, dir / (clips[i].name + ".mp4"),
                    [&](const std::string& d) { return encoderCommand(clips[i], d); },
                    givenDecoding);
                enc[i].push_back(ran.seconds);
                before[i].push_back(ran.before);
                commands[i] = ran.commands;
            };
            std::string f = ffmpegCommand(clips[i]);
            if (r % 2 == 0) {
                runEncoder();
                ff[i].push_back(Timed(f));
            } else {
                ff[i].push_back(Timed(f));
                runEncoder();
            }
        }
    }
    // The first of several ended at its "VIDEO:" line; any between is the look.
    for (std::size_t i = 0; i < clips.size(); ++i)
        for (std::size_t k = 0; k < commands[i].size(); ++k)
            std::printf("%s, %s %s\n", clips[i].name.c_str(),
                        k + 1 == commands[i].size() ? "encoder:"
                        : k == 0                    ? "ended:  "
                                                    : "look:   ",
                        commands[i][k].c_str());
    std::printf("ffmpeg:  %s\n\n", ffmpegCommand(clips[0]).c_str());

    std::printf("%-7s %12s %12s %18s\n", "clip", "encoder s", "ffmpeg s", "encoder / ffmpeg");
    bool allMet = true;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        double e = Median(enc[i]), f = Median(ff[i]);
        if (i < 2) allMet = allMet && e <= f;
        std::printf("%-7s %12.2f %12.2f %12.2f%s\n", clips[i].name.c_str(), e, f, e / f,
                    i < 2 ? " (target <= 1.00)" : "");
    }
    std::printf("target %s\n", allMet ? "met on both 25 fps clips" : "NOT met");
    for (std::size_t i = 0; i < before.size(); ++i)
        if (Median(before[i]) > 0)
            std::printf("%s: the runs before the one that made the file %.3f s (included above)\n",
                        clips[i].name.c_str(), Median(before[i]));
    std::printf("\n");
    for (const auto& c : clips) {
        Checked e = Check(dir / (c.name + "-mencoder.avi")),
                f = Check(dir / (c.name + "-ffmpeg.avi"));
        std::printf("%s: %s%s\n", c.name.c_str(), e.form.c_str(),
                    e.form == f.form ? "the same from both"
                                     : ("BUT ffmpeg's differs: " + f.form).c_str());
        std::printf("%s, encoder: %s\n", c.name.c_str(), e.reached.c_str());
        std::printf("%s, ffmpeg:  %s\n", c.name.c_str(), f.reached.c_str());
    }
    return 0;
}
