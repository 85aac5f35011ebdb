#pragma once
// The encoder command line for one job, and the target-name rules.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace engine {

inline const std::string kEncoderFileName = "mencoder.exe";

// The encoder in the program folder, which ends with a separator.
inline std::string EncoderPath(const std::string& programFolder) {
    return programFolder + kEncoderFileName;
}

// At most 260 bytes in GBK and none of \ / : * ? " < > |.
bool IsValidTargetName(const std::string& name);

// Trimmed folder, one separator, trimmed name.
std::string TargetPath(const std::string& folder, const std::string& name);

// An option string as the encoder's arguments: blanks separate them, and
// single or double quotes group blanks into one argument.
std::vector<std::string> SplitOptions(const std::string& options);

// Where the exact form's skip ends, in the reader's time stamps, and how
// much later its sound starts than where the skip leaves it (-delay), as a
// look at the packets around the start chose them (PlanSkipByPackets).
struct PacketSkip {
    double end = 0;
    double soundDelay = 0;
};

struct CommandInputs {
    std::string encoderPath;
    std::string sourcePath; // trimmed
    std::string outputPath;
    bool ranged = false;
    int startHours = 0, startMinutes = 0, durationHours = 0, durationMinutes = 0;
    std::string options; // one quoted word per argument
    // After the preset's options, so that these decide how the source is read.
    std::string decoderOptions;
    // Opening an MPEG program stream with the encoder's own reader leaves
    // pictures from later in it queued ahead of its first ones; a seek to the
    // start drops them.
    bool seekToStart = false;
    // Set for a range that starts on its very picture rather than on the
    // keyframe after it: the skip list the encoder reads (see ExactStartEdl).
    std::string edlPath;
    std::string soundDecoders; // asked for first then ("faad,")
    // With edlPath: a program stream's range that starts on the keyframe
    // after its start, reached by a skip (KeyframeSkipEdl) instead of -ss.
    bool keyframeSkip = false;
    double sourceFps = 0; // the probe's; 0 when unknown
    // The time stamp of the source's first picture, from which the skip list
    // counts: a program stream's time stamps seldom start at 0.
    double sourceStartTime = 0;
    // Whether the decoder holds pictures back to put them in order
    // (B-frames), as the decoding look tells at 29.97, 30 or a film's rate.
    bool reordered = true;
    // The exact form counts frames and its skip ends half a frame before the
    // start, as for a transport stream's MPEG-2 at 29.97 fps with B-frames
    // (TransportStreamCountsFrames).
    bool countsFrames = false;
    // A range whose source ends within it runs to the source's end.
    bool toTheEnd = false;
    // Set where the packets around the start chose the skip's end and the
    // sound's delay; the rule of ExactStartEdl otherwise.
    std::optional<PacketSkip> packetSkip;
    // The exact form reads by the encoder's MP4 reader
    // (ExactFormByTheMp4Reader).
    bool mp4Reader = false;
    // With mp4Reader: the range runs into the video's last second, where the
    // pictures the decoder still holds are drained (Mp4Range::kToTheVideosEnd).
    bool toTheVideosEnd = false;
    // The reader the probe named ("AVI", "ASF"), which a later start may
    // need to help or replace: the AVI reader seeks only by the file's index,
    // which one whose end is missing (a download cut short) lacks, and builds
    // one first; the ASF reader seeks by an estimate, and the general reader
    // reads a WMV's range instead.
    std::string sourceReader;
    // The reader the command asks for where the one the encoder picks
    // misreads the source (ReaderForTransportStream, ReaderOfStart); empty
    // for the encoder's own choice.
    std::string demuxer;
    // The sound decoders asked for first outside the exact form (-ac), where
    // the encoder's choice misplaces the sound (SoundDecodersOfStart); empty
    // for its own choice.
    std::string plainSoundDecoders;
};

// The range form when the range is on with a non-zero duration, otherwise
// the plain form; either seeks to the start when asked to and the range does
// not start later. The range form ends at the range's end unless it runs to
// the source's end. Every path and option is quoted, so that nothing a file
// name or a preset holds can reach the shell as shell text.
// A range with an `edlPath` seeks to kExactStartLead seconds before its start
// (to the keyframe after that point) and decodes from there without encoding
// up to the start, which the skip list marks, with `soundDecoders` asked for
// first. A program stream's seek lands up to its first time stamp earlier
// (the encoder seeks by the time from the file's start, then corrects by the
// time stamps, which count from the first), and at worst on its start. A
// `keyframeSkip` range seeks by its skip list alone. A range with a later
// start times the pictures it hands the video encoder from 0.
std::string BuildCommandLine(const CommandInputs& in);

// How far before a range's start the exact form seeks: a source whose
// keyframes lie further apart starts on the keyframe after the start, as
// the plain range form does.
inline constexpr int kExactStartLead = 20;
// The skip list of the exact form: from the start of the source to a point
// near the range's start, counted from the source's first time stamp. The
// skip ends on the first picture, in decoding order, at or past that point,
// and that picture is dropped; the decoder still holds the ones shown before
// it that B-frames or a second thread keep back. At the output's 25 fps the
// point is half a frame before the start, which keeps the picture one frame
// before it with B-frames (measured on H.264) and one after without, by the
// MP4 reader (ExactFormByTheMp4Reader) one after it either way; by the MP4
// reader at 30 fps too, half a source frame before it, which keeps the
// picture at the start or the one after it; one and a half frames before it
// for a range to the video's end (CommandInputs::toTheVideosEnd), which
// keeps the picture at the start or the one before it. The
// program stream reader gives each picture the time of the reference picture
// before it, and keeps the one read after the picture that ends the skip:
// its skip ends two frames earlier, which also keeps the first picture one
// frame before the start, at 30 and 23.976 fps too (there a point a frame
// nearer started on the picture at the start itself, but the first flash
// then came 30 ms, with AC-3 60 ms, before its beep, whose start the
// sound's first frames lost); at 29.97 fps one and a half frames before the
// start. At another rate the frame skipping that reaches 25 fps keeps
// picture and sound in step only from the very picture at the start: the
// point is half a source frame after the start with B-frames, half a frame
// before it on two threads without them, one and a half frames before it on
// one. Video that holds no picture back (NeverReorders) at 25 fps: one and
// a half frames before it, the picture at the start; the Ogg reader times
// each picture a frame later, and its point is half a frame before it. At a
// film's rate, which frame skipping converts by doubling a picture
// now and then, half a frame before it with B-frames and one and a half
// without: the picture at or after the start, at 24 fps with B-frames the
// one before it. An AVI's film, and an AVI at 30 fps, one and a half
// either way: with B-frames the picture before the start (half a frame
// before it put the picture up to 52 ms before the sound, over six starts).
std::string ExactStartEdl(const CommandInputs& in);
// The skip list of a program stream's range that starts on the keyframe after
// its start: -ss seeks it by the time from the file's start and then corrects
// by its time stamps, so that a recording stamped from later than the start
// lands on the file's start. A skip from 0 to the start is taken before the
// first picture is read, and seeks on by the range's start from the time
// stamp the reader has reached, a little past the first: the range starts on
// the first keyframe after that.
std::string KeyframeSkipEdl(const CommandInputs& in);
// The sound decoders the exact form asks for first, given the probe's frame
// rate, video format, reader and sound format; empty where a range takes the
// plain form. Over the skip the encoder forwards the sound by its time
// stamps, which only the faad, libmad and liba52 decoders keep up to date
// without decoding: with libavcodec's decoders or mpg123 all the sound is
// lost.
// Picture and sound stay in step with faad on AAC the libavformat reader
// opened, with libmad on the AVI reader's sound (mostly MP3; libmad passes
// over other sound) and on an MPEG program stream's MPEG audio (liba52 on
// its AC-3, which only the look at its first packets names). libmad
// refuses a stream beyond the bit rates MPEG audio allows (mono layer II at
// 384 kbit/s), and the decoders tried after it then fail too, and so does
// the run; MP3 in MP4 it keeps in step only as the MP4 reader reads it
// (Mp4ReaderKeepsMp3OverASkip, which the caller asks). At the output's
// 25 fps, for H.264 or HEVC at 29.97 or 30 fps and H.264 at a film's
// 24000/1001 or 24 fps (AAC only), for a program stream at 29.97, 30 or
// 23.976 fps, and for an AVI's MPEG-4 (not H.264) at a film's 24000/1001 or
// 24 fps or at 30 fps, with the options of ExactStartDecoderOptions.
// A transport stream, read with the general reader (`transportStream`),
// keeps in step too with libmad on its MPEG audio at 25, 29.97, 30 and
// 23.976 fps (where the keyframe way started grey up to the next keyframe:
// that reader's seek lands on any picture) and with liba52 on its AC-3 at
// 25 fps and at 29.97 or 30 fps. Vorbis keeps in step with tremor under
// video that holds no picture back (VP8, VP9, Theora) at 25 and 30 fps.
std::string ExactStartSoundDecoders(double sourceFps, const std::string& sourceFormat,
                                    const std::string& reader, const std::string& soundFormat,
                                    bool transportStream = false);

// How the exact form decodes: on one thread, for decoder frame threads hand
// out a varying number of pictures from before the start after the skip,
// except for a 30 fps source without B-frames, which two threads decode with
// one picture held. At 25 fps with no frame dropped or doubled; at 23.976
// fps (a program stream's) with the same options, frame skipping doubling a
// picture about every second by count (following the time stamps lost three
// pictures of 375 and showed the picture 58 to 82 ms late at one second in
// fifteen). At 29.97 or 30 fps the encoder follows the source's time stamps
// (without that the frames it drops to reach 25 fps put the picture two to
// five frames off the sound); that the range form times the pictures it hands
// the video encoder from 0 matters here too: with the source's time stamps,
// which after the skip lie a minute or more ahead of the output's, two kept
// pictures that round to the same output frame make it refuse the second and
// every doubled one after it. The sound runs about 46 ms late (the MP3
// encoder's delay and the AAC priming the reader keeps): the picture the
// decoder holds for B-frames or on a second thread starts the video a frame
// late to match; without either the video starts a frame late by the header.
// At a film's rate (other than a program stream's) on one thread counting
// frames, the sound placed by the header (see the definition), an AVI's
// (`avi`) as its MP3 needs; an AVI's at 30 fps counts frames too, on two
// threads without B-frames. With `mp4Reader` (ExactFormByTheMp4Reader) the
// encoder's own MP4 reader reads the source, at 25 fps the video a frame
// late by the header (not under its MP3, `mp3`, which libmad reads), at 30
// fps counting frames, and to the video's end (`toTheVideosEnd`) the video
// a frame late by the header and the sound forwarded an AAC frame less over
// the skip. At 25 fps without B-frames the video starts a frame late by the
// header too.
std::string ExactStartDecoderOptions(double sourceFps, bool reordered, bool programStream = false,
                                     bool avi = false, bool mp4Reader = false, bool mp3 = false,
                                     bool toTheVideosEnd = false);

// A run that seeks as the exact form does and copies its pictures to the
// null device up to a second past the range's start (`startSeconds`),
// naming every packet its reader takes with its time stamp
// (EncoderOutput::VideoPacketTimes).
std::string BuildPacketLookCommandLine(const std::string& encoderPath,
                                       const std::string& sourcePath, double startSeconds,
                                       const std::string& demuxer = "");
// The exact form's skip end and sound delay for a range from `start`, from
// the time stamps of the packets the reader takes from its seek on, in
// decoding order (BuildPacketLookCommandLine). The skip ends on the first
// packet at or past its end that follows another one at or past it; each
// packet read forwards the sound to its time stamp less a frame, so that
// the sound goes to the latest time stamp read, which with B-frames lies up
// to a few frames past the first picture shown. The decoder, fed every
// packet up to the one kept, shows the earliest of the pictures it still
// holds: as many as its packets show it needs to put them in order, and
// one. The end is chosen so that this picture is the one at the start, or
// else the one after it, and the sound goes back by what it was forwarded
// past that picture. None where no such end lies within a few frames of the
// start (the seek landed past it).
std::optional<PacketSkip> PlanSkipByPackets(const std::vector<double>& packets, double sourceFps,
                                            double start);
// A short run of the encoder for a range that writes nothing that is kept;
// its "VIDEO:" line tells the source's frame rate. It copies the pictures up
// to the range's start (an H:M:S time) without decoding them, so that its
// summary tells how much of the source there is before the start: no more
// than the start when the source ends there.
std::string BuildProbeCommandLine(const std::string& encoderPath, const std::string& sourcePath,
                                  const std::string& start, const std::string& demuxer = "");
// A run that copies the source's first three pictures to the null device and
// names every packet its reader takes, with the time stamp of each
// (EncoderOutput::FirstVideoPacketTime), in the order it reads them
// (EncoderOutput::VideoPacketsReordered).
std::string BuildStartTimeProbeCommandLine(const std::string& encoderPath,
                                           const std::string& sourcePath,
                                           const std::string& demuxer = "");
// How the exact form after a look at the packets decodes: on one thread,
// no frame dropped or doubled, as at 25 fps, and none dropped at the end
// either, where frame skipping took the first of the pictures the decoder
// still holds, which have no time, for a frame ahead and ended the run on
// it.
std::string PacketSkipDecoderOptions();
// Whether the exact form of a transport stream's range counts frames
// (CommandInputs::countsFrames): for MPEG-2 at 29.97 fps whose pictures the
// general reader hands over out of order (B-frames, as an NTSC broadcast's).
// Following the time stamps, with the skip half a frame past the start as
// for H.264, the range started two pictures late and the encoder lost three
// more at the source's end: 0.12 s short. Counting frames from half a frame
// before the start it starts on its very picture and keeps them all.
bool TransportStreamCountsFrames(double sourceFps, const std::string& sourceFormat,
                                 bool packetsReordered);
// How that exact form decodes: on one thread counting frames. libmad's MPEG
// audio then comes out of the skip 30 ms earlier than liba52's AC-3, and
// the sound goes as much later: over eight starts a minute in, the picture
// stayed within -36 and +41 ms of the sound with AC-3, -31 and +37 ms with
// MPEG audio.
std::string CountingExactStartDecoderOptions(const std::string& soundDecoders);
// How the exact form of a transport stream's range decodes its AAC, which
// faad reads raw (`soundDecoders` "faad,"), at 25 fps: following the time
// stamps. faad's buffer, filled at the seek, plays first and leaves the rest
// of the sound off by that buffer less its reckoning at the average byte
// rate: counting frames the picture stayed 36 to 194 ms after the sound
// over ten starts of two clips with a noise under the beeps; the correction
// meets the sound in the first second (up to seven pictures dropped there)
// and then holds the picture within -36 and +12 ms of it. Empty where the
// usual exact form decodes.
std::string RawAacExactStartDecoderOptions(double sourceFps, const std::string& soundDecoders,
                                           bool transportStream);
// The start of the range form ("H:M:0"); empty for the plain form.
std::string RangeStart(const CommandInputs& in);
// The same start in seconds; 0 for the plain form.
double RangeStartSeconds(const CommandInputs& in);

// A source whose pictures the encoder converts to 25 fps by frame skipping,
// which counts a picture the decoder still holds as lost and makes up for it
// with a doubled one. For H.264 or HEVC at 29.97 or 30 fps, how many two decoder
// threads hold is worth a short look: they decode twice as fast.
bool WorthADecodingLook(double sourceFps, const std::string& sourceFormat);
// Whether a range of MP3 in an MP4 (the general reader's `soundFormat`, the
// header's `soundRate`) keeps in step over the exact form's skip when the
// encoder's own MP4 reader reads it, with libmad: at 25 fps and 44.1 kHz.
// The general reader reckons the sound's position within a packet from the
// header's average bit rate, so that the picture came out of the skip 83 to
// 210 ms after the sound over six starts; the MP4 reader gives each packet its time
// (ExactStartDecoderOptions). At 48 kHz it misreads the sound (0.76 s of
// a minute).
bool Mp4ReaderKeepsMp3OverASkip(double sourceFps, const std::string& soundFormat,
                                std::optional<std::uint32_t> soundRate);
// Video whose decoder hands out each picture as it reads it, as the
// "VIDEO:" line names it: VP8, VP9 and Theora have no B-frames.
bool NeverReorders(const std::string& sourceFormat);
// A film's 24000/1001 or 24 fps, as the encoder names them.
bool AtAFilmRate(double sourceFps);
// A camera's 50 fps or a phone's 60000/1001 or 60 fps.
bool AtAHighRate(double sourceFps);
// Whether a range's exact form waits for the decoding look, whose count of
// held pictures tells the B-frames, which set where its skip ends and how it
// decodes: H.264 or HEVC at 29.97 or 30 fps, H.264 at a film's
// 24000/1001 or 24 fps or at 50, 59.94 or 60 fps, and what the AVI reader
// (`reader`) reads of other video at those film rates or at 30 fps.
bool ExactFormAfterADecodingLook(double sourceFps, const std::string& sourceFormat,
                                 const std::string& reader = "");
// Whether the decoder reorders pictures (B-frames), from the decoding look's
// count of doubled pictures at one of those rates; none for any other count.
std::optional<bool> ReordersPictures(double sourceFps, int doubledOnTwoThreads,
                                     const std::string& sourceFormat);

// A short decoding run on two threads, converted to the output's 25 fps and
// written to the null device, whose "duplicate frame(s)" lines tell how many
// pictures the decoder held at the start.
// At 50, 59.94 or 60 fps (`sourceFps`) it keeps the source's rate.
std::string BuildDecodingProbeCommandLine(const std::string& encoderPath,
                                          const std::string& sourcePath,
                                          const std::string& demuxer = "", double sourceFps = 0);

// The reader for a transport stream whose video the encoder's own reader
// names `videoFormat` as it opens it (EncoderOutput::TransportStreamVideo):
// the general reader ("lavf") for H.264 and HEVC, which that reader passes
// to the decoder without a "VIDEO:" line, so that the rate stays unknown, and
// times by the field rate the stream's header names (59.94 fps for 29.97),
// and whose AAC it ends short; and for a range with a later start
// (`laterStart`), for that reader seeks by an estimate of the bit rate (from
// minute 1 of a 75 s clip it started at 9.2 s, 7.7 s at 29.97 fps). Empty
// for MPEG-2 read from its start, which it reads in step; empty for another
// reader's (no format).
std::string ReaderForTransportStream(const std::string& videoFormat, bool laterStart = false);
// The reader a source needs by its first bytes (kSourceStartBytes of them):
// the encoder's own Ogg reader for an Ogg file with Theora video, whose
// first three pictures the general reader, which the encoder picks for it,
// loses (the sound then 145 ms late); the Ogg reader knows no other video
// (VP8), which the general reader keeps. Empty for any other.
std::string ReaderOfStart(const std::string& head);
// Enough of a file to hold an Ogg file's first pages, one for each stream,
// and an MP4 file's type box.
constexpr std::size_t kSourceStartBytes = 4096;
// The sound decoders a source needs by its first bytes: faad first for a
// phone's 3GP (by its file type box's brand), whose AAC is mostly at 8 to
// 16 kHz. libavcodec's AAC decoder keeps the encoder's priming, 1024
// samples: 23 ms at 44.1 kHz, which the other decoder options reckon with,
// but 128 ms at 8 kHz, which put the picture 153 ms before the sound. faad
// drops it, at any rate; it passes other sound (AMR) to the next decoder.
// Only for a run from the source's start (`fromItsStart`): after a seek
// there is no priming, and faad drops the first frame it decodes all the
// same, which put the picture 135 ms after the sound from minute 1 (+7 ms
// with libavcodec's). Empty for any other.
std::string SoundDecodersOfStart(const std::string& head, bool fromItsStart);

// Whether an MPEG program stream read from its start is read by the general
// reader rather than the encoder's own: at 29.97 or 30 fps. The own reader
// leaves pictures from later in the stream queued ahead of the first ones,
// and the seek that drops them (seekToStart) also drops the sound up to the
// first picture's time in whole packets, some 40 ms past it. At 25 fps the
// sound still runs in step then; where frame skipping converts the rate,
// which already shows the pictures up to a frame and a half late, the picture
// falls 46 to 86 ms behind. The general reader queues nothing: the command
// does not seek and keeps the whole sound.
bool GeneralReaderForProgramStream(double sourceFps);

// The decoder threads for a source at the output's 25 fps on `processors`
// processors: one more than the processors, so that one is at work while the
// encoder's own thread takes the decoded picture, at least the two whose held
// picture the sound's delay makes up for, at most eight. More threads than
// that take turns with the encoder's own thread, which then waits on them.
int FrameThreads(int processors);

// The first sound stream an AVI's header names, as far as its place against
// the picture goes: MP3, whose decoder hands out the MP3 encoder's delay
// with the sound (nothing in an AVI tells it to drop it), so that it runs
// about 25 ms later than other sound; kNotAvi for a source the encoder's
// own AVI reader does not read.
enum class AviSound { kNotAvi, kMp3, kOther };
// The same from the file's first bytes (kContainerStartBytes hold its
// header): kOther for an AVI without sound or with another kind, kNotAvi
// for any other file.
AviSound AviSoundOfStart(const std::string& head);
// Whether an AVI read from its start at `sourceFps` waits for the decoding
// look: at 23.976 and 29.97 fps MPEG-4's B-frames move the picture by a
// frame (not H.264's or HEVC's, which keep the way they had).
bool WholeAviWorthADecodingLook(double sourceFps, const std::string& sourceFormat);

// How the encoder reads the source so that picture and sound stay in step,
// given the frame rate and video format the probe found (0 and empty when
// unknown), after a decoding look the pictures doubled on two threads (-1
// without one), whether the source is an MPEG program stream, the container
// of a source whose frame rate varies (read with the encoder's own reader of
// it, which times each picture by its own stamp; kNone where the rate is
// constant or unknown) and whether the command reads it from its start (a whole
// source or a range from minute 0). A source already at the output's 25 fps
// decodes on the FrameThreads of the processors this program may use, with
// no frame dropped or doubled. H.264 or HEVC at 29.97
// or 30 fps decodes on two threads where the look found them to hold no
// picture or the two of B-frames, with the encoder following the source's
// time stamps; a program stream read from its start at those rates is read by
// the general reader (GeneralReaderForProgramStream); other rates decode on
// one thread. A whole source at 50 fps drops every other picture by a
// filter and decodes as at 25 fps; at 59.94 or 60 fps on one thread counting
// frames, the video a frame late. A varying rate: Matroska's own reader at
// the time stamps' options; the MP4 reader, for H.264 from the source's start (with B-frames
// from a copy whose header starts at the first picture), on one thread with
// frame skipping alone.
// An AVI read from its start by the encoder's own reader at 23.976, 24,
// 29.97 or 30 fps (not H.264 or HEVC) decodes on one thread, its sound placed by the header as
// its kind of sound (`aviSound`) and, at 23.976 and 29.97 fps, the B-frames
// the look found need (see the definition). Sound that comes out a frame
// early (`soundAFrameEarly`: the encoder loses the first frame of an MP4's
// AC-3 or E-AC-3 that its edit list starts within,
// Ac3StartsWithinItsFirstSample) goes at 25 fps without the header's frame,
// at a film's rate 45 ms later by the header.
enum class Container { kNone, kMatroska, kMp4 };
std::string DecoderOptions(double sourceFps, const std::string& sourceFormat = "",
                           int doubledOnTwoThreads = -1, bool programStream = false,
                           Container variableRate = Container::kNone, bool fromItsStart = false,
                           AviSound aviSound = AviSound::kNotAvi, bool soundAFrameEarly = false);

// How a whole source decodes whose rate its MP4 header or a rate look found
// constant. H.264 or HEVC at exactly 30 fps decodes as a 25 fps source does,
// on the FrameThreads of the processors with no frame dropped or doubled by
// the encoder, and a filter after the preset's drops every sixth picture,
// whatever the pictures doubled on two threads (-1 without a look); anything
// else as DecoderOptions has it.
std::string DecoderOptionsAtAConstantRate(double sourceFps, const std::string& sourceFormat,
                                          int doubledOnTwoThreads);

// Whether the exact form may read the source with the encoder's own MP4
// reader rather than the general one: H.264 in an MP4 (not one in
// fragments, which that reader reads only the head of) at the output's 25
// fps, or at 30 fps with B-frames (`reordered`). The general
// reader hands each picture its display time in decoding order, and the
// skip's last steps forward the sound to the latest time read, which with
// B-frames lies up to five frames past the first picture the decoder then
// shows, depending on the group of pictures at the start. The MP4 reader
// hands them their decoding times, which rise: the sound goes to the picture
// kept, one frame after the start (at 30 fps the picture at the start or the
// one after it). Its seek may pass over the keyframe it picks, though
// (WholeAfterTheMp4ReadersSeek): it reads the range only where
// Mp4ReaderReadsTheRange.
bool ExactFormByTheMp4Reader(double sourceFps, const std::string& sourceFormat, Container container,
                             bool reordered = true);
// Whether a range's exact form waits for a look at the packets around its
// start (PlanSkipByPackets): H.264 in a Matroska file at the output's 25 fps
// with AAC that faad reads. The skip's last steps forward the sound to the
// latest time stamp read, which over six starts of a clip lay 40 to 200 ms
// past the first picture shown, and that picture came up to three frames
// before the start.
bool ExactFormAfterAPacketLook(double sourceFps, const std::string& sourceFormat,
                               Container container, const std::string& soundDecoders);
// How the MP4 reader reads a range from `start` to `end` of a source that
// ExactFormByTheMp4Reader names: not at all unless its pictures decode whole
// from before the start (`wholeFrom`, where they do after the exact form's
// seek: WholeAfterTheMp4ReadersSeek; nullopt where the source's header does
// not tell). A second's margin holds the pictures' display times, a few
// frames after their decoding times, and the skip's end, half a frame before
// the start; a keyframe later than that leaves the general reader, which
// seeks to the keyframe after the seek's point. A range that ends within the
// video's last second or past it (lasting `videoSeconds`; nullopt where the
// header does not tell) runs to the video's end, where the decoder's last
// pictures have no time: at 30 fps its skip ends earlier and its sound goes
// otherwise (ExactStartEdl, ExactStartDecoderOptions).
enum class Mp4Range { kGeneralReader, kWithinTheVideo, kToTheVideosEnd };
Mp4Range Mp4ReaderReadsTheRange(std::optional<double> wholeFrom, std::optional<double> videoSeconds,
                                double start, double end);

// A run that reads the whole source with the encoder's own reader of its
// container (Matroska or MP4), copying its pictures to the null device: its
// summary counts the pictures and gives the time their time stamps span.
std::string BuildRateLookCommandLine(const std::string& encoderPath, const std::string& sourcePath,
                                     Container container);

// Whether pictures read over `seconds` of time stamps are more than 2% off
// the count `sourceFps` gives for that time: the source's frame rate varies.
bool RateVaries(double sourceFps, double seconds, int pictures);

// The container the first bytes of a file name: Matroska (or WebM) by its
// EBML header, MP4 (or QuickTime, as a phone writes it) by its file type box,
// unless its header, which then comes first, tells it is written in fragments;
// kNone for any other. kContainerStartBytes hold such a header.
Container ContainerOfStart(const std::string& head);
constexpr std::size_t kContainerStartBytes = 64 * 1024;

} // namespace engine
