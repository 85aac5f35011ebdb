/*
 * Turns the state of the job queue into the line of status text and a rough time left. The
 * estimate scales the running job's elapsed time by its shown progress, then prices the waiting
 * jobs by source size at that same pace. The status text takes the estimate as an optional
 * argument and leaves the time out without one. Nothing here changes the queue.
 */
#include "engine/queue_status.h"

namespace engine {
namespace {

// As the grid's running status: the first report says 1%, so what the
// encoder has done is one less; an estimate waits for a few per cent.
constexpr int kEstimateFromPercent = 3;
constexpr long long kEstimateAfterSeconds = 2;

// The progress cell's number, 0 before the first report.
int ShownPercent(const Job& job) {
    // Reading stops at the first character that is no digit, so "45%" gives 45.
    int percent = 0;
    for (char c : job.progress) {
        if (c < '0' || c > '9') break;
        percent = percent * 10 + (c - '0');
    }
    return percent;
}

} // namespace

std::string ClockText(long long seconds) {
    auto two = [](long long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    std::string minSec = std::to_string(seconds / 60 % 60) + ":" + two(seconds % 60);
    if (seconds < 3600) return minSec;
    return std::to_string(seconds / 3600) + ":" + two(seconds / 60 % 60) + ":" + two(seconds % 60);
}

std::optional<long long>
QueueSecondsLeft(const JobQueue& queue, long long runSeconds,
                 const std::function<std::optional<std::int64_t>(const std::string&)>& sizeOf) {
    const JobList& jobs = queue.Jobs();
    const Job* running = jobs.Find(queue.RunningJob());
    if (!running) return std::nullopt;
    int done = ShownPercent(*running) - 1;
    // The smallest percentage let through is 3, which makes `done` 2, so the divisions below never
    // meet a zero divisor.
    if (done + 1 < kEstimateFromPercent || runSeconds < kEstimateAfterSeconds || done >= 100)
        return std::nullopt;
    // Adding half the divisor rounds to the nearest second: 60 seconds at a shown 21 give (60 * 80
    // + 10) / 20 = 240.
    long long left = (runSeconds * (100 - done) + done / 2) / done;
    if (queue.PendingCount() == 0) return left;
    auto runningSize = sizeOf(running->sourcePath);
    if (running->ranged || !runningSize || *runningSize <= 0) return std::nullopt;
    // Seconds per byte of source, from the part the running job has read.
    double rate =
        static_cast<double>(runSeconds) * 100.0 / (static_cast<double>(*runningSize) * done);
    double pending = 0;
    for (int row = 0; row < jobs.Count(); ++row) {
        const Job& job = jobs.At(row);
        // The running job is already counted in `left`, whatever its status says.
        if (job.status != kStatusPending || jobs.IdAt(row) == queue.RunningJob()) continue;
        auto size = sizeOf(job.sourcePath);
        if (job.ranged || !size) return std::nullopt;
        pending += static_cast<double>(*size) * rate;
    }
    // In the example above, a waiting source half as large as the running one adds 150 seconds,
    // 390 in all.
    return left + static_cast<long long>(pending + 0.5);
}

std::string QueueStatusText(const JobQueue& queue, std::optional<long long> secondsLeft) {
    int pending = queue.PendingCount();
    if (!queue.Active() && queue.RunningJob() == 0)
        return pending == 0 ? std::string() : "待转换 " + std::to_string(pending) + " 个";
    const QueueSession& session = queue.Session();
    int running = queue.RunningJob() != 0 ? 1 : 0;
    // With Taken() at 2, one job running and 3 waiting, this reads as number 3 of 6.
    std::string text = "第 " + std::to_string(session.Taken() + running) + " 个 / 共 " +
                       std::to_string(session.Taken() + running + pending) + " 个 · 已完成 " +
                       std::to_string(session.done) + " · 失败 " + std::to_string(session.failed);
    if (secondsLeft) text += " · 剩余约 " + ClockText(*secondsLeft);
    return text;
}

} // namespace engine
