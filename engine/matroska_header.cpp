#include "engine/matroska_header.h"

#include <algorithm>
#include <cstring>

namespace engine {
namespace {

constexpr std::uint32_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kInfo = 0x1549A966,
                        kTimecodeScale = 0x2AD7B1, kDuration = 0x4489, kCluster = 0x1F43B675,
                        kTimecode = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1;
constexpr std::uint64_t kUnknownSize = ~std::uint64_t{0};
// An element's header: its ID and its size, at most 12 bytes; with a
// cluster's time code after it, 32 hold both.
constexpr std::size_t kHeaderRead = 32;
// Larger than an Info sensibly is.
constexpr std::uint64_t kLargestInfo = 1 << 20;
// The most of the last cluster read for its blocks; a larger one is held
// up to the blocks within that.
constexpr std::uint64_t kLargestCluster = 32 << 20;

struct Element {
    std::uint32_t id = 0;
    std::uint64_t size = kUnknownSize;
    std::size_t header = 0; // the ID's and the size's bytes
};

// The element whose header starts at `at` in `bytes`; nullopt where it
// does not fit there or is none.
std::optional<Element> ElementAt(const std::string& bytes, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (at >= bytes.size()) return std::nullopt;
    int idLength = 1;
    while (idLength <= 4 && !(byte(at) & (0x80 >> (idLength - 1)))) ++idLength;
    if (idLength > 4 || at + idLength >= bytes.size()) return std::nullopt;
    Element e;
    for (int i = 0; i < idLength; ++i) e.id = e.id << 8 | byte(at + i);
    std::size_t s = at + idLength;
    int sizeLength = 1;
    while (sizeLength <= 8 && !(byte(s) & (0x80 >> (sizeLength - 1)))) ++sizeLength;
    if (sizeLength > 8 || s + sizeLength > bytes.size()) return std::nullopt;
    unsigned mask = 0xFFu >> sizeLength;
    std::uint64_t value = byte(s) & mask;
    bool allOnes = value == mask;
    for (int i = 1; i < sizeLength; ++i) {
        value = value << 8 | byte(s + i);
        allOnes = allOnes && byte(s + i) == 0xFF;
    }
    e.size = allOnes ? kUnknownSize : value;
    e.header = static_cast<std::size_t>(idLength + sizeLength);
    return e;
}

std::uint64_t Unsigned(const std::string& bytes, std::size_t at, std::uint64_t length) {
    std::uint64_t v = 0;
    for (std::uint64_t i = 0; i < length && i < 8; ++i)
        v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

std::optional<double> Float(const std::string& bytes, std::size_t at, std::uint64_t length) {
    if (length == 4) {
        auto bits = static_cast<std::uint32_t>(Unsigned(bytes, at, 4));
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    if (length == 8) {
        std::uint64_t bits = Unsigned(bytes, at, 8);
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    return std::nullopt;
}

// The children of the element whose content is `bytes[from, to)` that lie
// wholly within it, each with where its content starts.
template <typename Visit>
void EachChild(const std::string& bytes, std::size_t from, std::size_t to, Visit visit) {
    for (std::size_t at = from; at < to;) {
        auto e = ElementAt(bytes, at);
        if (!e || e->size == kUnknownSize || e->size > to - at - e->header) return;
        visit(*e, at + e->header);
        at += e->header + static_cast<std::size_t>(e->size);
    }
}

// A block's time against its cluster's: after its track number, a signed
// 16-bit count of time code ticks.
std::optional<std::int64_t> BlockTime(const std::string& bytes, std::size_t at,
                                      std::uint64_t size) {
    if (size < 4) return std::nullopt;
    int trackLength = 1;
    while (trackLength <= 8 &&
           !(static_cast<unsigned char>(bytes[at]) & (0x80 >> (trackLength - 1))))
        ++trackLength;
    if (trackLength > 8 || static_cast<std::uint64_t>(trackLength) + 2 > size) return std::nullopt;
    return static_cast<std::int16_t>(Unsigned(bytes, at + trackLength, 2));
}

// The latest time of the blocks wholly within the cluster content that
// `bytes` holds (the file's end may cut it), in time code ticks; the
// cluster's own time code where it holds none.
std::optional<std::int64_t> ClusterHeld(const std::string& bytes) {
    std::optional<std::int64_t> base, latest;
    EachChild(bytes, 0, bytes.size(), [&](const Element& e, std::size_t at) {
        if (e.id == kTimecode) base = static_cast<std::int64_t>(Unsigned(bytes, at, e.size));
        std::optional<std::int64_t> time;
        if (e.id == kSimpleBlock) time = BlockTime(bytes, at, e.size);
        if (e.id == kBlockGroup)
            EachChild(bytes, at, at + static_cast<std::size_t>(e.size),
                      [&](const Element& b, std::size_t blockAt) {
                          if (b.id == kBlock) time = BlockTime(bytes, blockAt, b.size);
                      });
        if (time && base) latest = std::max(latest.value_or(*base), *base + *time);
    });
    return latest ? latest : base;
}

} // namespace

std::optional<MatroskaLength> ReadMatroskaLength(const ReadSourceBytes& read,
                                                 std::int64_t fileSize) {
    // The element at `at` of the file, with the bytes its header was read from.
    std::string bytes;
    auto elementAt = [&](std::int64_t at) -> std::optional<Element> {
        auto got = read(at, kHeaderRead);
        if (!got) return std::nullopt;
        bytes = std::move(*got);
        return ElementAt(bytes, 0);
    };
    auto ebml = elementAt(0);
    if (!ebml || ebml->id != kEbml || ebml->size == kUnknownSize) return std::nullopt;
    std::int64_t at = static_cast<std::int64_t>(ebml->header + ebml->size);
    auto segment = elementAt(at);
    if (!segment || segment->id != kSegment) return std::nullopt;
    std::int64_t from = at + static_cast<std::int64_t>(segment->header);
    bool sizeKnown = segment->size != kUnknownSize;
    bool cut = sizeKnown && segment->size > static_cast<std::uint64_t>(fileSize - from);

    double scale = 1e6; // nanoseconds a tick lasts
    std::optional<double> ticks;
    std::optional<std::int64_t> firstCluster;
    std::optional<std::int64_t> lastCluster; // where the last cluster seen starts
    for (at = from; at < fileSize;) {
        auto e = elementAt(at);
        if (!e) return std::nullopt;
        std::int64_t content = at + static_cast<std::int64_t>(e->header);
        if (e->id == kInfo) {
            if (e->size > kLargestInfo) return std::nullopt;
            auto info = read(content, static_cast<std::size_t>(e->size));
            if (!info || info->size() != e->size) return std::nullopt;
            EachChild(*info, 0, info->size(), [&](const Element& c, std::size_t cAt) {
                if (c.id == kTimecodeScale && c.size >= 1 && c.size <= 8)
                    scale = static_cast<double>(Unsigned(*info, cAt, c.size));
                if (c.id == kDuration) ticks = Float(*info, cAt, c.size);
            });
            // A whole file, or one whose end is not known, is not walked.
            if (!cut) break;
        }
        if (e->id == kCluster) {
            lastCluster = at;
            if (!firstCluster) {
                auto time = ElementAt(bytes, e->header);
                if (time && time->id == kTimecode &&
                    e->header + time->header + time->size <= bytes.size())
                    firstCluster = static_cast<std::int64_t>(
                        Unsigned(bytes, e->header + time->header, time->size));
            }
        }
        if (e->size == kUnknownSize || e->size >= static_cast<std::uint64_t>(fileSize - content))
            break;
        at = content + static_cast<std::int64_t>(e->size);
    }
    if (!ticks || !(*ticks > 0) || !(scale > 0)) return std::nullopt;
    MatroskaLength length;
    length.seconds = *ticks * scale / 1e9;
    // The file ends in or right after its last cluster: what that holds.
    if (!cut || !lastCluster || lastCluster != at) return length;
    auto e = elementAt(at);
    if (!e) return length;
    std::int64_t content = at + static_cast<std::int64_t>(e->header);
    auto held = read(
        content, static_cast<std::size_t>(std::min<std::uint64_t>(
                     {e->size, static_cast<std::uint64_t>(fileSize - content), kLargestCluster})));
    auto ticksHeld = held ? ClusterHeld(*held) : std::nullopt;
    if (ticksHeld)
        length.held = static_cast<double>(*ticksHeld - firstCluster.value_or(0)) * scale / 1e9;
    return length;
}

} // namespace engine
