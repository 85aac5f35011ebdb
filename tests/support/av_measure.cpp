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

// Times at which a marker rises after at least `quiet` seconds without it.
std::vector<double> Onsets(const std::vector<std::pair<double, bool>>& samples, double quiet) {
    std::vector<double> onsets;
    double lastOn = -1e9;
    for (const auto& [time, on] : samples) {
        if (!on) continue;
        if (time - lastOn > quiet) onsets.push_back(time);
        lastOn = time;
    }
    return onsets;
}

} // namespace

void MakeMarkedClip(const std::string& path, const MarkedClip& clip) {
    std::string f = clip.fps, s = std::to_string(clip.seconds);
    std::string picture =
        "if(lt(Y,H/2),if(lt(X,W/13),235,if(bitand(floor(N/pow(2,12-floor(X*13/W))),1),235,16)),"
        "if(lt(mod(N/(" +
        f + ")+1e-6,1),0.08),235,16))";
    // The beep sounds while the picture of the moment flashes, so that the
    // source is in step whatever its frame rate.
    std::string sound =
        "if(lt(mod(floor(t*" + f + "+1e-6)/(" + f + ")+1e-6,1),0.08),0.5*sin(2*PI*1000*t),0)";
    if (clip.noiseFloor > 0) sound += "+" + std::to_string(clip.noiseFloor) + "*(2*random(0)-1)";
    Run("ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=black:s=208x120:r=" + f + ":d=" + s +
        ",format=yuv420p,geq=lum='" + picture + "':cb=128:cr=128\" -f lavfi -i \"aevalsrc='" +
        sound + "':s=" + std::to_string(clip.sampleRate) + ":d=" + s + "\" " + clip.videoArgs +
        " " + clip.audioArgs + " " + clip.extraArgs + " '" + path + "'");
}

AvMeasure MeasureAv(const std::string& file) {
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
    bool found = false;
    for (int i = 0; i < m.frames; ++i) {
        auto cell = [&](int c) { return (px(i, 2 * c, 0) + px(i, 2 * c + 1, 0)) / 2 > 128; };
        if (!found && cell(0)) {
            found = true;
            m.leadFrames = i;
            m.firstTime = times[i];
            m.firstCode = 0;
            for (int c = 1; c < kCells; ++c) m.firstCode = m.firstCode * 2 + (cell(c) ? 1 : 0);
        }
        int bottom = 0;
        for (int x = 0; x < 26; ++x) bottom += px(i, x, 1);
        flashes.push_back({times[i], bottom / 26 > 128});
    }

    // Each decoded block of sound plays from its own time stamp.
    std::vector<std::pair<double, bool>> beeps;
    std::size_t sample = 0, count = sound.size() / 2;
    for (std::size_t at = 0; (at = soundLog.find("pts_time:", at)) != std::string::npos; at += 9) {
        double start = std::atof(soundLog.c_str() + at + 9);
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

    std::vector<double> pictures = Onsets(flashes, 0.5), beepStarts = Onsets(beeps, 0.5);
    for (double p : pictures) {
        auto near = std::min_element(beepStarts.begin(), beepStarts.end(), [&](double a, double b) {
            return std::abs(a - p) < std::abs(b - p);
        });
        if (near != beepStarts.end() && std::abs(*near - p) < 0.5) m.offsets.push_back(p - *near);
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

std::string AvMeasure::Summary() const {
    std::ostringstream out;
    out.precision(3);
    out << "offset median " << Median() * 1000 << " ms, worst " << Worst() * 1000 << " ms over "
        << offsets.size() << " s; " << frames << " pictures at " << frameRate << " fps, "
        << leadFrames << " lead, first shows frame " << firstCode << " at " << firstTime
        << " s; sound " << audioSeconds << " s";
    return out.str();
}

} // namespace testing_support
