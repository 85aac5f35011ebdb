#include "engine/conversion_run.h"

#include "engine/avi_file.h"
#include "engine/command_line.h"
#include "engine/matroska_header.h"
#include "engine/mp4_header.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace engine {
namespace {

// How much of a run's output its log keeps at each end.
constexpr std::size_t kLogEnd = 256 * 1024;
// How long an end waits for the encoder and its shell to be gone.
constexpr int kEndWaitMs = 3000;

// How far the file's length may be from what the encoder reports, or from
// the asked range.
constexpr double kLengthSlack = 1.0;
// One picture of the output's 25 fps.
constexpr double kFrame = 0.04;

// With a decimal point whatever the program's locale, as the encoder's own
// figures in the same log.
std::string Seconds(double s) {
    char text[32];
    auto end = std::to_chars(text, text + sizeof text, s, std::chars_format::fixed, 2).ptr;
    return std::string(text, end) + " 秒";
}

// ".AVI" is the suffix as much as ".avi".
bool HasAviSuffix(const std::string& name) {
    if (name.size() < 4) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".avi";
}

} // namespace

std::string JobTargetPath(const Job& job) {
    std::string name = platform::Trim(job.targetName);
    if (!HasAviSuffix(name)) name += ".avi";
    return engine::TargetPath(job.targetFolder, name);
}

std::string PartialPath(const std::string& targetPath) {
    return targetPath + ".part";
}

std::string SkipListPath(const std::string& partialPath) {
    return partialPath + ".edl";
}

std::string SourceCopyPath(const std::string& partialPath) {
    return partialPath + ".mp4";
}

struct ConversionRun::SourceReading {
    std::atomic<bool> stop{false};
    // Counts the reads answered, which the silence watch follows.
    std::atomic<std::int64_t> answers{0};
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false; // with the mutex held, as the facts
    SourceFacts facts;
};

namespace {

// The most one read asks for: a long header's read shows its progress.
constexpr std::size_t kReadPiece = 1024 * 1024;

// The facts the run needs of the source at `path`, read by pieces, each
// answered one counted in `answers`; none once `stop` is set.
SourceFacts ReadSourceFacts(const std::string& path, const std::atomic<bool>& stop,
                            std::atomic<std::int64_t>& answers) {
    ReadSourceBytes read = [&](std::int64_t at, std::size_t length) -> std::optional<std::string> {
        std::string bytes;
        while (bytes.size() < length) {
            if (stop) return std::nullopt;
            std::size_t asked = std::min(kReadPiece, length - bytes.size());
            auto piece =
                platform::ReadFileRange(path, at + static_cast<std::int64_t>(bytes.size()), asked);
            ++answers;
            if (!piece) return std::nullopt;
            bytes += *piece;
            if (piece->size() < asked) break;
        }
        return bytes;
    };
    SourceFacts facts;
    facts.size = platform::FileSize(path);
    ++answers;
    // Not from a pipe, which would hold the read until someone writes to
    // it, and lose what it read to the encoder: that is the encoder's to
    // wait on.
    if (facts.size.value_or(0) <= 0) return facts;
    facts.head = read(0, kContainerStartBytes);
    if (!facts.head) return facts;
    switch (ContainerOfStart(*facts.head)) {
    case Container::kMatroska:
        facts.matroska = ReadMatroskaLength(read, *facts.size);
        break;
    case Container::kMp4:
        facts.mp4Header = FindMp4Header(read, *facts.size);
        break;
    case Container::kNone:
        break;
    }
    // A header missing from a file that starts as an MP4 does (a cut
    // recording) tells why the encoder cannot read it.
    if (!facts.mp4Header) facts.mp4HeaderMissing = Mp4HeaderMissing(read, *facts.size);
    return facts;
}

} // namespace

struct ConversionRun::SourceCopy {
    std::string path;
    std::atomic<bool> stop{false}, done{false};
    std::atomic<std::int64_t> copied{0};
    std::string problem; // written before done
};

ConversionRun::ConversionRun(Host& host, std::string programFolder)
    : host_(host), programFolder_(std::move(programFolder)) {}

ConversionRun::~ConversionRun() {
    // The program ends without waiting on a read that may never return.
    GiveUpTheRead();
    GiveUpTheCopy();
}

std::optional<std::string> ConversionRun::Start(const Job& job, const std::string& options) {
    using platform::Trim;
    if (running_) return "已有转换在进行";
    if (!platform::FileExists(job.sourcePath)) return "源文件文件名无效";
    std::string folder = Trim(job.targetFolder), name = Trim(job.targetName);
    if (folder.empty() || name.empty()) return "目标路径和文件名不能为空";
    if (!IsValidTargetName(name)) return "目标文件名无效";
    // The checks here read a relative path in this program's working folder;
    // the encoder's shell works in the program folder.
    std::string target = platform::AbsolutePath(JobTargetPath(job));
    std::string source = platform::AbsolutePath(Trim(job.sourcePath));
    if (target == source || platform::IsSameFile(target, source)) return "源文件和目标文件发生冲突";
    // A file that came after Save is replaced only when the person agreed.
    if (!job.overwrite && platform::FileExists(target)) return "目标文件已存在";
    if (!OpenShell()) return "转换程序初始化错误";

    std::string partial = PartialPath(target);
    platform::RemoveFile(partial);
    if (std::string why = platform::CreateNewFile(partial); !why.empty())
        return "无法创建目标文件: " + why;
    // The files exist now, each with a form the shell's command carries,
    // unless the system has no such form of one.
    for (const std::string& path : {EncoderPath(programFolder_), source, partial}) {
        if (platform::ShellPath(path)) continue;
        platform::RemoveFile(partial);
        return "路径中有命令行无法传递的字符: " + path;
    }

    inputs_ = {};
    inputs_.encoderPath = EncoderPath(programFolder_);
    inputs_.sourcePath = source;
    inputs_.outputPath = partial;
    inputs_.ranged = job.ranged;
    inputs_.startHours = job.startHours;
    inputs_.startMinutes = job.startMinutes;
    inputs_.durationHours = job.durationHours;
    inputs_.durationMinutes = job.durationMinutes;
    inputs_.options = options;

    ++serial_;
    shell_.ReadAvailable(); // what is left from an earlier run is not this run's
    output_.reset();
    probe_.reset();
    decodingLook_ = false;
    startTimeLook_ = false;
    rateLook_ = false;
    packetLook_ = false;
    container_.reset();
    soundAFrameEarly_.reset();
    copyNote_.clear();
    aviSound_ = AviSound::kNotAvi;
    ownReader_ = Container::kNone;
    exactAfterTheLook_ = false;
    followsRawAac_ = false;
    rateUnknown_ = false;
    programStream_ = false;
    transportStream_ = false;
    commandLine_.clear();
    logPreface_.clear();
    logHead_.clear();
    logTail_.clear();
    verdict_.clear();
    // Grown once: a long run appends to its log at every tick.
    logHead_.reserve(kLogEnd);
    logCut_ = false;
    targetPath_ = target;
    partialPath_ = partial;
    overwrite_ = job.overwrite;
    lastPercent_ = 0;
    askedSeconds_ = job.ranged && (job.durationHours > 0 || job.durationMinutes > 0)
                        ? job.durationHours * 3600.0 + job.durationMinutes * 60.0
                        : 0;
    watchAttempts_ = 0;
    lastOutput_ = std::chrono::steady_clock::now();
    running_ = true;
    progress.SetValue(0);
    host_.SetCursor(Cursor::HourGlass);
    monitor.SetEnabled(true);
    // The head and the header are read on a thread: a source on a network
    // share that stalls would otherwise hold the window. One that answers
    // within a tick starts the run at once.
    facts_ = {};
    readAnswers_ = 0;
    reading_ = std::make_shared<SourceReading>();
    std::thread([reading = reading_, source] {
        SourceFacts facts = ReadSourceFacts(source, reading->stop, reading->answers);
        std::lock_guard<std::mutex> lock(reading->mutex);
        reading->facts = std::move(facts);
        reading->done = true;
        reading->ended.notify_all();
    }).detach();
    {
        std::unique_lock<std::mutex> lock(reading_->mutex);
        reading_->ended.wait_for(lock, std::chrono::milliseconds(monitor.Interval()),
                                 [this] { return reading_->done; });
    }
    if (SourceRead()) StartWithTheSource();
    return std::nullopt;
}

bool ConversionRun::SourceRead() {
    std::lock_guard<std::mutex> lock(reading_->mutex);
    if (!reading_->done) return false;
    facts_ = std::move(reading_->facts);
    reading_.reset();
    return true;
}

void ConversionRun::GiveUpTheRead() {
    if (!reading_) return;
    reading_->stop = true;
    reading_.reset();
}

void ConversionRun::StartWithTheSource() {
    // Not from a pipe, which would hold the program until someone writes
    // to it: that is the encoder's to wait on.
    std::optional<std::string> head;
    if (facts_.head) head = facts_.head->substr(0, kSourceStartBytes);
    inputs_.demuxer = head ? ReaderOfStart(*head) : "";
    inputs_.plainSoundDecoders =
        head ? SoundDecodersOfStart(*head, RangeStartSeconds(inputs_) == 0) : "";
    commandLine_ = BuildCommandLine(inputs_);
    logPreface_ = commandLine_ + "\n";
    // The source's frame rate decides how it is decoded. A whole source
    // needs no probe: its run starts at once the way of a 25 fps source, the
    // most common, and its own "VIDEO:" line tells whether that holds. That
    // saves the encoder's start-up once per job; another rate costs it as the
    // probe would.
    if (RangeStart(inputs_).empty()) {
        rateUnknown_ = true;
        inputs_.decoderOptions = DecoderOptions(25.0, "", -1, false, Container::kNone, true,
                                                AviSound::kNotAvi, SoundAFrameEarly());
        SendEncoder();
        return;
    }
    // A range's probe also finds whether the source reaches the range's
    // start. It runs in the same shell, so it ends with its own end marker
    // like any command.
    SendLook(BuildProbeCommandLine(inputs_.encoderPath, inputs_.sourcePath, RangeStart(inputs_),
                                   inputs_.demuxer));
}

void ConversionRun::ReadSourceHead() {
    if (container_) return;
    const auto& head = facts_.head;
    container_ = head ? ContainerOfStart(*head) : Container::kNone;
    headAviSound_ = head ? AviSoundOfStart(*head) : AviSound::kNotAvi;
}

Container ConversionRun::SourceContainer() {
    ReadSourceHead();
    return *container_;
}

void ConversionRun::FindAviSound(const std::string& reader) {
    // At the output's rate an AVI's sound needs nothing of its own.
    if (reader != "AVI" || std::abs(sourceFps_ - 25.0) < 0.001) return;
    ReadSourceHead();
    aviSound_ = headAviSound_ == AviSound::kNotAvi ? AviSound::kOther : headAviSound_;
}

void ConversionRun::SendLook(const std::string& command) {
    probe_ = std::make_unique<EncoderOutput>(NextMarker());
    shell_.Send(platform::CommandWithEndMarker(command, probe_->Marker()));
}

std::string ConversionRun::NextMarker() {
    static unsigned commands = 0;
    return "TAVU-END-" + std::to_string(platform::CurrentProcessId()) + "-" +
           std::to_string(serial_) + "-" + std::to_string(++commands) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
}

void ConversionRun::StartEncoder() {
    if (packetLook_) {
        // A look that failed leaves the skip's end to the rule.
        packetLook_ = false;
        if (probe_->ExitStatus() == 0)
            inputs_.packetSkip = PlanSkipByPackets(probe_->VideoPacketTimes(), sourceFps_,
                                                   RangeStartSeconds(inputs_));
        probe_.reset();
        return StartExact(true);
    }
    if (startTimeLook_) {
        // Without the time the range starts the keyframe way, and so it does
        // with sound that is neither MPEG audio (below 32) nor a DVD's AC-3
        // (128 to 135), which liba52 reads: libmad passes other sound over to a
        // decoder that loses it all over the skip.
        startTimeLook_ = false;
        std::optional<double> first =
            probe_->ExitStatus() == 0 ? probe_->FirstVideoPacketTime() : std::nullopt;
        int sound = probe_->FirstSoundStream().value_or(0);
        bool reordered = probe_->VideoPacketsReordered();
        probe_.reset();
        bool ac3 = programStream_ && sound >= 128 && sound <= 135;
        if (!first || (sound >= 32 && !ac3)) {
            exactAfterTheLook_ = false;
            return ChooseDecoding();
        }
        if (ac3) inputs_.soundDecoders = "a52,";
        inputs_.sourceStartTime = *first;
        // A Matroska film's B-frames are told by the decoding look next.
        if (exactAfterTheLook_) return ChooseDecoding();
        inputs_.countsFrames =
            transportStream_ && TransportStreamCountsFrames(sourceFps_, sourceFormat_, reordered);
        return StartExact(true);
    }
    if (decodingLook_) {
        // A look that failed leaves the one-thread way.
        decodingLook_ = false;
        doubled_ = probe_->ExitStatus() == 0 ? probe_->DuplicatedFrames() : -1;
        probe_.reset();
        inputs_.decoderOptions =
            DecoderOptions(sourceFps_, sourceFormat_, doubled_, programStream_, Container::kNone,
                           RangeStartSeconds(inputs_) == 0, aviSound_);
        // The look tells whether the decoder reorders pictures; any other
        // finding leaves the keyframe way.
        if (exactAfterTheLook_ && !ReordersPictures(sourceFps_, doubled_, sourceFormat_)) {
            exactAfterTheLook_ = false;
            inputs_.soundDecoders.clear();
        }
        // Where the time stamps are followed, a Matroska or MP4 source whose
        // rate varies is read with the reader that times each picture by its
        // own.
        Container container = SourceContainer();
        if (container != Container::kNone &&
            DecoderOptions(sourceFps_, sourceFormat_, doubled_, programStream_, container,
                           RangeStartSeconds(inputs_) == 0) != inputs_.decoderOptions) {
            // With B-frames the MP4 header tells the rate without a look.
            if (container == Container::kMp4 &&
                ReordersPictures(sourceFps_, doubled_, sourceFormat_) == true) {
                if (!CopyFromTheFirstPicture()) SendDecoded();
                return;
            }
            rateLook_ = true;
            SendLook(BuildRateLookCommandLine(inputs_.encoderPath, inputs_.sourcePath, container));
            return;
        }
        return SendDecoded();
    }
    if (rateLook_) {
        // A look that failed leaves the general reader. The rate the
        // Matroska reader names is its own guess where the file names none.
        rateLook_ = false;
        bool varies =
            probe_->ExitStatus() == 0 && probe_->SummarySeen() &&
            RateVaries(sourceFps_, probe_->SummaryVideoSeconds(), probe_->SummaryVideoFrames());
        bool constant = probe_->ExitStatus() == 0 && probe_->SummarySeen() && !varies;
        probe_.reset();
        ownReader_ = varies ? SourceContainer() : Container::kNone;
        inputs_.decoderOptions = DecoderOptions(sourceFps_, sourceFormat_, doubled_, programStream_,
                                                ownReader_, RangeStartSeconds(inputs_) == 0);
        if (constant) AtAConstantRate();
        // The exact form reads with the general reader, which takes a
        // varying rate for a constant one.
        if (varies && exactAfterTheLook_) {
            exactAfterTheLook_ = false;
            inputs_.soundDecoders.clear();
        }
        return SendDecoded();
    }
    // A transport stream that its own reader misreads, or would seek
    // wrongly, is probed again with the reader it needs, whose "VIDEO:" line
    // names the rate.
    if (std::string reader = ReaderForTransportStream(probe_->TransportStreamVideo(),
                                                      RangeStartSeconds(inputs_) > 0);
        !reader.empty() && inputs_.demuxer.empty()) {
        transportStream_ = true;
        inputs_.demuxer = reader;
        SendLook(BuildProbeCommandLine(inputs_.encoderPath, inputs_.sourcePath, RangeStart(inputs_),
                                       inputs_.demuxer));
        return;
    }
    // A probe that failed or found no rate leaves the safe way of decoding;
    // a source that cannot be read fails in the encoder's own run.
    // The probe of a range copied the pictures up to the range's start: a
    // source that holds no more than that ends before the range begins.
    double start = RangeStartSeconds(inputs_);
    bool pastTheEnd = !RangeStart(inputs_).empty() && probe_->ExitStatus() == 0 &&
                      !probe_->Unsupported() && probe_->SummarySeen() &&
                      probe_->SummaryVideoSeconds() <= start;
    double length = probe_->SummaryVideoSeconds();
    sourceFps_ = probe_->SourceFps();
    sourceFormat_ = probe_->SourceFormat();
    programStream_ = probe_->ProgramStream();
    inputs_.seekToStart = programStream_;
    inputs_.sourceReader = probe_->SourceReader();
    FindAviSound(inputs_.sourceReader);
    std::string decoders = ExactStartSoundDecoders(
        sourceFps_, sourceFormat_, probe_->SourceReader(), probe_->SoundFormat(), transportStream_);
    // MP3 in an MP4 keeps in step over the skip as the MP4 reader reads it
    // (StartExact), where that reader reads the range.
    if (start > 0 && decoders.empty() && probe_->SourceReader() == "libavformat" &&
        ExactFormByTheMp4Reader(sourceFps_, sourceFormat_, SourceContainer()) &&
        Mp4ReaderKeepsMp3OverASkip(sourceFps_, probe_->SoundFormat(), Mp4SoundRate()) &&
        Mp4ReaderReadsTheRange() != Mp4Range::kGeneralReader)
        decoders = "mad,";
    probe_.reset();
    if (pastTheEnd) {
        verdict_ = "\n源文件长 " + Seconds(length) + ", 转换范围从 " + Seconds(start) + "开始\n";
        platform::RemoveFile(partialPath_);
        return End({RunEnd::Failed, "转换范围超出源文件长度"});
    }
    // A range that does not start at the beginning starts on its very
    // picture where the encoder keeps picture and sound in step over a skip.
    if (start > 0 && !decoders.empty()) {
        inputs_.sourceFps = sourceFps_;
        inputs_.soundDecoders = decoders;
        // At 29.97, 30 or a film's rate where the skip ends, and where the
        // sound sits, depend on whether the decoder reorders pictures.
        if (ExactFormAfterADecodingLook(sourceFps_, sourceFormat_, inputs_.sourceReader)) {
            exactAfterTheLook_ = true;
            // A Matroska file's time stamps start at its first picture, which
            // its muxer puts after the sound's priming (21 or 42 ms from 0 on
            // AAC): at a film's rate, counted from 0, the skip ended a frame
            // early and the range started two frames before its start, with
            // the sound 40 to 100 ms late. The skip counts from the first
            // time stamp, which a short look names (at 50 fps it started
            // three frames before its start). So does a transport
            // stream's, whose time stamps seldom start at 0 (1.4 s as ffmpeg
            // writes one).
            if (((AtAFilmRate(sourceFps_) || AtAHighRate(sourceFps_)) &&
                 SourceContainer() == Container::kMatroska) ||
                transportStream_) {
                startTimeLook_ = true;
                SendLook(BuildStartTimeProbeCommandLine(inputs_.encoderPath, inputs_.sourcePath,
                                                        inputs_.demuxer));
                return;
            }
            return ChooseDecoding();
        }
        keyframeOptions_ = DecoderOptions(sourceFps_, sourceFormat_, -1, inputs_.seekToStart);
        if (!inputs_.seekToStart && !transportStream_ &&
            ExactFormAfterAPacketLook(sourceFps_, sourceFormat_, SourceContainer(), decoders)) {
            packetLook_ = true;
            SendLook(BuildPacketLookCommandLine(inputs_.encoderPath, inputs_.sourcePath, start,
                                                inputs_.demuxer));
            return;
        }
        if (!inputs_.seekToStart && !transportStream_)
            return StartExact(!NeverReorders(sourceFormat_));
        // A program stream's or transport stream's skip list counts from its
        // first time stamp, which a short look names.
        startTimeLook_ = true;
        SendLook(BuildStartTimeProbeCommandLine(inputs_.encoderPath, inputs_.sourcePath,
                                                inputs_.demuxer));
        return;
    }
    ChooseDecoding();
}

bool ConversionRun::WriteSkipList(const std::string& content) {
    inputs_.edlPath = SkipListPath(partialPath_);
    if (platform::ReplaceFileContent(inputs_.edlPath, content)) return true;
    inputs_.edlPath.clear();
    platform::RemoveFile(partialPath_);
    End({RunEnd::Failed, "无法创建目标文件"});
    return false;
}

void ConversionRun::StartExact(bool reordered) {
    inputs_.reordered = reordered;
    Mp4Range range =
        ExactFormByTheMp4Reader(sourceFps_, sourceFormat_, SourceContainer(), reordered)
            ? Mp4ReaderReadsTheRange()
            : Mp4Range::kGeneralReader;
    inputs_.mp4Reader = range != Mp4Range::kGeneralReader;
    inputs_.toTheVideosEnd = range == Mp4Range::kToTheVideosEnd;
    if (!WriteSkipList(ExactStartEdl(inputs_))) return;
    std::string rawAac =
        RawAacExactStartDecoderOptions(sourceFps_, inputs_.soundDecoders, transportStream_);
    followsRawAac_ = !inputs_.countsFrames && !rawAac.empty();
    inputs_.decoderOptions =
        inputs_.packetSkip     ? PacketSkipDecoderOptions()
        : inputs_.countsFrames ? CountingExactStartDecoderOptions(inputs_.soundDecoders)
        : !rawAac.empty()
            ? rawAac
            : ExactStartDecoderOptions(sourceFps_, reordered, programStream_,
                                       inputs_.sourceReader == "AVI", inputs_.mp4Reader,
                                       inputs_.soundDecoders == "mad,", inputs_.toTheVideosEnd);
    SendEncoder();
}

void ConversionRun::SendKeyframeWay() {
    // A program stream's range that starts later reaches the keyframe after
    // its start by a skip.
    if (programStream_ && RangeStartSeconds(inputs_) > 0) {
        inputs_.keyframeSkip = true;
        if (!WriteSkipList(KeyframeSkipEdl(inputs_))) return;
    }
    SendEncoder();
}

void ConversionRun::SendDecoded() {
    if (!exactAfterTheLook_) return SendKeyframeWay();
    exactAfterTheLook_ = false;
    keyframeOptions_ = inputs_.decoderOptions;
    StartExact(ReordersPictures(sourceFps_, doubled_, sourceFormat_).value_or(true));
}

void ConversionRun::ChooseDecoding() {
    bool fromItsStart = RangeStartSeconds(inputs_) == 0;
    // A whole MP4 whose header shows its rate constant needs no look where
    // that rate decodes without one.
    if (fromItsStart && !programStream_ && WorthADecodingLook(sourceFps_, sourceFormat_) &&
        SourceContainer() == Container::kMp4 && Mp4HeaderShowsAConstantRate()) {
        std::string options = DecoderOptionsAtAConstantRate(sourceFps_, sourceFormat_, -1);
        if (options != DecoderOptions(sourceFps_, sourceFormat_)) {
            inputs_.decoderOptions = options;
            return SendKeyframeWay();
        }
    }
    if (WorthADecodingLook(sourceFps_, sourceFormat_) || exactAfterTheLook_ ||
        (aviSound_ != AviSound::kNotAvi && fromItsStart &&
         WholeAviWorthADecodingLook(sourceFps_, sourceFormat_))) {
        decodingLook_ = true;
        SendLook(BuildDecodingProbeCommandLine(inputs_.encoderPath, inputs_.sourcePath,
                                               inputs_.demuxer, sourceFps_));
        return;
    }
    inputs_.decoderOptions =
        DecoderOptions(sourceFps_, sourceFormat_, -1, programStream_, Container::kNone,
                       fromItsStart, aviSound_, fromItsStart && SoundAFrameEarly());
    // The general reader needs no seek to a program stream's start.
    inputs_.seekToStart =
        programStream_ && !(fromItsStart && GeneralReaderForProgramStream(sourceFps_));
    SendKeyframeWay();
}

bool ConversionRun::RestartForTheRate() {
    if (!rateUnknown_) return false;
    // Read again with the reader that names the rate, which decides then.
    if (std::string reader = ReaderForTransportStream(output_->TransportStreamVideo());
        !reader.empty() && inputs_.demuxer.empty()) {
        inputs_.demuxer = reader;
        if (EndThisRun()) SendEncoder();
        return true;
    }
    if (!output_->VideoLineSeen()) return false;
    rateUnknown_ = false;
    sourceFps_ = output_->SourceFps();
    sourceFormat_ = output_->SourceFormat();
    // A program stream is named before that line, so it is known here too.
    programStream_ = output_->ProgramStream();
    FindAviSound(output_->SourceReader());
    bool seek = programStream_ && !GeneralReaderForProgramStream(sourceFps_);
    if (!WorthADecodingLook(sourceFps_, sourceFormat_) &&
        !(aviSound_ != AviSound::kNotAvi &&
          WholeAviWorthADecodingLook(sourceFps_, sourceFormat_)) &&
        seek == inputs_.seekToStart &&
        DecoderOptions(sourceFps_, sourceFormat_, -1, programStream_, Container::kNone, true,
                       aviSound_, SoundAFrameEarly()) == inputs_.decoderOptions)
        return false;
    inputs_.seekToStart = seek;
    if (EndThisRun()) ChooseDecoding();
    return true;
}

bool ConversionRun::EndThisRun() {
    // The run reads this source the wrong way: it ends with its shell, as
    // Stop ends it, and writes nothing more to the partial file.
    StopWatching();
    shell_.End(kEndWaitMs);
    output_.reset();
    lastPercent_ = 0;
    if (OpenShell()) return true;
    platform::RemoveFile(partialPath_);
    End({RunEnd::Failed, "转换程序初始化错误"});
    return false;
}

std::optional<std::string> ConversionRun::SourceMp4Header() {
    if (!facts_.mp4Header) return std::nullopt;
    return facts_.mp4Header->bytes;
}

Mp4Range ConversionRun::Mp4ReaderReadsTheRange() {
    auto header = SourceMp4Header();
    auto samples = header ? ReadVideoSamples(*header) : std::nullopt;
    if (!samples) return Mp4Range::kGeneralReader;
    double start = RangeStartSeconds(inputs_);
    return engine::Mp4ReaderReadsTheRange(
        WholeAfterTheMp4ReadersSeek(*samples, start - kExactStartLead), samples->seconds, start,
        start + askedSeconds_);
}

bool ConversionRun::SoundAFrameEarly() {
    if (!soundAFrameEarly_) {
        auto header = SourceContainer() == Container::kMp4 ? SourceMp4Header() : std::nullopt;
        soundAFrameEarly_ = header && Ac3StartsWithinItsFirstSample(*header);
    }
    return *soundAFrameEarly_;
}

std::optional<std::uint32_t> ConversionRun::Mp4SoundRate() {
    auto header = SourceMp4Header();
    return header ? SoundTimescale(*header) : std::nullopt;
}

void ConversionRun::AtAConstantRate() {
    if (RangeStartSeconds(inputs_) == 0)
        inputs_.decoderOptions = DecoderOptionsAtAConstantRate(sourceFps_, sourceFormat_, doubled_);
}

bool ConversionRun::Mp4HeaderShowsAConstantRate() {
    auto header = SourceMp4Header();
    auto timing = header ? RetimeFromTheFirstPicture(*header) : std::nullopt;
    return timing && !RateVaries(sourceFps_, timing->seconds, timing->pictures);
}

bool ConversionRun::CopyFromTheFirstPicture() {
    const std::string source = inputs_.sourcePath;
    const auto& size = facts_.size;
    const auto& header = facts_.mp4Header;
    if (!size) return false;
    auto timing = header ? RetimeFromTheFirstPicture(header->bytes) : std::nullopt;
    if (!timing || timing->fromFirstPicture.empty() ||
        !RateVaries(sourceFps_, timing->seconds, timing->pictures))
        return false;
    // A source named as the copy would be is not written over.
    std::string path = SourceCopyPath(partialPath_);
    if (platform::IsSameFile(source, path)) return false;
    // Nor is a copy that an earlier run gave up, and whose thread may write
    // it yet.
    std::erase_if(givenUp_, [](const auto& copy) { return copy->done.load(); });
    for (const auto& copy : givenUp_) {
        if (platform::ComparablePath(copy->path) != platform::ComparablePath(path)) continue;
        copyNote_ = "无法复制源文件: 上次的复制仍未结束\n";
        return false;
    }
    // The copy's old header becomes free space and its new one follows the
    // last box, so that no sample moves.
    sourcePath_ = source;
    copyPath_ = path;
    copy_ = std::make_shared<SourceCopy>();
    copy_->path = path;
    copySize_ = *size;
    copied_ = 0;
    copyPercent_ = -1;
    std::thread([copy = copy_, source, at = header->at + 4,
                 appended = std::move(timing->fromFirstPicture)] {
        copy->problem = platform::CopyFileEdited(source, copy->path, at, "free", appended,
                                                 copy->stop, copy->copied);
        // Given up, it is this thread's to delete.
        if (copy->stop) platform::RemoveFile(copy->path);
        copy->done = true;
    }).detach();
    CopyGrew(0);
    return true;
}

bool ConversionRun::CopyGrew(std::int64_t copied) {
    copied_ = copied;
    lastOutput_ = std::chrono::steady_clock::now();
    int percent =
        copySize_ > 0 ? static_cast<int>(std::min<std::int64_t>(100, copied * 100 / copySize_)) : 0;
    if (percent == copyPercent_) return true;
    copyPercent_ = percent;
    unsigned run = serial_;
    if (onCopyProgress) onCopyProgress(percent);
    return running_ && serial_ == run;
}

void ConversionRun::GiveUpTheCopy() {
    if (!copy_) return;
    copy_->stop = true;
    // Deleted now, so that nothing is left where a read never returns; the
    // thread deletes what it may have made since.
    platform::RemoveFile(copy_->path);
    givenUp_.push_back(std::move(copy_));
    copy_.reset();
    copyPath_.clear();
}

void ConversionRun::CopyMade() {
    std::string problem = copy_->problem;
    copy_.reset();
    unsigned run = serial_;
    if (onProgress) onProgress(0);
    if (!running_ || serial_ != run) return;
    if (!problem.empty()) {
        // The general reader reads the source as it is.
        copyNote_ = "无法复制源文件: " + problem + "\n";
        platform::RemoveFile(copyPath_);
        copyPath_.clear();
        return SendDecoded();
    }
    inputs_.sourcePath = copyPath_;
    ownReader_ = Container::kMp4;
    inputs_.decoderOptions =
        DecoderOptions(sourceFps_, sourceFormat_, doubled_, programStream_, ownReader_, true);
    SendDecoded();
}

void ConversionRun::LeaveTheCopy() {
    if (copyPath_.empty()) return;
    inputs_.sourcePath = sourcePath_;
    platform::RemoveFile(copyPath_);
    copyPath_.clear();
}

void ConversionRun::SendEncoder() {
    StopWatching();
    watchAttempts_ = 0;
    commandLine_ = BuildCommandLine(inputs_);
    // The log is this run's: a run that goes again keeps nothing of the last
    // but why it does not read a copy of the source.
    logPreface_ = copyNote_ + commandLine_ + "\n";
    logHead_.clear();
    logTail_.clear();
    logCut_ = false;
    output_ = std::make_unique<EncoderOutput>(NextMarker());
    lastOutput_ = std::chrono::steady_clock::now();
    shell_.Send(platform::CommandWithEndMarker(commandLine_, output_->Marker()));
}

void ConversionRun::TakeOutput(const std::string& bytes) {
    // While the source's copy is made no command runs, and none has output.
    if (bytes.empty() || (!probe_ && !output_)) return;
    lastOutput_ = std::chrono::steady_clock::now();
    if (probe_) {
        // The probe's words are not the run's: only its end is taken.
        probe_->Feed(bytes);
        // Nothing follows its end marker: the encoder starts only now.
        if (probe_->ExitStatus()) StartEncoder();
        return;
    }
    output_->Feed(bytes);
    if (!logCut_ && logPreface_.size() + logHead_.size() + bytes.size() <= kLogEnd) {
        logHead_ += bytes;
        return;
    }
    logCut_ = true;
    if (logTail_.capacity() < 2 * kLogEnd) logTail_.reserve(3 * kLogEnd);
    logTail_ += bytes;
    if (logTail_.size() > 2 * kLogEnd) logTail_.erase(0, logTail_.size() - kLogEnd);
}

std::string ConversionRun::Log() const {
    // The encoder's words come in the console's code page; the command line,
    // the notes about it and the cut's mark are ours, in UTF-8.
    auto words = [this](std::string text) {
        // The shell's end marker is ours, not the encoder's: the log says the
        // exit status in words instead.
        const std::string& marker = output_ ? output_->Marker() : std::string();
        for (auto at = marker.empty() ? std::string::npos : text.find(marker);
             at != std::string::npos; at = text.find(marker, at)) {
            auto from = text.rfind('\n', at);
            from = from == std::string::npos ? 0 : from + 1;
            auto to = text.find('\n', at);
            text.erase(from, to == std::string::npos ? std::string::npos : to + 1 - from);
            at = from;
        }
        return platform::ConsoleToUtf8(text);
    };
    std::string log = logPreface_ + words(logHead_);
    if (logCut_)
        log +=
            "\n[…]\n" + words(logTail_.size() > kLogEnd ? logTail_.substr(logTail_.size() - kLogEnd)
                                                        : logTail_);
    if (output_)
        if (auto status = output_->ExitStatus())
            log += "退出状态 " + std::to_string(*status) + "\n";
    return log + verdict_;
}

void ConversionRun::WatchEncoder() {
    // A few ticks find the encoder once it runs; after that, ticks alone.
    if (encoderWatch_ != platform::kNoHandle || !onWatchEncoder || watchAttempts_ >= 5) return;
    ++watchAttempts_;
    encoderWatch_ = shell_.WatchCommand();
    if (encoderWatch_ != platform::kNoHandle) onWatchEncoder(encoderWatch_);
}

void ConversionRun::StopWatching() {
    if (encoderWatch_ == platform::kNoHandle) return;
    if (onWatchEncoder) onWatchEncoder(platform::kNoHandle);
    platform::CloseHandle(encoderWatch_);
    encoderWatch_ = platform::kNoHandle;
}

void ConversionRun::EncoderEnded() {
    if (!running_ || !output_) return;
    // The shell writes the end marker right after the encoder's exit.
    for (int i = 0; i < 10 && !output_->ExitStatus() && shell_.Alive(); ++i) {
        shell_.WaitForOutput(50);
        TakeOutput(shell_.ReadAvailable());
    }
    Tick();
}

void ConversionRun::Tick() {
    if (!running_) return;
    if (reading_) {
        if (std::int64_t answers = reading_->answers; answers != readAnswers_) {
            readAnswers_ = answers;
            lastOutput_ = std::chrono::steady_clock::now();
        }
        if (SourceRead()) return StartWithTheSource();
        // A read of the source that blocks (a stalled network share).
        if (std::chrono::steady_clock::now() - lastOutput_ >= silenceLimit_) {
            platform::RemoveFile(partialPath_);
            End({RunEnd::Failed, "读取源文件无响应"});
        }
        return;
    }
    if (copy_) {
        // Nothing runs in the shell while the copy is made; the copy is
        // silent while it grows by nothing.
        if (std::int64_t copied = copy_->copied; copied != copied_ && !CopyGrew(copied)) return;
        if (copy_->done) return CopyMade();
        // A read of the source that blocks (a stalled network share).
        if (std::chrono::steady_clock::now() - lastOutput_ >= silenceLimit_) {
            platform::RemoveFile(partialPath_);
            End({RunEnd::Failed, "复制源文件无响应"});
        }
        return;
    }
    TakeOutput(shell_.ReadAvailable());
    // The probe may have ended the run.
    if (!running_) return;
    if (output_ && FollowEncoder()) return;
    if (!shell_.Alive()) {
        TakeOutput(shell_.ReadAvailable());
        if (output_ && output_->ExitStatus()) return Finish(*output_->ExitStatus());
        // What the dead shell started may run on.
        shell_.End(kEndWaitMs);
        platform::RemoveFile(partialPath_);
        return End({RunEnd::Failed, "转换程序已退出"});
    }
    // A source that never delivers (a named pipe, a stalled network mount)
    // would hold the queue until someone stops it.
    if (std::chrono::steady_clock::now() - lastOutput_ >= silenceLimit_) {
        shell_.End(kEndWaitMs);
        platform::RemoveFile(partialPath_);
        End({RunEnd::Failed, "编码器无响应"});
    }
}

bool ConversionRun::FollowEncoder() {
    if (RestartForTheRate()) return true;
    WatchEncoder();
    int p = output_->Percent();
    if (p >= 0 && p <= 98 && p >= lastPercent_) {
        lastPercent_ = p;
        if (progress.Value() != p + 1) {
            progress.SetValue(p + 1);
            unsigned run = serial_;
            if (onProgress) onProgress(p + 1);
            // A box opened by the report may have let this run end meanwhile.
            if (!running_ || serial_ != run) return true;
        }
    }
    if (auto status = output_->ExitStatus()) {
        Finish(*status);
        return true;
    }
    return false;
}

bool ConversionRun::PictureFallsShort(double video, double sound) {
    if (video + kLengthSlack >= sound) return false;
    // A recording's sound may outlast its picture; an MP4's header tells how
    // long the picture itself lasts.
    if (SourceContainer() != Container::kMp4) return true;
    auto header = SourceMp4Header();
    auto samples = header ? ReadVideoSamples(*header) : std::nullopt;
    return !samples || video + kLengthSlack < samples->seconds - RangeStartSeconds(inputs_);
}

std::string ConversionRun::FileProblem(const AviContents& avi, const EncoderOutput& out) {
    if (!avi.problem.empty()) return avi.problem;
    double video = avi.VideoSeconds();
    if (std::abs(video - out.SummaryVideoSeconds()) > kLengthSlack)
        return "视频 " + Seconds(video) + ", 编码器报告 " + Seconds(out.SummaryVideoSeconds());
    // A source without sound gives a file without sound; else it must be there.
    if (out.SoundUndecodable() && avi.audioBytes == 0)
        return "没有音频: 编码器无法解码源文件的音频";
    if (out.AudioSummarySeen() && avi.audioBytes == 0) return "没有音频";
    // Every way of decoding was tried on a picture this much shorter than its
    // sound: it plays too fast, or lost its end.
    if (PictureFallsShort(video, avi.AudioSeconds()))
        return "视频 " + Seconds(video) + ", 音频 " + Seconds(avi.AudioSeconds());
    if (askedSeconds_ > 0 && video > askedSeconds_ + kLengthSlack)
        return "视频 " + Seconds(video) + ", 转换范围 " + Seconds(askedSeconds_);
    return {};
}

std::string ConversionRun::SourceProblem() {
    // A download cut short keeps the header that names the whole video; the
    // encoder converts what is there, saying no more than "partial file".
    // The facts are the source's own, also where the encoder read its copy.
    const auto& size = facts_.size;
    double end = askedSeconds_ > 0 ? RangeStartSeconds(inputs_) + askedSeconds_ : 0;
    if (const auto& mkv = facts_.matroska; mkv && mkv->held) {
        if (end == 0) end = mkv->seconds;
        if (std::min(end, mkv->seconds) <= *mkv->held + kLengthSlack) return {};
        return "源文件标明长度 " + Seconds(mkv->seconds) + ", 文件只有前 " + Seconds(*mkv->held);
    }
    auto header = SourceMp4Header();
    auto samples = header ? ReadVideoSamples(*header) : std::nullopt;
    auto held = samples && size
                    ? VideoHeldWithin(*header, *samples, static_cast<std::uint64_t>(*size))
                    : std::nullopt;
    if (!held) return {};
    if (end == 0) end = samples->seconds;
    if (std::min(end, samples->seconds) <= *held + kLengthSlack) return {};
    return "源文件标明视频 " + Seconds(samples->seconds) + ", 文件只有前 " + Seconds(*held);
}

RunOutcome ConversionRun::Judge(int exitStatus) {
    const EncoderOutput& out = *output_;
    auto failed = [](std::string reason) { return RunOutcome{RunEnd::Failed, std::move(reason)}; };
    if (out.Unsupported() && facts_.mp4HeaderMissing) {
        verdict_ = "\n源文件不完整: 没有 MP4 文件头 (moov)\n";
        return failed("源文件不完整");
    }
    if (out.Unsupported()) return failed("不支持的源文件格式");
    if (int signal = platform::SignalOfExitStatus(exitStatus))
        return failed("编码器被信号 " + std::to_string(signal) + " 结束");
    if (exitStatus != 0)
        return failed(!out.LastError().empty() ? out.LastError()
                                               : "编码器退出状态 " + std::to_string(exitStatus));
    if (!out.SummarySeen())
        return failed(!out.LastError().empty() ? out.LastError() : "目标文件不完整");
    // A source cut short tells the person more than whatever its file then
    // lacks.
    if (std::string problem = SourceProblem(); !problem.empty()) {
        verdict_ = "\n源文件不完整: " + problem + "\n";
        return failed("源文件不完整");
    }
    AviContents avi = ReadAvi(partialPath_);
    if (std::string problem = FileProblem(avi, out); !problem.empty()) {
        verdict_ = "\n目标文件不完整: " + problem + "\n";
        // A range that starts past the source's end gives a file without a picture.
        if (askedSeconds_ > 0 && avi.intact && avi.filledFrames == 0)
            return failed("转换范围超出源文件长度");
        return failed("目标文件不完整");
    }
    if (!platform::MoveOver(partialPath_, targetPath_, overwrite_))
        return failed(!overwrite_ && platform::FileExists(targetPath_) ? "目标文件已存在"
                                                                       : "无法写入目标文件");
    return {RunEnd::Done, ""};
}

void ConversionRun::Finish(int exitStatus) {
    // Decoding on several threads without dropping or doubling frames loses
    // most pictures of a source whose time stamps do not start at zero; the
    // summary then reports far less picture than sound, and the run goes
    // again the safe way (the exact range form goes again the keyframe way
    // below).
    const EncoderOutput& out = *output_;
    // The MP4 reader misreads some sound: AC-3 and MP3 at 48 kHz it cuts to
    // a second, stretches or loses. Sound that comes out far off the
    // picture's length goes again with the general reader.
    if (exitStatus == 0 && ownReader_ == Container::kMp4 && out.AudioSummarySeen() &&
        std::abs(out.SummaryAudioSeconds() - out.SummaryVideoSeconds()) > kLengthSlack) {
        ownReader_ = Container::kNone;
        LeaveTheCopy();
        inputs_.decoderOptions = DecoderOptions(sourceFps_, sourceFormat_, doubled_, programStream_,
                                                ownReader_, RangeStartSeconds(inputs_) == 0);
        return SendEncoder();
    }
    std::string safe = DecoderOptions(0);
    if (exitStatus == 0 && (inputs_.edlPath.empty() || inputs_.keyframeSkip) &&
        inputs_.decoderOptions != safe && out.AudioSummarySeen() &&
        PictureFallsShort(out.SummaryVideoSeconds(), out.SummaryAudioSeconds())) {
        inputs_.decoderOptions = safe;
        LeaveTheCopy();
        // The safe way reads a program stream with the encoder's own reader,
        // which needs the seek to its start.
        inputs_.seekToStart = programStream_;
        // This run's options stand whatever its "VIDEO:" line shows.
        rateUnknown_ = false;
        return SendEncoder();
    }
    // Sound the asked-for decoder does not read (or a build of the encoder
    // without it) is lost in the exact form, or, where the decoder refused
    // it and those tried after it fail on it too, the run fails: the range
    // goes again the plain way.
    bool soundLost = exitStatus == 0 && out.AudioSummarySeen() &&
                     out.SummaryAudioSeconds() + kLengthSlack < out.SummaryVideoSeconds();
    bool soundRefused =
        exitStatus != 0 && !platform::SignalOfExitStatus(exitStatus) && out.SoundDecoderRefused();
    // Following raw AAC's time stamps, the correction only drops pictures
    // where the sound holds its pace; one that doubled them too met a sound
    // that jumps back and forth, as faad loses its frames in sound near
    // silence (11-byte frames): at 8 of 15 seconds another second's beep.
    bool soundAdrift = exitStatus == 0 && followsRawAac_ && out.DuplicatedFrames() > 0;
    if (!inputs_.edlPath.empty() && !inputs_.keyframeSkip &&
        (soundLost || soundRefused || soundAdrift)) {
        platform::RemoveFile(inputs_.edlPath);
        inputs_.edlPath.clear();
        inputs_.decoderOptions = keyframeOptions_;
        return SendKeyframeWay();
    }
    // A range whose picture ends more than a frame, and less than what the
    // decoder holds, before the range's end while its sound reaches it: the
    // source ends within the range, and the encoder, kept by the range's end
    // from reading to the sound's end, left out the decoder's last pictures.
    // A run to the source's end takes them.
    double video = out.SummaryVideoSeconds();
    if (exitStatus == 0 && !inputs_.toTheEnd && askedSeconds_ > 0 && out.AudioSummarySeen() &&
        out.SummaryAudioSeconds() >= askedSeconds_ - kFrame &&
        video < askedSeconds_ - 1.5 * kFrame && video > askedSeconds_ - kLengthSlack) {
        inputs_.toTheEnd = true;
        return SendEncoder();
    }
    RunOutcome outcome = Judge(exitStatus);
    if (outcome.end != RunEnd::Done) platform::RemoveFile(partialPath_);
    End(outcome);
}

void ConversionRun::End(const RunOutcome& outcome) {
    StopWatching();
    GiveUpTheRead();
    GiveUpTheCopy();
    LeaveTheCopy();
    // The encoder has let go of its skip list: it reads it when it starts.
    if (!inputs_.edlPath.empty()) platform::RemoveFile(inputs_.edlPath);
    running_ = false;
    monitor.SetEnabled(false);
    progress.SetValue(outcome.end == RunEnd::Done ? 100 : 0);
    host_.SetCursor(Cursor::Default);
    if (onEnd) onEnd(outcome);
}

void ConversionRun::Stop() {
    if (!running_) return;
    // The encoder may be a link or a script that started the real one: the
    // shell's whole tree ends, and the next run gets a new shell. The ended
    // encoder lets go of its file before it is deleted.
    TakeOutput(shell_.ReadAvailable());
    // A probe's end in that output may have ended the run already.
    if (!running_) return;
    shell_.End(kEndWaitMs);
    platform::RemoveFile(partialPath_);
    End({RunEnd::Stopped, ""});
}

} // namespace engine
