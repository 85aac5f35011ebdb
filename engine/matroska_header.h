#pragma once
// How long a Matroska (or WebM) source says it lasts, and how much of it a
// file cut short still holds: the encoder converts what is there, saying
// nothing of what is missing.
#include "engine/mp4_header.h"

#include <cstdint>
#include <optional>

namespace engine {

struct MatroskaLength {
    double seconds = 0; // the duration the segment's Info names
    // Where the segment runs past the file's end in its clusters: the time
    // up to which the file holds their blocks, from the first cluster's.
    // Nullopt for a whole file, one whose segment's size is not known (as a
    // live recorder leaves it), or one cut after its last cluster.
    std::optional<double> held;
};
// Nullopt for a file of `fileSize` bytes that is no Matroska file, names no
// duration, or whose elements do not hold what they name.
std::optional<MatroskaLength> ReadMatroskaLength(const ReadSourceBytes& read,
                                                 std::int64_t fileSize);

} // namespace engine
