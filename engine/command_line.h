#pragma once
// The encoder command line for one job, and the target-name rules.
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

struct CommandInputs {
    std::string encoderPath;
    std::string sourcePath; // trimmed
    std::string outputPath;
    bool ranged = false;
    int startHours = 0, startMinutes = 0, durationHours = 0, durationMinutes = 0;
    std::string options; // one quoted word per argument
    // After the preset's options, so that these decide how the source is read.
    std::string decoderOptions;
    // Opening an MPEG program stream leaves pictures from later in it queued
    // ahead of its first ones; a seek to the start drops them.
    bool seekToStart = false;
};

// The range form when the range is on with a non-zero duration, otherwise
// the plain form; either seeks to the start when asked to and the range does
// not start later. Every path and option is quoted, so that nothing a file
// name or a preset holds can reach the shell as shell text.
std::string BuildCommandLine(const CommandInputs& in);

// A short run of the encoder that writes nothing that is kept; its "VIDEO:"
// line tells the source's frame rate. Without a range start it reads the
// first picture only. With one (an H:M:S time) it copies the pictures up to
// that time without decoding them, so that its summary tells how much of the
// source there is before the start: no more than the start when the source
// ends there.
std::string BuildProbeCommandLine(const std::string& encoderPath, const std::string& sourcePath,
                                  const std::string& start = "");
// The start of the range form ("H:M:0"); empty for the plain form.
std::string RangeStart(const CommandInputs& in);
// The same start in seconds; 0 for the plain form.
double RangeStartSeconds(const CommandInputs& in);

// A source whose pictures the encoder converts to 25 fps by frame skipping,
// which counts a picture the decoder still holds as lost and makes up for it
// with a doubled one. For H.264 at 29.97 or 30 fps, how many two decoder
// threads hold is worth a short look: they decode twice as fast.
bool WorthADecodingLook(double sourceFps, const std::string& sourceFormat);

// A short decoding run on two threads, converted to the output's 25 fps and
// written to the null device, whose "duplicate frame(s)" lines tell how many
// pictures the decoder held at the start.
std::string BuildDecodingProbeCommandLine(const std::string& encoderPath,
                                          const std::string& sourcePath);

// How the encoder reads the source so that picture and sound stay in step,
// given the frame rate and video format the probe found (0 and empty when
// unknown) and, after a decoding look, the pictures doubled on two threads
// (-1 without one). A source already at the output's 25 fps decodes on
// several threads with no frame dropped or doubled. At any other rate one
// decoder thread holds at most the one picture that B-frames need, or two
// threads where the look found them to hold none, or two (one for B-frames,
// one for the second thread: the sound is then delayed by the one picture
// doubled for the thread, so that both keep the one thread's timing).
// `programStream`: the command seeks to the source's start (seekToStart).
std::string DecoderOptions(double sourceFps, const std::string& sourceFormat = "",
                           int doubledOnTwoThreads = -1, bool programStream = false);

} // namespace engine
