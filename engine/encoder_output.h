#pragma once
// The encoder's console output as a stream of lines: its progress, its
// closing summary, its error lines, and the shell's end marker after it.
#include <optional>
#include <string>
#include <vector>

namespace engine {

class EncoderOutput {
public:
    // `marker` starts the line that the shell writes after the command.
    explicit EncoderOutput(std::string marker) : marker_(std::move(marker)) {}

    // Takes bytes as they arrive; lines end with CR or LF, and a line cut
    // between two reads is joined first.
    void Feed(const std::string& bytes);

    // The percentage of the newest complete progress line, -1 before one.
    int Percent() const { return percent_; }
    // The closing summary has appeared.
    bool SummarySeen() const { return summarySeen_; }
    // The summary reports an audio stream: the source had sound.
    bool AudioSummarySeen() const { return audioSummarySeen_; }
    // The length of video the summary says was written, in seconds.
    double SummaryVideoSeconds() const { return summaryVideoSeconds_; }
    // The pictures the summary says were read from the source.
    int SummaryVideoFrames() const { return summaryVideoFrames_; }
    // The length of sound the summary says was written, in seconds.
    double SummaryAudioSeconds() const { return summaryAudioSeconds_; }
    // The source's "VIDEO:" line has appeared.
    bool VideoLineSeen() const { return videoLineSeen_; }
    // The source's frame rate as its "VIDEO:" line reports it; 0 before one.
    double SourceFps() const { return sourceFps_; }
    // The source's video format as that line names it ("H264", "MPEG2"),
    // empty before one.
    const std::string& SourceFormat() const { return sourceFormat_; }
    // The encoder reads the source as an MPEG program stream (.mpg, .vob).
    bool ProgramStream() const { return sourceReader_ == "MPEG-PS"; }
    // The source's sound format as the libavformat or Ogg reader lists its
    // streams ("aac", "mp3float", "vorbis"); empty when another reader
    // opened the source or it has no sound.
    const std::string& SoundFormat() const { return soundFormat_; }
    // The reader that opened the source, as its "… file format detected."
    // line names it ("libavformat", "AVI"); empty before that line.
    const std::string& SourceReader() const { return sourceReader_; }
    // The video format the transport stream reader names as it opens the
    // source ("VIDEO H264(pid=4113) AUDIO A52(pid=4352) …": "H264"); empty
    // before that line or with another reader.
    const std::string& TransportStreamVideo() const { return transportStreamVideo_; }
    // The time stamp of the first video packet the reader took with one, as the
    // encoder names each when asked to (-msglevel demuxer=7: "DEMUX: Append
    // packet to d_video, len=2002  pts=0.540  pos=29 …"); none before one.
    std::optional<double> FirstVideoPacketTime() const { return firstVideoPacketTime_; }
    // Whether a video packet the reader took came with an earlier time stamp
    // than the one before it: the general reader hands a transport stream's
    // pictures over in decoding order, B-frames after the picture they
    // precede. (The program stream reader's look at the file's middle and
    // end shows as a step too.)
    bool VideoPacketsReordered() const { return videoPacketsReordered_; }
    // The time stamps of the video packets the reader took, in the order it
    // took them (those without one left out).
    const std::vector<double>& VideoPacketTimes() const { return videoPacketTimes_; }
    // The program stream reader's number for the first sound stream it found
    // (-msglevel demuxer=7: "==> Found audio stream: 128"), the one the
    // encoder reads: below 32 for MPEG audio, from 128 for AC-3 and the
    // others; none before that line.
    std::optional<int> FirstSoundStream() const { return firstSoundStream_; }
    // A sound decoder the encoder tried could not read the sound.
    bool SoundDecoderRefused() const { return soundDecoderRefused_; }
    // The source has sound, but no decoder of the encoder's takes its format
    // (Opus, say): the encoder then goes on without it.
    bool SoundUndecodable() const { return soundUndecodable_; }
    // The pictures the encoder doubled, as its "duplicate frame(s)!" lines
    // count them.
    int DuplicatedFrames() const { return duplicatedFrames_; }
    // The source could not be read.
    bool Unsupported() const { return unsupported_; }
    // The last line that reports an error, empty when none.
    const std::string& LastError() const { return lastError_; }
    // The start of the shell's end line.
    const std::string& Marker() const { return marker_; }
    // The command's exit status once the end marker arrived.
    std::optional<int> ExitStatus() const { return exitStatus_; }

private:
    void TakeLine(const std::string& line);

    std::string marker_;
    std::string partial_;
    int percent_ = -1;
    bool summarySeen_ = false;
    double summaryVideoSeconds_ = 0;
    int summaryVideoFrames_ = 0;
    double summaryAudioSeconds_ = 0;
    bool audioSummarySeen_ = false;
    bool videoLineSeen_ = false;
    double sourceFps_ = 0;
    std::string sourceFormat_;
    std::string soundFormat_, sourceReader_, transportStreamVideo_;
    std::optional<double> firstVideoPacketTime_;
    std::optional<double> lastVideoPacketTime_;
    bool videoPacketsReordered_ = false;
    std::vector<double> videoPacketTimes_;
    std::optional<int> firstSoundStream_;
    bool soundDecoderRefused_ = false;
    bool soundUndecodable_ = false;
    int duplicatedFrames_ = 0;
    bool unsupported_ = false;
    std::string lastError_;
    std::optional<int> exitStatus_;
};

// The percentage in a progress line such as
// "Pos:  10.3s    258f ( 25%) 89.01fps …"; -1 when there is none.
int ProgressPercent(const std::string& line);

} // namespace engine
