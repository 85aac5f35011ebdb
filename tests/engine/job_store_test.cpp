// The job store on real files: restarts, crashes, and stores that cannot be
// used.
#include "child_process.h"
#include "engine/conversion_run.h"
#include "engine/job_store.h"
#include "platform/sqlite_database.h"
#include "test_support.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Varies the flags with the number so that a swapped or lost field shows up: 0 only overwrites, 1
// is only ranged, 2 is neither, 3 is both. The source path carries Chinese text and a space to
// test that text survives storage.
Job Sample(int i) {
    Job job;
    job.sourcePath = "/视频/源 " + std::to_string(i) + ".mpg";
    job.targetFolder = "/out";
    job.targetName = "a" + std::to_string(i) + ".avi";
    job.resolution = "320x240";
    job.quality = "标准";
    job.aspect = "16:9";
    job.ranged = i % 2 == 1;
    job.startHours = i, job.startMinutes = 2, job.durationHours = 0, job.durationMinutes = 5;
    job.overwrite = i % 3 == 0;
    return job;
}

// Copies the jobs in row order, so the result outlives the list and a comparison of two results
// checks order as well as fields.
std::vector<Job> Contents(const JobList& jobs) {
    std::vector<Job> all;
    for (int i = 0; i < jobs.Count(); ++i) all.push_back(jobs.At(i));
    return all;
}

// Acts as a restart: a new store fills an empty list, and both are gone on return, so the caller
// may open the path again. It is not a mere look at the file, since attaching also resets a job
// that was cut off and deletes its partial file. A reported problem fails the test but still
// returns what was loaded.
std::vector<Job> Reopen(const std::string& path) {
    JobStore store(path);
    JobList jobs;
    store.Attach(jobs);
    EXPECT_TRUE(store.Problem().empty()) << store.Problem();
    return Contents(jobs);
}

// Asks SQLite itself through a connection of its own, past the job store. A sound file answers
// "ok"; no row at all gives an empty string, which fails the comparison too.
std::string IntegrityOf(const std::string& path) {
    platform::SqliteDatabase db(path);
    auto check = db.Prepare("PRAGMA integrity_check");
    return check.Step() ? check.Text(0) : "";
}

} // namespace

TEST(JobStore, ARestartShowsTheSameJobsWithTheSameFields) {
    TempDir dir;
    std::string path = dir / "jobs.sqlite";
    std::vector<Job> expected;
    {
        JobStore store(path);
        ASSERT_TRUE(store.Persistent());
        JobList jobs;
        store.Attach(jobs);
        EXPECT_EQ(jobs.Count(), 0);
        JobId a = jobs.Add(Sample(0)), b = jobs.Add(Sample(1)), c = jobs.Add(Sample(2));
        Job done = *jobs.Find(a);
        done.status = kStatusDone;
        done.progress = "100%";
        jobs.Update(a, done);
        Job failed = *jobs.Find(c);
        failed.status = kStatusFailed;
        failed.reason = "不支持的源文件格式";
        jobs.Update(c, failed);
        jobs.Remove(b);
        jobs.Add(Sample(3));
        // The log is not a field of the job, so comparing jobs would not notice its loss; it is
        // saved and asked for by identity through the store.
        store.SaveLog(c, "Sorry, this file format is not recognized/supported");
        expected = Contents(jobs);
    }
    EXPECT_EQ(Reopen(path), expected);
    JobStore store(path);
    JobList jobs;
    store.Attach(jobs);
    // With b removed the rows hold samples 0, 2 and 3, so row 1 is the failed job whose log was
    // saved.
    EXPECT_EQ(store.LogOf(jobs.IdAt(1)), "Sorry, this file format is not recognized/supported");
    // A loaded list selects its first job, although the last one added was selected before the
    // restart.
    EXPECT_EQ(jobs.Selected(), jobs.IdAt(0));
}

TEST(JobStore, AStoreOfTheFirstVersionKeepsItsJobsWhichReplaceNothing) {
    TempDir dir;
    std::string path = dir / "jobs.sqlite";
    {
        platform::SqliteDatabase db(path);
        // This older table has no column for overwrite, and the row below leaves many columns
        // NULL, so loading must cope with both.
        db.Exec("CREATE TABLE jobs (id INTEGER PRIMARY KEY, source TEXT, target_folder TEXT,"
                " target_name TEXT, progress TEXT, status TEXT, resolution TEXT, quality TEXT,"
                " aspect TEXT, ranged INTEGER, start_hours INTEGER, start_minutes INTEGER,"
                " duration_hours INTEGER, duration_minutes INTEGER, reason TEXT,"
                " log TEXT NOT NULL DEFAULT '')");
        db.Exec("INSERT INTO jobs (source, target_folder, target_name, status) VALUES"
                " ('/in.mpg', '/out', 'old.avi', '未完成')");
        // SQLite keeps user_version in the file for the program's own use; here it tells the store
        // which table layout it is opening.
        db.Exec("PRAGMA user_version=1");
    }
    std::vector<Job> back = Reopen(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].targetName, "old.avi");
    EXPECT_FALSE(back[0].overwrite);
    {
        JobStore store(path);
        JobList jobs;
        store.Attach(jobs);
        Job agreed = jobs.At(0);
        agreed.overwrite = true;
        jobs.Update(jobs.IdAt(0), agreed);
    }
    EXPECT_TRUE(Reopen(path)[0].overwrite);
}

TEST(JobStore, AJobRunningAtTheEndComesBackPendingWithoutItsPartialFile) {
    TempDir dir;
    std::string path = dir / "jobs.sqlite";
    Job job = Sample(0);
    job.targetFolder = dir.Path();
    job.targetName = "half";
    // The target name has no suffix, so the path is built by the same functions the run uses; a
    // path put together by hand could miss the file that gets cleaned up.
    std::string partial = PartialPath(JobTargetPath(job));
    {
        JobStore store(path);
        JobList jobs;
        store.Attach(jobs);
        JobId id = jobs.Add(job);
        jobs.SetProgress(id, "42%");
        WriteFile(partial, "half a file");
        // The program dies here: no close, no clean-up.
    }
    // Reopening does the clean-up: the job comes back pending with an empty progress instead of
    // "42%", and the partial file is deleted.
    std::vector<Job> back = Reopen(path);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].status, kStatusPending);
    EXPECT_EQ(back[0].progress, "");
    EXPECT_FALSE(fs::exists(partial));
}

TEST(JobStore, AKillAtAnyPointLosesNoCommittedJobAndLeavesNoDamage) {
    TempDir dir;
    std::string path = dir / "jobs.sqlite";
    // The fixed seed repeats the same stop counts and delays in each run of the test, though the
    // exact moment of the kill still depends on the system.
    std::mt19937 random(20261218);
    // Holds the highest number the writer has reported. Numbers start at 0, so -1 means none yet
    // and committed + 1 is the count of jobs that must exist. It carries over between rounds
    // because all of them write to the same store.
    int committed = -1;
    for (int round = 0; round < 5 && committed < 199; ++round) {
        ChildProcess child(TAVU_STORE_WRITER, {path, "200"}, true);
        // Kill it after a random number of commits, mid-way through the next.
        int stopAfter = committed + 1 + static_cast<int>(random() % 40);
        std::FILE* out = child.Output();
        int n;
        while (committed < stopAfter && std::fscanf(out, "%d", &n) == 1) committed = n;
        // A delay of up to 2999 microseconds lets the kill land at different points of the
        // writer's next step.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
        child.Kill();
        while (std::fscanf(out, "%d", &n) == 1) committed = n; // said before it died

        ASSERT_EQ(IntegrityOf(path), "ok") << round;
        std::vector<Job> back = Reopen(path);
        // There may be more jobs than reported, since the writer can die after a commit but before
        // it prints the number. Fewer would mean a lost job.
        ASSERT_GE(static_cast<int>(back.size()), committed + 1) << round;
        // Each row must hold the job of its own number, which rules out gaps, repeats and a
        // changed order.
        for (std::size_t i = 0; i < back.size(); ++i)
            EXPECT_EQ(back[i].targetName, "目标 " + std::to_string(i) + ".avi");
    }
}

TEST(JobStore, AStoreThatCannotBeUsedKeepsTheJobsInMemoryAndSaysSo) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
        const char* problem;
        // True where the file is renamed out of the way and a new store takes its place; false
        // where the file must stay untouched and the jobs live in memory only.
        bool setAside;
    } cases[] = {
        {"read-only", [](const std::string& p) { SetReadOnly(p, true); }, "无法打开任务列表",
         false},
        {"newer",
         [](const std::string& p) { platform::SqliteDatabase(p).Exec("PRAGMA user_version=9"); },
         "无法打开任务列表", false},
        {"not a database", [](const std::string& p) { WriteFile(p, std::string(8192, 'x')); },
         "已损坏", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string path = dir / "jobs.sqlite";
        {
            JobStore store(path);
            JobList jobs;
            store.Attach(jobs);
            jobs.Add(Sample(0));
        }
        c.spoil(path);
        std::string before = ReadFile(path);
        JobStore store(path);
        std::vector<std::string> reported;
        // The callback is set only after the store has been constructed, so a problem found while
        // opening must wait for Attach to be reported.
        store.onProblem = [&](const std::string& p) { reported.push_back(p); };
        JobList jobs;
        store.Attach(jobs);
        ASSERT_EQ(reported.size(), 1u) << c.what;
        EXPECT_NE(reported[0].find(c.problem), std::string::npos) << c.what << ": " << reported[0];
        JobId id = jobs.Add(Sample(1)); // the program goes on
        store.SaveLog(id, "log");
        // Logs must be readable in this session even when nothing can be written to the file.
        EXPECT_EQ(store.LogOf(id), "log");
        bool aside = false;
        for (auto& e : fs::directory_iterator(dir.Path()))
            if (e.path().filename().string().find("damaged") != std::string::npos) {
                aside = true;
                EXPECT_EQ(ReadFile(e.path().string()), before) << c.what; // kept as it was
            }
        EXPECT_EQ(aside, c.setAside) << c.what;
        EXPECT_EQ(store.Persistent(), c.setAside) << c.what; // a new store replaces a damaged one
        // A damaged file is left out here because a new store now lies at its path; its old bytes
        // were compared above under the new name.
        if (!c.setAside) {
            EXPECT_EQ(ReadFile(path), before) << c.what;
        }
    }
}

TEST(JobStore, TheLogOfAFailedRunShowsTheEncodersErrorLine) {
    ProgramFolder folder(FakeIni("-fake-unsupported"));
    std::string path = folder.dir / "jobs.sqlite";
    JobStore store(path);
    // Declared after the store, so it is destroyed first: the callback set below refers to the
    // store and must not outlive it.
    Rig rig(folder.dir.Path());
    store.Attach(rig.Jobs());
    rig.queue.onRunLog = [&](JobId id, const std::string& log) { store.SaveLog(id, log); };
    std::string source = folder.dir / "a.mpg";
    WriteFile(source, "x");
    JobId id = rig.AddJob(source, folder.dir.Path(), "a.avi");
    rig.queue.StartQueue();
    // The encoder runs as a separate process, so events are pumped until the queue is idle; only
    // then are the status and the log final.
    ASSERT_TRUE(rig.PumpUntil([&] { return !rig.queue.Active(); }));
    EXPECT_EQ(rig.JobAt(0).status, kStatusFailed);
    std::string log = store.LogOf(id);
    EXPECT_NE(log.find("mencoder.exe"), std::string::npos) << log;
    EXPECT_NE(log.find("Sorry, this file format is not recognized/supported"), std::string::npos);
}

TEST(JobStore, AnOrderGivenByMovesIsTheOrderAfterARestart) {
    TempDir dir;
    std::string path = dir / "jobs.sqlite";
    std::vector<Job> expected;
    {
        JobStore store(path);
        JobList jobs;
        store.Attach(jobs);
        for (int i = 0; i < 5; ++i) jobs.Add(Sample(i));
        // From here the samples run 0 2 3 4, then 4 0 2 3, then 4 2 0 3, then 4 2 0 3 5 after the
        // add, and finally 4 5 2 0 3.
        jobs.Remove(jobs.IdAt(1)); // a gap in the stored positions
        jobs.Move(jobs.IdAt(3), 0);
        jobs.Move(jobs.IdAt(1), 2);
        jobs.Add(Sample(5));
        jobs.Move(jobs.IdAt(4), 1);
        expected = Contents(jobs);
    }
    std::vector<Job> back = Reopen(path);
    ASSERT_EQ(back.size(), 5u);
    EXPECT_EQ(back, expected);
    EXPECT_EQ(back[0].targetName, "a4.avi");
    EXPECT_EQ(back[1].targetName, "a5.avi");
}

TEST(JobStore, AStoreOfTheFirstVersionLoadsInItsOrderAndTakesMoves) {
    TempDir dir;
    std::string path = dir / "jobs.sqlite";
    {
        platform::SqliteDatabase db(path);
        db.Exec("CREATE TABLE jobs (id INTEGER PRIMARY KEY, source TEXT, target_folder TEXT,"
                " target_name TEXT, progress TEXT, status TEXT, resolution TEXT, quality TEXT,"
                " aspect TEXT, ranged INTEGER, start_hours INTEGER, start_minutes INTEGER,"
                " duration_hours INTEGER, duration_minutes INTEGER, reason TEXT,"
                " log TEXT NOT NULL DEFAULT '')");
        // The table has no column for a position, so the order must come from the ids. They are
        // given with gaps, 3 and 7, to show that rows do not depend on ids without holes.
        db.Exec("INSERT INTO jobs (id, source, target_folder, target_name, status, log) VALUES"
                " (3, '/s/a.mpg', '/out', 'a.avi', '已完成', 'the log of a'),"
                " (7, '/s/b.mpg', '/out', 'b.avi', '未完成', '')");
        db.Exec("PRAGMA user_version=1");
    }
    {
        JobStore store(path);
        JobList jobs;
        store.Attach(jobs);
        ASSERT_EQ(jobs.Count(), 2);
        EXPECT_EQ(jobs.At(0).targetName, "a.avi");
        EXPECT_EQ(store.LogOf(jobs.IdAt(0)), "the log of a");
        // The new order has to be saved even though the store began without positions; b comes
        // first after reopening.
        jobs.Move(jobs.IdAt(1), 0);
    }
    std::vector<Job> back = Reopen(path);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].targetName, "b.avi");
    EXPECT_EQ(back[1].status, kStatusDone);
}

TEST(JobStore, AStoreLockedByAnotherProgramCatchesUpOnceTheLockIsGone) {
    TempDir dir;
    std::string path = dir / "jobs.sqlite";
    JobStore store(path);
    std::vector<std::string> problems, news;
    store.onProblem = [&](const std::string& p) { problems.push_back(p); };
    store.onRecovered = [&](const std::string& n) { news.push_back(n); };
    JobList jobs;
    store.Attach(jobs);
    JobId kept = jobs.Add(Sample(0)), gone = jobs.Add(Sample(1));
    {
        // Another program writes for a while.
        platform::SqliteDatabase other(path);
        // Takes SQLite's write lock at once, before anything is written, so each save by the store
        // fails until the rollback below.
        other.Exec("BEGIN IMMEDIATE");
        // An add, an update and a removal all fail to reach the file, yet the list takes them, and
        // the user hears of it once rather than three times.
        jobs.Add(Sample(2));
        Job done = *jobs.Find(kept);
        done.status = kStatusDone;
        jobs.Update(kept, done);
        jobs.Remove(gone);
        ASSERT_EQ(problems.size(), 1u); // said once
        EXPECT_NE(problems[0].find("无法保存任务列表"), std::string::npos) << problems[0];
        EXPECT_TRUE(news.empty());
        other.Exec("ROLLBACK");
    }
    // Saving this job also has to bring in the three missed changes, as the comparison of the file
    // with the list below proves.
    JobId last = jobs.Add(Sample(3)); // the next change catches up
    EXPECT_EQ(news, std::vector<std::string>{"任务列表又能保存了。"});
    store.SaveLog(last, "log");
    EXPECT_EQ(store.LogOf(last), "log");
    // The first store is still open here, so the file is read by a second one beside it, which
    // finds the jobs already written.
    EXPECT_EQ(Reopen(path), Contents(jobs));
    EXPECT_EQ(problems.size(), 1u);
}
