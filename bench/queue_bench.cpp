// Measures the real program's windows on Qt's offscreen platform, with their
// own timers and painting: a queue of real-encoder jobs against the same
// command lines run directly, how many jobs hung, the hand-over from one
// encoder's exit to the next one's start, the program's CPU while it
// monitors, its wake-ups while idle, and the job store's costs.
//
//   queue_bench [jobs] [seconds per clip] [seconds of the long clip]
//   queue_bench --startup   (internal: one start with the stored jobs)
#include "engine/command_line.h"
#include "engine/job_store.h"
#include "platform/files.h"
#include "platform/settings_location.h"
#include "test_support.h"
#include "ui/program.h"

#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long StatusField(const std::string& statusFile, const std::string& field) {
    std::string s = ReadFile(statusFile);
    auto at = s.find(field + ":");
    return at == std::string::npos ? -1 : std::atol(s.c_str() + at + field.size() + 1);
}

// Watches /proc every millisecond for encoders running from `exe`: when each
// one was first seen and when it was gone.
class EncoderWatch {
public:
    explicit EncoderWatch(std::string exe) : exe_(std::move(exe)), thread_([this] { Loop(); }) {}
    ~EncoderWatch() {
        stop_ = true;
        thread_.join();
    }
    // Gaps between one encoder's end and the next one's start, in ms.
    std::vector<double> HandOvers() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::pair<double, double>> spans;
        for (auto& [pid, span] : seen_)
            if (span.second > 0) spans.push_back(span);
        std::sort(spans.begin(), spans.end());
        std::vector<double> gaps;
        for (std::size_t i = 1; i < spans.size(); ++i)
            gaps.push_back((spans[i].first - spans[i - 1].second) * 1000);
        return gaps;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.clear();
    }

private:
    void Loop() {
        while (!stop_) {
            double now = Seconds(Clock::now().time_since_epoch());
            std::set<int> running;
            for (const auto& e : fs::directory_iterator("/proc")) {
                std::error_code ec;
                if (fs::read_symlink(e.path() / "exe", ec).string() == exe_)
                    running.insert(std::atoi(e.path().filename().c_str()));
            }
            std::lock_guard<std::mutex> lock(mutex_);
            for (int pid : running)
                if (!seen_.count(pid)) seen_[pid] = {now, 0};
            for (auto& [pid, span] : seen_)
                if (span.second == 0 && !running.count(pid)) span.second = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::string exe_;
    std::mutex mutex_;
    std::map<int, std::pair<double, double>> seen_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int CoresToRunOn() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// Nearest rank: the smallest value that at least p of the values do not exceed.
double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t rank = static_cast<std::size_t>(std::ceil(p * v.size()));
    return v[std::max<std::size_t>(rank, 1) - 1];
}

double Mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / v.size();
}

engine::Job ClipJob(const TempDir& dir, int i, int clips, const std::string& folder) {
    engine::Job job;
    job.sourcePath = dir / ("clip" + std::to_string(i % clips) + ".mpg");
    job.targetFolder = dir / folder;
    job.targetName = "job" + std::to_string(i) + ".avi";
    job.resolution = "320x240";
    job.quality = "标准";
    job.aspect = "全屏拉伸";
    return job;
}

// One start of the program with the stored jobs: the time to the shown
// window, and the memory it then holds.
int StartUp(int argc, char** argv) {
    auto begin = Clock::now();
    ui::Application app(argc, argv);
    ui::Program program(app.host, std::getenv("TAVU_BENCH_PROGRAM"));
    program.Main().show();
    app.processEvents();
    double ms = Seconds(Clock::now() - begin) * 1000;
    std::printf("%.1f %ld %d\n", ms, StatusField("/proc/self/status", "VmRSS"),
                program.Main().Queue().Jobs().Count());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (argc > 1 && std::string(argv[1]) == "--startup") return StartUp(argc, argv);
    int jobs = argc > 1 ? std::atoi(argv[1]) : 100;
    double clipSeconds = argc > 2 ? std::atof(argv[2]) : 2;
    double longSeconds = argc > 3 ? std::atof(argv[3]) : 240;
    const int clips = std::min(4, jobs);

    TempDir dir;
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    std::string program = dir / "program/";
    fs::create_directories(program);
    fs::copy_file(SystemEncoderPath(), program + "mencoder.exe");
    fs::copy_file(std::string(TAVU_DATA_DIR) + "/Converter.ini", program + "Converter.ini");
    for (const char* f : {"direct", "queue"}) fs::create_directories(dir / f);
    for (int i = 0; i < clips; ++i)
        MakeClip(dir / ("clip" + std::to_string(i) + ".mpg"), clipSeconds, "640x480");
    MakeClip(dir / "long.mpg", longSeconds, "640x480");
    std::string options =
        platform::IniFile(program + "Converter.ini").ReadString("parameter", "2-3-1", "");

    // The same command lines, one after another, without the program.
    auto directStart = Clock::now();
    for (int i = 0; i < jobs; ++i) {
        engine::Job job = ClipJob(dir, i, clips, "direct");
        engine::CommandInputs in;
        in.encoderPath = program + "mencoder.exe";
        in.sourcePath = job.sourcePath;
        in.outputPath = engine::JobTargetPath(job);
        in.options = options;
        std::string cmd = engine::BuildCommandLine(in) + " </dev/null >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "direct run %d failed\n", i);
    }
    double direct = Seconds(Clock::now() - directStart);

    // The queue through the real windows, timers and painting included.
    ui::Application app(argc, argv);
    auto prog = std::make_unique<ui::Program>(app.host, program);
    prog->Main().show();
    engine::JobQueue& queue = prog->Main().Queue();
    for (int i = 0; i < jobs; ++i) queue.Jobs().Add(ClipJob(dir, i, clips, "queue"));
    EncoderWatch watch(fs::canonical(program + "mencoder.exe").string());
    int hung = 0;
    // A job that takes far longer than a clip's encode has hung: it is
    // stopped, counted, and the queue goes on.
    double limit = std::max(20.0, clipSeconds * 10);
    auto runStarted = Clock::now();
    engine::JobId watched = 0;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (queue.RunningJob() != watched) {
            watched = queue.RunningJob();
            runStarted = Clock::now();
        } else if (watched != 0 && Seconds(Clock::now() - runStarted) > limit) {
            ++hung;
            prog->Dialog().Run().Stop();
            queue.StartQueue();
        }
    });
    watchdog.start(1000);
    queue.onQueueFinished = [&] { app.exit(0); };
    double cpuBefore = ThreadCpuSeconds();
    auto queueStart = Clock::now();
    QTimer::singleShot(0, [&] { queue.StartQueue(); });
    app.exec();
    double queued = Seconds(Clock::now() - queueStart);
    double cpu = ThreadCpuSeconds() - cpuBefore;
    watchdog.stop();
    int done = 0, failed = 0;
    for (int i = 0; i < queue.Jobs().Count(); ++i) {
        done += queue.Jobs().At(i).status == engine::kStatusDone;
        failed += queue.Jobs().At(i).status == engine::kStatusFailed;
    }
    std::vector<double> handOvers = watch.HandOvers();

    // One long conversion: what the program spends while it only watches.
    engine::Job longJob = ClipJob(dir, 0, clips, "queue");
    longJob.sourcePath = dir / "long.mpg";
    longJob.targetName = "long.avi";
    queue.Jobs().Add(longJob);
    double longCpuBefore = ThreadCpuSeconds();
    auto longStart = Clock::now();
    QTimer::singleShot(0, [&] { queue.StartQueue(); });
    app.exec();
    double longWall = Seconds(Clock::now() - longStart);
    double longCpu = ThreadCpuSeconds() - longCpuBefore;

    // Idle: nothing runs and nothing is pending.
    std::string mainStatus = "/proc/self/task/" + std::to_string(gettid()) + "/status";
    long switchesBefore = StatusField(mainStatus, "voluntary_ctxt_switches") +
                          StatusField(mainStatus, "nonvoluntary_ctxt_switches");
    // Ended from another thread, so that no timer of ours wakes the loop.
    std::thread idleEnd([&app] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        QMetaObject::invokeMethod(
            &app, [&app] { app.exit(0); }, Qt::QueuedConnection);
    });
    app.exec();
    idleEnd.join();
    long wakeUps = StatusField(mainStatus, "voluntary_ctxt_switches") +
                   StatusField(mainStatus, "nonvoluntary_ctxt_switches") - switchesBefore - 1;
    prog.reset();

    // The store: one progress write, and a start with 10,000 stored jobs.
    fs::remove_all(dir / "data");
    std::string storePath = *platform::UserDataPath(engine::kJobStoreFileName);
    double writeUs = 0;
    {
        engine::JobStore store(storePath);
        engine::JobList list;
        store.Attach(list);
        for (int i = 0; i < 10000; ++i) list.Add(ClipJob(dir, i, clips, "queue"));
        engine::JobId id = list.IdAt(5000);
        auto start = Clock::now();
        for (int p = 0; p < 1000; ++p) list.SetProgress(id, engine::ProgressText(p % 99 + 1));
        writeUs = Seconds(Clock::now() - start) / 1000 * 1e6;
    }
    setenv("TAVU_BENCH_PROGRAM", program.c_str(), 1);
    std::string self = fs::canonical("/proc/self/exe").string();
    std::vector<double> startMs;
    long rssKb = 0;
    int loaded = 0;
    for (int i = 0; i < 3; ++i) {
        std::string out = CommandOutput("'" + self + "' --startup 2>/dev/null");
        double ms = 0;
        std::sscanf(out.c_str(), "%lf %ld %d", &ms, &rssKb, &loaded);
        startMs.push_back(ms);
    }

    std::printf("jobs: %d of %.0f s clips (640x480 to 320x240, preset 2-3-1), %d cores\n", jobs,
                clipSeconds, CoresToRunOn());
    std::printf("direct, one after another:   %.2f s\n", direct);
    std::printf("queue, real windows:         %.2f s (%d done, %d failed)\n", queued, done, failed);
    std::printf("queue / direct:              %.3f (target <= 1.05)\n", queued / direct);
    std::printf("jobs that hung:              %d of %d (target 0)\n", hung, jobs);
    std::printf("hand-over, encoder exit to next start: mean %.1f ms, p95 %.1f ms, max %.1f ms "
                "(targets: mean <= 100, p95 <= 150)\n",
                Mean(handOvers), Percentile(handOvers, 0.95), Percentile(handOvers, 1.0));
    std::printf("program CPU per short job (start, watch, end, store): %.1f ms\n",
                cpu / jobs * 1000);
    std::printf("program CPU while converting a %.0f s clip (%.1f s): %.0f ms per minute = "
                "%.2f%% of one core (target < 0.5%%)\n",
                longSeconds, longWall, longCpu / longWall * 60000, longCpu / longWall * 100);
    std::printf("wake-ups while idle:         %.1f per second (target 0)\n",
                std::max(0L, wakeUps) / 3.0);
    std::printf("store, one progress write:   %.0f us (target < 1000)\n", writeUs);
    std::printf("start-up with %d stored jobs: median %.0f ms (target < 300), RSS %.1f MB "
                "(target < 60)\n",
                loaded, Percentile(startMs, 0.5), rssKb / 1024.0);
    return 0;
}
