#pragma once
// One conversion at a time: the command, the hidden shell it runs in, the
// monitor that follows the encoder's output, and the outcome. The encoder
// writes to a temporary file beside the target, which becomes the target only
// when the run is done.
#include "engine/avi_file.h"
#include "engine/command_line.h"
#include "engine/controls.h"
#include "engine/encoder_output.h"
#include "engine/hidden_shell.h"
#include "engine/host.h"
#include "engine/job.h"
#include "engine/matroska_header.h"
#include "engine/mp4_header.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

enum class RunEnd { Done, Failed, Stopped };

// How long an encoder may print nothing, the source's copy grow by nothing,
// or a read of the source's head and header answer nothing, before its run
// fails.
inline constexpr std::chrono::milliseconds kEncoderSilenceLimit{60000};

struct RunOutcome {
    RunEnd end = RunEnd::Failed;
    std::string reason; // for Failed
};

// The file a job makes: its folder and name, with ".avi" when the name
// lacks it (".AVI" counts).
std::string JobTargetPath(const Job& job);

// The file the encoder writes while a job runs.
std::string PartialPath(const std::string& targetPath);
// The skip list a range that starts on its very picture has the encoder
// read, beside the partial file; a program that ended mid-run leaves both.
std::string SkipListPath(const std::string& partialPath);
// The copy of an MP4 source the encoder reads from its first picture, beside
// the partial file; a program that ended mid-run leaves it too.
std::string SourceCopyPath(const std::string& partialPath);

// What a run reads of its source before any encoder reads it: on a thread
// of its own, as a stalled network share may never answer.
struct SourceFacts {
    std::optional<std::int64_t> size;
    std::optional<std::string> head;       // kContainerStartBytes at most
    std::optional<Mp4HeaderBox> mp4Header; // an MP4's
    bool mp4HeaderMissing = false;         // a file that starts as an MP4 has none
    std::optional<MatroskaLength> matroska;
};

class ConversionRun {
public:
    // `programFolder` ends with a separator and holds the encoder.
    ConversionRun(Host& host, std::string programFolder);
    // A copy of the source being made is given up, not waited for.
    ~ConversionRun();
    ConversionRun(const ConversionRun&) = delete;
    ConversionRun& operator=(const ConversionRun&) = delete;

    // Opens the shell for this and later runs unless it is alive already.
    bool OpenShell() { return shell_.Open(programFolder_); }

    // Checks the job and starts its encoder with `options`. A job that cannot
    // start returns the reason, and nothing runs.
    std::optional<std::string> Start(const Job& job, const std::string& options);
    // The monitor tick: reads what the encoder printed, reports progress,
    // and ends the run once the shell reports the command's end.
    void Tick();
    // Ends our encoder and its shell, waits for their end and deletes the
    // partial file.
    void Stop();
    // The encoder's process has ended: the run ends as soon as the shell
    // reports it, without waiting for the next tick.
    void EncoderEnded();

    bool Running() const { return running_; }
    // The source's head is read, a probe reads the source, or its copy is
    // made; the encoder's own run has not started.
    bool Probing() const {
        return running_ && (probe_ != nullptr || copy_ != nullptr || reading_ != nullptr);
    }
    // Tests shorten the wait for a silent encoder; the program keeps
    // kEncoderSilenceLimit.
    void SetSilenceLimit(std::chrono::milliseconds limit) { silenceLimit_ = limit; }
    // Counts runs, so that an answer given late can tell whether its run
    // is still the one going.
    unsigned Serial() const { return serial_; }
    const std::string& CommandLine() const { return commandLine_; }
    const std::string& TargetPath() const { return targetPath_; }
    // The command line and the console output of the newest run, with the
    // middle of a very long output left out.
    std::string Log() const;

    Ticker monitor{false, 100};
    ProgressValue progress;
    // Progress to show in the job's record ("1%" to "99%"; 0 again once
    // the source's copy is made, before the encoder's first report).
    std::function<void(int percent)> onProgress;
    // How much of the source's copy is made (0 to 100), while the run
    // waits for it.
    std::function<void(int percent)> onCopyProgress;
    // Runs last, once per run: the run is over when it is called.
    std::function<void(const RunOutcome&)> onEnd;
    // A handle that becomes readable when the encoder ends, once it is
    // known; kNoHandle before the handle closes. The view watches it and
    // calls EncoderEnded.
    std::function<void(platform::Handle handle)> onWatchEncoder;

private:
    // The source's head and header are read: the encoder starts with what
    // they tell, or the probe of a range does.
    void StartWithTheSource();
    // Whether the read of the source's head and header has ended; its facts
    // are then the run's.
    bool SourceRead();
    // A read still going is left to its thread, which ends on its own.
    void GiveUpTheRead();
    // A probe has ended: the encoder starts with what it told, or a look at
    // how the source decodes comes first.
    void StartEncoder();
    // The source's rate and format are known: the encoder starts with the
    // decoder options they choose, or a look at how the source decodes
    // comes first.
    void ChooseDecoding();
    // A range starts on its very picture: the skip list goes beside the
    // partial file and the encoder starts with it, decoding as a source that
    // reorders its pictures (B-frames) or not needs.
    void StartExact(bool reordered);
    // The looks are done: the encoder starts with the options they chose, or
    // the exact range form they were for.
    void SendDecoded();
    // The encoder starts the keyframe way, a program stream's range with its
    // skip list.
    void SendKeyframeWay();
    // The skip list beside the partial file; false when it cannot be
    // written, and the run has then failed.
    bool WriteSkipList(const std::string& content);
    // The run that started before the source's rate was known has printed
    // it: a source that needs other decoder options (or a look) ends that
    // run and starts again with them; so does a transport stream that needs
    // another reader, as soon as its own names the video. True when the run
    // started again or ended.
    bool RestartForTheRate();
    // Ends the run and its shell for another; false when no shell opens
    // again, which fails the job.
    bool EndThisRun();
    // A source with B-frames whose rate varies, as its MP4 header tells,
    // is copied with that header rewritten for the MP4 reader; false when it
    // is not such a source or its header cannot be read, and the general
    // reader reads it.
    bool CopyFromTheFirstPicture();
    // The rate look found the rate constant: a whole source decodes as
    // DecoderOptionsAtAConstantRate has it.
    void AtAConstantRate();
    // Whether the source's MP4 header shows its video at a constant rate.
    bool Mp4HeaderShowsAConstantRate();
    // How the MP4 reader reads the exact form's range, as the source's
    // header tells (engine::Mp4ReaderReadsTheRange); not at all when it
    // cannot be read or does not tell.
    Mp4Range Mp4ReaderReadsTheRange();
    // An MP4 source's header; nullopt where none can be read.
    std::optional<std::string> SourceMp4Header();
    // The sample rate an MP4 source's header names for its sound (its
    // track's time scale); nullopt where it names none or cannot be read.
    std::optional<std::uint32_t> Mp4SoundRate();
    // Whether the encoder loses the first frame of the source's sound, as
    // an MP4's header tells (Ac3StartsWithinItsFirstSample); read once a job.
    bool SoundAFrameEarly();
    // The copy is made, or it failed: the encoder starts, reading the copy
    // or, without one, the source with the general reader.
    void CopyMade();
    // The encoder reads the source itself again, and its copy goes.
    void LeaveTheCopy();
    // A copy still being made is left to its thread, which ends on its own
    // however long a read of the source blocks, and deletes what it wrote.
    void GiveUpTheCopy();
    // The copy grew: the silence watch starts again and its share shows.
    // False when the report let the run end.
    bool CopyGrew(std::int64_t copied);
    // Sends the encoder's command with the chosen decoder options.
    void SendEncoder();
    // Progress and the end of the encoder's own run; true when the run is
    // over or its report let it end.
    bool FollowEncoder();
    // A new end marker for the next command sent to the shell.
    std::string NextMarker();
    // The container the source's head names (read at the first call).
    Container SourceContainer();
    // Reads the source's head once a run asks: its container and an AVI's sound.
    void ReadSourceHead();
    // An AVI that the encoder's own AVI reader (`reader`) reads at another
    // rate than the output's: its sound, from its head.
    void FindAviSound(const std::string& reader);
    // Sends a short run whose output probe_ reads up to its own end marker.
    void SendLook(const std::string& command);
    void Finish(int exitStatus);
    void End(const RunOutcome& outcome);
    void TakeOutput(const std::string& bytes);
    // What is wrong with the finished file, empty when it is whole and as
    // long as it should be.
    std::string FileProblem(const AviContents& avi, const EncoderOutput& out);
    // Whether `video` seconds of picture fall over a second short of the
    // `sound` beside them where the source's own picture does not: an MP4's
    // header names how long that lasts.
    bool PictureFallsShort(double video, double sound);
    // What the source lacks that its header names (a download cut short),
    // empty when the file holds what was asked of it.
    std::string SourceProblem();
    void WatchEncoder();
    void StopWatching();
    RunOutcome Judge(int exitStatus);

    Host& host_;
    std::string programFolder_;
    HiddenShell shell_;
    std::unique_ptr<EncoderOutput> output_;
    // The probe's output while it runs; empty once the encoder runs.
    std::unique_ptr<EncoderOutput> probe_;
    // The probe running is the look at how the source decodes on two threads.
    bool decodingLook_ = false;
    // The probe running is the look at a program stream's first time stamp.
    bool startTimeLook_ = false;
    // The probe running reads a Matroska or MP4 source's time stamps whole; the
    // pictures the decoding look found doubled wait for it.
    bool rateLook_ = false;
    // The look at the packets around a range's start is running, whose
    // time stamps choose the exact form's skip (PlanSkipByPackets).
    bool packetLook_ = false;
    // The container the source's first bytes name, read once a run asks.
    std::optional<Container> container_;
    std::optional<bool> soundAFrameEarly_;
    AviSound headAviSound_ = AviSound::kNotAvi;
    // The sound of an AVI that the encoder's own reader reads at another rate
    // than the output's; kNotAvi for any other source.
    AviSound aviSound_ = AviSound::kNotAvi;
    // The container whose own reader reads the source, for a rate the look
    // found varying; kNone for the general reader.
    Container ownReader_ = Container::kNone;
    int doubled_ = -1;
    // The read of the source going, shared with its thread; none once it
    // has ended.
    struct SourceReading;
    // The read going, shared with its thread; none once it has ended.
    std::shared_ptr<SourceReading> reading_;
    std::int64_t readAnswers_ = 0; // the reads it had answered at the last look
    SourceFacts facts_;
    // The copy of the source being made on its thread, which holds it too;
    // none once it has ended. copyPath_ is the copy the encoder reads (empty
    // without one).
    struct SourceCopy;
    std::shared_ptr<SourceCopy> copy_;
    // Copies given up whose thread may still run: no copy is made at the
    // path of one until it has ended.
    std::vector<std::shared_ptr<SourceCopy>> givenUp_;
    std::int64_t copySize_ = 0, copied_ = 0;
    int copyPercent_ = -1;
    std::string copyPath_;
    std::string copyNote_;   // for the log: why the copy could not be made
    std::string sourcePath_; // the job's own source, while the encoder reads a copy
    // The decoding look comes before the exact range form, which its finding
    // shapes.
    bool exactAfterTheLook_ = false;
    // How a range of the exact form decodes when it goes again the keyframe
    // way.
    std::string keyframeOptions_;
    // The exact form follows the time stamps of AAC that faad reads raw.
    bool followsRawAac_ = false;
    // The encoder runs with the 25 fps way of decoding before its "VIDEO:"
    // line has told the source's rate.
    bool rateUnknown_ = false;
    // What the first probe found.
    double sourceFps_ = 0;
    std::string sourceFormat_;
    // The encoder named the source's reader an MPEG program stream's.
    bool programStream_ = false;
    // A range's source is a transport stream, read with the general reader.
    bool transportStream_ = false;
    CommandInputs inputs_;
    std::string targetPath_, partialPath_, commandLine_;
    // The log: what the run says of itself (the command line), then the
    // encoder's output, its head and, once that is full, its newest tail.
    std::string logPreface_, logHead_, logTail_;
    std::string verdict_; // why a finished file was not taken, for the log
    bool logCut_ = false;
    bool running_ = false;
    bool overwrite_ = false; // the run may replace a file at the target
    platform::Handle encoderWatch_ = platform::kNoHandle;
    int watchAttempts_ = 0;
    int lastPercent_ = 0;
    std::chrono::steady_clock::time_point lastOutput_;
    std::chrono::milliseconds silenceLimit_ = kEncoderSilenceLimit;
    double askedSeconds_ = 0; // the range's length; 0 for the whole source
    unsigned serial_ = 0;
};

} // namespace engine
