#pragma once
// An MP4 source's header box ("moov"), read from the file and rewritten so
// that the encoder's MP4 reader reads a source with B-frames from its first
// picture.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// `length` bytes of the source from `offset`, or fewer at its end; nullopt
// when it cannot be read.
using ReadSourceBytes =
    std::function<std::optional<std::string>(std::int64_t offset, std::size_t length)>;

// The header box among the top-level boxes of a file of `fileSize` bytes:
// where it starts and its bytes. Nullopt when there is none, it runs to the
// file's end or it is larger than a header can sensibly be.
struct Mp4HeaderBox {
    std::int64_t at = 0;
    std::string bytes;
};
std::optional<Mp4HeaderBox> FindMp4Header(const ReadSourceBytes& read, std::int64_t fileSize);

// Whether a file of `fileSize` bytes starts as an MP4 does (its file type
// box or its media data first) and has no whole header box among its
// top-level boxes: they end, or one runs past the file's end, before one. So a
// recording cut off before its header was written leaves it, and a download
// of a file whose header comes last cut short. False where a box cannot be
// read.
bool Mp4HeaderMissing(const ReadSourceBytes& read, std::int64_t fileSize);

// What the video track's sample table tells, and its header rewritten.
// The MP4 reader starts at the first sample whose decoding time reaches the
// edit list's media time, which with B-frames is the composition delay: it
// passes over the keyframe, and every picture up to the next one decodes
// broken. In `fromFirstPicture` the edit starts at 0 and the samples
// before that time last nothing, so that the pictures the decoder holds
// for its reordering take no time either; their time, less the one frame
// the video starts late by, goes to the next-to-last sample, whose length
// the reader gives the last one too.
struct Mp4VideoTiming {
    int pictures = 0;
    double seconds = 0; // the decoding times' span, the last sample's length with it
    std::string fromFirstPicture;
};
// Nullopt without a video track or where its boxes do not hold what they
// name; `fromFirstPicture` is empty unless one entry of its edit list shows
// the media, starting after its first sample, after nothing but empty edits
// (a start delay). Where the video's and the sound's start delays are alike
// within a frame they last nothing in the new header; else each track keeps
// its one.
std::optional<Mp4VideoTiming> RetimeFromTheFirstPicture(const std::string& header);

// The video track's samples as the MP4 reader seeks among them.
struct Mp4VideoSamples {
    double timescale = 0;
    std::vector<std::uint64_t> decodingTimes; // each sample's, in the time scale, from 0
    std::vector<std::size_t> keyframes;       // rising; every sample where the track names none
    // The sample the edit list starts the reading at: the reader counts the
    // samples it reads from there, its seek from the first.
    std::size_t firstRead = 0;
    // How long the video lasts as the reader stamps it: from that sample to
    // the last one's end.
    double seconds = 0;
};
// Nullopt without a video track, where its boxes do not hold what they name,
// where its keyframes do not rise, or where its edit list has more than one
// entry that reads samples.
std::optional<Mp4VideoSamples> ReadVideoSamples(const std::string& header);

// The MP4 reader's seek to `seconds` picks the keyframe nearest the first
// sample whose decoding time reaches them (the later one of two as near),
// and then reads from as many samples past that keyframe as the edit list
// starts after the first sample: with B-frames it passes over the keyframe,
// and every picture up to the next one decodes broken. The time, as the
// reader stamps its pictures, of the first keyframe it reads; nullopt when
// no keyframe follows the point (the reader then ends the video) or none
// follows where it reads.
std::optional<double> WholeAfterTheMp4ReadersSeek(const Mp4VideoSamples& samples, double seconds);

// How much of the video, as the reader stamps it, lies within a file of
// `fileSize` bytes: up to the first sample of the first chunk the header
// places past the end (a download cut short keeps the header naming the
// whole). Nullopt when every chunk starts within the file or the tables
// cannot be read.
std::optional<double> VideoHeldWithin(const std::string& header, const Mp4VideoSamples& samples,
                                      std::uint64_t fileSize);

// The time scale of the first sound track, which MP4 writers set to its
// sample rate; nullopt without one.
std::optional<std::uint32_t> SoundTimescale(const std::string& header);

// Whether the first sound track is AC-3 or E-AC-3 whose edit list starts
// within its first sample, past its start (ffmpeg's encoders pass over 256
// samples of priming so): the encoder's decoder then drops the part before
// that point and the encoder the rest of that sample.
bool Ac3StartsWithinItsFirstSample(const std::string& header);

} // namespace engine
