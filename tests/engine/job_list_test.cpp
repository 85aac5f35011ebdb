/*
 * Exercises the job list in memory and records what it tells its observers. A fixture gives each
 * test an empty list with a recorder attached, which turns every notification into a short string,
 * so a test can compare both the list's answers and the exact order of events. Jobs are added
 * through the fixture's helper and then addressed by identity, while rows shift under them. Target
 * comparison needs real folders on disk, and the closing test checks strict integer conversion,
 * which uses no list at all.
 */
#include "engine/conversion_run.h"
#include "engine/job_list.h"
#include "platform/files.h"
#include "platform/text.h"

#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace engine;

namespace {

// Records what observers hear, in order.
struct Recorder : JobListObserver {
    std::vector<std::string> events;
    void JobInserted(int row) override { events.push_back("+" + std::to_string(row)); }
    void JobRemoved(int row) override { events.push_back("-" + std::to_string(row)); }
    // Only the kind of change separates the two letters: a progress change in row 1 reads "p1",
    // any other change in row 0 reads "w0".
    void JobChanged(int row, JobChange change) override {
        events.push_back((change == JobChange::Progress ? "p" : "w") + std::to_string(row));
    }
    void JobsReset() override { events.push_back("reset"); }
    void JobMoved(int from, int to) override {
        events.push_back("m" + std::to_string(from) + ">" + std::to_string(to));
    }
};

// GoogleTest builds a new fixture for each test, so the first job added lands in row 0 and no
// events are left over from another test.
struct List : ::testing::Test {
    JobList jobs;
    Recorder seen;
    void SetUp() override { jobs.AddObserver(&seen); }
    JobId Add(const std::string& name, const std::string& status = kStatusPending,
              const std::string& folder = "/out") {
        Job job;
        job.targetFolder = folder;
        job.targetName = name;
        job.status = status;
        return jobs.Add(job);
    }
};

} // namespace

TEST_F(List, IdentitiesSurviveChangesOfOtherJobs) {
    JobId a = Add("a"), b = Add("b"), c = Add("c");
    EXPECT_EQ(jobs.Count(), 3);
    // Removing row 0 moves b and c up by one, yet their identities still lead to the same jobs.
    EXPECT_TRUE(jobs.Remove(a));
    EXPECT_EQ(jobs.RowOf(b), 0);
    EXPECT_EQ(jobs.RowOf(c), 1);
    EXPECT_EQ(jobs.Find(c)->targetName, "c");
    JobId d = Add("d");
    EXPECT_NE(d, a); // an identity is never given twice
    EXPECT_EQ(jobs.RowOf(a), -1);
    EXPECT_EQ(jobs.Find(a), nullptr);
    // A removed identity is refused with false by each changing call, so a caller that holds an
    // old one changes no other job by mistake.
    EXPECT_FALSE(jobs.Update(a, Job{}));
    EXPECT_FALSE(jobs.SetProgress(a, "5%"));
    EXPECT_FALSE(jobs.Remove(a));
    // A row past the end gives 0, the value that stands for no job throughout these tests.
    EXPECT_EQ(jobs.IdAt(7), 0u);
}

TEST_F(List, ObserversHearEachChangeWithItsRowAndSize) {
    JobId a = Add("a"), b = Add("b");
    jobs.SetProgress(b, "5%");
    jobs.SetProgress(b, "5%"); // unchanged: nothing to repaint
    // Update reports a change even when the job written back is identical, unlike SetProgress
    // above, which stays silent for the same text.
    jobs.Update(a, *jobs.Find(a));
    jobs.Remove(a);
    EXPECT_EQ(seen.events, (std::vector<std::string>{"+0", "+1", "p1", "w0", "-0"}));
    EXPECT_EQ(jobs.Find(b)->progress, "5%");
}

TEST_F(List, AMovedJobKeepsItsIdentityAndTheOthersTheirOrder) {
    JobId a = Add("a"), b = Add("b"), c = Add("c"), d = Add("d");
    auto names = [&] {
        std::string all;
        for (int i = 0; i < jobs.Count(); ++i) all += jobs.At(i).targetName;
        return all;
    };
    // The cases share one list, so each starts from the order the one before it left: abcd, then
    // bcad once a goes to row 2, then dbca once d goes from row 3 to 0. The row given is the job's
    // row after the move. Moving c to its own row 2 succeeds without an event; rows 4 and -1 lie
    // outside four jobs, and identity 0 names no job, so those moves are refused.
    struct Case {
        JobId id;
        int row;
        bool moved;
        const char* order;
        const char* event; // empty: observers hear nothing
    } cases[] = {
        {a, 2, true, "bcad", "m0>2"}, {d, 0, true, "dbca", "m3>0"}, {c, 2, true, "dbca", ""},
        {b, 4, false, "dbca", ""},    {b, -1, false, "dbca", ""},   {0, 0, false, "dbca", ""},
    };
    for (const Case& k : cases) {
        seen.events.clear();
        EXPECT_EQ(jobs.Move(k.id, k.row), k.moved) << k.order;
        EXPECT_EQ(names(), k.order);
        EXPECT_EQ(seen.events, std::string(k.event).empty() ? std::vector<std::string>{}
                                                            : std::vector<std::string>{k.event});
    }
    EXPECT_EQ(jobs.Find(c)->targetName, "c");
    // d was added last and so was selected; the moves above have left that alone.
    EXPECT_EQ(jobs.Selected(), d); // moving selects nothing
}

TEST_F(List, SelectionFollowsAddAndRemoveButNeverProgress) {
    int changes = 0;
    jobs.onSelectionChanged = [&] { ++changes; };
    JobId a = Add("a"), b = Add("b"), c = Add("c");
    EXPECT_EQ(jobs.Selected(), c); // a new job is selected
    jobs.Select(a);
    jobs.SetProgress(c, "50%");
    jobs.Update(c, *jobs.Find(c));
    EXPECT_EQ(jobs.Selected(), a);
    jobs.Remove(a); // its neighbour takes the selection
    EXPECT_EQ(jobs.Selected(), b);
    jobs.Remove(c);
    EXPECT_EQ(jobs.Selected(), b);
    jobs.Select(12345); // unknown: ignored
    EXPECT_EQ(jobs.Selected(), b);
    jobs.Remove(b);
    EXPECT_EQ(jobs.Selected(), 0u);
    // Three adds, the Select, and the removals of a and of b make six. Removing c, which was not
    // selected, and selecting an unknown identity do not count.
    EXPECT_EQ(changes, 6);
}

TEST_F(List, FirstPendingPassesOverDoneAndFailedJobs) {
    // An empty list has no pending job and answers 0.
    EXPECT_EQ(jobs.FirstPending(), 0u);
    Add("done", kStatusDone);
    Add("failed", kStatusFailed);
    JobId p = Add("pending");
    EXPECT_EQ(jobs.FirstPending(), p);
}

TEST_F(List, FindTargetComparesTheFileTheRunWritesHoweverItIsSpelled) {
    testing_support::TempDir dir;
    std::string out = dir / "out";
    std::filesystem::create_directories(out);
    std::filesystem::create_directories(dir / "other");
    std::error_code noLinks; // none under Wine
    // Passing an error code keeps a failed link from throwing; the loop then leaves out the cases
    // that go through the link.
    std::filesystem::create_directory_symlink(out, dir / "link", noLinks);
    // Where names ignore letter case, "A.avi" is the same file.
    const bool caseFolded =
        platform::ComparablePath(out + "/A.avi") == platform::ComparablePath(out + "/a.avi");
    JobId a = Add("a.avi", kStatusPending, out);
    struct Case {
        std::string folder, name;
        bool same;
    } cases[] = {
        {out, "a.avi", true},
        {out, "a", true}, // the run adds the suffix
        {out + "/", "a.avi", true},
        {out + "//./", "a", true},
        {dir / "other/../out", "a.avi", true},
        {dir / "link", "a.avi", true},
        {dir / "link/", "a", true},
        {dir / "other", "a.avi", false},
        {out, "b.avi", false},
        {out, "a.avi.avi", false},
        {out, "A.avi", caseFolded},
    };
    for (const auto& c : cases) {
        if (noLinks && c.folder.starts_with(dir / "link")) continue;
        Job job;
        job.targetFolder = c.folder;
        job.targetName = c.name;
        // A match returns the identity of the job found, so the expected value is a itself, or 0
        // when the paths name different files.
        EXPECT_EQ(jobs.FindTarget(JobTargetPath(job)), c.same ? a : 0u)
            << c.folder << " " << c.name;
        EXPECT_EQ(jobs.FindTarget(JobTargetPath(job), a), 0u); // the job itself does not count
    }
    // ".AVI" is the suffix already.
    Job upper;
    upper.targetFolder = out;
    upper.targetName = "a.AVI";
    EXPECT_EQ(JobTargetPath(upper), out + testing_support::NativePath("/a.AVI"));
    // Only jobs of the status asked for.
    EXPECT_EQ(jobs.FindTarget(out + testing_support::NativePath("/a.avi"), 0, kStatusDone), 0u);
    EXPECT_EQ(jobs.FindTarget(out + testing_support::NativePath("/a.avi"), 0, kStatusPending), a);
}

TEST_F(List, TextsAreCutToTheFieldSizeInGbkBytes) {
    Job job;
    job.sourcePath = std::string(250, 'x');
    job.targetName = std::string(99, 'n') + "名"; // 101 bytes into 100: never half a character
    // Each of these characters takes two bytes in GBK, so ten bytes hold exactly five of them.
    job.quality = "未完成未完成";                 // 12 bytes into 10
    JobId id = jobs.Add(job);
    EXPECT_EQ(jobs.Find(id)->sourcePath.size(), 200u);
    EXPECT_EQ(jobs.Find(id)->targetName, std::string(99, 'n'));
    EXPECT_EQ(jobs.Find(id)->quality, "未完成未完");
}

TEST(StrToInt, StrictIntegerConversion) {
    using platform::ConversionError;
    using platform::StrToInt;
    // A sign and leading spaces are accepted, trailing ones are not. 2147483647 is the largest
    // 32-bit int, and one more must throw instead of wrapping round.
    for (const char* ok : {"0", "-1", "+7", " 42", "2147483647"})
        EXPECT_NO_THROW(StrToInt(ok)) << ok;
    for (const char* bad : {"", "abc", "1 ", "1a", "--1", "2147483648"})
        EXPECT_THROW(StrToInt(bad), ConversionError) << bad;
    try {
        StrToInt("abc");
        ADD_FAILURE() << "no exception";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value");
    }
}
