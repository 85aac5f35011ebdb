// The job dialog's Save, choosers, help and Close, and the main window's Add
// and Edit that prepare it.
#include "platform/files.h"
#include "test_support.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace engine;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// Each list has two entries divided by one backslash. With these settings a fresh dialog shows the
// second of each: 320x240, 高 and 4:3, which the Save test expects.
const std::string kIni =
    "[Types]\r\nTypes=PMP\\320x240\r\nTypes-1=0\r\n[Quality]\r\nQuality0=低\\高\r\nQuality-1=0\r\n"
    "[Scale]\r\nScale0=16:9\\4:3\r\nScale-1=0\r\n[parameter]\r\n1-1-1=-fake-interval "
    "1000\r\n1-2-1=\r\n";

// A dialog and its queue over a temporary program folder. ProgramFolder is a base, so the folder
// exists before rig is built from it, and rig is declared ahead of the references that point into
// it. The settings name the folder itself as the stored target folder.
struct Editor : ::testing::Test, ProgramFolder {
    Editor()
        : ProgramFolder([](const std::string& folder) {
              return kIni + "[FilePath]\r\nTargetFile=" + folder + "\r\n";
          }) {}
    Rig rig{dir.Path()};
    JobEditor& e = rig.editor;
    JobForm& c = rig.editor.form;
    JobQueue& m = rig.queue;
    JobList& t = rig.Jobs();
    std::string source = dir / "in.mpg";

    // Save refuses a source that does not exist, so the tests need a real file.
    void SetUp() override { WriteFile(source, "clip"); }
    // Add, with the dialog filled as a user would.
    void Fill(const std::string& name = "out.avi") {
        // The order matters: AddJob clears the entries, and setting the source proposes a target
        // name that would replace one typed earlier.
        m.AddJob();
        c.source.SetText(source);
        c.targetName.SetText(name);
    }
    // Checks the latest box and the field that got the focus, then forgets the boxes, so that the
    // next call cannot pass on an old one.
    void Refused(const std::string& message, FormField focus) {
        ASSERT_FALSE(rig.host.shown.empty());
        EXPECT_EQ(rig.host.shown.back().text, message);
        EXPECT_EQ(rig.host.shown.back().kind, BoxKind::Error);
        EXPECT_EQ(rig.host.focus.back(), focus);
        rig.host.shown.clear();
    }
};

} // namespace

TEST_F(Editor, AddClearsTheEntriesAndOffersTheStoredTargetFolder) {
    // A leftover from earlier use of the dialog, which Add has to replace.
    c.targetFolder.SetText("/tmp");
    m.AddJob();
    EXPECT_FALSE(e.Editing());
    EXPECT_EQ(c.targetFolder.Text(), dir.Path()); // read from the file again
    EXPECT_EQ(c.source.Text(), "");
    EXPECT_FALSE(c.saveButton.Enabled());
    EXPECT_TRUE(rig.host.dialogVisible);
    EXPECT_FALSE(rig.host.mainEnabled);
}

TEST_F(Editor, SaveAppendsAPendingJobAndClearsTheSource) {
    Fill();
    c.rangeEnabled.SetChecked(true);
    c.startMinutes.SetValue(5);
    c.durationMinutes.SetValue(30);
    e.Save();
    ASSERT_EQ(t.Count(), 1);
    EXPECT_EQ(t.At(0).sourcePath, source);
    EXPECT_EQ(t.At(0).targetFolder, dir.Path());
    EXPECT_EQ(t.At(0).targetName, "out.avi");
    EXPECT_EQ(t.At(0).resolution, "320x240");
    EXPECT_EQ(t.At(0).quality, "高");
    EXPECT_EQ(t.At(0).aspect, "4:3");
    EXPECT_EQ(t.At(0).status, kStatusPending);
    EXPECT_EQ(t.At(0).startMinutes, 5);
    EXPECT_EQ(t.At(0).durationMinutes, 30);
    // The source and the name are emptied for the next job while the folder stays. The empty
    // source is also what turns Save off.
    EXPECT_EQ(c.source.Text(), "");
    EXPECT_EQ(c.targetName.Text(), "");
    EXPECT_FALSE(c.saveButton.Enabled());
    // The remembered source folder has no separator at its end, while dir.Path() has one.
    std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
    EXPECT_EQ(e.lastSourceDir, folder);
    EXPECT_EQ(e.sourceChooser.initialDir, folder);
    EXPECT_EQ(c.targetFolder.Text(), dir.Path()); // kept
    EXPECT_EQ(rig.host.focus.back(), FormField::Source);
}

// Each step repairs the entry just refused, so the next Save gets one check further: resolution,
// target folder, target name, source, then the clash of source and target. A changed order would
// bring up another message.
TEST_F(Editor, SaveChecksInOrder) {
    Fill();
    c.resolution.ClearItems();
    // A blank entry, once selected, makes the displayed device text blank.
    c.resolution.AddItem(" ");
    c.resolution.SetIndex(0);
    e.Save();
    Refused("分辨率无效!", FormField::Resolution);
    c.resolution.AddItem("PMP");
    c.resolution.SetIndex(1);

    c.targetFolder.SetText("  ");
    e.Save();
    Refused("目标路径无效!", FormField::TargetFolder);
    c.targetFolder.SetText(dir.Path());

    c.targetName.SetText("   ");
    e.Save();
    Refused("文件名无效!", FormField::TargetName);
    c.targetName.SetText("in.mpg");

    // A blank behind the name is enough for a refusal: the source is not trimmed into a valid
    // path.
    c.source.SetText(source + " ");
    // The changed source has just proposed "in.avi", so the name is entered again.
    c.targetName.SetText("in.mpg");
    e.Save();
    Refused("源文件文件名无效!", FormField::Source);
    c.source.SetText(source);
    c.targetName.SetText("in.mpg");

    // The run adds ".avi" to a name without it; an AVI source is refused as its own target.
    std::string avi = dir / "in.avi";
    WriteFile(avi, "clip");
    c.source.SetText(avi);
    c.targetName.SetText("in");
    // The folder lacks its final separator here, so the clash has to be found between the paths as
    // files and not as typed text.
    c.targetFolder.SetText(dir.Path().substr(0, dir.Path().size() - 1));
    e.Save();
    Refused("源文件和目标文件发生冲突!", FormField::TargetFolder);
    EXPECT_EQ(t.Count(), 0);
}

TEST_F(Editor, DuplicateAndDoneTestsCompareTheFileTheRunWrites) {
    Fill("a.avi");
    e.Save();
    ASSERT_EQ(t.Count(), 1);

    std::string folder = dir.Path().substr(0, dir.Path().size() - 1);
    std::error_code noLinks; // none under Wine
    fs::create_directory_symlink(folder, dir / "link", noLinks);
    // Five spellings of the one file a.avi: with and without the extension, without the final
    // separator, through "/./" and through a link.
    struct Case {
        std::string folder, name;
    } duplicates[] = {
        {dir.Path(), "a.avi"}, {dir.Path(), "a"},       {folder, "a.avi"},
        {folder + "/./", "a"}, {dir / "link", "a.avi"},
    };
    for (const auto& d : duplicates) {
        // Where the link could not be made, its case would name a folder that does not exist and
        // be refused for another reason.
        if (noLinks && d.folder == dir / "link") continue;
        // The first Save emptied the source. It is set before the name, because its proposal would
        // overwrite the name.
        c.source.SetText(source);
        c.targetFolder.SetText(d.folder);
        c.targetName.SetText(d.name);
        e.Save();
        Refused("目标文件文名有重复!", FormField::TargetName);
    }
    EXPECT_EQ(t.Count(), 1);

    c.targetFolder.SetText("/tmp"); // the same name elsewhere is another file
    c.targetName.SetText("a.avi");
    // A refused Save leaves the entries alone, so the source from the last duplicate is still
    // there.
    e.Save();
    EXPECT_EQ(t.Count(), 2);

    // A finished job, edited and saved onto its own file again.
    Job done = t.At(0);
    done.status = kStatusDone;
    t.Update(t.IdAt(0), done);
    // EditSelectedJob works on the selection, so the finished job has to be selected first.
    t.Select(t.IdAt(0));
    m.EditSelectedJob();
    // "a" again means a.avi, the job's own file. The message differs from the duplicate one: a job
    // being edited does not count as a duplicate of itself.
    c.targetName.SetText("a");
    e.Save();
    Refused("目标文件已转换完毕!", FormField::Source);
    fs::create_directory(dir / "other");
    c.targetFolder.SetText(dir / "other");
    c.targetName.SetText("a.avi "); // stored trimmed
    // In another folder the file is still to be made, so the finished job goes back to pending.
    e.Save();
    EXPECT_EQ(t.At(0).targetName, "a.avi");
    EXPECT_EQ(t.At(0).status, kStatusPending);
}

TEST_F(Editor, AFileAtTheTargetIsReplacedOnlyWithTheAnswerKeptWithTheJob) {
    // The name entered below is "there", without the extension, so the question has to be about
    // the file that the run would write.
    WriteFile(dir / "there.avi", "kept");
    Fill("there");
    rig.host.answers = {Answer::No};
    e.Save();
    EXPECT_EQ(rig.host.Texts().back(), "目标文件已存在,是否覆盖?");
    EXPECT_EQ(t.Count(), 0);
    rig.host.answers = {Answer::Yes};
    // The No kept the entries, so the same Save can be repeated without filling the dialog again.
    e.Save();
    ASSERT_EQ(t.Count(), 1);
    EXPECT_TRUE(t.At(0).overwrite);
    Fill("new");
    e.Save();
    ASSERT_EQ(t.Count(), 2);
    EXPECT_FALSE(t.At(1).overwrite); // nobody was asked
}

TEST_F(Editor, EditLoadsTheJobAndSaveWritesThatJob) {
    // The four numbers are the start's hours and minutes, then the duration's hours and minutes.
    rig.AddJob(source, dir.Path(), "first.avi", true, 1, 2, 3, 4);
    rig.AddJob(source, "/tmp", "second.avi");
    t.Select(t.IdAt(0));
    // Forgets earlier boxes, so that an empty list below speaks for the loading alone.
    rig.host.shown.clear();
    m.EditSelectedJob();
    EXPECT_TRUE(e.Editing());
    EXPECT_EQ(c.targetName.Text(), "first.avi"); // the stored name wins over the proposed one
    EXPECT_EQ(c.source.Text(), source);
    EXPECT_TRUE(rig.host.shown.empty()); // loading a ranged job asks nothing
    EXPECT_EQ(c.startHours.Value(), 1);
    EXPECT_EQ(c.durationMinutes.Value(), 4);
    EXPECT_TRUE(c.durationMinutes.Enabled());
    EXPECT_TRUE(c.saveButton.Enabled());

    // The other job's name: the opened job receives the values, the other keeps its own.
    c.targetName.SetText("second.avi");
    // Without the range the job must lose its stored numbers too, hence the start hours of 0
    // below.
    c.rangeEnabled.SetChecked(false);
    e.Save();
    ASSERT_EQ(t.Count(), 2);
    // No duplicate, although both jobs now share a name: the other one's target is in /tmp.
    EXPECT_EQ(t.At(0).targetName, "second.avi");
    EXPECT_FALSE(t.At(0).ranged);
    EXPECT_EQ(t.At(0).startHours, 0);
    EXPECT_EQ(t.At(1).targetFolder, "/tmp");
    EXPECT_FALSE(e.Editing());
    // The edit is done: the dialog closes and gives the main window back.
    EXPECT_FALSE(rig.host.dialogVisible);
    EXPECT_TRUE(rig.host.mainEnabled);
}

TEST_F(Editor, EditWithAStoredEntryMissingFromTheLists) {
    JobId id = rig.AddJob(source, dir.Path(), "x.avi");
    Job odd = *t.Find(id);
    // Neither this quality nor the resolution below is in the lists that the settings give.
    odd.quality = "极高";
    odd.resolution = "gone";
    t.Update(id, odd);
    // Nothing is selected by hand, so this counts on the job just added being the selected one.
    m.EditSelectedJob();
    EXPECT_EQ(c.quality.Index(), -1);
    // A text that is not found clears the index only. The box goes on showing its earlier entry
    // and not the job's 极高.
    EXPECT_EQ(c.quality.Text(), "高"); // displayed text kept
    EXPECT_EQ(c.resolution.Index(), -1);
    EXPECT_EQ(c.targetName.Text(), "x.avi");
}

TEST_F(Editor, EditIsIgnoredWhileAConversionRunsAndWithNothingSelected) {
    m.EditSelectedJob(); // an empty list: nothing to edit
    EXPECT_FALSE(rig.host.dialogVisible);
    rig.AddJob(source, dir / "out", "x.avi");
    fs::create_directory(dir / "out");
    m.StartQueue();
    // The refusal below is due to the running job alone; otherwise the edit would open the dialog.
    ASSERT_NE(m.RunningJob(), 0u);
    m.EditSelectedJob();
    EXPECT_FALSE(rig.host.dialogVisible);
    rig.run.Stop();
}

TEST_F(Editor, AJobRemovedWhileItWasEditedIsAddedAnew) {
    JobId id = rig.AddJob(source, dir.Path(), "x.avi");
    m.EditSelectedJob();
    // The editor still holds the id of a job that is gone when Save comes, so Save appends the
    // entries as a new job under a new id.
    t.Remove(id);
    e.Save();
    EXPECT_EQ(t.Count(), 1);
    EXPECT_NE(t.IdAt(0), id);
}

TEST_F(Editor, SourceChooserStartsInTheLastSourceFolderWhileItExists) {
    std::string videos = dir / "videos";
    fs::create_directory(videos);
    e.lastSourceDir = videos;
    rig.host.chooseFile = source;
    e.ChooseSource();
    EXPECT_EQ(rig.host.openStartedIn, videos);
    EXPECT_EQ(c.source.Text(), source);
    EXPECT_EQ(c.targetName.Text(), "in.avi");
    // The pointer must be back to normal once the chooser has closed.
    EXPECT_EQ(rig.host.cursor, Cursor::Default);

    fs::remove(videos);
    // An empty answer from the scripted host stands for a cancelled chooser.
    rig.host.chooseFile.clear();
    e.ChooseSource();
    // A remembered folder that has vanished is forgotten, and the chooser gets no starting folder.
    EXPECT_EQ(e.lastSourceDir, "");
    EXPECT_EQ(rig.host.openStartedIn, "");
    EXPECT_EQ(c.source.Text(), source); // cancelled: kept
}

TEST_F(Editor, FolderChooserHelpAndClose) {
    // The blanks around the folder must be gone when it is handed to the chooser.
    c.targetFolder.SetText(" /tmp ");
    rig.host.chooseFolder = "/srv";
    e.ChooseTargetFolder();
    EXPECT_EQ(rig.host.folderStartedIn, "/tmp");
    EXPECT_EQ(c.targetFolder.Text(), "/srv");

    e.OpenHelp();
    EXPECT_EQ(rig.host.Texts().back(), "帮助文件不存在!");
    WriteFile(dir / "help.doc", "{\\rtf1 help}");
    e.OpenHelp();
    EXPECT_EQ(rig.host.opened, std::vector<std::string>{dir / "help.doc"});

    // Close is tested alone: the state of an open dialog is set by hand instead of through Add.
    rig.host.dialogVisible = true;
    rig.host.mainEnabled = false;
    e.Close();
    EXPECT_FALSE(rig.host.dialogVisible);
    EXPECT_TRUE(rig.host.mainEnabled);
    EXPECT_EQ(rig.host.broughtToFront, 1);
}

// The separator goes with the file name, except at the root, where it is the whole folder. A bare
// name has no folder and gives an empty text.
TEST(ExtractDir, Table) {
    EXPECT_EQ(ExtractDir(NativePath("/video/a.avi")), NativePath("/video"));
    EXPECT_EQ(ExtractDir(NativePath("/a.avi")), NativePath("/"));
    EXPECT_EQ(ExtractDir("a.avi"), "");
    EXPECT_EQ(ExtractDir(NativePath("/视频/周末/a.avi")), NativePath("/视频/周末"));
}

// One Save over six files with a different fate each: a is added, b is added after a Yes, c is
// missing, d is a duplicate, e is declined with No to all, and f falls under that answer without a
// question. The refusals are gathered in one closing box.
TEST_F(Editor, SeveralFilesMakeOneJobEachAndOneBoxNamesTheRefused) {
    std::vector<std::string> files;
    for (const char* name : {"a.mpg", "b.rmvb", "c.mpg", "d.mpg", "e.mpg", "f.mpg"}) {
        files.push_back(dir / name);
        WriteFile(files.back(), "clip");
    }
    fs::remove(files[2]);                    // gone before Save
    rig.AddJob(source, dir.Path(), "d.avi"); // d's target is another job's
    WriteFile(dir / "b.avi", "old");
    WriteFile(dir / "e.avi", "old");
    WriteFile(dir / "f.avi", "old");
    m.AddJob();
    rig.host.chooseFiles = files;
    e.ChooseSource();
    // The source field shows the first file only; the note gives the number of files.
    EXPECT_EQ(c.source.Text(), files[0]);
    EXPECT_EQ(c.targetName.Text(), "a.avi");
    EXPECT_FALSE(c.targetName.Enabled()); // each file gets its own name
    EXPECT_EQ(e.sourcesNote.Text(), "共 6 个文件，目标文件名按各源文件生成");
    // b: this one only; e: and every one after it.
    rig.host.answers = {Answer::Yes, Answer::NoToAll};
    e.Save();
    auto target = [&](const std::string& name) {
        Job job;
        job.targetFolder = dir.Path();
        job.targetName = name;
        return JobTargetPath(job);
    };
    // Two questions and one summary. The summary lists c to f in the order chosen, each with its
    // reason. No question is asked about d, because a duplicate is refused whatever is on the
    // disk.
    std::vector<std::string> expected = {"目标文件已存在,是否覆盖?\n" + target("b.avi"),
                                         "目标文件已存在,是否覆盖?\n" + target("e.avi"),
                                         "下列文件没有加入:\n" + files[2] +
                                             ": 源文件文件名无效!\n" + files[3] +
                                             ": 目标文件文名有重复!\n" + files[4] +
                                             ": 目标文件已存在\n" + files[5] + ": 目标文件已存在"};
    EXPECT_EQ(rig.host.Texts(), expected);
    EXPECT_EQ(rig.host.shown[0].kind, BoxKind::ConfirmationForAll);
    EXPECT_EQ(rig.host.shown[2].kind, BoxKind::Error);
    // The job for d that was there before, then a and b.
    ASSERT_EQ(t.Count(), 3);
    EXPECT_EQ(t.At(1).sourcePath, files[0]);
    EXPECT_EQ(t.At(1).targetName, "a.avi");
    EXPECT_EQ(t.At(2).targetName, "b.avi");
    // The dialog's shared choices apply to each job made from the list.
    EXPECT_EQ(t.At(2).quality, c.quality.Text());
    EXPECT_EQ(t.At(2).targetFolder, dir.Path());
    EXPECT_EQ(t.At(2).status, kStatusPending);
    EXPECT_EQ(c.source.Text(), ""); // ready for the next files
    EXPECT_TRUE(c.targetName.Enabled());
    EXPECT_EQ(e.sourcesNote.Text(), "");
    // lastSourceDir has no final separator, so it is added for the comparison.
    EXPECT_EQ(e.lastSourceDir + platform::kPathSeparator, dir.Path());

    rig.host.shown.clear();
    // The two files declined before are offered again; their targets still exist.
    rig.host.chooseFiles = {files[4], files[5]};
    e.ChooseSource();
    rig.host.answers = {Answer::YesToAll};
    e.Save();
    EXPECT_EQ(rig.host.shown.size(), 1u); // one answer for both
    // The three jobs from before plus e and f: Yes to all reached the second file as well.
    EXPECT_EQ(t.Count(), 5);
}

TEST_F(Editor, SeveralFilesAreRefusedWhileEditingAndNoneAtAll) {
    rig.AddJob(source, dir.Path(), "x.avi");
    m.EditSelectedJob();
    rig.host.chooseFiles = {source, dir / "in2.mpg"};
    // An edit writes back to one job, so the whole selection is turned down and the loaded source
    // stays.
    e.ChooseSource();
    EXPECT_EQ(rig.host.Texts().back(), "修改任务时只能选择一个源文件!");
    EXPECT_EQ(c.source.Text(), source);
    EXPECT_TRUE(c.targetName.Enabled());
    // An empty list gets its own message and leaves nothing to save.
    e.SetSources({});
    EXPECT_EQ(rig.host.Texts().back(), "没有可以转换的视频文件!");
    // The shared choices refuse the whole Save with the single box.
    m.AddJob();
    // The second file does not exist either, but the target folder is checked before the single
    // files, so no list of refused files appears.
    e.SetSources({source, dir / "in2.mpg"});
    c.targetFolder.SetText(dir / "missing");
    rig.host.shown.clear();
    e.Save();
    Refused("目标路径无效!", FormField::TargetFolder);
    // Only the job added at the start is there: a bad shared choice adds none of the files.
    EXPECT_EQ(t.Count(), 1);
}
