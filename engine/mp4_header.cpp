#include "engine/mp4_header.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace engine {
namespace {

// A header larger than this is not a phone's: hours of samples fit in a few.
constexpr std::int64_t kLargestHeader = 64 * 1024 * 1024;
// The time of one picture of the output's 25 fps.
constexpr double kOutputFrame = 0.04;

std::uint32_t Read32(const std::string& bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

std::uint64_t Read64(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint64_t>(Read32(bytes, at)) << 32 | Read32(bytes, at + 4);
}

void Write32(std::string& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 3; i >= 0; --i, v >>= 8) bytes[at + i] = static_cast<char>(v & 0xff);
}

std::string Bytes32(std::uint32_t v) {
    std::string bytes(4, '\0');
    Write32(bytes, 0, v);
    return bytes;
}

struct Box {
    std::size_t at = 0, size = 0; // where the box's own size field is, and its size
    std::size_t Content() const { return at + 8; }
    std::size_t End() const { return at + size; }
};

// The first box of `type` among those from `from` to `to`; a box with a
// 64-bit size, one running to the end or one past `to` ends the walk.
std::optional<Box> Find(const std::string& bytes, std::size_t from, std::size_t to,
                        const char* type) {
    for (std::size_t at = from; at + 8 <= to;) {
        std::size_t size = Read32(bytes, at);
        if (size < 8 || at + size > to) break;
        if (bytes.compare(at + 4, 4, type) == 0) return Box{at, size};
        at += size;
    }
    return std::nullopt;
}

// The boxes from `in` down the path of types, the last one found last.
std::optional<std::vector<Box>> Path(const std::string& bytes, Box in,
                                     std::initializer_list<const char*> types) {
    std::vector<Box> path{in};
    for (const char* type : types) {
        auto box = Find(bytes, path.back().Content(), path.back().End(), type);
        if (!box) return std::nullopt;
        path.push_back(*box);
    }
    return path;
}

bool HandlerIs(const std::string& bytes, const Box& trak, const char* type) {
    auto hdlr = Path(bytes, trak, {"mdia", "hdlr"});
    return hdlr && hdlr->back().size >= 20 && bytes.compare(hdlr->back().at + 16, 4, type) == 0;
}

// The first track whose handler is `handler` ("vide", "soun") in a header
// box that holds just itself; nullopt when it has none or is not one.
std::optional<Box> TrackOf(const std::string& header, const char* handler) {
    if (header.size() < 8 || header.compare(4, 4, "moov") != 0 ||
        Read32(header, 0) != header.size())
        return std::nullopt;
    Box moov{0, header.size()};
    std::size_t next = moov.Content();
    while (auto trak = Find(header, next, moov.End(), "trak")) {
        next = trak->End();
        if (HandlerIs(header, *trak, handler)) return trak;
    }
    return std::nullopt;
}

// The track's time scale from its media header, whose version 1 names
// 64-bit times before it.
std::optional<std::uint32_t> Timescale(const std::string& header, const Box& trak) {
    auto mdhd = Path(header, trak, {"mdia", "mdhd"});
    if (!mdhd || mdhd->back().size < 12) return std::nullopt;
    const Box& media = mdhd->back();
    bool wide = header[media.Content()] == 1;
    std::size_t at = media.Content() + (wide ? 20 : 12);
    if (at + 4 > media.End() || Read32(header, at) == 0) return std::nullopt;
    return Read32(header, at);
}

// Each sample's length from the decoding times' table of (count, length) runs.
std::optional<std::vector<std::uint32_t>> SampleLengths(const std::string& header,
                                                        const Box& table) {
    std::size_t entries = table.size < 16 ? 0 : Read32(header, table.Content() + 4);
    if (entries == 0 || table.Content() + 8 + entries * 8 > table.End()) return std::nullopt;
    std::vector<std::uint32_t> lengths;
    for (std::size_t i = 0; i < entries; ++i) {
        std::size_t at = table.Content() + 8 + i * 8;
        std::uint32_t count = Read32(header, at), length = Read32(header, at + 4);
        if (lengths.size() + count > 100'000'000) return std::nullopt;
        lengths.insert(lengths.end(), count, length);
    }
    return lengths;
}

// A track's edit list: the empty edits (media time -1) before the media
// shows, a start delay, and the edits that show it.
struct Edits {
    std::uint64_t emptyTime = 0;             // of the empty edits first, in the movie's timescale
    std::vector<std::size_t> emptyLengthsAt; // where their lengths are
    int shown = 0;                           // edits that show the media
    bool emptyLast = false;                  // an empty edit after one that shows it
    std::size_t mediaTimeAt = 0;             // of the first edit that shows it
    bool wide = false;                       // 64-bit times
};

// Nullopt where the list does not hold what it names.
std::optional<Edits> ReadEdits(const std::string& bytes, const Box& trak) {
    Edits edits;
    auto elst = Path(bytes, trak, {"edts", "elst"});
    if (!elst) return edits;
    const Box& list = elst->back();
    if (list.size < 16) return std::nullopt;
    edits.wide = bytes[list.Content()] == 1;
    std::size_t entrySize = edits.wide ? 20 : 12, count = Read32(bytes, list.Content() + 4);
    std::size_t first = list.Content() + 8;
    if (count > (list.End() - first) / entrySize) return std::nullopt;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = first + i * entrySize, mediaTimeAt = at + (edits.wide ? 8 : 4);
        std::uint64_t length = edits.wide ? Read64(bytes, at) : Read32(bytes, at);
        std::int64_t mediaTime = edits.wide ? static_cast<std::int64_t>(Read64(bytes, mediaTimeAt))
                                            : static_cast<std::int32_t>(Read32(bytes, mediaTimeAt));
        if (mediaTime == -1) {
            if (edits.shown == 0) {
                edits.emptyTime += length;
                edits.emptyLengthsAt.push_back(at);
            }
            edits.emptyLast = edits.shown > 0;
            continue;
        }
        if (edits.shown++ == 0) edits.mediaTimeAt = mediaTimeAt;
    }
    return edits;
}

} // namespace

std::optional<Mp4HeaderBox> FindMp4Header(const ReadSourceBytes& read, std::int64_t fileSize) {
    for (std::int64_t at = 0; at + 8 <= fileSize;) {
        auto head = read(at, 16);
        if (!head || head->size() < 8) return std::nullopt;
        std::int64_t size = Read32(*head, 0);
        if (size == 1) {
            if (head->size() < 16) return std::nullopt;
            size = static_cast<std::int64_t>(Read64(*head, 8));
        }
        if (size < 8 || at + size > fileSize) return std::nullopt;
        if (head->compare(4, 4, "moov") == 0) {
            if (size > kLargestHeader) return std::nullopt;
            auto bytes = read(at, static_cast<std::size_t>(size));
            if (!bytes || static_cast<std::int64_t>(bytes->size()) != size) return std::nullopt;
            return Mp4HeaderBox{at, std::move(*bytes)};
        }
        at += size;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> SoundTimescale(const std::string& header) {
    auto trak = TrackOf(header, "soun");
    return trak ? Timescale(header, *trak) : std::nullopt;
}

bool Mp4HeaderMissing(const ReadSourceBytes& read, std::int64_t fileSize) {
    for (std::int64_t at = 0; at + 8 <= fileSize;) {
        auto head = read(at, 16);
        if (!head || head->size() < 8) return false;
        if (at == 0 && head->compare(4, 4, "ftyp") != 0 && head->compare(4, 4, "mdat") != 0)
            return false;
        bool header = head->compare(4, 4, "moov") == 0;
        std::int64_t size = Read32(*head, 0);
        // Size 0: the box runs to the file's end, as a recorder leaves the
        // media data until it writes the header after it.
        if (size == 0) return !header;
        if (size == 1) {
            if (head->size() < 16) return false;
            size = static_cast<std::int64_t>(Read64(*head, 8));
        }
        if (size < 8) return false;
        // A header cut short is none.
        if (at + size > fileSize) return true;
        if (header) return false;
        at += size;
    }
    return fileSize >= 8;
}

bool Ac3StartsWithinItsFirstSample(const std::string& header) {
    auto trak = TrackOf(header, "soun");
    if (!trak) return false;
    // The sample description's first entry, after its version, flags and
    // count, names the format.
    auto stsd = Path(header, *trak, {"mdia", "minf", "stbl", "stsd"});
    if (!stsd || stsd->back().size < 24) return false;
    std::string format = header.substr(stsd->back().Content() + 12, 4);
    if (format != "ac-3" && format != "ec-3") return false;
    auto edits = ReadEdits(header, *trak);
    auto stts = Path(header, *trak, {"mdia", "minf", "stbl", "stts"});
    auto lengths = stts ? SampleLengths(header, stts->back()) : std::nullopt;
    if (!edits || edits->shown == 0 || !lengths) return false;
    std::int64_t mediaTime = edits->wide
                                 ? static_cast<std::int64_t>(Read64(header, edits->mediaTimeAt))
                                 : static_cast<std::int32_t>(Read32(header, edits->mediaTimeAt));
    return mediaTime > 0 && mediaTime < (*lengths)[0];
}

std::optional<Mp4VideoTiming> RetimeFromTheFirstPicture(const std::string& header) {
    auto trak = TrackOf(header, "vide");
    if (!trak) return std::nullopt;
    Box moov{0, header.size()};
    // An empty edit first holds its track back, a start delay: the MP4
    // reader delays the track by the first one's time, which keeps the
    // picture where the source shows it against the sound. Where both
    // tracks start late alike (within a frame: the sound's less its
    // priming) that would put the picture a frame late: both then last
    // nothing in the copy, which starts at its first picture as a file
    // without them does. Their times are the movie's, in its timescale.
    Edits soundEdits;
    double movieScale = 0;
    if (auto mvhd = Find(header, moov.Content(), moov.End(), "mvhd")) {
        std::size_t scaleAt = mvhd->Content() + (header[mvhd->Content()] == 1 ? 20 : 12);
        if (scaleAt + 4 <= mvhd->End()) movieScale = Read32(header, scaleAt);
    }
    std::size_t next = moov.Content();
    while (auto sound = Find(header, next, moov.End(), "trak")) {
        next = sound->End();
        if (!HandlerIs(header, *sound, "soun")) continue;
        soundEdits = ReadEdits(header, *sound).value_or(Edits{});
        break;
    }
    auto stts = Path(header, *trak, {"mdia", "minf", "stbl", "stts"});
    auto scale = Timescale(header, *trak);
    auto read = stts ? SampleLengths(header, stts->back()) : std::nullopt;
    if (!scale || !read) return std::nullopt;
    std::vector<std::uint32_t>& lengths = *read;
    double timescale = *scale;
    const Box& table = stts->back();
    Mp4VideoTiming timing;
    timing.pictures = static_cast<int>(lengths.size());
    double total = 0;
    for (std::uint32_t length : lengths) total += length;
    timing.seconds = total / timescale;

    // The edit that shows the media: version 0 names 32-bit times, version
    // 1 64-bit ones.
    auto edits = ReadEdits(header, *trak);
    if (!edits || edits->shown != 1 || edits->emptyLast) return timing;
    std::uint64_t video = edits->emptyTime, sound = soundEdits.emptyTime;
    bool alike = video > 0 && movieScale > 0 &&
                 static_cast<double>(std::max(video, sound) - std::min(video, sound)) <
                     kOutputFrame * movieScale;
    // The reader's delay is the first empty edit's alone.
    if (!alike && (edits->emptyLengthsAt.size() > 1 || soundEdits.emptyLengthsAt.size() > 1))
        return timing;
    bool wide = edits->wide;
    std::size_t mediaTimeAt = edits->mediaTimeAt;
    std::int64_t mediaTime = wide ? static_cast<std::int64_t>(Read64(header, mediaTimeAt))
                                  : static_cast<std::int32_t>(Read32(header, mediaTimeAt));
    if (mediaTime <= 0 || lengths.size() < 3) return timing;

    // The samples the reader passes over last nothing.
    std::size_t passed = 0;
    std::uint64_t passedTime = 0;
    while (passed < lengths.size() && static_cast<std::int64_t>(passedTime) < mediaTime) {
        passedTime += lengths[passed];
        lengths[passed++] = 0;
    }
    if (passed + 2 > lengths.size()) return timing;
    double back = static_cast<double>(passedTime) - kOutputFrame * timescale;
    if (back > 0) lengths[lengths.size() - 2] += static_cast<std::uint32_t>(back + 0.5);

    std::string runs;
    std::uint32_t runCount = 0, runs32 = 0;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        ++runCount;
        if (i + 1 < lengths.size() && lengths[i + 1] == lengths[i]) continue;
        runs += Bytes32(runCount) + Bytes32(lengths[i]);
        runCount = 0;
        ++runs32;
    }
    std::string table2 = Bytes32(static_cast<std::uint32_t>(16 + runs.size())) + "stts" +
                         header.substr(table.Content(), 4) + Bytes32(runs32) + runs;
    std::ptrdiff_t grown =
        static_cast<std::ptrdiff_t>(table2.size()) - static_cast<std::ptrdiff_t>(table.size);

    std::string out = header;
    out.replace(mediaTimeAt, wide ? 8 : 4, wide ? 8 : 4, '\0');
    if (alike)
        for (const Edits& track : {*edits, soundEdits})
            for (std::size_t at : track.emptyLengthsAt)
                out.replace(at, track.wide ? 8 : 4, track.wide ? 8 : 4, '\0');
    // The boxes that hold the table grow with it: the header, the track,
    // its media, media information and sample table.
    Write32(out, moov.at, static_cast<std::uint32_t>(moov.size + grown));
    for (std::size_t i = 0; i + 1 < stts->size(); ++i) {
        const Box& holder = (*stts)[i];
        Write32(out, holder.at, static_cast<std::uint32_t>(holder.size + grown));
    }
    out.replace(table.at, table.size, table2);
    timing.fromFirstPicture = std::move(out);
    return timing;
}

std::optional<Mp4VideoSamples> ReadVideoSamples(const std::string& header) {
    auto trak = TrackOf(header, "vide");
    if (!trak) return std::nullopt;
    auto stbl = Path(header, *trak, {"mdia", "minf", "stbl"});
    auto scale = Timescale(header, *trak);
    auto stts =
        stbl ? Find(header, stbl->back().Content(), stbl->back().End(), "stts") : std::nullopt;
    auto lengths = stts ? SampleLengths(header, *stts) : std::nullopt;
    if (!scale || !lengths) return std::nullopt;
    Mp4VideoSamples samples;
    samples.timescale = *scale;
    std::uint64_t time = 0;
    for (std::uint32_t length : *lengths) {
        samples.decodingTimes.push_back(time);
        time += length;
    }
    std::size_t count = lengths->size();
    auto lasting = [&](Mp4VideoSamples& read) {
        read.seconds = static_cast<double>(time - read.decodingTimes[read.firstRead]) / *scale;
        return std::optional(std::move(read));
    };

    // The sync samples, numbered from 1; without the table every sample is
    // one, but an empty one names none.
    if (auto stss = Find(header, stbl->back().Content(), stbl->back().End(), "stss")) {
        std::size_t entries = stss->size < 16 ? 0 : Read32(header, stss->Content() + 4);
        if (entries == 0 || stss->Content() + 8 + entries * 4 > stss->End()) return std::nullopt;
        for (std::size_t i = 0; i < entries; ++i) {
            std::size_t number = Read32(header, stss->Content() + 8 + i * 4);
            if (number == 0 || number > count ||
                (!samples.keyframes.empty() && number - 1 <= samples.keyframes.back()))
                return std::nullopt;
            samples.keyframes.push_back(number - 1);
        }
    } else {
        for (std::size_t i = 0; i < count; ++i) samples.keyframes.push_back(i);
    }

    // The edit list's entries that read samples (an empty edit's media time
    // is -1): the reader starts at the first sample whose decoding time
    // reaches the one entry's media time.
    auto elst = Path(header, *trak, {"edts", "elst"});
    if (!elst) return lasting(samples);
    const Box& edit = elst->back();
    if (edit.size < 16) return std::nullopt;
    bool wide = header[edit.Content()] == 1;
    std::size_t entries = Read32(header, edit.Content() + 4), entrySize = wide ? 20 : 12;
    if (edit.Content() + 8 + entries * entrySize > edit.End()) return std::nullopt;
    std::optional<std::int64_t> mediaTime;
    for (std::size_t i = 0; i < entries; ++i) {
        std::size_t at = edit.Content() + 8 + i * entrySize + (wide ? 8 : 4);
        std::int64_t t = wide ? static_cast<std::int64_t>(Read64(header, at))
                              : static_cast<std::int32_t>(Read32(header, at));
        if (t < 0) continue;
        if (mediaTime) return std::nullopt;
        mediaTime = t;
    }
    if (!mediaTime) return entries == 0 ? lasting(samples) : std::nullopt;
    auto first = std::lower_bound(samples.decodingTimes.begin(), samples.decodingTimes.end(),
                                  static_cast<std::uint64_t>(*mediaTime));
    if (first == samples.decodingTimes.end()) return std::nullopt;
    samples.firstRead = static_cast<std::size_t>(first - samples.decodingTimes.begin());
    return lasting(samples);
}

std::optional<double> WholeAfterTheMp4ReadersSeek(const Mp4VideoSamples& samples, double seconds) {
    const auto& times = samples.decodingTimes;
    const auto& keys = samples.keyframes;
    // The reader reckons the point in single precision and truncates it.
    auto point = static_cast<std::uint64_t>(
        std::max(0.0f, static_cast<float>(seconds) * static_cast<float>(samples.timescale)));
    auto sample = std::lower_bound(times.begin(), times.end(), point);
    if (sample == times.end()) return std::nullopt;
    std::size_t pos = static_cast<std::size_t>(sample - times.begin());
    auto key = std::lower_bound(keys.begin(), keys.end(), pos);
    if (key == keys.end()) return std::nullopt;
    if (key != keys.begin() && *key - pos > pos - *(key - 1)) --key;
    auto whole = std::lower_bound(keys.begin(), keys.end(), *key + samples.firstRead);
    if (whole == keys.end()) return std::nullopt;
    return static_cast<double>(times[*whole] - times[samples.firstRead]) / samples.timescale;
}

std::optional<double> VideoHeldWithin(const std::string& header, const Mp4VideoSamples& samples,
                                      std::uint64_t fileSize) {
    auto trak = TrackOf(header, "vide");
    auto stbl = trak ? Path(header, *trak, {"mdia", "minf", "stbl"}) : std::nullopt;
    if (!stbl) return std::nullopt;
    const Box& in = stbl->back();
    auto stsc = Find(header, in.Content(), in.End(), "stsc");
    auto offsets = Find(header, in.Content(), in.End(), "stco");
    bool wide = !offsets;
    if (wide) offsets = Find(header, in.Content(), in.End(), "co64");
    if (!stsc || !offsets || stsc->size < 16 || offsets->size < 16) return std::nullopt;
    std::size_t chunks = Read32(header, offsets->Content() + 4), width = wide ? 8 : 4;
    if (offsets->Content() + 8 + chunks * width > offsets->End()) return std::nullopt;
    // The first chunk that starts past the file's end.
    std::size_t cut = 0;
    for (; cut < chunks; ++cut) {
        std::size_t at = offsets->Content() + 8 + cut * width;
        if ((wide ? Read64(header, at) : Read32(header, at)) >= fileSize) break;
    }
    if (cut == chunks) return std::nullopt;
    // Its first sample, from the runs of chunks holding as many samples.
    std::size_t runs = Read32(header, stsc->Content() + 4);
    if (runs == 0 || stsc->Content() + 8 + runs * 12 > stsc->End()) return std::nullopt;
    std::uint64_t sample = 0;
    for (std::size_t i = 0; i < runs; ++i) {
        std::size_t at = stsc->Content() + 8 + i * 12;
        std::uint64_t first = Read32(header, at), perChunk = Read32(header, at + 4);
        std::uint64_t next = i + 1 < runs ? Read32(header, at + 12) : cut + 1;
        if (first == 0 || next < first) return std::nullopt;
        std::uint64_t last = std::min<std::uint64_t>(next, cut + 1);
        if (first > cut) break;
        sample += (last - first) * perChunk;
    }
    const auto& times = samples.decodingTimes;
    if (sample >= times.size()) return std::nullopt;
    if (sample <= samples.firstRead) return 0.0;
    return static_cast<double>(times[sample] - times[samples.firstRead]) / samples.timescale;
}

} // namespace engine
