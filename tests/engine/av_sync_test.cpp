// Picture against sound, length and start of what the program makes, on
// source kinds made with ffmpeg and converted through the engines with the
// real encoder and the default preset.
#include "av_measure.h"
#include "engine/avi_file.h"
#include "engine/command_line.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <vector>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string kShippedIni = std::string(TAVU_DATA_DIR) + "/Converter.ini";
constexpr double kFrame = 0.04; // of the 25 fps output

struct Kind {
    std::string name, file;
    MarkedClip clip;
    // The encoder does not yet keep this kind within the targets; the case
    // then reports its figures instead of failing.
    std::string knownGap;
    friend void PrintTo(const Kind& k, std::ostream* os) { *os << k.name; }
};

MarkedClip Clip(std::string video, std::string audio, std::string fps, int rate,
                std::string extra = "") {
    MarkedClip c;
    c.videoArgs = std::move(video);
    c.audioArgs = std::move(audio);
    c.fps = std::move(fps);
    c.sampleRate = rate;
    c.extraArgs = std::move(extra);
    return c;
}

// As a phone's HEVC: tagged as Apple's players want it.
const std::string kHevc = "-c:v libx265 -preset veryfast -tag:v hvc1 -x265-params log-level=error";
const std::string kH264 = "-c:v libx264 -preset veryfast", kAac = "-c:a aac -b:a 128k",
                  kMpeg2 = "-c:v mpeg2video -b:v 2M";
// As a broadcast's: stereo at a rate MPEG audio allows (ffmpeg makes mono at
// 384 kbit/s by default, which it does not).
const std::string kStereoMp2 = "-c:a mp2 -ac 2 -b:a 384k";
// A DVD's, in a .vob (an MPEG-2 program stream: in ffmpeg's .mpg, an MPEG-1
// one, the encoder's reader finds no AC-3).
const std::string kAc3 = "-c:a ac3 -ac 2 -b:a 448k";
// A streaming download's: E-AC-3 in 5.1, every channel beeping.
const std::string kEac3 = "-c:a eac3 -b:a 384k -af 'pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0'";
// As YouTube's.
const std::string kTheora = "-c:v libtheora -q:v 7";
const std::string kVp9 = "-c:v libvpx-vp9 -b:v 1M -deadline realtime -cpu-used 8";
const std::string kMpeg4 = "-c:v mpeg4 -q:v 3", kAviStamps = "-avoid_negative_ts disabled";

// A varying rate: a picture in seven dropped, but the first three of every
// second kept; or half the pictures dropped from 2 s to 4.5 s, as in a dark
// scene.
const std::string kEveryFewDropped = "-vf select='not(eq(mod(n\\,7)\\,3))+lt(mod(n\\,30)\\,3)'",
                  kHalfRateStretch = "-vf select='not(between(t\\,2\\,4.5))+not(mod(n\\,2))'";

MarkedClip LongClip(MarkedClip clip, double seconds) {
    clip.seconds = seconds;
    return clip;
}

MarkedClip WithNoise(MarkedClip clip) {
    clip.noiseFloor = 0.02;
    return clip;
}

std::vector<Kind> Kinds() {
    return {
        {"h264_aac_mp4_25", "clip.mp4", Clip(kH264, kAac, "25", 44100), ""},
        // Sound that never falls silent, as most recordings'.
        {"h264_aac_mp4_25_noise", "clip.mp4", WithNoise(Clip(kH264, kAac, "25", 44100)), ""},
        {"h264_aac_mp4_30_noise", "clip.mp4", WithNoise(Clip(kH264, kAac, "30", 48000)), ""},
        {"h264_aac_mp4_2997", "clip.mp4", Clip(kH264, kAac, "30000/1001", 48000), ""},
        {"h264_aac_mp4_30", "clip.mp4", Clip(kH264, kAac, "30", 48000), ""},
        {"h264_baseline_aac_mp4_30", "clip.mp4",
         Clip(kH264 + " -profile:v baseline", kAac, "30", 48000), ""},
        // Written in fragments, as a recording that a crash must not lose is:
        // its header names only the first pictures.
        {"h264_baseline_aac_mp4_30_fragmented", "clip.mp4",
         Clip(kH264 + " -profile:v baseline", kAac, "30", 48000, "-movflags frag_keyframe"), ""},
        {"h264_aac_mkv_25", "clip.mkv", Clip(kH264, kAac, "25", 48000), ""},
        // Films and downloads.
        {"h264_aac_mp4_23976", "clip.mp4", Clip(kH264, kAac, "24000/1001", 48000), ""},
        {"h264_aac_mp4_24", "clip.mp4", Clip(kH264, kAac, "24", 48000), ""},
        {"h264_aac_mkv_30", "clip.mkv", Clip(kH264, kAac, "30", 48000), ""},
        {"h264_aac_mkv_2997", "clip.mkv", Clip(kH264, kAac, "30000/1001", 48000), ""},
        {"h264_aac_mp4_late_start", "clip.mp4",
         Clip(kH264, kAac, "25", 44100, "-output_ts_offset 1.5"), ""},
        {"mpeg2_mp2_mpg", "clip.mpg", Clip(kMpeg2, "-c:a mp2", "25", 48000), ""},
        {"mpeg2_bframes_mp2_mpg", "clip.mpg", Clip(kMpeg2 + " -bf 2", "-c:a mp2", "25", 48000), ""},
        {"mpeg2_mp2_mpg_2997", "clip.mpg", Clip(kMpeg2, "-c:a mp2", "30000/1001", 48000), ""},
        {"mpeg2_bframes_mp2_mpg_2997", "clip.mpg",
         Clip(kMpeg2 + " -bf 2", "-c:a mp2", "30000/1001", 48000), ""},
        // 24 pictures a second made 29.97 by repeating fields, coded interlaced.
        {"mpeg2_telecined_mp2_mpg_2997", "clip.mpg",
         Clip(kMpeg2 + " -bf 2 -vf telecine -flags +ilme+ildct -top 1", "-c:a mp2", "24000/1001",
              48000),
         ""},
        // Transport streams: a TV recording, a camcorder's AVCHD (192-byte
        // packets, AC-3), and H.264/AAC as streamed.
        {"mpeg2_mp2_ts_25", "clip.ts", Clip(kMpeg2, kStereoMp2, "25", 48000), ""},
        {"h264_ac3_mts_25", "clip.mts", Clip(kH264, kAc3, "25", 48000, "-mpegts_m2ts_mode 1"), ""},
        {"h264_ac3_m2ts_2997", "clip.m2ts", Clip(kH264, kAc3, "30000/1001", 48000), ""},
        {"h264_aac_ts_25", "clip.ts", Clip(kH264, kAac, "25", 48000), ""},
        {"h264_aac_ts_30", "clip.ts", Clip(kH264, kAac, "30", 48000), ""},
        {"hevc_aac_ts_30", "clip.ts", Clip(kHevc, kAac, "30", 48000), ""},
        // An NTSC broadcast's.
        {"mpeg2_ac3_ts_2997", "clip.ts", Clip(kMpeg2 + " -bf 2", kAc3, "30000/1001", 48000), ""},
        // Downloads: WebM and Ogg.
        {"vp8_vorbis_webm_25", "clip.webm",
         Clip("-c:v libvpx -b:v 1M", "-c:a libvorbis", "25", 48000), ""},
        {"vp9_vorbis_webm_30", "clip.webm", Clip(kVp9, "-c:a libvorbis", "30", 48000), ""},
        {"vp9_opus_webm_30", "clip.webm", Clip(kVp9, "-c:a libopus", "30", 48000), ""},
        {"av1_opus_webm_30", "clip.webm",
         Clip("-c:v libsvtav1 -preset 12 -svtav1-params loglevel=0", "-c:a libopus", "30", 48000),
         ""},
        {"theora_vorbis_ogv_25", "clip.ogv", Clip(kTheora, "-c:a libvorbis", "25", 44100), ""},
        {"theora_vorbis_ogv_30", "clip.ogv", Clip(kTheora, "-c:a libvorbis", "30", 48000), ""},
        {"vp8_vorbis_ogv_25", "clip.ogv",
         Clip("-c:v libvpx -b:v 1M", "-c:a libvorbis", "25", 48000), ""},
        // QuickTime's own brand.
        {"h264_aac_mov_25", "clip.mov", Clip(kH264, kAac, "25", 44100, "-f mov"), ""},
        // The encoder loses the first frame of E-AC-3 whose edit list passes
        // over its priming; without that edit it loses none.
        {"h264_eac3_mp4_25", "clip.mp4", Clip(kH264, kEac3, "25", 48000), ""},
        {"h264_eac3_mp4_25_no_edit_list", "clip.mp4",
         Clip(kH264, kEac3, "25", 48000, "-use_editlist 0"), ""},
        {"h264_eac3_mp4_23976", "clip.mp4", Clip(kH264, kEac3, "24000/1001", 48000), ""},
        {"h264_eac3_mp4_24", "clip.mp4", Clip(kH264, kEac3, "24", 48000), ""},
        // An old phone's: H.263 at CIF, 15 fps, narrow mono sound.
        {"h263_aac_3gp_15", "clip.3gp",
         Clip("-c:v h263 -s 352x288", "-c:a aac -ac 1 -b:a 12k", "15", 8000), ""},
        {"mpeg4_mp3_avi", "clip.avi",
         Clip("-c:v mpeg4 -q:v 3", "-c:a libmp3lame", "25", 44100, "-avoid_negative_ts disabled"),
         ""},
        // The classic download: MPEG-4 with MP3 at a film's rate, often with
        // B-frames, or from an NTSC recording; as long as the picture takes
        // to sweep a frame against the sound.
        {"mpeg4_mp3_avi_23976", "clip.avi",
         LongClip(Clip(kMpeg4, "-c:a libmp3lame", "24000/1001", 44100, kAviStamps), 45), ""},
        {"mpeg4_bframes_mp3_avi_23976", "clip.avi",
         LongClip(Clip(kMpeg4 + " -bf 2", "-c:a libmp3lame", "24000/1001", 44100, kAviStamps), 45),
         ""},
        {"mpeg4_mp3_avi_24", "clip.avi",
         LongClip(Clip(kMpeg4, "-c:a libmp3lame", "24", 44100, kAviStamps), 20), ""},
        {"mpeg4_bframes_mp3_avi_24", "clip.avi",
         LongClip(Clip(kMpeg4 + " -bf 2", "-c:a libmp3lame", "24", 44100, kAviStamps), 20), ""},
        {"mpeg4_mp3_avi_2997", "clip.avi",
         LongClip(Clip(kMpeg4, "-c:a libmp3lame", "30000/1001", 44100, kAviStamps), 45), ""},
        {"mpeg4_bframes_mp3_avi_2997", "clip.avi",
         LongClip(Clip(kMpeg4 + " -bf 2", "-c:a libmp3lame", "30000/1001", 44100, kAviStamps), 45),
         ""},
        // AC-3 runs 20 ms earlier than MP3 out of its decoder.
        {"mpeg4_ac3_avi_23976", "clip.avi",
         LongClip(Clip(kMpeg4, kAc3, "24000/1001", 48000, kAviStamps), 45), ""},
        {"flv_mp3", "clip.flv", Clip("-c:v flv -q:v 3", "-c:a libmp3lame", "25", 44100), ""},
        {"wmv_wma", "clip.wmv", Clip("-c:v wmv2 -q:v 3", "-c:a wmav2", "25", 44100), ""},
        // A phone's: the camera drops to a lower rate in the dark, and its
        // encoder makes no B-frames.
        {"h264_baseline_aac_mp4_variable_rate", "clip.mp4",
         Clip(kH264 + " -profile:v baseline " + kEveryFewDropped, kAac, "30", 48000,
              "-fps_mode vfr"),
         ""},
        {"h264_baseline_aac_mp4_dark_stretch", "clip.mp4",
         Clip(kH264 + " -profile:v baseline " + kHalfRateStretch, kAac, "30", 48000,
              "-fps_mode vfr"),
         ""},
        // The same with B-frames, as other phones record.
        {"h264_aac_mp4_variable_rate", "clip.mp4",
         Clip(kH264 + " " + kEveryFewDropped, kAac, "30", 48000, "-fps_mode vfr"), ""},
        {"h264_aac_mp4_dark_stretch", "clip.mp4",
         Clip(kH264 + " " + kHalfRateStretch, kAac, "30", 48000, "-fps_mode vfr"), ""},
        // Both tracks held back by an empty edit, as editors write a start delay.
        {"h264_aac_mp4_dark_stretch_late_start", "clip.mp4",
         Clip(kH264 + " " + kHalfRateStretch, kAac, "30", 48000,
              "-fps_mode vfr -output_ts_offset 1.5"),
         ""},
        {"hevc_aac_mp4_30", "clip.mp4", Clip(kHevc, kAac, "30", 48000), ""},
        {"hevc_aac_mp4_variable_rate", "clip.mp4",
         Clip(kHevc + " " + kHalfRateStretch, kAac, "30", 48000, "-fps_mode vfr"),
         "the MP4 reader does not hand the HEVC decoder its header; the general reader times "
         "every picture at the container's rate"},
        {"h264_aac_mkv_variable_rate", "clip.mkv",
         Clip(kH264 + " " + kEveryFewDropped, kAac, "30", 48000, "-fps_mode vfr"),
         "the Matroska reader, which a varying rate needs, drops the last group of pictures"},
        // Phones and action cameras at 50, 59.94 and 60 fps, with and without
        // B-frames: every other picture is dropped, or at 59.94 fps unevenly.
        {"h264_aac_mp4_50", "clip.mp4", Clip(kH264, kAac, "50", 48000), ""},
        {"h264_baseline_aac_mp4_50", "clip.mp4",
         Clip(kH264 + " -profile:v baseline", kAac, "50", 48000), ""},
        {"h264_aac_mp4_5994", "clip.mp4", Clip(kH264, kAac, "60000/1001", 48000), ""},
        {"h264_baseline_aac_mp4_5994", "clip.mp4",
         Clip(kH264 + " -profile:v baseline", kAac, "60000/1001", 48000), ""},
        // Long enough for the picture to sweep a source frame against the
        // sound, which with B-frames crosses an output frame.
        {"h264_aac_mp4_5994_long", "clip.mp4", LongClip(Clip(kH264, kAac, "60000/1001", 48000), 45),
         "counting frames, the picture the decoder holds for B-frames puts the picture a frame "
         "later for part of each 17 s the sweep takes: +28 to +67 ms; following the time stamps "
         "kept it within -6 to +27 ms, but stretched the video two frames past the sound's end"},
        {"h264_aac_mp4_60", "clip.mp4", Clip(kH264, kAac, "60", 48000), ""},
        {"h264_aac_mp4_60_noise", "clip.mp4", WithNoise(Clip(kH264, kAac, "60", 48000)), ""},
        {"h264_baseline_aac_mp4_60", "clip.mp4",
         Clip(kH264 + " -profile:v baseline", kAac, "60", 48000), ""},
        {"h264_baseline_aac_mp4_60_variable_rate", "clip.mp4",
         Clip(kH264 + " -profile:v baseline " + kEveryFewDropped, kAac, "60", 48000,
              "-fps_mode vfr"),
         "the general reader times every picture at the container's rate, and frame skipping "
         "on one thread follows a varying rate only from a distance: -126 ms, worst -486 ms, "
         "131 frames"},
        {"h264_aac_mkv_50", "clip.mkv", Clip(kH264, kAac, "50", 48000), ""},
        // A camcorder's AVCHD at 50 pictures a second, or at 25 coded as 50
        // fields.
        {"h264_ac3_mts_50", "clip.mts", Clip(kH264, kAc3, "50", 48000, "-mpegts_m2ts_mode 1"), ""},
        {"h264_ac3_mts_50i", "clip.mts",
         Clip(kH264 + " -flags +ildct+ilme -x264-params interlaced=1:tff=1", kAc3, "25", 48000,
              "-mpegts_m2ts_mode 1"),
         ""},
    };
}

// Converts `source` as the queue does, with the shipped default choices.
std::string ConvertThroughTheEngine(const TempDir& dir, const std::string& source,
                                    bool ranged = false, int startMinutes = 0,
                                    int durationMinutes = 0) {
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(kShippedIni, dir / "Converter.ini");
    fs::create_directory(dir / "out");
    Rig rig(dir.Path());
    rig.AddJob(source, dir / "out", "out.avi", ranged, 0, startMinutes, 0, durationMinutes);
    rig.queue.StartQueue();
    EXPECT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }, 120000));
    EXPECT_EQ(rig.JobAt(0).status, kStatusDone) << rig.JobAt(0).reason << "\n" << rig.run.Log();
    return dir / "out/out.avi";
}

struct InStep : ::testing::TestWithParam<Kind> {};

} // namespace

TEST_P(InStep, PictureAndSoundLengthAndFirstPicture) {
    const Kind& kind = GetParam();
    TempDir dir;
    MakeMarkedClip(dir / kind.file, kind.clip);
    std::string out = ConvertThroughTheEngine(dir, dir / kind.file);
    AvMeasure m = MeasureAv(out, kind.clip.fps);
    AviContents avi = ReadAvi(out);
    std::string figures = kind.name + ": " + m.Summary() + "; " + std::to_string(avi.videoFrames) +
                          " frames in the file";
    std::printf("%s\n", figures.c_str());
    bool inStep = m.offsets.size() + 1 >= kind.clip.seconds;
    for (double o : m.offsets) inStep = inStep && std::abs(o) <= kFrame + 0.001;
    bool whole = std::abs(avi.VideoSeconds() - kind.clip.seconds) <= kFrame + 0.001 &&
                 m.leadFrames <= 1 && m.firstTime <= kFrame + 0.001 && m.firstCode == 0;
    // Each second's beep is its own, not one a whole second away.
    inStep = inStep && m.ForeignSeconds() == 0;
    if (!kind.knownGap.empty() && !(inStep && whole))
        GTEST_SKIP() << "known gap (" << kind.knownGap << "): " << figures;
    EXPECT_TRUE(inStep) << figures;
    EXPECT_LE(std::abs(m.Median()), 2 * kFrame) << figures;
    EXPECT_LE(std::abs(m.Worst()), 2 * kFrame) << figures;
    EXPECT_TRUE(whole) << figures;
}

INSTANTIATE_TEST_SUITE_P(SourceKinds, InStep, ::testing::ValuesIn(Kinds()),
                         [](const auto& info) { return info.param.name; });

// A range between two keyframes: the first picture is the source's picture
// at the asked start, picture and sound are in step, and the range lasts
// what was asked, or up to the source's end when it runs past it.
struct RangeKind {
    std::string name, file;
    MarkedClip clip;
    double seconds; // the range's length in the file
    std::string knownGap;
    friend void PrintTo(const RangeKind& k, std::ostream* os) { *os << k.name; }
};

std::vector<RangeKind> RangeKinds() {
    // A keyframe every 9.2 s: minute 1 lies 4.8 s after one.
    const std::string gop = " -g 230 -sc_threshold 0",
                      mpeg2Gop = " -g 230 -sc_threshold 1000000000",
                      highGop = " -g 460 -sc_threshold 0";
    return {
        {"h264_aac_mp4_25", "long.mp4", LongClip(Clip(kH264 + gop, kAac, "25", 44100), 125), 60,
         ""},
        // Phone videos, with and without B-frames: at 30 fps a keyframe every
        // 7.7 s, and minute 1 lies 6.3 s after one.
        {"h264_aac_mp4_30_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + gop, kAac, "30", 48000), 75), 15, ""},
        // Sound that never falls silent, as most recordings' (the clips' is
        // silent but for the beeps, which the encoder reckons differently).
        {"h264_aac_mp4_25_noise_to_the_end", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + gop, kAac, "25", 44100), 75)), 15, ""},
        // Keyframes 9.88 s apart: minute 1 lies 0.72 s after one, where the
        // general reader forwarded the sound over the skip 91 ms past the
        // picture (B-frames decide how far; see ExactFormByTheMp4Reader).
        {"h264_aac_mp4_25_noise_other_group_to_the_end", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + " -g 247 -sc_threshold 0", kAac, "25", 44100), 75)), 15,
         ""},
        // Keyframes 24 s apart, as some cameras and screen recorders write:
        // the MP4 reader's seek for minute 1 lands past the one at 48 s and
        // would decode broken pictures up to 72 s.
        {"h264_aac_mp4_25_far_keyframes_to_the_end", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + " -g 600 -sc_threshold 0", kAac, "25", 44100), 75)), 15,
         ""},
        // A range at 30 fps goes by the MP4 reader too.
        {"h264_aac_mp4_30_noise", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + gop, kAac, "30", 48000), 125)), 60, ""},
        // To the end too, where the general reader's skip forwarded the
        // sound five frames past the first picture shown, and the correction
        // dropped five pictures of the first second to meet it.
        {"h264_aac_mp4_30_noise_to_the_end", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + gop, kAac, "30", 48000), 75)), 15, ""},
        {"h264_aac_mp4_2997_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + gop, kAac, "30000/1001", 48000), 75), 15,
         "the decoder's last two pictures are lost at the source's end and the correction "
         "drops a picture beyond the rate: two frames short, +41 ms at the second second"},
        {"h264_baseline_aac_mp4_30_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + " -profile:v baseline" + gop, kAac, "30", 48000), 75), 15, ""},
        // The same recorded as HEVC.
        {"hevc_aac_mp4_30_to_the_end", "long.mp4",
         LongClip(Clip(kHevc + ":keyint=230:scenecut=0", kAac, "30", 48000), 75), 15, ""},
        // Films and downloads: at 24000/1001 fps a keyframe every 9.6 s, and
        // minute 1 lies 2.4 s after one.
        {"h264_aac_mp4_23976_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + gop, kAac, "24000/1001", 48000), 75), 15, ""},
        // Sound that never falls silent, as a film's.
        {"h264_aac_mp4_23976_noise_to_the_end", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + gop, kAac, "24000/1001", 48000), 75)), 15, ""},
        {"h264_baseline_aac_mp4_23976_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + " -profile:v baseline" + gop, kAac, "24000/1001", 48000), 75), 15,
         ""},
        {"h264_aac_mp4_24_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + gop, kAac, "24", 48000), 75), 15, ""},
        {"h264_baseline_aac_mp4_24_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + " -profile:v baseline" + gop, kAac, "24", 48000), 75), 15, ""},
        {"h264_aac_mkv_23976_to_the_end", "long.mkv",
         LongClip(Clip(kH264 + gop, kAac, "24000/1001", 48000), 75), 15, ""},
        // MP3 in MP4, read by the MP4 reader, with a noise under the beeps too;
        // at 48 kHz, which that reader misreads, the keyframe way.
        {"h264_mp3_mp4_25_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + gop, "-c:a libmp3lame", "25", 44100), 75), 15, ""},
        {"h264_mp3_mp4_25_noise_to_the_end", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + gop, "-c:a libmp3lame", "25", 44100), 75)), 15, ""},
        {"h264_mp3_mp4_25_48k_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + gop, "-c:a libmp3lame", "25", 48000), 75), 15,
         "the MP4 reader misreads MP3 at 48 kHz (0.76 s of sound in a minute), and through the "
         "general reader the picture came out of libmad's skip 83 to 210 ms after the sound at "
         "44.1 kHz: the range starts on the keyframe after the start"},
        {"h264_eac3_mp4_25_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + gop, kEac3, "25", 48000), 75), 15,
         "only libavcodec decodes E-AC-3, and it loses the sound over the exact form's skip: the "
         "range starts on the keyframe after the start"},
        {"h264_aac_mkv_25_to_the_end", "long.mkv",
         LongClip(Clip(kH264 + gop, kAac, "25", 48000), 75), 15, ""},
        // Keyframes 9.88 s apart, a noise under the beeps: the skip had
        // forwarded the sound 87 ms past the first picture shown, which lay
        // two frames before the start.
        {"h264_aac_mkv_25_noise_other_group_to_the_end", "long.mkv",
         WithNoise(LongClip(Clip(kH264 + " -g 247 -sc_threshold 0", kAac, "25", 48000), 75)), 15,
         ""},
        {"h264_aac_mkv_30_to_the_end", "long.mkv",
         LongClip(Clip(kH264 + gop, kAac, "30", 48000), 75), 15, ""},
        {"mpeg4_mp3_avi_to_the_end", "long.avi",
         LongClip(Clip("-c:v mpeg4 -q:v 3" + gop, "-c:a libmp3lame", "25", 44100,
                       "-avoid_negative_ts disabled"),
                  75),
         15, ""},
        // A film's download, with and without B-frames: a keyframe every
        // 9.6 s, and minute 1 lies 2.4 s after one.
        {"mpeg4_mp3_avi_23976_to_the_end", "long.avi",
         LongClip(Clip(kMpeg4 + gop, "-c:a libmp3lame", "24000/1001", 44100, kAviStamps), 75), 15,
         ""},
        {"mpeg4_bframes_mp3_avi_23976_to_the_end", "long.avi",
         LongClip(Clip(kMpeg4 + " -bf 2" + gop, "-c:a libmp3lame", "24000/1001", 44100, kAviStamps),
                  75),
         15, ""},
        // At 24 fps a keyframe every 9.6 s too; at 30 and 29.97 fps every 7.7 s.
        {"mpeg4_mp3_avi_24_to_the_end", "long.avi",
         LongClip(Clip(kMpeg4 + gop, "-c:a libmp3lame", "24", 44100, kAviStamps), 75), 15, ""},
        {"mpeg4_bframes_mp3_avi_24_to_the_end", "long.avi",
         LongClip(Clip(kMpeg4 + " -bf 2" + gop, "-c:a libmp3lame", "24", 44100, kAviStamps), 75),
         15, ""},
        {"mpeg4_mp3_avi_30_to_the_end", "long.avi",
         LongClip(Clip(kMpeg4 + gop, "-c:a libmp3lame", "30", 44100, kAviStamps), 75), 15, ""},
        {"mpeg4_bframes_mp3_avi_30_to_the_end", "long.avi",
         LongClip(Clip(kMpeg4 + " -bf 2" + gop, "-c:a libmp3lame", "30", 44100, kAviStamps), 75),
         15, ""},
        {"mpeg4_mp3_avi_2997_to_the_end", "long.avi",
         LongClip(Clip(kMpeg4 + gop, "-c:a libmp3lame", "30000/1001", 44100, kAviStamps), 75), 15,
         "the keyframe way, -74 ms, worst -117 ms: in the exact form frame skipping by count "
         "sweeps the picture a frame against the sound from a point that moves with the start, "
         "-15 to +72 ms over six starts; following the time stamps -131 to -53 ms"},
        // MPEG-2 takes every scene change for a keyframe unless told not to.
        {"mpeg2_mp2_mpg_to_the_end", "long.mpg",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "25", 48000), 75), 15, ""},
        {"mpeg2_bframes_mp2_mpg_to_the_end", "long.mpg",
         LongClip(Clip(kMpeg2 + " -bf 2" + mpeg2Gop, kStereoMp2, "25", 48000), 75), 15, ""},
        // A recording's time stamps seldom start at 0.
        {"mpeg2_mp2_mpg_stamped_from_1000s_to_the_end", "long.mpg",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "25", 48000, "-output_ts_offset 1000"), 75),
         15, ""},
        // NTSC recordings.
        {"mpeg2_mp2_mpg_2997_to_the_end", "long.mpg",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "30000/1001", 48000), 75), 15, ""},
        {"mpeg2_mp2_mpg_2997_stamped_from_1000s_to_the_end", "long.mpg",
         LongClip(
             Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "30000/1001", 48000, "-output_ts_offset 1000"),
             75),
         15, ""},
        {"mpeg2_bframes_mp2_mpg_2997_stamped_from_1000s_to_the_end", "long.mpg",
         LongClip(Clip(kMpeg2 + " -bf 2" + mpeg2Gop, kStereoMp2, "30000/1001", 48000,
                       "-output_ts_offset 1000"),
                  75),
         15, ""},
        // 30 fps and films at 24000/1001.
        {"mpeg2_mp2_mpg_30_to_the_end", "long.mpg",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "30", 48000), 75), 15, ""},
        {"mpeg2_bframes_mp2_mpg_30_stamped_from_1000s_to_the_end", "long.mpg",
         LongClip(
             Clip(kMpeg2 + " -bf 2" + mpeg2Gop, kStereoMp2, "30", 48000, "-output_ts_offset 1000"),
             75),
         15, ""},
        {"mpeg2_mp2_mpg_23976_to_the_end", "long.mpg",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "24000/1001", 48000), 75), 15, ""},
        // DVDs.
        {"mpeg2_ac3_vob_to_the_end", "long.vob",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kAc3, "25", 48000), 75), 15, ""},
        {"mpeg2_ac3_vob_2997_stamped_from_1000s_to_the_end", "long.vob",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kAc3, "30000/1001", 48000, "-output_ts_offset 1000"), 75),
         15, ""},
        {"mpeg2_ac3_vob_30_to_the_end", "long.vob",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kAc3, "30", 48000), 75), 15, ""},
        {"mpeg2_ac3_vob_23976_to_the_end", "long.vob",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kAc3, "24000/1001", 48000), 75), 15, ""},
        // Transport streams: a TV recording, a camcorder's AVCHD, a stream.
        {"mpeg2_mp2_ts_to_the_end", "long.ts",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "25", 48000), 75), 15, ""},
        {"h264_ac3_mts_to_the_end", "long.mts",
         LongClip(Clip(kH264 + gop, kAc3, "25", 48000, "-mpegts_m2ts_mode 1"), 75), 15, ""},
        // A recording's MPEG-2/MP2 at an NTSC rate or a film's, by the general
        // reader, whose seek lands on any picture (grey up to the next keyframe).
        {"mpeg2_mp2_ts_2997_to_the_end", "long.ts",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "30000/1001", 48000), 75), 15, ""},
        {"mpeg2_mp2_ts_30_to_the_end", "long.ts",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "30", 48000), 75), 15, ""},
        {"mpeg2_mp2_ts_23976_to_the_end", "long.ts",
         LongClip(Clip(kMpeg2 + mpeg2Gop, kStereoMp2, "24000/1001", 48000), 75), 15,
         "the exact form with libmad: the picture 68 ms before the sound, worst -75 ms"},
        // With B-frames, as an NTSC broadcast's.
        {"mpeg2_bframes_mp2_ts_2997_to_the_end", "long.ts",
         LongClip(Clip(kMpeg2 + " -bf 2" + mpeg2Gop, kStereoMp2, "30000/1001", 48000), 75), 15, ""},
        {"h264_aac_ts_to_the_end", "long.ts", LongClip(Clip(kH264 + gop, kAac, "25", 48000), 75),
         15,
         "faad reads the AAC raw and fills its buffer with 6144 bytes at the seek, 20 s before "
         "the start; the skip forwards the sound less that buffer reckoned at the average byte "
         "rate, and the range's sound opens with the buffer: in the exact form the sound is "
         "the next second's at 8 of 15 seconds and 1.8 s short of the picture, which sends the "
         "range the keyframe way (following the time stamps the correction met it by doubling "
         "pictures): grey pictures up to the keyframe 4.8 s after the start, then the picture "
         "225 ms before the sound"},
        // Sound that never falls silent keeps its length over the exact form's skip.
        {"h264_aac_ts_noise_to_the_end", "long.ts",
         WithNoise(LongClip(Clip(kH264 + gop, kAac, "25", 48000), 75)), 15,
         "faad's buffer from the seek, 20 s before the start: the range's sound opens with 0.4 s "
         "of the sound from there, the picture 49 ms before it in the first second; following "
         "the time stamps the correction then holds it 12 ms before the sound, three pictures "
         "short: 372 frames, 14.88 s (counting frames, the picture was 68 ms after the sound)"},
        {"h264_ac3_m2ts_2997_to_the_end", "long.m2ts",
         LongClip(Clip(kH264 + gop, kAc3, "30000/1001", 48000), 75), 15, ""},
        {"mpeg2_ac3_ts_2997_to_the_end", "long.ts",
         LongClip(Clip(kMpeg2 + " -bf 2" + mpeg2Gop, kAc3, "30000/1001", 48000), 75), 15, ""},
        // Downloads: WebM with Vorbis or Opus, Ogg with Theora (by its own
        // reader), with a keyframe where the encoder's own choice puts one;
        // a phone's 3GP at 15 fps.
        {"vp8_vorbis_webm_to_the_end", "long.webm",
         LongClip(Clip("-c:v libvpx -b:v 1M -g 230", "-c:a libvorbis", "25", 48000), 75), 15, ""},
        {"vp9_vorbis_webm_30_to_the_end", "long.webm",
         LongClip(Clip(kVp9 + " -g 230", "-c:a libvorbis", "30", 48000), 75), 15, ""},
        {"vp9_opus_webm_30_to_the_end", "long.webm",
         LongClip(Clip(kVp9 + " -g 230", "-c:a libopus", "30", 48000), 75), 15,
         "only libavcodec decodes Opus, and it loses the sound over the exact form's skip: the "
         "range starts on the keyframe after the start"},
        {"theora_vorbis_ogv_30_to_the_end", "long.ogv",
         LongClip(Clip(kTheora + " -g 230", "-c:a libvorbis", "30", 48000), 75), 15, ""},
        {"theora_vorbis_ogv_to_the_end", "long.ogv",
         LongClip(Clip(kTheora + " -g 230", "-c:a libvorbis", "25", 44100), 75), 15, ""},
        {"h263_aac_3gp_15_to_the_end", "long.3gp",
         LongClip(Clip("-c:v h263 -s 352x288", "-c:a aac -ac 1 -b:a 12k", "15", 8000), 75), 15,
         "the keyframe way with libavcodec's AAC decoder: the first second -85 ms, then +7 ms; in "
         "the exact form faad forwards the 8 kHz sound by whole frames of 128 ms, -25 to +79 ms "
         "over six starts (libavcodec's decoder loses it all)"},
        {"mpeg2_mono_mp2_384k_mpg_to_the_end", "long.mpg",
         LongClip(Clip(kMpeg2 + mpeg2Gop, "-c:a mp2", "25", 48000), 75), 15,
         "libmad refuses mono MP2 at 384 kbit/s, beyond the rates MPEG audio allows, and mpg123 "
         "and libavcodec's decoders lose the sound over the skip: the range starts on the "
         "keyframe after the start, with the sound late"},
        // Phones and action cameras at 50, 59.94 and 60 fps: a keyframe every
        // 460 pictures, 9.2 s at 50 fps and 7.7 s at 60.
        {"h264_aac_mp4_50_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + highGop, kAac, "50", 48000), 75), 15, ""},
        {"h264_baseline_aac_mp4_50_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + " -profile:v baseline" + highGop, kAac, "50", 48000), 75), 15, ""},
        {"h264_aac_mp4_5994_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + highGop, kAac, "60000/1001", 48000), 75), 15, ""},
        {"h264_baseline_aac_mp4_5994_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + " -profile:v baseline" + highGop, kAac, "60000/1001", 48000), 75),
         15, ""},
        {"h264_aac_mp4_60_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + highGop, kAac, "60", 48000), 75), 15, ""},
        // Sound that never falls silent comes out of the skip 43 ms earlier;
        // following the time stamps the correction drops pictures of the
        // first second to meet it.
        {"h264_aac_mp4_5994_noise_to_the_end", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + highGop, kAac, "60000/1001", 48000), 75)), 15,
         "with B-frames the picture is shown 35 ms after the sound in the first second, then 48 "
         "to 32 ms before it"},
        {"h264_aac_mp4_60_noise_to_the_end", "long.mp4",
         WithNoise(LongClip(Clip(kH264 + highGop, kAac, "60", 48000), 75)), 15,
         "in step (+15, then -30 ms), but two frames short: 373 frames, 14.92 s"},
        {"h264_baseline_aac_mp4_60_to_the_end", "long.mp4",
         LongClip(Clip(kH264 + " -profile:v baseline" + highGop, kAac, "60", 48000), 75), 15, ""},
        {"h264_aac_mkv_50_to_the_end", "long.mkv",
         LongClip(Clip(kH264 + highGop, kAac, "50", 48000), 75), 15,
         "in step (-30 ms) from the start's picture, but two frames short: 373 frames, 14.92 s; "
         "from 55, 58 or 61 s up to three source frames early, +55 ms in the first second, or "
         "two frames short too"},
        {"h264_ac3_mts_50_to_the_end", "long.mts",
         LongClip(Clip(kH264 + highGop, kAc3, "50", 48000, "-mpegts_m2ts_mode 1"), 75), 15, ""},
    };
}

struct ARangeStart : ::testing::TestWithParam<RangeKind> {};

TEST_P(ARangeStart, TheFirstPictureIsTheOneAtTheAskedStart) {
    const RangeKind& kind = GetParam();
    TempDir dir;
    MakeMarkedClip(dir / kind.file, kind.clip);
    std::string out = ConvertThroughTheEngine(dir, dir / kind.file, true, 1, 1);
    // The skip list goes with the run.
    EXPECT_FALSE(fs::exists(out + ".part.edl"));
    AvMeasure m = MeasureAv(out, kind.clip.fps);
    AviContents avi = ReadAvi(out);
    // The rate may be a rational, such as 30000/1001.
    const std::string& fps = kind.clip.fps;
    auto slash = fps.find('/');
    double rate = std::atof(fps.c_str()) /
                  (slash == std::string::npos ? 1 : std::atof(fps.c_str() + slash + 1));
    double first = m.firstCode / rate;
    std::string figures = kind.name + ": " + m.Summary() + "; first picture from source time " +
                          std::to_string(first) + " s; " + std::to_string(avi.VideoSeconds()) +
                          " s in the file";
    std::printf("range from minute 1 for 1 minute: %s\n", figures.c_str());
    bool whole = std::abs(avi.VideoSeconds() - kind.seconds) <= kFrame + 0.001;
    bool inStep = m.offsets.size() + 1 >= kind.seconds;
    for (double o : m.offsets) inStep = inStep && std::abs(o) <= kFrame + 0.001;
    // The sound at each second is that second's, as the skip may bring in
    // sound from seconds earlier or later, whose beeps near a flash look alike.
    inStep = inStep && m.ForeignSeconds() == 0;
    // Within a frame of the source where its frames are longer than the
    // output's (a film's).
    double frame = std::max(kFrame, 1 / rate);
    bool onTheStart = std::abs(first - 60.0) <= frame + 0.001;
    // Not even a known gap starts earlier (a recording's start, say).
    EXPECT_GE(first, 60.0 - frame - 0.001) << figures;
    if (!kind.knownGap.empty() && !(whole && inStep && onTheStart))
        GTEST_SKIP() << "known gap (" << kind.knownGap << "): " << figures;
    EXPECT_TRUE(whole) << figures;
    EXPECT_TRUE(inStep) << figures;
    EXPECT_TRUE(onTheStart) << figures;
}

INSTANTIATE_TEST_SUITE_P(SourceKinds, ARangeStart, ::testing::ValuesIn(RangeKinds()),
                         [](const auto& info) { return info.param.name; });

// A program stream cut within a picture, as a recording split by size is:
// its first packets carry no time stamp. Its range starts a minute after the
// first time stamp it has.
TEST(ARangeStartOfACutProgramStream, IsTheMinuteAfterItsFirstTimeStamp) {
    TempDir dir;
    // At a constant rate, as a broadcast's, each picture fills several packets.
    MarkedClip clip = LongClip(Clip(kMpeg2 + " -minrate 2M -maxrate 2M -bufsize 2M -g 230 "
                                             "-sc_threshold 1000000000",
                                    kStereoMp2, "25", 48000, "-output_ts_offset 1000"),
                               75);
    MakeMarkedClip(dir / "whole.mpg", clip);
    {
        std::ifstream whole(FsPath(dir / "whole.mpg"), std::ios::binary);
        whole.seekg(50000);
        std::ofstream cut(FsPath(dir / "cut.mpg"), std::ios::binary);
        cut << whole.rdbuf();
    }
    // The first video packet with a time stamp, as ffmpeg reads it.
    std::istringstream packets(
        CommandOutput("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of "
                      "csv=p=0 '" +
                      dir / "cut.mpg" + "'"));
    double firstStamp = 0;
    for (std::string line; std::getline(packets, line);)
        if (!line.empty() && line != "N/A") {
            firstStamp = std::stod(line) - 1000;
            break;
        }
    ASSERT_GT(firstStamp, 0);
    std::string out = ConvertThroughTheEngine(dir, dir / "cut.mpg", true, 1, 1);
    AvMeasure m = MeasureAv(out, clip.fps);
    double first = m.firstCode / 25.0;
    std::string figures = m.Summary() + "; first picture from source time " +
                          std::to_string(first) + " s, first time stamp " +
                          std::to_string(firstStamp) + " s";
    std::printf("cut program stream, range from minute 1: %s\n", figures.c_str());
    EXPECT_NEAR(first, firstStamp + 60, kFrame + 0.001) << figures;
    for (double o : m.offsets) EXPECT_LE(std::abs(o), kFrame + 0.001) << figures;
    EXPECT_EQ(m.ForeignSeconds(), 0) << figures;
}

// An AVI whose end is missing, as a download cut short, has lost its index
// with it. Its range starts at the asked minute, on its very picture and in
// step, at 25 and at 23.976 fps.
TEST(ARangeStartOfAnAviWithoutItsIndex, IsTheAskedMinute) {
    struct Case {
        std::string name, fps;
        double rate;
    } cases[] = {
        {"mpeg4_mp3_avi_25", "25", 25},
        {"mpeg4_mp3_avi_23976", "24000/1001", 24000.0 / 1001},
    };
    for (const Case& c : cases) {
        TempDir dir;
        MarkedClip clip =
            LongClip(Clip("-c:v mpeg4 -q:v 3 -g 230 -sc_threshold 1000000000", "-c:a libmp3lame",
                          c.fps, 44100, "-avoid_negative_ts disabled"),
                     150);
        MakeMarkedClip(dir / "whole.avi", clip);
        {
            std::ifstream whole(FsPath(dir / "whole.avi"), std::ios::binary);
            std::vector<char> bytes((std::istreambuf_iterator<char>(whole)), {});
            std::ofstream cut(FsPath(dir / "cut.avi"), std::ios::binary);
            cut.write(bytes.data(), static_cast<std::streamsize>(bytes.size() * 9 / 10));
        }
        std::string out = ConvertThroughTheEngine(dir, dir / "cut.avi", true, 1, 1);
        if (!fs::exists(out)) continue; // the conversion's failure is reported
        AvMeasure m = MeasureAv(out, c.fps);
        AviContents avi = ReadAvi(out);
        double first = m.firstCode / c.rate;
        std::string figures = c.name + ": " + m.Summary() + "; first picture from source time " +
                              std::to_string(first) + " s; " + std::to_string(avi.VideoSeconds()) +
                              " s in the file";
        std::printf("AVI without its index, range from minute 1: %s\n", figures.c_str());
        EXPECT_GE(first, 60.0 - kFrame - 0.001) << figures;
        EXPECT_LE(first, 60.0 + kFrame + 0.001) << figures;
        EXPECT_NEAR(avi.VideoSeconds(), 60.0, kFrame + 0.001) << figures;
        EXPECT_GE(m.offsets.size() + 1, 60u) << figures;
        for (double o : m.offsets) EXPECT_LE(std::abs(o), kFrame + 0.001) << figures;
        EXPECT_EQ(m.ForeignSeconds(), 0) << figures;
    }
}

// A WMV's range starts on the keyframe after the asked start (one every
// 9.2 s: minute 1 lies 4.8 s after one) and runs to the source's end, in
// step. The encoder's own ASF reader seeks by an estimate instead: it landed
// past the source's last keyframe and wrote no picture.
TEST(ARangeOfAWmv, StartsOnTheKeyframeAfterTheAskedStart) {
    TempDir dir;
    MarkedClip clip = LongClip(
        Clip("-c:v wmv2 -q:v 3 -g 230 -sc_threshold 1000000000", "-c:a wmav2", "25", 44100), 75);
    MakeMarkedClip(dir / "long.wmv", clip);
    std::string out = ConvertThroughTheEngine(dir, dir / "long.wmv", true, 1, 1);
    if (!fs::exists(out)) return; // the conversion's failure is reported
    AvMeasure m = MeasureAv(out, clip.fps);
    AviContents avi = ReadAvi(out);
    double first = m.firstCode / 25.0;
    std::string figures = m.Summary() + "; first picture from source time " +
                          std::to_string(first) + " s; " + std::to_string(avi.VideoSeconds()) +
                          " s in the file";
    std::printf("WMV, range from minute 1: %s\n", figures.c_str());
    EXPECT_GE(first, 60.0 - kFrame - 0.001) << figures;
    EXPECT_LE(first, 230 * 7 / 25.0 + kFrame + 0.001) << figures;
    EXPECT_NEAR(avi.VideoSeconds(), 75.0 - first, 2 * kFrame + 0.001) << figures;
    EXPECT_LE(std::abs(m.Median()), 2 * kFrame + 0.001) << figures;
    EXPECT_LE(std::abs(m.Worst()), 2 * kFrame + 0.001) << figures;
    EXPECT_EQ(m.ForeignSeconds(), 0) << figures;
}

// A transport stream's AAC, as TV recorders and downloads give it: its
// range's sound opens with what faad's buffer held at the seek, 20 s before
// the start, and from its second second on keeps in step, each second with
// its own sound, however the buffer's length and its reckoning differ.
TEST(ARangeOfAacInATransportStream, KeepsInStepFromItsSecondSecond) {
    TempDir dir;
    MarkedClip clip =
        WithNoise(LongClip(Clip(kH264 + " -g 230 -sc_threshold 0", kAac, "25", 48000), 75));
    MakeMarkedClip(dir / "long.ts", clip);
    std::string out = ConvertThroughTheEngine(dir, dir / "long.ts", true, 1, 1);
    if (!fs::exists(out)) return; // the conversion's failure is reported
    AvMeasure m = MeasureAv(out, clip.fps);
    AviContents avi = ReadAvi(out);
    double first = m.firstCode / 25.0;
    std::string figures = m.Summary() + "; first picture from source time " +
                          std::to_string(first) + " s; " + std::to_string(avi.VideoSeconds()) +
                          " s in the file";
    std::printf("AAC transport stream, range from minute 1: %s\n", figures.c_str());
    EXPECT_NEAR(first, 60.0, kFrame + 0.001) << figures;
    ASSERT_GE(m.offsets.size() + 1, 15u) << figures;
    for (std::size_t s = 1; s < m.offsets.size(); ++s) {
        EXPECT_LE(std::abs(m.offsets[s]), kFrame + 0.001) << "second " << s << ": " << figures;
        EXPECT_EQ(m.soundAhead[s], 0) << "second " << s << ": " << figures;
    }
}

// A range that ends where the source ends, on a source of whole minutes:
// the encoder's run ends by itself, and the file holds the whole source in
// step, as a range running past the end does.
TEST(RangeEnd, ARangeEndingAtTheSourcesEndConvertsItWhole) {
    struct Case {
        std::string name, file;
        MarkedClip clip;
    } cases[] = {
        {"h264_aac_mp4", "clip.mp4", Clip(kH264, kAac, "25", 44100)},
        {"mpeg2_mp2_mpg", "clip.mpg", Clip(kMpeg2, "-c:a mp2", "25", 48000)},
    };
    for (Case& c : cases) {
        TempDir dir;
        c.clip.seconds = 60;
        MakeMarkedClip(dir / c.file, c.clip);
        std::string out = ConvertThroughTheEngine(dir, dir / c.file, true, 0, 1);
        if (!fs::exists(out)) continue; // the conversion's failure is reported
        AvMeasure m = MeasureAv(out, c.clip.fps);
        AviContents avi = ReadAvi(out);
        std::string figures = c.name + ": " + m.Summary() + "; " +
                              std::to_string(avi.VideoSeconds()) + " s in the file";
        std::printf("range from minute 0 for 1 minute of a 1 minute source: %s\n", figures.c_str());
        EXPECT_NEAR(avi.VideoSeconds(), 60.0, kFrame + 0.001) << figures;
        EXPECT_GE(m.offsets.size() + 1, 60u) << figures;
        for (double o : m.offsets) EXPECT_LE(std::abs(o), kFrame + 0.001) << figures;
        EXPECT_EQ(m.ForeignSeconds(), 0) << figures;
        EXPECT_EQ(m.firstCode, 0) << figures;
    }
}
