#include "av_measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace testing_support {
namespace {

// The picture: the top half holds 13 cells, the first always white, then
// the frame number in 12 bits, highest first; the bottom half is white
// during the first 80 ms of every second.
constexpr int kCells = 13;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

double Rational(const std::string& text) {
    auto slash = text.find('/');
    double num = std::atof(text.c_str());
    return slash == std::string::npos ? num : num / std::atof(text.c_str() + slash + 1);
}

// A marker's bursts, each from where it rises after at least `quiet` seconds
// without it to the last moment it is seen before the next such gap.
struct Burst {
    double start, end;
    std::size_t first; // index of the sample it rises at
};

std::vector<Burst> Bursts(const std::vector<std::pair<double, bool>>& samples, double quiet) {
    std::vector<Burst> bursts;
    double lastOn = -1e9;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto& [time, on] = samples[i];
        if (!on) continue;
        if (time - lastOn > quiet)
            bursts.push_back({time, time, i});
        else
            bursts.back().end = time;
        lastOn = time;
    }
    return bursts;
}

// The second (modulo 7) a beep of `length` seconds codes, or -1.
int BeepCode(double length) {
    long code = std::lround((length - 0.04) / 0.02);
    if (code < 0 || code > 6 || std::abs(length - (0.04 + 0.02 * code)) > 0.008) return -1;
    return static_cast<int>(code);
}

} // namespace

void MakeMarkedClip(const std::string& path, const MarkedClip& clip) {
    std::string f = clip.fps, s = std::to_string(clip.seconds);
    std::string picture =
        "if(lt(Y,H/2),if(lt(X,W/13),235,if(bitand(floor(N/pow(2,12-floor(X*13/W))),1),235,16)),"
        "if(lt(mod(N/(" +
        f + ")+1e-6,1),0.08),235,16))";
    // The beep starts with the second's first picture, which flashes, so
    // that the source is in step whatever its frame rate; its length codes
    // the second.
    std::string from = "(ceil(floor(t)*(" + f + ")-1e-6)/(" + f + ")-floor(t))",
                length = "(0.04+0.02*mod(floor(t),7))";
    std::string sound = "if(gte(mod(t,1)," + from + ")*lt(mod(t,1)," + from + "+" + length +
                        "),0.5*sin(2*PI*1000*t),0)";
    if (clip.noiseFloor > 0) sound += "+" + std::to_string(clip.noiseFloor) + "*(2*random(0)-1)";
    Run("ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=black:s=208x120:r=" + f + ":d=" + s +
        ",format=yuv420p,geq=lum='" + picture + "':cb=128:cr=128\" -f lavfi -i \"aevalsrc='" +
        sound + "':s=" + std::to_string(clip.sampleRate) + ":d=" + s + "\" " + clip.videoArgs +
        " " + clip.audioArgs + " " + clip.extraArgs + " '" + path + "'");
}

AvMeasure MeasureAv(const std::string& file, const std::string& sourceFps) {
    AvMeasure m;
    std::string raw = file + ".gray", info = file + ".info", pcm = file + ".pcm";
    Run("ffmpeg -nostdin -nostats -v info -y -i '" + file +
        "' -map 0:v:0 -vf scale=26:2:flags=area,format=gray,showinfo -fps_mode passthrough -f "
        "rawvideo '" +
        raw + "' 2>'" + info + "'");
    std::string pcmInfo = pcm + ".info";
    Run("ffmpeg -nostdin -nostats -v info -y -i '" + file +
        "' -map 0:a:0 -af aformat=sample_fmts=s16:channel_layouts=mono,ashowinfo -f s16le '" + pcm +
        "' 2>'" + pcmInfo + "'");
    std::string pixels = Slurp(raw), log = Slurp(info), sound = Slurp(pcm),
                soundLog = Slurp(pcmInfo);
    std::remove(pcmInfo.c_str());
    std::remove(raw.c_str());
    std::remove(info.c_str());
    std::remove(pcm.c_str());

    std::vector<double> times;
    for (std::size_t at = 0; (at = log.find("pts_time:", at)) != std::string::npos; at += 9)
        times.push_back(std::atof(log.c_str() + at + 9));
    if (auto at = log.find(" fps,"); at != std::string::npos) {
        auto from = log.rfind(' ', at - 1);
        m.frameRate = Rational(log.substr(from + 1, at - from - 1));
    }
    auto px = [&](std::size_t frame, int x, int y) {
        return static_cast<unsigned char>(pixels[frame * 52 + y * 26 + x]);
    };
    m.frames = static_cast<int>(std::min(times.size(), pixels.size() / 52));
    std::vector<std::pair<double, bool>> flashes;
    // Frame numbers, counted on past the 12 bits the picture holds.
    std::vector<long> codes;
    long wraps = 0;
    bool found = false;
    for (int i = 0; i < m.frames; ++i) {
        auto cell = [&](int c) { return (px(i, 2 * c, 0) + px(i, 2 * c + 1, 0)) / 2 > 128; };
        long code = 0;
        for (int c = 1; c < kCells; ++c) code = code * 2 + (cell(c) ? 1 : 0);
        // From the last numbers to the first: not a broken picture's number
        // (all cells white reads 4095) before the first whole one.
        if (!codes.empty() && codes.back() - wraps >= 4096 - 200 && code < 200) wraps += 4096;
        codes.push_back(code + wraps);
        if (!found && cell(0)) {
            found = true;
            m.leadFrames = i;
            m.firstTime = times[i];
            m.firstCode = static_cast<int>(code);
        }
        int bottom = 0;
        for (int x = 0; x < 26; ++x) bottom += px(i, x, 1);
        flashes.push_back({times[i], bottom / 26 > 128});
    }

    // Each decoded block of sound plays from its own time stamp.
    std::vector<std::pair<double, bool>> beeps;
    std::size_t sample = 0, count = sound.size() / 2;
    double soundStart = NAN;
    for (std::size_t at = 0; (at = soundLog.find("pts_time:", at)) != std::string::npos; at += 9) {
        double start = std::atof(soundLog.c_str() + at + 9);
        if (std::isnan(soundStart)) soundStart = start;
        auto rateAt = soundLog.find("rate:", at), samplesAt = soundLog.find("nb_samples:", at);
        if (rateAt == std::string::npos || samplesAt == std::string::npos) break;
        double rate = std::atof(soundLog.c_str() + rateAt + 5);
        long n = std::atol(soundLog.c_str() + samplesAt + 11);
        for (long i = 0; i < n && sample < count; ++i, ++sample) {
            int v = static_cast<short>(static_cast<unsigned char>(sound[2 * sample]) |
                                       static_cast<unsigned char>(sound[2 * sample + 1]) << 8);
            if (std::abs(v) > 6000) beeps.push_back({start + i / rate, true});
        }
        m.audioSeconds = start + n / rate;
    }

    double rate = Rational(sourceFps);
    std::vector<Burst> pictures = Bursts(flashes, 0.5), sounds = Bursts(beeps, 0.5);
    for (const Burst& p : pictures) {
        auto near =
            std::min_element(sounds.begin(), sounds.end(), [&](const Burst& a, const Burst& b) {
                return std::abs(a.start - p.start) < std::abs(b.start - p.start);
            });
        if (near == sounds.end() || std::abs(near->start - p.start) >= 0.5) continue;
        m.offsets.push_back(p.start - near->start);
        long second = static_cast<long>(std::floor(codes[p.first] / rate + 1e-6));
        // Where the sound starts or ends its beep is not told: cut short by
        // the range's end, or by the decoder's first frames after a skip,
        // which may also sound a click that runs into it.
        if (near->start - soundStart < 0.15 || m.audioSeconds - near->end < 0.15) {
            m.soundAhead.push_back(0);
            continue;
        }
        int code = BeepCode(near->end - near->start);
        int ahead = (code - static_cast<int>(second % 7) + 7) % 7;
        m.soundAhead.push_back(code < 0 ? AvMeasure::kUnreadable : ahead > 3 ? ahead - 7 : ahead);
    }
    return m;
}

double AvMeasure::Median() const {
    if (offsets.empty()) return NAN;
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    return sorted[sorted.size() / 2];
}

double AvMeasure::Worst() const {
    double worst = 0;
    for (double o : offsets)
        if (std::abs(o) > std::abs(worst)) worst = o;
    return offsets.empty() ? NAN : worst;
}

int AvMeasure::ForeignSeconds() const {
    return static_cast<int>(
        std::count_if(soundAhead.begin(), soundAhead.end(), [](int ahead) { return ahead != 0; }));
}

std::string AvMeasure::Summary() const {
    std::ostringstream out;
    out.precision(3);
    out << "offset median " << Median() * 1000 << " ms, worst " << Worst() * 1000 << " ms over "
        << offsets.size() << " s; " << frames << " pictures at " << frameRate << " fps, "
        << leadFrames << " lead, first shows frame " << firstCode << " at " << firstTime
        << " s; sound " << audioSeconds << " s";
    if (ForeignSeconds() > 0) {
        out << "; another second's sound at " << ForeignSeconds() << " s (seconds ahead:";
        for (int ahead : soundAhead)
            out << ' ' << (ahead == kUnreadable ? std::string("?") : std::to_string(ahead));
        out << ')';
    }
    return out.str();
}

} // namespace testing_support
