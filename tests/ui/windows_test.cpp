// The real windows on Qt's offscreen platform: layout, bindings, boxes,
// start-up and shutdown, and a queue driven through the buttons.
#include "engine/job_table.h"
#include "platform/files.h"
#include "test_support.h"
#include "ui/job_grid.h"
#include "ui/program.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

ui::Application& App() {
    return *static_cast<ui::Application*>(qApp);
}

struct Box {
    QString text, title;
    QMessageBox::Icon icon;
    QStringList buttons;
};

// Answers every message box that opens, with the button named in `answers`
// (in order), or its escape button; records what each box showed.
class BoxWatcher : public QObject {
public:
    BoxWatcher() {
        connect(&timer_, &QTimer::timeout, this, [this] { Answer(); });
        timer_.start(10);
    }
    std::vector<Box> boxes;
    QStringList answers;

private:
    void Answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == last_) return;
        last_ = box;
        Box b{box->text(), box->windowTitle(), box->icon(), {}};
        QAbstractButton* choice = nullptr;
        for (QAbstractButton* button : box->buttons()) {
            b.buttons << button->text().remove('&');
            if (!answers.isEmpty() && button->text().remove('&') == answers.front())
                choice = button;
        }
        if (choice) answers.pop_front();
        boxes.push_back(b);
        QAbstractButton* press =
            choice ? choice : (box->escapeButton() ? box->escapeButton() : box->buttons().front());
        QTimer::singleShot(0, press, [press] { press->click(); });
    }
    QTimer timer_;
    QPointer<QMessageBox> last_;
};

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(10);
    return done();
}

struct Windows : ::testing::Test, ProgramFolder {
    Windows()
        : ProgramFolder([](const std::string& folder) {
              return FakeIni("-fake-steps 0,40,80 -fake-interval 120") +
                     "[FilePath]\r\nTargetFile=" + folder + "\r\n";
          }) {}
    BoxWatcher watcher;
    std::unique_ptr<ui::Program> program;
    ui::TFM_MAIN* main = nullptr;
    ui::TFMConverter* dialog = nullptr;

    void SetUp() override {
        program = std::make_unique<ui::Program>(App().host, dir.Path());
        main = program->FM_MAIN.get();
        dialog = program->FMConverter.get();
        main->show();
    }
    void TearDown() override {
        try {
            dialog->Engine().ShutdownConverter();
        } catch (...) {
        }
        program.reset();
    }
    platform::TdxMemData& Table() { return main->Engine().dxMemData1; }
    std::string Source(const std::string& name) {
        WriteFile(dir / name, "clip");
        return dir / name;
    }
    // Add through the button, the source as the chooser would set it, Save.
    void AddThroughDialog(const std::string& source) {
        QTest::mouseClick(main->bsSkinButton1, Qt::LeftButton);
        dialog->Engine().bsSkinFileEdit1.SetText(source);
        QTest::mouseClick(dialog->bsSkinButton4, Qt::LeftButton);
        QTest::mouseClick(dialog->bsSkinButton2, Qt::LeftButton);
    }
    QString Cell(int row, const char* field) {
        auto* model = static_cast<ui::JobTableModel*>(main->bsSkinDBGrid1->model());
        return model->index(row, model->ColumnOfField(field)).data().toString();
    }
};

} // namespace

TEST_F(Windows, MainWindowLayoutAndButtonRuleAtStart) {
    EXPECT_EQ(main->windowTitle(), "TAVU DEZO MP4 转换工具");
    EXPECT_EQ(main->size(), QSize(785, 419));
    EXPECT_EQ(main->bsSkinPanel1->geometry(), QRect(0, 376, 785, 43));
    struct B {
        QPushButton* b;
        const char* caption;
        int left;
        bool enabled;
    } buttons[] = {{main->bsSkinButton1, "增加转换文件", 40, true},
                   {main->bsSkinButton5, "移去转换文件", 196, false},
                   {main->bsSkinButton2, "开始转换文件", 352, false},
                   {main->bsSkinButton3, "停止转换文件", 508, false},
                   {main->bsSkinButton4, "关闭", 664, true}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.b->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(b.b->geometry(), QRect(b.left, 8, 113, 25));
        EXPECT_EQ(b.b->isEnabled(), b.enabled) << b.caption;
    }
    QStringList titles;
    for (int c = 0; c < main->bsSkinDBGrid1->model()->columnCount(); ++c)
        titles << main->bsSkinDBGrid1->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"源文件", "目标路径", "目标文件名", "进度", "状态", "分辨率",
                                   "转化品质", "宽高比", "开始时", "开始分", "持续时", "持续分"}));
    EXPECT_GT(main->bsSkinDBGrid1->columnWidth(0), main->bsSkinDBGrid1->columnWidth(3));
    EXPECT_TRUE(main->Timer1->isActive());
    EXPECT_EQ(main->Timer1->interval(), 100);
    EXPECT_EQ(dialog->Engine().FQueueHold, 1); // the show handler holds the queue
    EXPECT_FALSE(dialog->isVisible());
}

TEST_F(Windows, AddShowsTheDialogAndSaveFillsTheGrid) {
    QTest::mouseClick(main->bsSkinButton1, Qt::LeftButton);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "转换参数");
    EXPECT_EQ(dialog->size(), QSize(540, 264));
    EXPECT_FALSE(main->isEnabled());
    EXPECT_EQ(dialog->bsSkinDirectoryEdit1->text().toStdString(), dir.Path());
    EXPECT_FALSE(dialog->bsSkinButton4->isEnabled());
    EXPECT_FALSE(dialog->bsSkinButton1->isVisible());
    EXPECT_EQ(dialog->bsSkinComboBox1->currentText(), "320x240");

    dialog->Engine().bsSkinFileEdit1.SetText(Source("周末 电影.rmvb"));
    EXPECT_EQ(dialog->bsSkinEdit1->text(), "周末 电影.avi");
    dialog->bsSkinEdit1->clear();
    QTest::keyClicks(dialog->bsSkinEdit1, "mine.avi"); // typed by the user
    EXPECT_EQ(dialog->Engine().bsSkinEdit1.Text(), "mine.avi");
    QTest::mouseClick(dialog->bsSkinButton4, Qt::LeftButton);
    ASSERT_EQ(Table().RecordCount(), 1);
    EXPECT_EQ(Cell(0, "mbw"), "mine.avi");
    EXPECT_EQ(Cell(0, "zhuangtai"), "未完成");
    EXPECT_TRUE(dialog->bsSkinFileEdit1->text().isEmpty());

    QTest::mouseClick(dialog->bsSkinButton4, Qt::LeftButton); // Save is disabled now
    EXPECT_EQ(Table().RecordCount(), 1);
    dialog->close(); // the window's own close only hides it
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(main->bsSkinButton2->isEnabled());
}

TEST_F(Windows, RefusalsAreSkinnedErrorBoxesWithOneCancelButton) {
    QTest::mouseClick(main->bsSkinButton1, Qt::LeftButton);
    dialog->Engine().bsSkinFileEdit1.SetText(Source("a.mpg"));
    dialog->Engine().bsSkinDirectoryEdit1.SetText("");
    QTest::mouseClick(dialog->bsSkinButton4, Qt::LeftButton);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "目标路径无效!");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(watcher.boxes[0].buttons, QStringList{"取消"});
    EXPECT_TRUE(dialog->bsSkinDirectoryEdit1->hasFocus() || !dialog->isActiveWindow());
    EXPECT_EQ(Table().RecordCount(), 0);
}

TEST_F(Windows, TheRangeBoxWarnsAndEnablesTheSpinEdits) {
    QTest::mouseClick(main->bsSkinButton1, Qt::LeftButton);
    QTest::mouseClick(dialog->bsSkinCheckRadioBox1, Qt::LeftButton);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "选择的范围有可能无效!");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(watcher.boxes[0].buttons, QStringList{"确定"});
    EXPECT_TRUE(dialog->bsSkinSpinEdit2->isEnabled());
    dialog->bsSkinSpinEdit2->setValue(75);
    EXPECT_EQ(dialog->Engine().bsSkinSpinEdit2.Value(), 60);
}

TEST_F(Windows, DoubleClickLoadsTheJobForEditing) {
    AddThroughDialog(Source("a.mpg"));
    Table().First();
    Table().Edit();
    Table().FieldByName("mbw").SetAsString("stored.avi");
    Table().Post();
    emit main->bsSkinDBGrid1->doubleClicked(main->bsSkinDBGrid1->model()->index(0, 0));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->Engine().FDialogMode, "edit");
    EXPECT_EQ(dialog->bsSkinEdit1->text(), "stored.avi");
    EXPECT_TRUE(dialog->bsSkinButton4->isEnabled());
}

TEST_F(Windows, ShortcutsShowTheSupportFilesAgain) {
    std::string ini = dir / "Converter.ini";
    platform::SetFileAttributes(ini, 32);
    if (platform::GetFileAttributes(ini) != 32) GTEST_SKIP() << "no extended attributes here";
    QTest::mouseClick(main->bsSkinButton1, Qt::LeftButton);
    EXPECT_EQ(platform::GetFileAttributes(ini), 30);
    EXPECT_EQ(platform::GetFileAttributes(dir / "mencoder.exe"), 30);
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    dialog->bsSkinEdit1->setFocus();
    QTest::keyClick(dialog->bsSkinEdit1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(platform::GetFileAttributes(ini), 32);
    QTest::keyClick(dialog->bsSkinEdit1, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(platform::GetFileAttributes(dir / "mencoder.exe"), 32);
    QTest::mouseClick(dialog->bsSkinButton2, Qt::LeftButton);
    QTest::mouseClick(main->bsSkinButton1, Qt::LeftButton); // hidden again at the next showing
    EXPECT_EQ(platform::GetFileAttributes(ini), 30);
}

TEST_F(Windows, AQueueOfTwoJobsRunsThroughTheButtons) {
    AddThroughDialog(Source("a.mpg"));
    AddThroughDialog(Source("b.mpg"));
    ASSERT_EQ(Table().RecordCount(), 2);
    QTest::mouseClick(main->bsSkinButton2, Qt::LeftButton);
    EXPECT_FALSE(main->bsSkinButton2->isEnabled());
    EXPECT_FALSE(main->bsSkinButton1->isEnabled());
    EXPECT_TRUE(main->bsSkinButton3->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return Cell(0, "jindu") == "41%"; }));
    ASSERT_TRUE(WaitFor(
        [&] { return Cell(0, "zhuangtai") == "已完成" && Cell(1, "zhuangtai") == "已完成"; }));
    EXPECT_EQ(Cell(1, "jindu"), "100%");
    EXPECT_TRUE(WaitFor([&] { return main->bsSkinButton2->isEnabled(); }));
    EXPECT_FALSE(main->bsSkinButton3->isEnabled());
    EXPECT_TRUE(fs::exists(dir / "a.avi") && fs::exists(dir / "b.avi"));
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(Windows, AReadOnlySettingsFileKeepsTheWindowOpen) {
    std::string ini = dir / "Converter.ini";
    ::chmod(ini.c_str(), 0444);
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text.toStdString(), "Unable to write to " + ini + ".");
    EXPECT_EQ(watcher.boxes[0].title, "TAVU DEZO MP4 转换工具");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    ::chmod(ini.c_str(), 0644);
    EXPECT_TRUE(main->close());
    QTest::qWait(20); // the posted quit has nothing to end outside exec()
}

TEST_F(Windows, AnErrorNoHandlerCaughtIsReportedAndTheProgramGoesOn) {
    QTimer::singleShot(0, main, [] { throw std::runtime_error("Something failed"); });
    ASSERT_TRUE(WaitFor([&] { return !watcher.boxes.empty(); }));
    EXPECT_EQ(watcher.boxes[0].text, "Something failed.");
    EXPECT_EQ(watcher.boxes[0].buttons.size(), 1);
    EXPECT_TRUE(main->isVisible());
}

TEST(StartUpWindows, MissingSettingsShowTheDamageBoxAndEndQuietly) {
    TempDir dir;
    BoxWatcher watcher;
    QElapsedTimer t;
    t.start();
    int rc = ui::RunProgram(App(), dir.Path());
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "程序被破坏,请重新安装或修复!");
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_FALSE(fs::exists(dir / "Converter.ini")); // no shutdown wrote settings
}

TEST(StartUpWindows, ASecondInstanceIsRefused) {
    TempDir runtime;
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path()));
    auto first = platform::CreateInstanceMarker(ui::kInstanceMarker);
    ASSERT_NE(first, nullptr);
    ProgramFolder folder;
    BoxWatcher watcher;
    EXPECT_EQ(ui::RunProgram(App(), folder.dir.Path()), 0);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "程序已经运行");
    EXPECT_EQ(watcher.boxes[0].title, "警告");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::NoIcon);
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<ui::TFM_MAIN*>(w), nullptr);
    qunsetenv("XDG_RUNTIME_DIR");
}
