// The shipped default preset (2-3-1) run by the encoder against ffmpeg making
// the same AVI, on a plain and a noisy 25 fps clip and a noisy 30 fps one, and
// the cost of cutting a Chinese text to a byte size.
//
//   encoder_bench [rounds] [seconds per clip] [option string instead of 2-3-1's]
//                 [decoder options instead of the probe's choice]
//
// As the program runs a job, the encoder's time includes the probes that
// choose how the source is decoded, unless decoder options are given.
// For a two-core machine: taskset -c 0,1 build/bench/encoder_bench
#include "engine/command_line.h"
#include "engine/encoder_output.h"
#include "platform/text.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sched.h>
#include <sstream>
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

// The number after `name` in the option string, e.g. "vbitrate=" -> "448".
std::string OptionValue(const std::string& options, const std::string& name) {
    std::smatch m;
    if (!std::regex_search(options, m, std::regex(name + "([0-9]+)")))
        throw std::runtime_error("no " + name + " in the option string");
    return m[1];
}

double Timed(const std::string& cmd) {
    auto start = Clock::now();
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("failed: " + cmd);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One probe command's output, read as the program reads it.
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

struct Probed {
    std::string decoderOptions;
    std::vector<std::string> commands;
    double seconds = 0;
};

// The probes the program runs before a job, from the program folder with
// their input closed, and the decoder options they choose.
Probed ProbeAsTheProgramDoes(const std::string& folder, const std::string& encoder,
                             const std::string& source) {
    Probed probed;
    auto start = Clock::now();
    std::string prefix = "cd '" + folder + "' && ";
    probed.commands.push_back(engine::BuildProbeCommandLine(encoder, source));
    engine::EncoderOutput first = ProbeOutput(prefix + probed.commands[0] + " </dev/null");
    int doubled = -1;
    if (engine::WorthADecodingLook(first.SourceFps(), first.SourceFormat())) {
        probed.commands.push_back(engine::BuildDecodingProbeCommandLine(encoder, source));
        doubled = ProbeOutput(prefix + probed.commands[1] + " </dev/null").DuplicatedFrames();
    }
    probed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    probed.decoderOptions =
        engine::DecoderOptions(first.SourceFps(), first.SourceFormat(), doubled);
    return probed;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// What the player needs, as ffprobe sees it, plus a full decode without errors.
std::string Check(const std::string& file) {
    std::string q = "'" + file + "'";
    std::string streams =
        CommandOutput("ffprobe -v error -show_entries "
                      "stream=codec_name,codec_tag_string,width,height,has_b_frames,"
                      "sample_rate -of csv=p=0 " +
                      q);
    std::string errors = CommandOutput("ffmpeg -nostdin -v error -i " + q + " -f null - 2>&1");
    for (char& c : streams)
        if (c == '\n') c = ' ';
    return streams + (errors.empty() ? "decodes cleanly" : "DECODE ERRORS");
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

    // The same target as the preset: bitrates and size taken from its options.
    std::string vbitrate = OptionValue(options, "vbitrate="),
                abitrate = OptionValue(options, "br="), width = OptionValue(options, "scale="),
                height = OptionValue(options, "scale=[0-9]+:");
    const bool probed = argc <= 4;
    auto probe = [&](const Clip& c) {
        return ProbeAsTheProgramDoes(dir.Path(), dir / engine::kEncoderFileName,
                                     dir / (c.name + ".mp4"));
    };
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
        return "ffmpeg -nostdin -v error -y -i '" + (dir / (c.name + ".mp4")) +
               "' -c:v mpeg4 -vtag XVID -b:v " + vbitrate + "k -bf 0 -s " + width + "x" + height +
               " -r 25 -c:a libmp3lame -b:a " + abitrate + "k -ar 44100 '" +
               (dir / (c.name + "-ffmpeg.avi")) + "'";
    };
    std::printf("\npreset %s: %s\n", argc > 3 ? "(given)" : kKey, options.c_str());
    std::printf("clips: %d s of 640x480 testsrc2 (plain and noisy at 25 fps, noisy at 30), "
                "h264/aac\n",
                seconds);
    for (const auto& c : clips) {
        Probed p = probed ? probe(c) : Probed{argv[4], {}, 0};
        for (const auto& command : p.commands)
            std::printf("%s, probe:   %s\n", c.name.c_str(), command.c_str());
        std::printf("%s, encoder: %s\n", c.name.c_str(),
                    encoderCommand(c, p.decoderOptions).c_str());
    }
    std::printf("ffmpeg:  %s\n\n", ffmpegCommand(clips[0]).c_str());

    std::vector<std::vector<double>> enc(clips.size()), ff(clips.size()), probes(clips.size());
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < clips.size(); ++i) {
            // Alternate who goes first, so neither always runs on a warm cache.
            auto runEncoder = [&] {
                Probed p = probed ? probe(clips[i]) : Probed{argv[4], {}, 0};
                probes[i].push_back(p.seconds);
                enc[i].push_back(p.seconds + Timed(encoderCommand(clips[i], p.decoderOptions) +
                                                   " >/dev/null 2>&1"));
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

    std::printf("%-7s %12s %12s %18s\n", "clip", "encoder s", "ffmpeg s", "encoder / ffmpeg");
    bool allMet = true;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        double e = Median(enc[i]), f = Median(ff[i]);
        if (i < 2) allMet = allMet && e <= f;
        std::printf("%-7s %12.2f %12.2f %12.2f%s\n", clips[i].name.c_str(), e, f, e / f,
                    i < 2 ? " (target <= 1.00)" : "");
    }
    std::printf("target %s\n", allMet ? "met on both 25 fps clips" : "NOT met");
    if (probed)
        for (std::size_t i = 0; i < probes.size(); ++i)
            std::printf("%s: the probes alone %.3f s (included above)\n", clips[i].name.c_str(),
                        Median(probes[i]));
    std::printf("\n");
    for (const auto& c : clips) {
        std::printf("%s, encoder: %s\n", c.name.c_str(),
                    Check(dir / (c.name + "-mencoder.avi")).c_str());
        std::printf("%s, ffmpeg:  %s\n", c.name.c_str(),
                    Check(dir / (c.name + "-ffmpeg.avi")).c_str());
    }
    return 0;
}
