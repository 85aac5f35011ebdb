#include "engine/command_line.h"

#include "platform/files.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

namespace engine {

bool IsValidTargetName(const std::string& name) {
    // All nine characters are ASCII, so a byte search is a character search.
    return platform::Gb18030Length(name) <= 260 &&
           name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

std::string TargetPath(const std::string& folder, const std::string& name) {
    return platform::Trim(folder) + platform::kPathSeparator + platform::Trim(name);
}

std::vector<std::string> SplitOptions(const std::string& options) {
    std::vector<std::string> args;
    std::string current;
    bool inWord = false;
    char quote = 0;
    for (char c : options) {
        if (quote) {
            if (c == quote)
                quote = 0;
            else
                current += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (inWord) args.push_back(current);
            current.clear();
            inWord = false;
        } else {
            current += c;
            inWord = true;
        }
    }
    if (inWord) args.push_back(current);
    return args;
}

namespace {

// An NTSC recording's 30000/1001 fps, as the encoder names it.
bool AtTheNtscRate(double sourceFps) {
    return std::abs(sourceFps - 29.97) < 0.005;
}

// Film's 24000/1001 fps, as NTSC carries it and the encoder names it.
bool AtTheNtscFilmRate(double sourceFps) {
    return std::abs(sourceFps - 23.976) < 0.005;
}

// Within a thousandth of a frame per second, so that 25.000 from a
// container's rounded rate counts and 24.975 does not.
bool AtTheOutputsRate(double sourceFps) {
    return std::abs(sourceFps - 25.0) < 0.001;
}

// A camera's 50 fps: every other picture makes the output's 25.
bool AtTwiceTheOutputsRate(double sourceFps) {
    return std::abs(sourceFps - 50.0) < 0.001;
}

// A phone's 60000/1001 or 60 fps.
bool AtAPhonesHighRate(double sourceFps) {
    return std::abs(sourceFps - 59.94) < 0.005 || std::abs(sourceFps - 60.0) < 0.001;
}

// Seconds to the millisecond with a decimal point, as the encoder reads
// them whatever the program's locale.
std::string Milliseconds(double seconds) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed, 3).ptr;
    return std::string(text, end);
}

// How much further the skip forwards a program stream's sound than to the
// picture read before the one kept, which the reader times by the reference
// picture before it: a frame at 25 fps. Where frame skipping reaches 25 fps
// from another rate each picture shows later, two frames in all. The sound
// decoder starts on the first whole frame of its own after that point, so
// that the sound's start varies with the range's start by up to one of its
// frames, 32 ms for AC-3 (24 for MPEG audio): AC-3 goes far enough that the
// spread lies about the picture, measured over eight starts.
std::string ProgramStreamSoundDelay(double sourceFps, const std::string& soundDecoders) {
    bool ac3 = soundDecoders == "a52,";
    if (AtTheOutputsRate(sourceFps)) return ac3 ? "0.09" : "0.04";
    if (AtTheNtscFilmRate(sourceFps)) return ac3 ? "0.12" : "0.08";
    if (AtTheNtscRate(sourceFps)) return ac3 ? "0.085" : "0.08";
    return ac3 ? "0.09" : "0.08";
}

} // namespace

bool AtAHighRate(double sourceFps) {
    return AtTwiceTheOutputsRate(sourceFps) || AtAPhonesHighRate(sourceFps);
}

std::string BuildCommandLine(const CommandInputs& in) {
    using platform::QuoteForShell;
    auto n = [](int v) { return std::to_string(v); };
    std::string line = QuoteForShell(in.encoderPath);
    std::string start = RangeStart(in);
    // The encoder takes H:M:S times; it refuses a fourth part.
    std::string endpos;
    if (!start.empty() && !in.toTheEnd) {
        endpos = " -endpos " + n(in.durationHours) + ":" + n(in.durationMinutes) + ":0";
        // When the picture ends before the range's end and the sound reaches
        // it, the encoder goes round without reading on, for it takes the
        // decoder's last pictures only at the sound's end, which the range's
        // end keeps it from reading: it counts a picture each time round, and
        // a count above any source's pictures in the range ends that.
        endpos += " -frames " + n((in.durationHours * 60 + in.durationMinutes) * 60 * 1000);
    }
    if (!start.empty() && !in.edlPath.empty() && in.keyframeSkip) {
        line += "  -edl " + QuoteForShell(in.edlPath) + endpos;
    } else if (!start.empty() && !in.edlPath.empty()) {
        // A start is a whole minute, so the seek stays within the source.
        int seek = static_cast<int>(RangeStartSeconds(in)) - kExactStartLead;
        line += "  -ss " + n(seek) + " -edl " + QuoteForShell(in.edlPath) + " -hr-edl-seek -ac " +
                QuoteForShell(in.soundDecoders);
        if (in.seekToStart)
            line += " -delay " + ProgramStreamSoundDelay(in.sourceFps, in.soundDecoders);
        else if (in.packetSkip)
            line += " -delay " + Milliseconds(in.packetSkip->soundDelay);
        line += endpos;
    } else {
        // The encoder does not seek to a start of 0; the least time it seeks
        // to lands before the source's first picture.
        std::string seek = in.seekToStart && RangeStartSeconds(in) == 0 ? "0:0:0.000001" : start;
        if (!seek.empty()) line += "  -ss " + seek;
        line += endpos;
        if (!in.plainSoundDecoders.empty()) line += " -ac " + QuoteForShell(in.plainSoundDecoders);
    }
    if (RangeStartSeconds(in) > 0) {
        // Without an index the AVI reader cannot seek: the range would start
        // at the source's start, or the skip would leave it without a
        // picture. Where the file has its index, the encoder builds none.
        if (in.sourceReader == "AVI") line += " -idx";
        // The ASF reader's seek, by the bit rate, lands seconds before or
        // after the start, or past the last keyframe with no picture after
        // it; the general reader's lands on the keyframe after the start.
        if (in.sourceReader == "ASF") line += " -demuxer lavf";
    }
    if (!in.demuxer.empty()) line += " -demuxer " + QuoteForShell(in.demuxer);
    line +=
        " -noodml " + QuoteForShell(in.sourcePath) + " -of avi -o " + QuoteForShell(in.outputPath);
    for (const std::string& arg : SplitOptions(in.options)) line += " " + QuoteForShell(arg);
    for (const std::string& arg : SplitOptions(in.decoderOptions)) line += " " + QuoteForShell(arg);
    // The pictures reach the video encoder with the source's times, which
    // after a seek start far from 0, and its rate control then spends three
    // to eight times the preset's bit rate: after every other filter, they are
    // timed from 0 at the output's 25 fps, as the file plays them.
    if (RangeStartSeconds(in) > 0)
        line += " " + QuoteForShell("-vf-add") + " " + QuoteForShell("fixpts=start=0:fps=25");
    return line;
}

std::string RangeStart(const CommandInputs& in) {
    if (!in.ranged || (in.durationHours <= 0 && in.durationMinutes <= 0)) return {};
    return std::to_string(in.startHours) + ":" + std::to_string(in.startMinutes) + ":0";
}

double RangeStartSeconds(const CommandInputs& in) {
    return RangeStart(in).empty() ? 0 : in.startHours * 3600.0 + in.startMinutes * 60.0;
}

namespace {

// Without B-frames at 30 fps the exact form decodes on two threads: the
// picture the second one holds starts the video a frame late, as the sound
// needs, and it decodes faster. At 29.97 fps the frame skipping then puts the
// picture up to 60 ms before the sound.
bool TwoThreadsForTheExactForm(double sourceFps, bool reordered) {
    return !reordered && std::abs(sourceFps - 30.0) < 0.001;
}

// A skip from the source's start to `seconds`, in milliseconds, written by
// hand: the encoder reads a decimal point whatever the program's locale.
std::string SkipTo(double seconds) {
    long long ms = std::llround(seconds * 1000);
    std::string fraction = std::to_string(ms % 1000);
    return "0 " + std::to_string(ms / 1000) + "." + std::string(3 - fraction.size(), '0') +
           fraction + " 0\n";
}

} // namespace

bool AtAFilmRate(double sourceFps) {
    return std::abs(sourceFps - 23.976) < 0.005 || std::abs(sourceFps - 24.0) < 0.001;
}

std::string ExactStartEdl(const CommandInputs& in) {
    if (in.packetSkip) return SkipTo(in.packetSkip->end);
    double frame = in.sourceFps > 0 ? 1 / in.sourceFps : 0.04;
    double frames = -0.5;
    if (in.seekToStart)
        frames = AtTheNtscRate(in.sourceFps) ? -1.5 : -2.5;
    else if (AtAHighRate(in.sourceFps))
        // Frame skipping keeps the picture shown at the point or the one
        // before it; at 59.94 fps without B-frames a picture earlier kept
        // the first second within a frame.
        frames = std::abs(in.sourceFps - 59.94) < 0.005 && !in.reordered ? -2.5 : -1.5;
    else if (in.sourceFps > 0 && AtAFilmRate(in.sourceFps))
        frames += in.reordered && in.sourceReader != "AVI" ? 0 : -1;
    else if (in.sourceReader == "AVI" && std::abs(in.sourceFps - 30.0) < 0.001)
        frames = -1.5;
    else if (AtTheOutputsRate(in.sourceFps) && !in.reordered)
        frames = in.sourceReader == "Ogg" ? -0.5 : -1.5;
    // Frame skipping from 30 fps drops the pictures the decoder still holds
    // at the video's end, which have no time, and the range came out two
    // frames short. From a frame earlier it drops the first picture after
    // the start five pictures later rather than at once, which makes up one
    // of them.
    else if (in.mp4Reader && in.toTheVideosEnd && !AtTheOutputsRate(in.sourceFps))
        frames = -1.5;
    // Counting frames, the skip ends half a frame before the start as at 25 fps.
    else if (in.sourceFps > 0 && !AtTheOutputsRate(in.sourceFps) && !in.mp4Reader &&
             !in.countsFrames)
        frames += in.reordered ? 1 : TwoThreadsForTheExactForm(in.sourceFps, in.reordered) ? 0 : -1;
    return SkipTo(in.sourceStartTime + RangeStartSeconds(in) + frames * frame);
}

std::string KeyframeSkipEdl(const CommandInputs& in) {
    return SkipTo(RangeStartSeconds(in));
}

namespace {

std::string DemuxerOption(const std::string& demuxer) {
    return demuxer.empty() ? "" : " -demuxer " + platform::QuoteForShell(demuxer);
}

} // namespace

std::string BuildProbeCommandLine(const std::string& encoderPath, const std::string& sourcePath,
                                  const std::string& start, const std::string& demuxer) {
    using platform::QuoteForShell;
    // Not quiet: copying up to a late start from a slow disk or share can
    // outlast the silence limit, and the status line of each picture copied
    // shows the encoder is at work (at the pace the pipe is read, about
    // 1.5 s more for each 10 minutes copied).
    return QuoteForShell(encoderPath) + DemuxerOption(demuxer) + " " + QuoteForShell(sourcePath) +
           " -ovc copy -nosound -endpos " + start + " -o " + QuoteForShell(platform::NullDevice());
}

std::string BuildPacketLookCommandLine(const std::string& encoderPath,
                                       const std::string& sourcePath, double startSeconds,
                                       const std::string& demuxer) {
    using platform::QuoteForShell;
    // The copy's length counts from the keyframe the seek lands on.
    return QuoteForShell(encoderPath) + DemuxerOption(demuxer) + " " + QuoteForShell(sourcePath) +
           " -ss " + std::to_string(static_cast<int>(startSeconds) - kExactStartLead) +
           " -ovc copy -nosound -endpos " + std::to_string(kExactStartLead + 1) +
           " -msglevel demuxer=7 -o " + QuoteForShell(platform::NullDevice());
}

std::optional<PacketSkip> PlanSkipByPackets(const std::vector<double>& packets, double sourceFps,
                                            double start) {
    double frame = sourceFps > 0 ? 1 / sourceFps : 0.04;
    // The decoder holds as many pictures as a packet follows others with
    // later time stamps (B-frames; two for x264's pyramid).
    std::size_t held = 0;
    for (std::size_t j = 0; j < packets.size(); ++j) {
        std::size_t later = 0;
        for (std::size_t i = j > 32 ? j - 32 : 0; i < j; ++i) later += packets[i] > packets[j];
        held = std::max(held, later);
    }
    // The picture at the start, and the one after it.
    std::vector<double> shown(packets);
    std::sort(shown.begin(), shown.end());
    auto at = std::lower_bound(shown.begin(), shown.end(), start - 0.0005);
    if (at == shown.end() || *at > start + frame) return std::nullopt;
    double wanted = *at, next = at + 1 == shown.end() ? wanted : *(at + 1);
    std::optional<PacketSkip> best;
    bool bestOnTheStart = false;
    for (double candidate : packets) {
        if (std::abs(candidate - start) > 8 * frame) continue;
        // The time stamps come to the millisecond; the skip's end lies one
        // before this one.
        double end = std::round(candidate * 1000) / 1000 - 0.001;
        std::size_t kept = 1;
        while (kept < packets.size() && !(packets[kept - 1] >= end && packets[kept] >= end)) ++kept;
        if (kept == packets.size() || kept < held) continue;
        std::vector<double> decoded(packets.begin(), packets.begin() + kept + 1);
        std::sort(decoded.rbegin(), decoded.rend());
        double first = decoded[held], latest = decoded[0];
        bool onTheStart = first == wanted;
        if (!onTheStart && first != next) continue;
        // The sound went to the latest time stamp less a frame.
        double delay = first + frame - latest;
        if (best && (bestOnTheStart > onTheStart ||
                     (bestOnTheStart == onTheStart && best->soundDelay >= delay)))
            continue;
        best = PacketSkip{end, delay};
        bestOnTheStart = onTheStart;
    }
    return best;
}

std::string BuildStartTimeProbeCommandLine(const std::string& encoderPath,
                                           const std::string& sourcePath,
                                           const std::string& demuxer) {
    using platform::QuoteForShell;
    return QuoteForShell(encoderPath) + DemuxerOption(demuxer) + " " + QuoteForShell(sourcePath) +
           " -ovc copy -nosound -frames 3 -msglevel demuxer=7 -o " +
           QuoteForShell(platform::NullDevice());
}

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsH264(const std::string& sourceFormat) {
    std::string format = Upper(sourceFormat);
    return format == "H264" || format == "X264" || format == "AVC1";
}

bool IsHevc(const std::string& sourceFormat) {
    std::string format = Upper(sourceFormat);
    return format == "HEVC" || format == "HVC1" || format == "HEV1";
}

// The AVI reader's MPEG-4 at a film's 24000/1001 or 24 fps or at 30 fps,
// with libmad on its MP3. At 29.97 fps frame skipping by count sweeps the
// picture a frame against the sound from a point that moves with the start
// (-15 to +72 ms over six starts), and following the time stamps put it
// 53 to 131 ms before the sound.
bool AviExactForm(double sourceFps, const std::string& sourceFormat, const std::string& reader) {
    return reader == "AVI" && (AtAFilmRate(sourceFps) || std::abs(sourceFps - 30.0) < 0.001) &&
           !IsH264(sourceFormat) && !IsHevc(sourceFormat);
}

} // namespace

std::string ExactStartSoundDecoders(double sourceFps, const std::string& sourceFormat,
                                    const std::string& reader, const std::string& soundFormat,
                                    bool transportStream) {
    bool outputsRate = AtTheOutputsRate(sourceFps);
    if (transportStream && (soundFormat == "mp2" || soundFormat == "mp3float") &&
        (outputsRate || AtTheNtscRate(sourceFps) || AtTheNtscFilmRate(sourceFps) ||
         std::abs(sourceFps - 30.0) < 0.001))
        return "mad,";
    if (transportStream && soundFormat == "ac3" &&
        (outputsRate || AtTheNtscRate(sourceFps) || std::abs(sourceFps - 30.0) < 0.001 ||
         (IsH264(sourceFormat) && AtAHighRate(sourceFps))))
        return "a52,";
    // A program stream's MPEG audio keeps in step over the skip with libmad
    // at the rates of recordings and films too, once frame skipping reaches
    // 25 fps from the very picture at the start.
    if (reader == "MPEG-PS" && (AtTheNtscRate(sourceFps) || AtTheNtscFilmRate(sourceFps) ||
                                std::abs(sourceFps - 30.0) < 0.001))
        return "mad,";
    // Vorbis keeps in step with tremor (libavcodec's decoder loses it all)
    // where the video holds no picture back: VP8, VP9 or Theora at 25 or 30
    // fps, read by the general reader or the Ogg one.
    if (soundFormat == "vorbis" && NeverReorders(sourceFormat) &&
        (outputsRate || std::abs(sourceFps - 30.0) < 0.001))
        return "tremor,";
    if (!outputsRate && !ExactFormAfterADecodingLook(sourceFps, sourceFormat, reader)) return {};
    if (reader == "libavformat" && soundFormat == "aac") return "faad,";
    if (outputsRate && (reader == "AVI" || reader == "MPEG-PS")) return "mad,";
    if (AviExactForm(sourceFps, sourceFormat, reader)) return "mad,";
    return {};
}

namespace {

// One thread: more threads hold pictures that start the range before its
// start.
// Without B-frames, frames counted keep the picture on its time at 50 and
// 59.94 fps (at 60 so does following the time stamps). With them, counting
// put the picture 47 ms (at 59.94 fps 87 ms) after the sound from the second
// second on: the time stamps are followed, at 59.94 fps with the sound 20 ms
// later too, for its first second came 55 ms after it.
std::string HighRateExactStartDecoderOptions(double sourceFps, bool reordered) {
    bool ntsc = std::abs(sourceFps - 59.94) < 0.005;
    if (!reordered)
        return AtTwiceTheOutputsRate(sourceFps) || ntsc ? DecoderOptions(0)
                                                        : "-lavdopts threads=1 -mc 0.02";
    return ntsc ? "-lavdopts threads=1 -mc 0.02 -audio-delay 0.02" : "-lavdopts threads=1 -mc 0.02";
}

} // namespace

std::string ExactStartDecoderOptions(double sourceFps, bool reordered, bool programStream, bool avi,
                                     bool mp4Reader, bool mp3, bool toTheVideosEnd) {
    // The MP4 reader's sound comes out of the skip 34 to 65 ms ahead of the
    // picture (the sound's packets, 21 to 23 ms each, round where it
    // starts): the video starts a frame late to centre that. No frame is
    // dropped or doubled, so that the two pictures the decoder still holds
    // at the source's end are kept: frame skipping took the first for a
    // frame ahead, dropped it and so ended the run.
    // Its MP3 came out of the skip -37 to +13 ms off the picture in the
    // first second, then -9 to +13 ms (six starts, a noise under the beeps
    // the same): where it starts.
    std::string mp4Options = "-lavdopts threads=1 -mc 0 -noskip -demuxer mov";
    if (mp4Reader && AtTheOutputsRate(sourceFps))
        return mp3 ? mp4Options : mp4Options + " -audio-delay -0.04";
    // At 30 fps counting frames: over 12 starts of a clip with a noise under
    // the beeps and one without, the picture came 25 ms before the sound in
    // the first second and from 23 ms before to 4 ms after it from then on
    // (the general reader's form: up to 42 ms after).
    // To the video's end the skip ends a frame earlier (ExactStartEdl): the
    // sound came out of it 20 to 40 ms later against the picture at the
    // start, and the pictures after it a frame later. The video starts a
    // frame late by the header and the sound goes an AAC frame less far over
    // the skip, which held 36 starts of clips with and without a noise under
    // the beeps within 38 ms before and 39 ms after the sound, each range
    // whole to a frame (half a frame before the start: two frames short).
    if (mp4Reader && toTheVideosEnd)
        return "-lavdopts threads=1 -mc 0 -demuxer mov -audio-delay -0.04 -delay -0.0213";
    if (mp4Reader) return "-lavdopts threads=1 -mc 0 -demuxer mov";
    // Without B-frames at 25 fps the skip keeps the picture at the start, and
    // tremor's Vorbis came out of it 41 ms after that picture at every start:
    // the video starts a frame late by the header.
    if (AtTheOutputsRate(sourceFps) && !reordered) return DecoderOptions(0) + " -audio-delay -0.04";
    // A program stream's film counts frames as at 25 fps, its sound going
    // further over the skip instead (BuildCommandLine).
    if (AtTheOutputsRate(sourceFps) || (programStream && AtTheNtscFilmRate(sourceFps)))
        return DecoderOptions(0);
    if (AtAHighRate(sourceFps)) return HighRateExactStartDecoderOptions(sourceFps, reordered);
    if (AtAFilmRate(sourceFps)) {
        // Counting frames, as at 25 fps: following the time stamps put the
        // picture 34 to 114 ms before the sound. At 24 fps each second
        // repeats the same pictures doubled, and the offset stays the same
        // through the range; at 24000/1001 fps the picture drifts a
        // millisecond a second ahead of the sound and falls back a frame at
        // a time, sweeping a frame from where the range starts. The video
        // starts a frame late to hold that within. With B-frames at 24 fps
        // the first picture is the one before the start, and the sound goes
        // a little later to meet it; at 24000/1001 fps the skip forwards the
        // sound two frames past the first picture shown, and it goes back.
        std::string options = DecoderOptions(0);
        // An AVI's MP3 came out of the skip 14 to 78 ms after the picture
        // without B-frames (six starts): the video starts a frame late. The
        // picture B-frames hold does that already.
        if (avi) return reordered ? options : options + " -audio-delay -0.04";
        if (std::abs(sourceFps - 24.0) < 0.001 && reordered) return options + " -audio-delay 0.01";
        options += " -audio-delay -0.04";
        return reordered ? options + " -delay -0.08" : options;
    }
    // An AVI's at 30 fps counts frames too, which keeps it in step from the
    // picture before the start: B-frames hold it, or a second thread.
    if (avi) return reordered ? DecoderOptions(0) : "-lavdopts threads=2 -mc 0";
    if (TwoThreadsForTheExactForm(sourceFps, reordered)) return "-lavdopts threads=2 -mc 0.02";
    std::string options = "-lavdopts threads=1 -mc 0.02";
    return reordered ? options : options + " -audio-delay -0.04";
}

std::string PacketSkipDecoderOptions() {
    return DecoderOptions(0) + " -noskip";
}

bool TransportStreamCountsFrames(double sourceFps, const std::string& sourceFormat,
                                 bool packetsReordered) {
    return packetsReordered && AtTheNtscRate(sourceFps) && Upper(sourceFormat) == "MPG2";
}

std::string CountingExactStartDecoderOptions(const std::string& soundDecoders) {
    std::string options = "-lavdopts threads=1 -mc 0";
    return soundDecoders == "mad," ? options + " -delay -0.03" : options;
}

std::string RawAacExactStartDecoderOptions(double sourceFps, const std::string& soundDecoders,
                                           bool transportStream) {
    if (!transportStream || soundDecoders != "faad," || !AtTheOutputsRate(sourceFps)) return {};
    return "-lavdopts threads=1 -mc 0.02";
}

bool Mp4ReaderKeepsMp3OverASkip(double sourceFps, const std::string& soundFormat,
                                std::optional<std::uint32_t> soundRate) {
    return AtTheOutputsRate(sourceFps) && (soundFormat == "mp3float" || soundFormat == "mp3") &&
           soundRate == 44100u;
}

bool NeverReorders(const std::string& sourceFormat) {
    std::string format = Upper(sourceFormat);
    return format == "VP80" || format == "VP90" || format == "THEO";
}

bool WorthADecodingLook(double sourceFps, const std::string& sourceFormat) {
    // HEVC, as newer phones record, decodes the same way.
    return (IsH264(sourceFormat) || IsHevc(sourceFormat)) && sourceFps > 29.96 &&
           sourceFps < 30.001;
}

bool ExactFormAfterADecodingLook(double sourceFps, const std::string& sourceFormat,
                                 const std::string& reader) {
    return WorthADecodingLook(sourceFps, sourceFormat) ||
           (IsH264(sourceFormat) && AtAHighRate(sourceFps)) ||
           (IsH264(sourceFormat) && AtAFilmRate(sourceFps)) ||
           AviExactForm(sourceFps, sourceFormat, reader);
}

bool ExactFormByTheMp4Reader(double sourceFps, const std::string& sourceFormat, Container container,
                             bool reordered) {
    return container == Container::kMp4 && IsH264(sourceFormat) &&
           (AtTheOutputsRate(sourceFps) || (std::abs(sourceFps - 30.0) < 0.001 && reordered));
}

bool ExactFormAfterAPacketLook(double sourceFps, const std::string& sourceFormat,
                               Container container, const std::string& soundDecoders) {
    return AtTheOutputsRate(sourceFps) && IsH264(sourceFormat) &&
           container == Container::kMatroska && soundDecoders == "faad,";
}

Mp4Range Mp4ReaderReadsTheRange(std::optional<double> wholeFrom, std::optional<double> videoSeconds,
                                double start, double end) {
    if (!wholeFrom || *wholeFrom > start - 1) return Mp4Range::kGeneralReader;
    return videoSeconds && end <= *videoSeconds - 1 ? Mp4Range::kWithinTheVideo
                                                    : Mp4Range::kToTheVideosEnd;
}

std::optional<bool> ReordersPictures(double sourceFps, int doubledOnTwoThreads,
                                     const std::string& sourceFormat) {
    // Two threads hold one picture and B-frames two more (one in MPEG-4's
    // simple way of coding them); from 29.97 or 30 fps frame skipping drops
    // one of the first six pictures, which takes one off the count.
    // At 50, 59.94 or 60 fps the look keeps the source's rate (below).
    int held = AtAFilmRate(sourceFps) || AtAHighRate(sourceFps) ? doubledOnTwoThreads
                                                                : doubledOnTwoThreads + 1;
    if (held == 1) return false;
    if (held == (IsH264(sourceFormat) || IsHevc(sourceFormat) ? 3 : 2)) return true;
    return std::nullopt;
}

std::string BuildDecodingProbeCommandLine(const std::string& encoderPath,
                                          const std::string& sourcePath, const std::string& demuxer,
                                          double sourceFps) {
    using platform::QuoteForShell;
    // From 59.94 or 60 fps to 25 frame skipping drops as many pictures as
    // the decoder holds, with B-frames or without: at the source's own rate
    // it doubles each one.
    std::string rate = !AtAHighRate(sourceFps)            ? "25"
                       : AtTwiceTheOutputsRate(sourceFps) ? "50"
                       : AtTheNtscRate(sourceFps / 2)     ? "60000/1001"
                                                          : "60";
    return QuoteForShell(encoderPath) + DemuxerOption(demuxer) + " " + QuoteForShell(sourcePath) +
           " -nosound -ovc raw -vf scale=32:24,format=i420 -of rawvideo -ofps " + rate +
           " -frames 6 -lavdopts threads=2 -mc 0 -o " + QuoteForShell(platform::NullDevice());
}

std::string ReaderForTransportStream(const std::string& videoFormat, bool laterStart) {
    if (videoFormat.empty()) return "";
    return laterStart || videoFormat == "H264" || videoFormat == "HEVC" ? "lavf" : "";
}

std::string ReaderOfStart(const std::string& head) {
    // Each stream's first page names its codec: Theora's header packet
    // starts with 0x80 and its name.
    bool theora = head.compare(0, 4, "OggS") == 0 && head.find("\x80theora") != std::string::npos;
    return theora ? "ogg" : "";
}

std::string SoundDecodersOfStart(const std::string& head, bool fromItsStart) {
    bool threeGp = fromItsStart && head.size() >= 11 && head.compare(4, 4, "ftyp") == 0 &&
                   (head.compare(8, 3, "3gp") == 0 || head.compare(8, 3, "3g2") == 0);
    return threeGp ? "faad," : "";
}

bool GeneralReaderForProgramStream(double sourceFps) {
    return sourceFps > 29.96 && sourceFps < 30.001;
}

int FrameThreads(int processors) {
    return std::clamp(processors + 1, 2, 8);
}

bool WholeAviWorthADecodingLook(double sourceFps, const std::string& sourceFormat) {
    return (AtTheNtscFilmRate(sourceFps) || AtTheNtscRate(sourceFps)) && !IsH264(sourceFormat) &&
           !IsHevc(sourceFormat);
}

namespace {

// Counting frames on one thread, the picture comes 50 ms before the sound
// of an AVI's MP3 at every rate (the source's MP3 encoder's delay and the
// output's), 25 to 30 ms before other sound. At 24 or 30 fps frame skipping
// doubles or drops the same pictures each second; at 23.976 and 29.97 fps
// the picture drifts ahead of the sound and falls back a frame at a time,
// sweeping a frame (at 29.97 fps 32 ms). From the first second on, a picture
// the decoder holds (for B-frames, or on a second thread) starts the video a
// frame late; the first second's flash is not held. The header delays the
// video by a frame to meet the sound (two would show nothing for as long at
// the start), or the sound by a few milliseconds. At 23.976 fps MP3 without
// B-frames needs both: the second thread's held picture and the header's
// frame. At 29.97 fps MP3 with B-frames keeps within a frame only following
// the time stamps (counting frames it swept from 10 to 63 ms late, 50 ms
// early at the first second); other sound that put up to 77 ms early.
// None where the look told nothing, at another rate, or for H.264 or HEVC,
// whose B-frames hold two pictures.
std::optional<std::string> WholeAviOptions(double sourceFps, const std::string& sourceFormat,
                                           int doubledOnTwoThreads, AviSound sound) {
    if (IsH264(sourceFormat) || IsHevc(sourceFormat)) return std::nullopt;
    bool mp3 = sound == AviSound::kMp3;
    const std::string oneThread = "-lavdopts threads=1 -mc 0", videoLater = " -audio-delay -0.04";
    if (std::abs(sourceFps - 24.0) < 0.001 || std::abs(sourceFps - 30.0) < 0.001)
        return mp3 ? oneThread + videoLater : oneThread;
    // The look's second thread holds a picture, and B-frames one more; from
    // 29.97 fps frame skipping drops one of the first six, which takes one
    // off the count.
    int held = AtTheNtscRate(sourceFps) ? doubledOnTwoThreads + 1 : doubledOnTwoThreads;
    if (held != 1 && held != 2) return std::nullopt;
    bool reordered = held == 2;
    if (AtTheNtscFilmRate(sourceFps)) {
        if (!mp3) return reordered ? oneThread : oneThread + videoLater;
        return (reordered ? oneThread : "-lavdopts threads=2 -mc 0") + videoLater;
    }
    if (!AtTheNtscRate(sourceFps)) return std::nullopt;
    if (!reordered) return mp3 ? oneThread + videoLater : oneThread;
    return mp3 ? "-lavdopts threads=1 -mc 0.02" + videoLater : oneThread + " -audio-delay 0.005";
}

} // namespace

std::string DecoderOptions(double sourceFps, const std::string& sourceFormat,
                           int doubledOnTwoThreads, bool programStream, Container variableRate,
                           bool fromItsStart, AviSound aviSound, bool soundAFrameEarly) {
    if (AtTheOutputsRate(sourceFps)) {
        std::string threaded =
            "-lavdopts threads=" + std::to_string(FrameThreads(platform::ProcessorCount())) +
            " -mc 0 -noskip";
        // The seek to a program stream's start drops the sound before its
        // first picture, which puts the sound in step already. Sound whose
        // first frame is lost comes out 27 ms early (E-AC-3 at 48 kHz), the
        // picture 42 ms after it with the header's frame, 2 ms after it
        // without.
        if (programStream || soundAFrameEarly) return threaded;
        // Decoder frame threads make the sound start one frame early.
        return threaded + " -audio-delay -0.025";
    }
    // The MP4 reader times each picture by the next one's decoding time, so
    // that frame skipping alone keeps a varying rate in step: the time stamps
    // are not followed, and one thread decodes, for the picture a second one
    // holds at the start makes frame skipping double one more and drop one
    // later. It starts at the edit list's offset counted in decoding order,
    // which with B-frames passes over the first pictures, a keyframe among
    // them: with B-frames it reads a copy whose header starts at the first
    // picture (RetimeFromTheFirstPicture). It seeks to the keyframe before a
    // range's start, where the general one seeks to the one after: a range
    // from a later minute keeps the general reader. It does not hand the
    // HEVC decoder its header: H.264 only.
    if (variableRate == Container::kMp4 && fromItsStart && IsH264(sourceFormat) &&
        WorthADecodingLook(sourceFps, sourceFormat) &&
        (doubledOnTwoThreads == 0 || doubledOnTwoThreads == 2))
        // The sound runs about 46 ms late: the video starts one frame late
        // by the header.
        return "-demuxer mov -lavdopts threads=1 -mc 0 -audio-delay -0.04";
    if (WorthADecodingLook(sourceFps, sourceFormat) &&
        (doubledOnTwoThreads == 0 || doubledOnTwoThreads == 2)) {
        // Frame skipping by count takes each picture the decoder still
        // holds at the start for a lost one and makes up for it, so that
        // the pictures run up to two frames late; following the time stamps
        // (-mc) holds them to their times. The general reader gives every
        // picture the container's rate, which the correction follows only
        // from a distance when the rate varies; Matroska's own reader gives
        // each picture its time stamp, but it holds each reference picture
        // with the B-frames after it until the next one comes, and loses the
        // file's last such group: it reads only a file whose rate varies.
        bool matroska = variableRate == Container::kMatroska;
        std::string options = std::string(matroska ? "-demuxer mkv " : "") +
                              "-lavdopts threads=2 -mc 0.02 -audio-delay ";
        // The sound runs about 46 ms late (the MP3 encoder's delay and the
        // AAC priming the reader keeps). Without B-frames the video starts
        // one frame late to match. With them the empty frame the second
        // thread leaves at the start does that for the first second; after
        // it, the time stamps followed (those of the pictures read) run one
        // frame ahead of the picture shown: the sound sits half a frame
        // later, between the two.
        return options + (doubledOnTwoThreads == 0 ? "-0.04" : "0.02");
    }
    if (fromItsStart && !programStream && AtTwiceTheOutputsRate(sourceFps))
        // A filter ahead of every other drops every other picture, and the
        // encoder drops or doubles none, as at 25 fps, so that the decoder's
        // frame threads hold pictures without putting them off their times.
        // Frame skipping on one thread put the picture 46 ms before the sound
        // (the AAC priming the reader keeps and the MP3 encoder's delay) at
        // every second without B-frames, in the first second with them.
        return DecoderOptions(25.0) + " -vf-pre framestep=2";
    if (fromItsStart && !programStream && AtAPhonesHighRate(sourceFps))
        // Counting frames on one thread the first second's picture comes on
        // its time, 46 ms before the sound, and from the next second on a
        // frame later: the video starts a frame late by the header. More
        // threads held more pictures, later again from the first second on
        // with B-frames; following the time stamps stretched the video to
        // the sound's end, two frames over.
        return "-lavdopts threads=1 -mc 0 -audio-delay -0.04";
    if (aviSound != AviSound::kNotAvi && fromItsStart)
        if (auto options = WholeAviOptions(sourceFps, sourceFormat, doubledOnTwoThreads, aviSound))
            return *options;
    // The general reader too times every picture by the container's rate, so
    // that frame skipping converts it as before; more decoder threads only
    // took longer.
    if (programStream && fromItsStart && GeneralReaderForProgramStream(sourceFps))
        return "-demuxer lavf -lavdopts threads=1 -mc 0";
    // At a film's rate sound whose first frame is lost came out 82 ms before
    // the picture from the second second on (AAC 34 ms), 15 ms in the first:
    // the header puts it 45 ms later.
    if (soundAFrameEarly && AtAFilmRate(sourceFps))
        return "-lavdopts threads=1 -mc 0 -audio-delay 0.045";
    return "-lavdopts threads=1 -mc 0";
}

std::string DecoderOptionsAtAConstantRate(double sourceFps, const std::string& sourceFormat,
                                          int doubledOnTwoThreads) {
    // Frame skipping writes an empty frame for each picture the decoder's
    // threads hold at the start, which puts the picture a frame later for
    // each thread past two; a filter that drops one picture in six while the
    // encoder drops none writes no such frame, so that as many threads decode
    // as at 25 fps. To it every picture differs from the last by less than
    // its thresholds (a block of 8x8 differs by 64 x 255 at most), and its
    // negative count drops the sixth after five kept. A fixed count keeps no
    // varying rate in step, nor 29.97 fps, which it would make 24.975.
    // The encoder dropping none, the pictures the decoder holds do not
    // matter: no look at them is needed.
    if (WorthADecodingLook(sourceFps, sourceFormat) && std::abs(sourceFps - 30.0) < 0.001)
        return DecoderOptions(25.0) + " -vf-add decimate=-6:65536:65536:1";
    return DecoderOptions(sourceFps, sourceFormat, doubledOnTwoThreads, false, Container::kNone,
                          true);
}

std::string BuildRateLookCommandLine(const std::string& encoderPath, const std::string& sourcePath,
                                     Container container) {
    using platform::QuoteForShell;
    // Not quiet, as the range's probe: a status line for each picture
    // copied shows the encoder at work on a long source.
    return QuoteForShell(encoderPath) + " " + QuoteForShell(sourcePath) + " -demuxer " +
           (container == Container::kMatroska ? "mkv" : "mov") +
           " -ovc copy -nosound -of rawvideo -o " + QuoteForShell(platform::NullDevice());
}

bool RateVaries(double sourceFps, double seconds, int pictures) {
    // In a copy, frame skipping doubles a picture for each gap in the time
    // stamps and drops one where they crowd, so that the summary's time is
    // the time the stamps span, whatever rate the reader names.
    return std::abs(pictures - seconds * sourceFps) > 0.02 * pictures;
}

namespace {

// The first box of `type` among those from `from` to `to` in `head`: where its
// content starts and where it ends. A box with a 64-bit size (1), or one
// running to the file's end (0), ends the walk.
std::optional<std::pair<std::size_t, std::size_t>>
FindBox(const std::string& head, std::size_t from, std::size_t to, const char* type) {
    for (std::size_t at = from; at + 8 <= std::min(to, head.size());) {
        std::size_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | static_cast<unsigned char>(head[at + i]);
        if (size < 8) break;
        if (head.compare(at + 4, 4, type) == 0) return std::make_pair(at + 8, at + size);
        at += size;
    }
    return std::nullopt;
}

} // namespace

Container ContainerOfStart(const std::string& head) {
    if (head.compare(0, 4, "\x1a\x45\xdf\xa3") == 0) return Container::kMatroska;
    if (head.size() < 8 || head.compare(4, 4, "ftyp") != 0) return Container::kNone;
    // A file in fragments has its header first, and the MP4 reader reads
    // only the pictures that header names, the first few, as the whole source.
    auto moov = FindBox(head, 0, head.size(), "moov");
    if (moov && FindBox(head, moov->first, moov->second, "mvex")) return Container::kNone;
    return Container::kMp4;
}

namespace {

std::uint32_t LittleEndian(const std::string& bytes, std::size_t at, int length) {
    std::uint32_t value = 0;
    for (int i = length - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The first RIFF chunk of `id` among those from `from` to `to` in `head`
// (a list by its list type): where its content starts and where it ends.
std::optional<std::pair<std::size_t, std::size_t>> FindChunk(const std::string& head,
                                                             std::size_t from, std::size_t to,
                                                             const char* id,
                                                             const char* listType = nullptr) {
    for (std::size_t at = from; at + 8 <= std::min(to, head.size());) {
        std::size_t size = LittleEndian(head, at + 4, 4);
        std::size_t end = at + 8 + size;
        if (head.compare(at, 4, id) == 0 &&
            (!listType || (at + 12 <= head.size() && head.compare(at + 8, 4, listType) == 0)))
            return std::make_pair(at + (listType ? 12 : 8), std::min(end, to));
        at = end + (size & 1);
    }
    return std::nullopt;
}

} // namespace

AviSound AviSoundOfStart(const std::string& head) {
    if (head.size() < 12 || head.compare(0, 4, "RIFF") != 0 || head.compare(8, 4, "AVI ") != 0)
        return AviSound::kNotAvi;
    auto hdrl = FindChunk(head, 12, head.size(), "LIST", "hdrl");
    if (!hdrl) return AviSound::kOther;
    // Each stream's list holds its header, whose first word is its kind, and
    // then its format: for sound, a wave format whose first word is its tag.
    for (std::size_t at = hdrl->first;;) {
        auto strl = FindChunk(head, at, hdrl->second, "LIST", "strl");
        if (!strl) break;
        at = strl->second;
        auto strh = FindChunk(head, strl->first, strl->second, "strh");
        if (!strh || strh->first + 4 > head.size() || head.compare(strh->first, 4, "auds") != 0)
            continue;
        auto strf = FindChunk(head, strh->second, strl->second, "strf");
        constexpr std::uint32_t kMp3Tag = 0x55;
        return strf && strf->first + 2 <= head.size() &&
                       LittleEndian(head, strf->first, 2) == kMp3Tag
                   ? AviSound::kMp3
                   : AviSound::kOther;
    }
    return AviSound::kOther;
}

} // namespace engine
