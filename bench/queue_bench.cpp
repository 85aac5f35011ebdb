// Measures a queue of real-encoder jobs through the engine against the same
// command lines run directly one after another, the hand-over delay between
// jobs, and the CPU the program spends monitoring.
//
//   queue_bench [jobs] [seconds per clip] [rounds]
#include "engine/command_line.h"
#include "engine/job_table.h"
#include "platform/process.h"
#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace testing_support;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Wall-clock time of a file's last write, in seconds.
double LastWritten(const std::string& path) {
    struct statx st {};
    statx(AT_FDCWD, path.c_str(), 0, STATX_MTIME, &st);
    return st.stx_mtime.tv_sec + st.stx_mtime.tv_nsec / 1e9;
}

// Start time, as wall-clock seconds, of each process running `exe` (10 ms steps).
void SampleStarts(const std::string& exe, std::map<int, double>& starts) {
    static const double boot = [] { // wall-clock time of the boot, to the microsecond
        timespec wall{}, sinceBoot{};
        clock_gettime(CLOCK_REALTIME, &wall);
        clock_gettime(CLOCK_BOOTTIME, &sinceBoot);
        return (wall.tv_sec - sinceBoot.tv_sec) + (wall.tv_nsec - sinceBoot.tv_nsec) / 1e9;
    }();
    for (const auto& e : fs::directory_iterator("/proc")) {
        std::error_code ec;
        if (fs::read_symlink(e.path() / "exe", ec).string() != exe) continue;
        int pid = std::atoi(e.path().filename().c_str());
        if (starts.count(pid)) continue;
        std::string stat = ReadFile(e.path().string() + "/stat");
        std::size_t pos = stat.rfind(')') + 2;
        for (int field = 3; field < 22; ++field) pos = stat.find(' ', pos) + 1;
        starts[pid] =
            boot + std::atof(stat.c_str() + pos) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
}

// Delivers both timers' ticks when due, sleeping in between, as an event loop
// does; `sample` runs after every tick when given.
void RunQueue(Rig& rig, const std::function<bool()>& done,
              const std::function<void()>& sample = nullptr) {
    auto nextMain = Clock::now() + std::chrono::milliseconds(100);
    auto nextConverter = nextMain;
    while (!done()) {
        auto now = Clock::now();
        if (rig.converter.Timer1.Enabled() && now >= nextConverter) {
            rig.converter.Timer1Timer();
            nextConverter = now + std::chrono::milliseconds(rig.converter.Timer1.Interval());
        } else if (!rig.converter.Timer1.Enabled()) {
            nextConverter = now + std::chrono::milliseconds(rig.converter.Timer1.Interval());
        }
        if (now >= nextMain) {
            rig.main.Timer1Timer();
            nextMain = now + std::chrono::milliseconds(100);
        }
        if (sample) sample();
        std::this_thread::sleep_until(std::min(nextMain, nextConverter));
    }
}

} // namespace

int main(int argc, char** argv) {
    int jobs = argc > 1 ? std::atoi(argv[1]) : 3;
    double clipSeconds = argc > 2 ? std::atof(argv[2]) : 40;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
    TempDir dir;
    fs::copy_file(SystemEncoderPath(), dir / "mencoder.exe");
    fs::copy_file(std::string(TAVU_DATA_DIR) + "/Converter.ini", dir / "Converter.ini");
    fs::create_directories(dir / "direct");
    fs::create_directories(dir / "queue");
    for (int i = 0; i < jobs; ++i)
        MakeClip(dir / ("clip" + std::to_string(i) + ".mpg"), clipSeconds, "640x480");

    Rig rig(dir.Path());
    auto addJobs = [&](const std::string& folder) {
        for (int i = 0; i < jobs; ++i)
            rig.AddJob(dir / ("clip" + std::to_string(i) + ".mpg"), dir / folder,
                       "clip" + std::to_string(i) + ".avi");
    };

    auto& t = rig.main.dxMemData1;
    auto allDone = [&] {
        for (int i = 0; i < t.RecordCount(); ++i)
            if (t.DisplayText(i, t.FieldIndex("zhuangtai")) != engine::kStatusDone) return false;
        return true;
    };
    auto clearJobs = [&] {
        while (t.RecordCount() > 0) {
            t.First();
            t.Delete();
        }
    };

    // The same command lines, one after another, without the program.
    std::string options = rig.converter.ConverterIni->ReadString("parameter", "2-3-1", "");
    auto runDirect = [&] {
        auto start = Clock::now();
        for (int i = 0; i < jobs; ++i) {
            engine::CommandInputs in;
            in.sourcePath = dir / ("clip" + std::to_string(i) + ".mpg");
            in.targetPath = dir / ("direct/clip" + std::to_string(i) + ".avi");
            in.options = options;
            std::string cmd = "cd '" + dir.Path() + "' && PATH=.:$PATH " +
                              engine::BuildCommandLine(in) + " >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "direct run %d failed\n", i);
        }
        return Seconds(Clock::now() - start);
    };

    // Alternating rounds, best of each, so that a busy moment of the machine
    // does not decide the ratio. The queue passes see nothing but the
    // program's own ticks, so their CPU is the program's.
    double direct = 1e9, queue = 1e9, cpu = 0, monitored = 0;
    for (int round = 0; round < rounds; ++round) {
        direct = std::min(direct, runDirect());
        clearJobs();
        addJobs("queue");
        double cpuBefore = CpuSeconds();
        auto queueStart = Clock::now();
        rig.main.bsSkinButton2Click();
        RunQueue(rig, allDone);
        double wall = Seconds(Clock::now() - queueStart);
        cpu += CpuSeconds() - cpuBefore;
        monitored += wall;
        queue = std::min(queue, wall);
    }

    // Pass 2: the same queue again, noting when each encoder process started;
    // an encoder has exited when its target was last written.
    clearJobs();
    fs::create_directories(dir / "again");
    addJobs("again");
    std::map<int, double> starts;
    rig.main.bsSkinButton2Click();
    RunQueue(rig, allDone,
             [&] { SampleStarts(fs::canonical(dir / "mencoder.exe").string(), starts); });
    std::vector<double> started;
    for (auto& [pid, at] : starts) started.push_back(at);
    std::sort(started.begin(), started.end());
    double handOver = 0;
    for (int i = 0; i + 1 < jobs && i + 1 < static_cast<int>(started.size()); ++i)
        handOver += started[static_cast<std::size_t>(i) + 1] -
                    LastWritten(dir / ("again/clip" + std::to_string(i) + ".avi"));

    // The running test that range mode makes at every tick, with the encoder
    // running and after it ended.
    auto perTest = [&] {
        auto start = Clock::now();
        for (int i = 0; i < 200; ++i) platform::IsFileInUse(rig.converter.EncoderPath());
        return Seconds(Clock::now() - start) / 200 * 1e6;
    };
    clearJobs();
    addJobs("again");
    rig.main.bsSkinButton2Click();
    while (!platform::IsFileInUse(rig.converter.EncoderPath()))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double running = perTest();
    rig.converter.AbortConversion();
    double idle = perTest();

    std::printf("jobs: %d clips of %.0f s (640x480 to 320x240, preset 2-3-1), best of %d rounds\n",
                jobs, clipSeconds, rounds);
    std::printf("direct, one after another: %.2f s\n", direct);
    std::printf("queue through the engine:  %.2f s\n", queue);
    std::printf("queue / direct:            %.3f (target <= 1.05)\n", queue / direct);
    if (jobs > 1)
        std::printf("hand-over, encoder exit to next encoder start: %.0f ms on average (target <= "
                    "150 ms)\n",
                    handOver / (jobs - 1) * 1000);
    std::printf("encoder running test: %.0f us while it runs, %.0f us after it ended\n", running,
                idle);
    std::printf(
        "program CPU while monitoring: %.0f ms per minute = %.2f%% of one core (target < 1%%)\n",
        cpu / monitored * 60000, cpu / monitored * 100);
    return 0;
}
