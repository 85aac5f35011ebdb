// Whole queues through the engines wired as the program wires them, with the
// stand-in encoder.
#include "child_process.h"
#include "engine/job_store.h"
#include "engine/queue_status.h"
#include "platform/files.h"
#include "platform/process.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Queue : ::testing::Test {
    std::unique_ptr<ProgramFolder> folder;
    // Declared after the folder, so it is destroyed first at the end of a test, while the folder
    // it works in still exists.
    std::unique_ptr<Rig> rig;
    std::string out;

    // A program folder whose only combination runs the stand-in with `options`.
    void Prepare(const std::string& options) {
        // The rig is given the folder's path, so the folder has to be made first. A test may call
        // this again for a fresh start; ids, rows and paths taken before that belong to the old
        // pair.
        folder = std::make_unique<ProgramFolder>(FakeIni(options));
        rig = std::make_unique<Rig>(folder->dir.Path());
        out = folder->dir / "out";
        // Starts out empty, which the later checks with fs::is_empty(out) rely on to tell that a
        // failed or stopped run left nothing behind.
        fs::create_directory(out);
    }
    // Also puts back a source that a test removed, as the edit and retry tests do before the
    // second Start.
    std::string Source(const std::string& name) {
        std::string path = folder->dir / name;
        WriteFile(path, "clip");
        return path;
    }
    // With `ranged` the last four numbers become "-ss 0:0:0 -endpos 0:1:0" on the command line,
    // the first minute of the source.
    JobId Add(const std::string& name, bool ranged = false) {
        return rig->AddJob(Source(name + ".mpg"), out, name + ".avi", ranged, 0, 0, 0, 1);
    }
    JobQueue& Q() { return rig->queue; }
    // Rows shift when a job is moved or removed, so a row read before such a step may mean another
    // job after it.
    const Job& At(int row) { return rig->JobAt(row); }
    std::string Progress(int row) { return At(row).progress; }
    std::string Status(int row) { return At(row).status; }
    bool EncoderRunning() { return testing_support::OurProcessRuns("mencoder.exe"); }
    // The job's own run, not the probe before it: the probe's process is a
    // mencoder.exe as well, and the pause after it may be long enough for a
    // check to fall into it.
    bool JobsEncoderRunning() { return !rig->run.Probing() && EncoderRunning(); }
    // Lets the run that the stand-in holds (-fake-hold-at) go on.
    void Release() { ReleaseHeldRun(folder->dir.Path()); }
    // A running job still has the pending status, so the loop also waits for the run in progress.
    // The check on Active covers the queue itself. A queue stopped with jobs left stays false
    // here, so tests that stop one wait for something else.
    bool AllEnded() {
        for (int i = 0; i < rig->Jobs().Count(); ++i)
            if (Status(i) == kStatusPending) return false;
        return !Q().Active();
    }
};

} // namespace

// Start takes the first job before it returns, so the running id and the buttons can be checked
// without pumping.
TEST_F(Queue, ThreeJobsRunOneAfterAnotherAndEachHandsOverAtItsEnd) {
    Prepare("-fake-steps 0,30,60,90 -fake-interval 30");
    JobId ids[] = {Add("a"), Add("b"), Add("c")};
    int finished = 0;
    Q().onQueueFinished = [&] { ++finished; };
    Q().StartQueue();
    EXPECT_EQ(Q().RunningJob(), ids[0]);
    EXPECT_FALSE(Q().startButton.Enabled());
    EXPECT_TRUE(Q().stopButton.Enabled());
    // Only the first two jobs have a successor: for the third, ids[job + 1] would read past the
    // array. Its end is checked below by AllEnded.
    for (int job = 0; job < 2; ++job) {
        ASSERT_TRUE(rig->PumpUntil([&] { return Status(job) == kStatusDone; }));
        EXPECT_EQ(Progress(job), "100%");
        EXPECT_EQ(Q().RunningJob(), ids[job + 1]); // handed over in the same tick
    }
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Q().RunningJob(), 0u);
    EXPECT_TRUE(Q().startButton.Enabled());
    EXPECT_FALSE(Q().stopButton.Enabled());
    EXPECT_FALSE(Q().removeButton.Enabled()); // the selected job is finished
    EXPECT_FALSE(rig->run.monitor.Enabled()); // nothing ticks while idle
    for (const char* n : {"a.avi", "b.avi", "c.avi"})
        EXPECT_TRUE(fs::exists(out + platform::kPathSeparator + n)) << n;
    EXPECT_EQ(rig->host.shown.size(), 0u);
}

TEST_F(Queue, ProgressStopsAt99UntilTheEncoderEnds) {
    // The step back from 50 to 40 is there to show that the displayed figure does not fall. The
    // display runs one ahead of the encoder's step, so 98 shows as 99%, and the hold at the end
    // keeps the process alive there.
    Prepare("-fake-steps 0,50,40,98 -fake-interval 150 -fake-hold-at end");
    Add("a");
    Q().StartQueue();
    std::vector<int> seen;
    ASSERT_TRUE(rig->PumpUntil([&] {
        std::string p = Progress(0);
        // Progress is empty until the first report, and std::stoi throws on an empty string. On
        // "51%" it reads 51 and stops at the sign. Only changes are kept, so `seen` is the
        // sequence a person would have watched.
        if (!p.empty() && (seen.empty() || seen.back() != std::stoi(p)))
            seen.push_back(std::stoi(p));
        return p == "99%";
    }));
    // Time in which a queue that took 99% for the end would have marked the job done.
    rig->Pump(300);
    EXPECT_TRUE(EncoderRunning());
    EXPECT_EQ(Progress(0), "99%");
    EXPECT_EQ(Status(0), kStatusPending);
    Release();
    ASSERT_TRUE(rig->PumpUntil([&] { return Status(0) == kStatusDone; }));
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(Queue, ARangedJobRunsItsRangeWithoutABox) {
    // The hold at 20, shown as 21%, keeps the run alive until Release, so the checks in between do
    // not race with its end.
    Prepare("-fake-steps 0,20 -fake-hold-at 20");
    Add("a", true);
    Q().StartQueue();
    EXPECT_TRUE(rig->host.shown.empty()); // the range warning is for a person ticking the box
    EXPECT_NE(rig->run.CommandLine().find("-ss 0:0:0 -endpos 0:1:0 "), std::string::npos);
    ASSERT_TRUE(rig->PumpUntil([&] { return Progress(0) == "21%"; }));
    EXPECT_TRUE(EncoderRunning());
    Release();
    ASSERT_TRUE(rig->PumpUntil([&] { return Status(0) == kStatusDone; }));
    EXPECT_FALSE(EncoderRunning());
}

// Started from a terminal in another folder than the program's, a relative
// path means that folder: in the dialog, and in a job stored so.
TEST_F(Queue, RelativePathsMeanTheFolderTheProgramWasStartedIn) {
    Prepare("");
    TempDir started;
    fs::create_directory(FsPath(started / "clips"));
    fs::create_directory(FsPath(started / "out"));
    for (const char* name : {"a.mpg", "b.mpg"})
        WriteFile(started / NativePath("clips/") + name, "clip");
    // Declared after `started`, so it goes out of scope first, while the folder it names is still
    // there.
    WorkingFolder here(started.Path());

    Q().AddJob();
    rig->editor.form.source.SetText(NativePath("clips/a.mpg"));
    rig->editor.form.targetFolder.SetText("out");
    rig->editor.Save();
    ASSERT_EQ(rig->Jobs().Count(), 1) << rig->host.Texts().back();
    EXPECT_EQ(At(0).sourcePath, started / NativePath("clips/a.mpg"));
    EXPECT_EQ(At(0).targetFolder, started / "out");
    EXPECT_EQ(rig->editor.form.targetFolder.Text(), started / "out"); // remembered so
    rig->editor.Close();

    // This job does not pass through the editor, which turned the first one's paths into full
    // ones. Its paths are stored relative, so the run has to resolve them itself.
    rig->AddJob(NativePath("clips/b.mpg"), "out", "b.avi");
    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    for (int row = 0; row < 2; ++row) EXPECT_EQ(Status(row), kStatusDone) << At(row).reason;
    EXPECT_TRUE(fs::exists(FsPath(started / NativePath("out/a.avi"))));
    EXPECT_TRUE(fs::exists(FsPath(started / NativePath("out/b.avi"))));
}

TEST_F(Queue, BadJobsFailWithTheirReasonAndTheGoodOnesBehindThemRun) {
    Prepare("-fake-interval 10");
    Add("unreadable");
    // Removed after the job was added, as a source that vanishes between saving and starting.
    fs::remove(folder->dir / "unreadable.mpg");
    rig->AddJob(Source("badname.mpg"), out, "bad?name.avi");
    // The id is kept because the row alone would not show that this very job is still in the list
    // after it failed.
    JobId noFolder = rig->AddJob(Source("nofolder.mpg"), folder->dir / "unplugged", "x.avi");
    Add("good");
    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    struct Expect {
        std::string status, reason;
    } expect[] = {{kStatusFailed, "源文件文件名无效"},
                  {kStatusFailed, "目标文件名无效"},
                  {kStatusFailed, "Invalid of Target file path!"},
                  {kStatusDone, ""}};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(Status(row), expect[row].status) << row;
        EXPECT_EQ(At(row).reason, expect[row].reason) << row;
    }
    EXPECT_NE(rig->Jobs().Find(noFolder), nullptr); // kept, not deleted
    EXPECT_TRUE(rig->host.shown.empty());           // nothing waits for a click

    // Start never picks a failed job again.
    Q().StartQueue();
    EXPECT_EQ(Q().RunningJob(), 0u);
}

TEST_F(Queue, EncoderFailuresInBothModesFailTheJobAndTheQueueGoesOn) {
    // Prepare runs again for each mode, so the second pass has its own list and an empty target
    // folder, and row 0 is the crashing job both times.
    for (bool ranged : {false, true}) {
        Prepare("-fake-steps 0,30,60,90 -fake-interval 20 -fake-crash-at 60");
        Add("crash", ranged);
        Q().StartQueue();
        ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
        EXPECT_EQ(Status(0), kStatusFailed) << ranged;
        // Searched for rather than compared, as the reason may hold more than this text.
        EXPECT_NE(At(0).reason.find(kAbortReason), std::string::npos) << At(0).reason;
        EXPECT_TRUE(fs::is_empty(out)) << ranged; // no partial file is left
    }
}

TEST_F(Queue, EditingAndSavingAFailedJobMakesItPendingAgain) {
    Prepare("-fake-interval 10");
    Add("a");
    fs::remove(folder->dir / "a.mpg");
    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    ASSERT_EQ(Status(0), kStatusFailed);
    Source("a.mpg");
    // The only job is the selected one, so no Select is needed. Nothing is changed in the form:
    // the save alone clears the failure and its reason.
    Q().EditSelectedJob();
    rig->editor.Save();
    EXPECT_EQ(Status(0), kStatusPending);
    EXPECT_EQ(At(0).reason, "");
    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    EXPECT_EQ(Status(0), kStatusDone);
}

TEST_F(Queue, StopAnsweredNoGoesOnAndYesEndsTheRunAndTheQueue) {
    // Held at 20, the first job cannot end by itself while the questions are asked, so whatever
    // ends it is the answer.
    Prepare("-fake-steps 0,10,20,30,40,50,60,70,80,90 -fake-hold-at 20");
    Add("a"), Add("b");
    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return Progress(0) == "21%"; }));

    rig->host.answers = {Answer::No};
    Q().StopConversion();
    EXPECT_EQ(rig->host.Texts().back(), "您确定要停止转换吗?");
    EXPECT_TRUE(EncoderRunning());
    EXPECT_TRUE(Q().stopButton.Enabled());

    rig->host.answers = {Answer::Yes};
    Q().StopConversion();
    EXPECT_FALSE(EncoderRunning());
    EXPECT_TRUE(fs::is_empty(out));
    EXPECT_EQ(Progress(0), ""); // its partial file is gone
    EXPECT_EQ(Status(0), kStatusPending);
    // Gives a queue that wrongly went on time to start the second job, whose progress would then
    // no longer be empty.
    rig->Pump(400);
    EXPECT_EQ(Progress(1), ""); // the queue rests
    EXPECT_TRUE(Q().startButton.Enabled());
    EXPECT_FALSE(rig->run.monitor.Enabled());
}

// Both questions are asked about the first job and answered Yes only when it has ended and the
// second one runs. The answer must not strike the second job. The two cases differ in what becomes
// of the third.
TEST_F(Queue, LateAnswersHitNothingNew) {
    struct Case {
        const char* what;
        void (JobQueue::*act)();
        // After Stop the second job finishes but the third stays pending. A Remove that came too
        // late has no effect on the queue, so the third is converted as well.
        std::string third; // a Yes to Stop still means: start nothing more
    } cases[] = {{"stop", &JobQueue::StopConversion, kStatusPending},
                 {"remove", &JobQueue::RemoveSelectedJob, kStatusDone}};
    for (const auto& c : cases) {
        Prepare("-fake-steps 0,50,90 -fake-hold-at 50");
        JobId first = Add("a");
        JobId second = Add("b");
        Add("c");
        Q().StartQueue();
        rig->Jobs().Select(first);
        rig->host.answers = {Answer::Yes};
        // The question stays open while the first job ends and the next one
        // runs.
        bool nextRuns = false;
        // Called while the question is open. It releases the first job and pumps until the second
        // reaches its own hold at 50, shown as 51%, so the second is surely running when the Yes
        // arrives.
        rig->host.whileOpen = [&](const Shown&) {
            Release();
            nextRuns = rig->PumpUntil([&] {
                return Q().RunningJob() == second && Progress(1) == "51%" && EncoderRunning();
            });
        };
        (Q().*c.act)();
        // The callback refers to `nextRuns`, which ends with this pass of the loop, so it must not
        // stay set.
        rig->host.whileOpen = nullptr;
        // Also fails when no question was asked at all, since the callback then never ran.
        ASSERT_TRUE(nextRuns) << c.what;
        EXPECT_EQ(Status(0), kStatusDone) << c.what; // a finished job is never removed
        EXPECT_EQ(rig->Jobs().Count(), 3) << c.what;
        // The later jobs are held at 50 too, so pumping has to release them on the way. AllEnded
        // would not do here: after Stop the third job stays pending.
        ASSERT_TRUE(rig->PumpReleasingUntil([&] { return !Q().Active() && Q().RunningJob() == 0; }))
            << c.what;
        EXPECT_EQ(Status(1), kStatusDone) << c.what;
        EXPECT_EQ(Status(2), c.third) << c.what;
        EXPECT_TRUE(fs::exists(out + NativePath("/a.avi"))) << c.what;
        EXPECT_TRUE(fs::exists(out + NativePath("/b.avi"))) << c.what;
    }
}

TEST_F(Queue, ProgressKeepsTheSelectionAndRemoveActsOnTheSelectedJob) {
    Prepare("-fake-steps 0,10,20,30,40,50,60,70,80,90 -fake-hold-at 40");
    JobId running = Add("run"), other = Add("other"), done = Add("done");
    // A finished job made by hand: copy it, change the copy and write it back under the same id,
    // without a conversion.
    Job finished = *rig->Jobs().Find(done);
    finished.status = kStatusDone;
    finished.progress = "100%";
    rig->Jobs().Update(done, finished);
    Q().StartQueue();
    rig->Jobs().Select(other);
    ASSERT_TRUE(rig->PumpUntil([&] { return Progress(0) == "41%"; }));
    EXPECT_EQ(rig->Jobs().Selected(), other);

    rig->Jobs().Select(done); // finished: not even asked
    Q().RemoveSelectedJob();
    EXPECT_TRUE(rig->host.shown.empty());

    rig->Jobs().Select(other);
    // Used up in order: the No leaves all three jobs, the Yes to the second question removes one.
    rig->host.answers = {Answer::No, Answer::Yes};
    Q().RemoveSelectedJob();
    EXPECT_EQ(rig->Jobs().Count(), 3);
    Q().RemoveSelectedJob();
    EXPECT_EQ(rig->host.Texts().back(), "您确定移去当前文件的转换吗?");
    EXPECT_EQ(rig->Jobs().Find(other), nullptr);
    EXPECT_EQ(Q().RunningJob(), running); // the run goes on
    EXPECT_TRUE(EncoderRunning());
}

TEST_F(Queue, RemovingTheRunningJobEndsItsConversionAndTheNextJobRuns) {
    Prepare("-fake-delay 300 -fake-steps 0,50 -fake-hold-at 50");
    JobId first = Add("a");
    Add("b");
    Q().StartQueue();
    // The probe's process is enough here, so the removal may come before the job's own run has
    // started.
    ASSERT_TRUE(rig->PumpUntil([&] { return EncoderRunning(); }));
    rig->Jobs().Select(first);
    rig->host.answers = {Answer::Yes};
    Q().RemoveSelectedJob();
    EXPECT_EQ(rig->Jobs().Count(), 1);
    EXPECT_FALSE(fs::exists(PartialPath(out + NativePath("/a.avi"))));
    // With the first job gone the second has moved up to row 0, and it already runs when the
    // removal returns.
    EXPECT_EQ(Q().RunningJob(), rig->Jobs().IdAt(0));
}

TEST_F(Queue, ACloseDuringAConversionAsksAndYesEndsIt) {
    Prepare("-fake-steps 0,10,20,30,40,50 -fake-hold-at 50");
    Add("a");
    EXPECT_TRUE(Q().ConfirmClose()); // nothing runs: no question
    EXPECT_TRUE(rig->host.shown.empty());
    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return JobsEncoderRunning(); }));
    // The No keeps the program open and the run alive; the Yes allows the close and has ended the
    // encoder by the time it returns.
    rig->host.answers = {Answer::No, Answer::Yes};
    EXPECT_FALSE(Q().ConfirmClose());
    EXPECT_EQ(rig->host.Texts().back(), "正在转换,确定要退出吗?");
    EXPECT_TRUE(EncoderRunning());
    EXPECT_TRUE(Q().ConfirmClose());
    EXPECT_FALSE(EncoderRunning());
    EXPECT_TRUE(fs::is_empty(out)); // no broken partial file is left behind
}

TEST_F(Queue, ADialogShownDuringARunLeavesTheRunAlone) {
    Prepare("-fake-steps 0,30,60,90 -fake-interval 100");
    Add("a");
    Q().StartQueue();
    // Progress that is no longer empty shows that the run has begun to report, so the dialogs open
    // in the middle of it.
    ASSERT_TRUE(rig->PumpUntil([&] { return !Progress(0).empty(); }));
    for (int i = 0; i < 5; ++i) {
        Q().AddJob();
        rig->editor.Close();
    }
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    EXPECT_EQ(Status(0), kStatusDone);
}

TEST_F(Queue, TheQueueTakesPendingJobsInTheOrderAPersonGaveThem) {
    Prepare("-fake-steps 0,50 -fake-interval 150");
    JobId a = Add("a"), b = Add("b"), c = Add("c"), d = Add("d");
    rig->Jobs().Select(d);
    Q().MoveSelectedJob(-1);
    Q().MoveSelectedJob(-1); // a, d, b, c
    Q().MoveJob(c, 0);       // c, a, d, b
    EXPECT_EQ(rig->Jobs().RowOf(c), 0);
    EXPECT_EQ(rig->Jobs().RowOf(d), 2);
    Q().StartQueue();
    ASSERT_EQ(Q().RunningJob(), c);
    Q().MoveJob(c, 3); // the running job keeps its place
    EXPECT_EQ(rig->Jobs().RowOf(c), 0);
    Q().MoveJob(b, 1); // c, b, a, d: the running queue follows the new order
    std::vector<JobId> started;
    // Notes each id once, when it differs from the last one noted. The loop ends at four jobs, or
    // earlier when the wait gives up, and the comparison below then shows how far the queue came.
    // The steps' interval has to leave each job running long enough to be seen.
    while (started.size() < 4 && rig->PumpUntil([&] {
        return Q().RunningJob() != 0 && (started.empty() || started.back() != Q().RunningJob());
    }))
        started.push_back(Q().RunningJob());
    EXPECT_EQ(started, (std::vector<JobId>{c, b, a, d}));
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    // The order is c, b, a, d, so `a` sits at row 2 and a finished job is not moved from there.
    Q().MoveJob(a, 0); // done: its place no longer matters to the queue
    EXPECT_EQ(rig->Jobs().RowOf(a), 2);
}

TEST_F(Queue, RetryMakesAFailedJobPendingAndClearRemovesOnlyFinishedJobs) {
    Prepare("-fake-interval 10");
    JobId a = Add("a"), b = Add("b"), c = Add("c");
    fs::remove(folder->dir / "b.mpg");
    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    ASSERT_EQ(Status(1), kStatusFailed);
    EXPECT_FALSE(Q().CanRetry(a)); // done jobs are cleared, not retried
    EXPECT_FALSE(Q().CanMove(b));

    Source("b.mpg");
    rig->Jobs().Select(b);
    Q().RetrySelectedJob();
    EXPECT_EQ(Status(1), kStatusPending);
    EXPECT_EQ(At(1).reason, "");
    // The same job could not be moved while it had failed; being pending again gives it a place in
    // the order once more.
    EXPECT_TRUE(Q().CanMove(b));
    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    EXPECT_EQ(Status(1), kStatusDone);

    JobId d = Add("d"); // pending, stays
    // The No keeps all four jobs, the Yes takes the three that are done and leaves the pending
    // one.
    rig->host.answers = {Answer::No, Answer::Yes};
    Q().ClearFinishedJobs();
    EXPECT_EQ(rig->Jobs().Count(), 4);
    Q().ClearFinishedJobs();
    EXPECT_EQ(rig->host.Texts().back(),
              "确定要从列表中清除所有已完成的任务吗?(转换好的文件不会被删除)");
    ASSERT_EQ(rig->Jobs().Count(), 1);
    EXPECT_EQ(rig->Jobs().IdAt(0), d);
    for (const char* made : {"/a.avi", "/b.avi", "/c.avi"}) EXPECT_TRUE(fs::exists(out + made));
    std::size_t asked = rig->host.shown.size();
    Q().ClearFinishedJobs(); // nothing finished: not even asked
    EXPECT_EQ(rig->host.shown.size(), asked);
    EXPECT_EQ(rig->Jobs().Find(c), nullptr);
}

TEST_F(Queue, OpeningTheTargetFolderNeedsTheFolderAndADesktopForIt) {
    Prepare("");
    Add("a");
    Q().OpenSelectedTargetFolder();
    EXPECT_EQ(rig->host.opened, std::vector<std::string>{out});
    EXPECT_TRUE(rig->host.shown.empty());
    // The host now reports that nothing could open the folder, but still records the attempt.
    rig->host.documentOpens = false;
    Q().OpenSelectedTargetFolder();
    EXPECT_EQ(rig->host.Texts().back(), "无法打开目标文件夹 " + out + "。");
    fs::remove_all(out);
    Q().OpenSelectedTargetFolder();
    EXPECT_EQ(rig->host.Texts().back(), "目标路径不存在!");
    // The first two calls reached the host. The third did not, as the missing folder was found
    // before.
    EXPECT_EQ(rig->host.opened.size(), 2u);
}

TEST_F(Queue, APendingJobIsEditedWhileAnotherConvertsAndRunsOnceSaved) {
    Prepare("-fake-steps 0,50 -fake-interval 200");
    JobId a = Add("a"), b = Add("b"), c = Add("c");
    Q().StartQueue();
    rig->Jobs().Select(a);
    Q().EditSelectedJob(); // the running job is locked
    EXPECT_EQ(rig->host.Texts().back(), "该任务正在转换,不能修改!");
    EXPECT_FALSE(rig->editor.Editing());

    rig->Jobs().Select(b);
    Q().EditSelectedJob();
    ASSERT_EQ(rig->editor.EditedJob(), b);
    rig->editor.form.targetName.SetText("b2.avi");
    // While b is open the queue passes over it, and then waits for it.
    ASSERT_TRUE(rig->PumpUntil([&] { return Q().RunningJob() == c; }));
    ASSERT_TRUE(rig->PumpUntil([&] { return Status(2) == kStatusDone; }));
    rig->Pump(300);
    EXPECT_EQ(Q().RunningJob(), 0u);
    EXPECT_TRUE(Q().Active());
    EXPECT_TRUE(Q().stopButton.Enabled());
    EXPECT_FALSE(Q().startButton.Enabled());
    // The queue is still active with nothing running, so the save itself sets the job going,
    // before any pumping.
    rig->editor.Save();
    EXPECT_EQ(Q().RunningJob(), b);
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    EXPECT_TRUE(fs::exists(out + "/b2.avi"));

    // Closed without a save, the job runs as it was; Stop ends a wait.
    Add("d");
    // Rows 0 to 2 hold the finished jobs, so these two are rows 3 and 4, and IdAt(4) below is "e".
    Add("e");
    Q().StartQueue();
    rig->Jobs().Select(rig->Jobs().IdAt(4));
    Q().EditSelectedJob();
    ASSERT_TRUE(rig->PumpUntil([&] { return Status(3) == kStatusDone; }));
    rig->Pump(300);
    Q().StopConversion();
    EXPECT_FALSE(Q().Active());
    EXPECT_TRUE(Q().startButton.Enabled());
    // Closing the editor frees the job, but the wait for it was stopped, so it must stay pending.
    rig->editor.Close();
    rig->Pump(300);
    EXPECT_EQ(Status(4), kStatusPending);
    EXPECT_EQ(Q().RunningJob(), 0u);
}

TEST_F(Queue, AJobOntoAFileAnotherJobWroteFailsAndAFileThatCameLaterStays) {
    Prepare("-fake-interval 5");
    // Stored jobs are not all made through Save: these name one file thrice.
    rig->AddJob(Source("a.mpg"), out, "a", false);
    // The same file as the first job's although it is spelled otherwise: that name gets its ".avi"
    // added, and the slash at the end of the folder makes no difference.
    rig->AddJob(Source("b.mpg"), out + "/", "a.avi", false);
    rig->AddJob(Source("c.mpg"), folder->dir / "out/../out", "a.AVI", false); // another file here
    // A file put at the target after Save, without anyone agreeing to replace it.
    rig->AddJob(Source("d.mpg"), out, "later.avi", false);
    WriteFile(out + "/later.avi", "someone's");
    JobId replaced = rig->AddJob(Source("e.mpg"), out, "agreed.avi", false);
    // Stands for a person who agreed to replace the file, which sets this job apart from
    // "later.avi" above.
    Job agreed = *rig->Jobs().Find(replaced);
    agreed.overwrite = true;
    rig->Jobs().Update(replaced, agreed);
    WriteFile(out + "/agreed.avi", "old");

    Q().StartQueue();
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    EXPECT_EQ(Status(0), kStatusDone);
    EXPECT_EQ(Status(1), kStatusFailed);
    EXPECT_EQ(At(1).reason, "目标文件与第 1 个任务相同");
    // Where names ignore letter case, "a.AVI" is the first job's file as well.
    if (platform::ComparablePath(out + NativePath("/a.AVI")) ==
        platform::ComparablePath(out + NativePath("/a.avi"))) {
        EXPECT_EQ(Status(2), kStatusFailed);
        EXPECT_EQ(At(2).reason, "目标文件与第 1 个任务相同");
    } else {
        EXPECT_EQ(Status(2), kStatusDone);
        EXPECT_TRUE(fs::exists(out + "/a.AVI"));
    }
    EXPECT_EQ(Status(3), kStatusFailed);
    EXPECT_EQ(At(3).reason, "目标文件已存在");
    EXPECT_EQ(ReadFile(out + "/later.avi"), "someone's");
    EXPECT_EQ(Status(4), kStatusDone);
    EXPECT_NE(ReadFile(out + "/agreed.avi"), "old");
    EXPECT_FALSE(fs::exists(out + "/later.avi.part"));
}

TEST_F(Queue, TheStoreKnowsAJobRunsBeforeItsEncoderStartsAndRemoveTakesItsPartialFile) {
    Prepare("-fake-delay 3000");
    std::string store = folder->dir / "jobs.sqlite";
    JobStore kept(store);
    // Attached before the job is added, so that the store sees the job arrive and later sees it
    // start.
    kept.Attach(rig->Jobs());
    Add("a");
    std::string partial = PartialPath(out + "/a.avi");
    Q().StartQueue();
    ASSERT_TRUE(fs::exists(partial));
    {
        // What a start after a crash at this moment finds: before any
        // progress, the job is known to run, and its partial file and skip
        // list go.
        WriteFile(SkipListPath(partial), "0 59.980 0\n");
        // A second store on the same file, with a list of its own, plays the next start of the
        // program. The clean-up happens as it attaches.
        JobStore again(store);
        JobList jobs;
        again.Attach(jobs);
        ASSERT_EQ(jobs.Count(), 1);
        EXPECT_EQ(jobs.At(0).progress, "");
        EXPECT_FALSE(fs::exists(partial));
        EXPECT_FALSE(fs::exists(SkipListPath(partial)));
    }
    rig->run.Stop();

    // A partial file and skip list left by a crash go with their job.
    WriteFile(partial, "half");
    WriteFile(SkipListPath(partial), "0 59.980 0\n");
    rig->Jobs().Select(rig->Jobs().IdAt(0));
    rig->host.answers = {Answer::Yes};
    Q().RemoveSelectedJob();
    EXPECT_EQ(rig->Jobs().Count(), 0);
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(SkipListPath(partial)));
}

// The job "gone" fails at once for want of its source, so "run" is already running when Start
// returns and is the second of this start.
TEST_F(Queue, TheStatusLineCountsThisStartAndEstimatesOnlyWhatItCan) {
    Prepare("-fake-steps 0,10,20,30,40,50,60,70,80,90 -fake-hold-at 10");
    JobId gone = Add("gone"), running = Add("run"), next = Add("next"),
          ranged = Add("ranged", true);
    // A copy of the job while it is still pending. It is added back at the end, after the original
    // was removed, to raise the total from 2 to 3.
    Job done = *rig->Jobs().Find(next);
    fs::remove(folder->dir / "gone.mpg");
    EXPECT_EQ(QueueStatusText(Q(), std::nullopt), "待转换 4 个");
    Q().StartQueue();
    ASSERT_EQ(Q().RunningJob(), running);
    ASSERT_TRUE(rig->PumpUntil([&] { return Progress(1) == "11%"; }));
    std::map<std::string, std::int64_t> sizes = {{At(1).sourcePath, 1000},
                                                 {At(2).sourcePath, 2000}};
    auto sizeOf = [&](const std::string& path) -> std::optional<std::int64_t> {
        auto it = sizes.find(path);
        // A path without an entry stands for a file whose size cannot be read.
        if (it == sizes.end()) return std::nullopt;
        return it->second;
    };
    // 10% done in 10 s: 90 s left of this job, and 0.1 s per byte of source.
    struct Case {
        const char* what;
        long long runSeconds;
        std::function<void()> change;
        std::optional<long long> left;
    } cases[] = {
        {"a range says nothing of a size", 10, [] {}, std::nullopt},
        {"too early", 1, [&] { rig->Jobs().Remove(ranged); }, std::nullopt},
        {"running and pending", 10, [] {}, 90 + 200},
        {"a size that cannot be read", 10, [&] { sizes.erase(At(2).sourcePath); }, std::nullopt},
        {"the running job alone", 10, [&] { rig->Jobs().Remove(next); }, 90},
    };
    // The changes add up from case to case, so their order matters. The ranged job goes in the
    // second case, the size of "next" in the fourth and the job itself in the fifth, where its
    // missing size no longer counts and only the running job's 90 s remain.
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(QueueSecondsLeft(Q(), c.runSeconds, sizeOf), c.left) << c.what;
    }
    // Left are the failed job and the running one, hence 2 of 2, and 190 s is 3 min 10 s.
    EXPECT_EQ(QueueStatusText(Q(), 190), "第 2 个 / 共 2 个 · 已完成 0 · 失败 1 · 剩余约 3:10");
    rig->Jobs().Add(done);
    EXPECT_EQ(QueueStatusText(Q(), std::nullopt), "第 2 个 / 共 3 个 · 已完成 0 · 失败 1");
    // 3725 = 1 * 3600 + 2 * 60 + 5; below an hour the hours are left out, as the next line shows.
    EXPECT_EQ(ClockText(3725), "1:02:05");
    EXPECT_EQ(ClockText(59), "0:59");
    EXPECT_EQ(rig->Jobs().Find(gone)->status, kStatusFailed);
}

TEST_F(Queue, StopAfterTheCurrentJobLetsItFinishAndCanBeTakenBack) {
    Prepare("-fake-steps 0,50 -fake-interval 300");
    Add("a"), Add("b"), Add("c");
    std::vector<bool> busy;
    int finished = 0;
    Q().onBusyChanged = [&](bool b) { busy.push_back(b); };
    Q().onQueueFinished = [&] { ++finished; };
    EXPECT_FALSE(Q().stopAfterCurrent.Enabled());
    Q().StartQueue();
    EXPECT_TRUE(Q().stopAfterCurrent.Enabled());
    Q().stopAfterCurrent.SetChecked(true);
    Q().stopAfterCurrent.SetChecked(false); // changed their mind
    // The second job starting shows that the withdrawn request was really dropped.
    ASSERT_TRUE(rig->PumpUntil([&] { return Q().RunningJob() == rig->Jobs().IdAt(1); }));
    Q().stopAfterCurrent.SetChecked(true);
    ASSERT_TRUE(rig->PumpUntil([&] { return Q().RunningJob() == 0; }));
    rig->Pump(300);
    EXPECT_EQ(Status(1), kStatusDone); // finished, not cut off
    EXPECT_EQ(Status(2), kStatusPending);
    EXPECT_FALSE(Q().Active());
    EXPECT_FALSE(Q().stopAfterCurrent.Checked());
    EXPECT_FALSE(Q().stopAfterCurrent.Enabled());
    EXPECT_EQ(finished, 0); // the queue did not run out
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    // The first two jobs; the third was not taken in this start.
    EXPECT_EQ(Q().Session().done, 2);

    Q().StartQueue(); // a new Start counts its own jobs
    ASSERT_TRUE(rig->PumpUntil([&] { return AllEnded(); }));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(Q().Session().done, 1);
    Q().StartQueue(); // nothing pending: the Start took nothing, and never ran
    EXPECT_EQ(Q().Session().Taken(), 0);
    // A Start that finds nothing pending still reports the queue as finished, but it never turns
    // busy, so `busy` gains no further pair.
    EXPECT_EQ(finished, 2);
    EXPECT_EQ(busy, (std::vector<bool>{true, false, true, false}));
}
