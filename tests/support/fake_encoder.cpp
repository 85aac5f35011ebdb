// A stand-in for the encoder: takes the encoder's command line and lets its
// option string choose what it prints and how it ends.
//
//   -fake-steps 0,10,99   progress percentages to report (default 0,25,50,75,99)
//   -fake-interval MS     pause before each report (default 20)
//   -fake-delay MS        pause before anything is printed (slow start)
//   -fake-no-summary      leave out the closing "Audio stream:" summary
//   -fake-unsupported     report an unreadable source and exit
//   -fake-crash-at P      abort when the report P is due
//   -fake-exit-at P       exit with status 1 when the report P is due
//   -fake-linger MS       stay running after the last output
//   -fake-hold-at P,…     after each report P (or "end": after the last output)
//                         stay running, silent, until a file named "release"
//                         appears in the working folder (the program folder);
//                         it is taken, so one release lets one run go on by
//                         one hold. A test that needs the run at that point
//                         waits for it there, whatever the machine's load.
//   -fake-record FILE     write the arguments received, one per line
//   -fake-short           cut the file's last bytes, as a full disk does
//   -fake-no-picture      write frames without picture data, as from a cut source
//   -fake-silent          a source without sound: no audio in the file or summary
//   -fake-no-sound        report an audio stream but write no audio into the file
//   -fake-fast-picture    write two fifths fewer frames than the sound lasts, as
//                         a run whose picture goes too fast (whatever the way)
//   -fake-late-start      with -noskip, keep 9 frames only, as a source whose
//                         time stamps do not start at zero does
//   -fake-status N        exit with status N after a normal run
//   -fake-chatter BYTES   print about that many bytes of status lines before the
//                         summary, as a long source does
//   -fake-fps RATE        the source's frame rate in the "VIDEO:" line (default
//                         25.000), which the encoder prints once it has opened
//                         the source
//
// A probe (a command without -noodml) reports 25 fps; with -endpos it copies
// up to that time, and its summary says how long that is: the source's
// length when the source is shorter. A source is 10 hours long unless its
// file starts with "length=SECONDS"; "copyms=MS" after it makes each minute
// copied take MS, with a status line every 200 ms unless -quiet is given, as
// the real encoder prints one for every picture it copies. " sound=FORMAT"
// in that line makes the probe tell the libavformat reader and a sound stream
// of that format, " avi" the AVI reader, " ps=SECONDS" the program stream
// reader, and a look at the first packets (-msglevel) that time stamp first
// and the sound stream " ps-aid=N" (MPEG audio's 0 without it);
// The encoder's own run of a " ps=" source names the program stream reader
// and MPEG-2 video; " lavf-late-start" makes such a run through the general
// reader (-demuxer lavf) keep 9 frames only, as -fake-late-start does.
// " skip-loses-sound" makes a run with a skip list (-edl) lose its sound, as
// the encoder does with sound its asked-for decoder does not read, and
// " sound-refused" makes a run that asks for libmad or liba52 first (-ac
// mad, or a52,) fail as the encoder does when no decoder it tries reads the
// sound.
#include "avi_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Waits for the test's release and takes it; gives up after two minutes, so
// that a test that died meanwhile leaves nothing running for long.
void Hold() {
    for (int waited = 0; waited < 120000; waited += 10) {
        std::error_code ec;
        if (std::filesystem::remove("release", ec)) return;
        Pause(10);
    }
}

std::vector<std::string> ParseWords(const std::string& list) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start <= list.size()) {
        auto comma = list.find(',', start);
        words.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return words;
}

std::vector<int> ParseSteps(const std::string& list) {
    std::vector<int> steps;
    for (const auto& word : ParseWords(list)) steps.push_back(std::atoi(word.c_str()));
    return steps;
}

bool Holds(const std::vector<std::string>& holdAt, const std::string& point) {
    return std::find(holdAt.begin(), holdAt.end(), point) != holdAt.end();
}

std::string SourceHead(const std::string& path) {
    std::ifstream in(path);
    std::string text;
    std::getline(in, text);
    return text;
}

double SourceSeconds(const std::string& head) {
    return head.rfind("length=", 0) == 0 ? std::atof(head.c_str() + 7) : 36000;
}

// How long copying one minute of the source takes, in ms.
int CopyMsPerMinute(const std::string& head) {
    auto at = head.find(" copyms=");
    return at == std::string::npos ? 0 : std::atoi(head.c_str() + at + 8);
}

// "H:M:S" in seconds.
double Seconds(const std::string& time) {
    double seconds = 0;
    std::size_t start = 0;
    for (std::size_t colon; (colon = time.find(':', start)) != std::string::npos; start = colon + 1)
        seconds = (seconds + std::atof(time.substr(start, colon - start).c_str())) * 60;
    return seconds + std::atof(time.c_str() + start);
}

int Probe(const std::vector<std::string>& args) {
    std::string head = args.empty() ? std::string() : SourceHead(args[0]);
    if (head.find(" avi") != std::string::npos) std::printf("AVI file format detected.\n");
    if (auto at = head.find(" ps="); at != std::string::npos) {
        std::printf("MPEG-PS file format detected.\n");
        if (std::find(args.begin(), args.end(), "-msglevel") != args.end()) {
            auto aid = head.find(" ps-aid=");
            std::printf("==> Found audio stream: %d\n",
                        aid == std::string::npos ? 0 : std::atoi(head.c_str() + aid + 8));
            std::printf("DEMUX: Append packet to d_video, len=2002  pts=%.3f  pos=29  [packs: A=0 "
                        "V=1]\n",
                        std::atof(head.c_str() + at + 4));
        }
    }
    if (auto at = head.find(" sound="); at != std::string::npos)
        std::printf("libavformat file format detected.\n"
                    "[lavf] stream 1: audio (%s), -aid 0, -alang und\n",
                    head.substr(at + 7, head.find(' ', at + 7) - at - 7).c_str());
    std::printf("VIDEO:  [H264]  320x240  24bpp  25.000 fps  400.0 kbps (48.8 kbyte/s)\n");
    auto endpos = std::find(args.begin(), args.end(), "-endpos");
    if (endpos != args.end() && endpos + 1 != args.end() && !args.empty()) {
        double copied = std::min(SourceSeconds(head), Seconds(endpos[1]) + 0.04);
        bool quiet = std::find(args.begin(), args.end(), "-quiet") != args.end();
        for (int ms = static_cast<int>(copied / 60 * CopyMsPerMinute(head)); ms > 0; ms -= 200) {
            Pause(std::min(ms, 200));
            if (!quiet) {
                std::printf("Pos: %5.1fs\r", copied);
                std::fflush(stdout);
            }
        }
        std::printf("\nVideo stream:  400.000 kbit/s  (50000 B/s)  size: %d bytes  %.3f secs  "
                    "%d frames\n",
                    static_cast<int>(copied * 50000), copied, static_cast<int>(copied * 25));
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (std::find(args.begin(), args.end(), "-noodml") == args.end()) return Probe(args);
    std::string source, target, record, decoders;
    std::vector<std::string> holdAt;
    std::vector<int> steps{0, 25, 50, 75, 99};
    std::string fps = "25.000";
    int interval = 20, delay = 0, crashAt = -1, exitAt = -1, linger = 0, status = 0, chatter = 0;
    bool summary = true, unsupported = false, cut = false, noPicture = false, silent = false,
         noSound = false, fastPicture = false, lateStart = false, skipList = false,
         generalReader = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto next = [&] { return i + 1 < args.size() ? args[++i] : std::string(); };
        if (a == "-noodml")
            source = next();
        else if (a == "-o")
            target = next();
        else if (a == "-fake-steps")
            steps = ParseSteps(next());
        else if (a == "-fake-interval")
            interval = std::atoi(next().c_str());
        else if (a == "-fake-delay")
            delay = std::atoi(next().c_str());
        else if (a == "-fake-no-summary")
            summary = false;
        else if (a == "-fake-unsupported")
            unsupported = true;
        else if (a == "-fake-crash-at")
            crashAt = std::atoi(next().c_str());
        else if (a == "-fake-exit-at")
            exitAt = std::atoi(next().c_str());
        else if (a == "-fake-linger")
            linger = std::atoi(next().c_str());
        else if (a == "-fake-hold-at")
            holdAt = ParseWords(next());
        else if (a == "-fake-record")
            record = next();
        else if (a == "-fake-short")
            cut = true;
        else if (a == "-fake-no-picture")
            noPicture = true;
        else if (a == "-fake-silent")
            silent = true;
        else if (a == "-fake-no-sound")
            noSound = true;
        else if (a == "-fake-fast-picture")
            fastPicture = true;
        else if (a == "-fake-late-start")
            lateStart = std::find(args.begin(), args.end(), "-noskip") != args.end();
        else if (a == "-fake-status")
            status = std::atoi(next().c_str());
        else if (a == "-edl")
            skipList = !next().empty();
        else if (a == "-demuxer")
            generalReader = next() == "lavf";
        else if (a == "-ac")
            decoders = next();
        else if (a == "-fake-fps")
            fps = next();
        else if (a == "-fake-chatter")
            chatter = std::atoi(next().c_str());
    }
    bool soundLost = skipList && SourceHead(source).find(" skip-loses-sound") != std::string::npos;
    if (!record.empty()) {
        std::ofstream out(record);
        for (const auto& a : args) out << a << '\n';
    }
    Pause(delay);
    std::printf("MEncoder stand-in\n");
    std::fflush(stdout);
    if (std::FILE* f = std::fopen(source.c_str(), "rb")) {
        std::fclose(f);
    } else {
        std::printf("File not found: '%s'\nFailed to open %s.\n", source.c_str(), source.c_str());
        return 1;
    }
    if ((decoders == "mad," || decoders == "a52,") &&
        SourceHead(source).find(" sound-refused") != std::string::npos) {
        std::printf("Cannot sync MAD frame\nADecoder init failed :(\nError at audio filter "
                    "chain pre-init!\n");
        return 1;
    }
    if (unsupported) {
        std::printf("\nSorry, this file format is not recognized/supported\n");
        std::fflush(stdout);
        Pause(linger);
        return 1;
    }
    bool programStream = SourceHead(source).find(" ps=") != std::string::npos;
    if (programStream) std::printf("MPEG-PS file format detected.\n");
    if (generalReader && SourceHead(source).find(" lavf-late-start") != std::string::npos)
        lateStart = true;
    std::printf("VIDEO:  [%s]  320x240  24bpp  %s fps  400.0 kbps (48.8 kbyte/s)\n",
                programStream ? "MPG2" : "H264", fps.c_str());
    std::fflush(stdout);
    std::FILE* out = std::fopen(target.c_str(), "wb");
    int frame = 0;
    for (int p : steps) {
        Pause(interval);
        if (p == crashAt) std::abort();
        if (p == exitAt) std::exit(1);
        frame += 25;
        std::printf("Pos: %5.1fs %6df (%2d%%) 25.00fps Trem:   0min   1mb  A-V:0.000 [0:0]\r",
                    frame / 25.0, frame, p);
        std::fflush(stdout);
        if (Holds(holdAt, std::to_string(p))) Hold();
    }
    for (int written = 0; written < chatter; written += 80)
        std::printf("Pos: %5.1fs %6df (99%%) 25.00fps Trem:   0min   1mb  A-V:0.000 [0:0] \r",
                    frame / 25.0, frame);
    std::fflush(stdout);
    testing_support::AviShape shape;
    int sound = frame;
    if (lateStart) frame = 9;
    if (fastPicture) frame = frame * 3 / 5;
    shape.frames = frame;
    shape.frameBytes = noPicture ? 0 : 100;
    shape.audioChunks = silent || noSound || soundLost ? 0 : sound / 25 * 2;
    std::string avi = testing_support::MakeAvi(shape);
    if (cut) avi.resize(avi.size() - 100);
    if (out) std::fwrite(avi.data(), 1, avi.size(), out), std::fclose(out);
    if (summary) {
        std::printf("\nVideo stream:  400.000 kbit/s  (50000 B/s)  size: %d bytes  %.3f secs  "
                    "%d frames\n",
                    frame * shape.frameBytes, frame / 25.0, frame);
        if (!silent)
            std::printf("\nAudio stream:  96.000 kbit/s  (12000 B/s)  size: %d bytes  %.3f secs\n",
                        shape.audioChunks * shape.audioBytesPerSecond / 2,
                        soundLost ? 0.052 : sound / 25.0);
        std::fflush(stdout);
    }
    if (Holds(holdAt, "end")) Hold();
    Pause(linger);
    return status;
}
