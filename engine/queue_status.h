#pragma once
// The line under the grid: where the running queue stands and about how long
// it has left, or how many jobs wait while it rests.
#include "engine/job_queue.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace engine {

// "m:ss", or "h:mm:ss" from an hour on.
std::string ClockText(long long seconds);

// The queue's time left: the running job's own estimate (from its time so
// far and its shown percentage) and, for each pending job, its source's size
// at the rate the running job reads its source. Nothing when any part has no
// honest estimate: too little progress yet, a time range (a part of a file
// says nothing of its size), or a size that cannot be read.
std::optional<long long>
QueueSecondsLeft(const JobQueue& queue, long long runSeconds,
                 const std::function<std::optional<std::int64_t>(const std::string&)>& sizeOf);

std::string QueueStatusText(const JobQueue& queue, std::optional<long long> secondsLeft);

} // namespace engine
