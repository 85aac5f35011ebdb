// The real windows on Qt's offscreen platform, built as the program builds
// them: layout, bindings, boxes that stay open while timers tick, Save's
// checks through the widgets, real mouse and close events, start-up and
// shutdown, and a queue driven through the buttons.
#include "child_process.h"
#include "notice_listener.h"
#include "platform/files.h"
#include "platform/text.h"
#include "test_support.h"
#include "ui/job_grid.h"
#include "ui/program.h"
#include "ui/queue_status_line.h"

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#ifndef _WIN32
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QDBusVirtualObject>
#endif
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#ifndef _WIN32
#include <QProcess>
#include <poll.h>
#include <unistd.h>
#endif

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

ui::Application& App() {
    return *static_cast<ui::Application*>(qApp);
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

struct Box {
    QString text, title;
    QMessageBox::Icon icon;
    QStringList buttons;
    // As it stood when it was answered.
    QSize size;
    QPoint center;
};

// Watches the modal windows as a person would meet them: each message box
// stays open for `holdMs` (and until `answerWhen` holds) while timers tick,
// then gets the next button named in `answers`, or its escape button. Other
// modal windows (the choosers) go to `onChooser`.
class ModalWatcher : public QObject {
public:
    explicit ModalWatcher(int holdMs = 1000) : holdMs_(holdMs) {
        connect(&timer_, &QTimer::timeout, this, [this] { Poll(); });
        timer_.start(20);
    }
    std::vector<Box> boxes;
    QStringList answers;
    std::function<bool()> answerWhen;
    std::function<void(QFileDialog*)> onChooser;

private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal != seen_) {
            seen_ = modal;
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                Box b{box->text(), box->windowTitle(), box->icon(), {}, {}, {}};
                for (QAbstractButton* button : box->buttons()) b.buttons << button->text();
                boxes.push_back(b);
                open_ = box;
                openFor_.start();
            } else if (auto* chooser = qobject_cast<QFileDialog*>(modal); chooser && onChooser) {
                QTimer::singleShot(200, chooser, [this, chooser] { onChooser(chooser); });
            }
        }
        if (!open_ || openFor_.elapsed() < holdMs_ || (answerWhen && !answerWhen())) return;
        QAbstractButton* press = nullptr;
        for (QAbstractButton* button : open_->buttons())
            if (!answers.isEmpty() && button->text() == answers.front()) press = button;
        if (press) answers.pop_front();
        if (!press)
            press = open_->escapeButton() ? open_->escapeButton() : open_->buttons().front();
        boxes.back().size = open_->size();
        boxes.back().center = open_->frameGeometry().center();
        open_ = nullptr;
        press->click();
    }
    int holdMs_;
    QTimer timer_;
    QPointer<QWidget> seen_;
    QPointer<QMessageBox> open_;
    QElapsedTimer openFor_;
};

bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QTest::qWait(10);
    return done();
}

std::string IniFor(const std::string& folder, const std::string& options) {
    return FakeIni(options) + "[FilePath]\r\nTargetFile=" + folder + "\r\n";
}

ui::MainWindow* ShownMainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<ui::MainWindow*>(w)) return main;
    return nullptr;
}

struct Windows : ::testing::Test, ProgramFolder {
    explicit Windows(const std::string& options = "-fake-steps 0,40,80 -fake-interval 120")
        : ProgramFolder([&](const std::string& folder) { return IniFor(folder, options); }) {}
    ModalWatcher watcher{150};
    std::unique_ptr<ui::Program> program;
    ui::MainWindow* main = nullptr;
    ui::JobDialog* dialog = nullptr;

    void SetUp() override {
        program = std::make_unique<ui::Program>(App().host, dir.Path());
        main = &program->Main();
        dialog = &program->Dialog();
        main->show();
    }
    void TearDown() override { program.reset(); }
    engine::JobList& Jobs() { return main->Queue().Jobs(); }
    engine::JobForm& Form() { return dialog->Editor().form; }
    std::string Source(const std::string& name) {
        WriteFile(dir / name, "clip");
        return dir / name;
    }
    // Add through the button, the source as the chooser would set it, Save.
    void AddThroughDialog(const std::string& source) {
        QTest::mouseClick(main->addButton, Qt::LeftButton);
        Form().source.SetText(source);
        QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
        QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    }
    QString Cell(int row, int column, int role = Qt::DisplayRole) {
        return main->grid->model()->index(row, column).data(role).toString();
    }
    void ActivateDialog() {
        dialog->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    }
};

} // namespace

TEST_F(Windows, MainWindowLayoutAndButtonRuleAtStart) {
    EXPECT_EQ(main->windowTitle(), "TAVU DEZO MP4 转换工具");
    // Qt appends a set display name to every title the desktop shows.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());
    EXPECT_EQ(main->size(), QSize(785, 419));
    EXPECT_EQ(main->findChild<QWidget*>("buttonBar")->geometry(), QRect(0, 376, 785, 43));
    struct B {
        QPushButton* b;
        const char* caption;
        int left;
        bool enabled;
    } buttons[] = {{main->addButton, "增加转换文件", 40, true},
                   {main->removeButton, "移去转换文件", 196, false},
                   {main->startButton, "开始转换文件", 352, false},
                   {main->stopButton, "停止转换文件", 508, false},
                   {main->closeButton, "关闭", 664, true}};
    for (const auto& b : buttons) {
        EXPECT_EQ(b.b->text(), QString::fromUtf8(b.caption));
        EXPECT_EQ(b.b->geometry(), QRect(b.left, 8, 113, 25));
        EXPECT_EQ(b.b->isEnabled(), b.enabled) << b.caption;
    }
    QStringList titles;
    for (int c = 0; c < main->grid->model()->columnCount(); ++c)
        titles << main->grid->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, QStringList({"源文件", "目标路径", "目标文件名", "进度", "状态", "分辨率",
                                   "转化品质", "宽高比", "开始时", "开始分", "持续时", "持续分"}));
    EXPECT_GT(main->grid->columnWidth(0), main->grid->columnWidth(3));
    QHeaderView* header = main->grid->horizontalHeader();
    EXPECT_EQ(header->sectionResizeMode(0), QHeaderView::Interactive);
    EXPECT_FALSE(header->stretchLastSection());
    EXPECT_FALSE(dialog->isVisible());
}

// A grown window gives its room to the names a person widened it to read,
// the source's most; a shrunk one scrolls, each column as wide as its own.
// A column the person widened keeps what they gave it at every size.
TEST_F(Windows, AGrownWindowWidensTheNamesAndEveryColumnStaysUsable) {
    engine::Job job;
    job.sourcePath = "/home/用户/视频/2026年12月 周末旅行 第一集 海边.mp4";
    Jobs().Add(job);
    using M = ui::JobTableModel;
    QHeaderView* header = main->grid->horizontalHeader();
    std::vector<int> fitted;
    for (int c = 0; c < M::ColumnCount; ++c) fitted.push_back(main->grid->OwnWidth(c));
    int all = std::accumulate(fitted.begin(), fitted.end(), 0);
    int lastSource = 0;
    for (int width : {main->minimumSize().width(), 785, 1000, 1270, 1600, 2400}) {
        SCOPED_TRACE(width);
        main->resize(width, 500);
        QTest::qWait(20);
        int view = main->grid->viewport()->width(), sum = 0;
        for (int c = 0; c < M::ColumnCount; ++c) {
            EXPECT_GE(header->sectionSize(c), fitted[c]) << c;
            sum += header->sectionSize(c);
        }
        bool room = view > all;
        for (int c : {M::Progress, M::Status, M::Resolution, M::DurationMinutes})
            EXPECT_EQ(header->sectionSize(c), fitted[c]) << c;
        // Every column in view once there is room, with nothing left over.
        EXPECT_EQ(sum, room ? view : all);
        EXPECT_EQ(main->grid->horizontalScrollBar()->isVisible(), !room);
        if (room) {
            int grown = header->sectionSize(M::Source) - fitted[M::Source];
            EXPECT_GT(grown, 0);
            EXPECT_GE(grown, 2 * (header->sectionSize(M::TargetName) - fitted[M::TargetName]));
            EXPECT_GT(header->sectionSize(M::TargetName), fitted[M::TargetName]);
        }
        EXPECT_GE(header->sectionSize(M::Source), lastSource);
        lastSource = header->sectionSize(M::Source);
    }
    EXPECT_GT(
        lastSource,
        QFontMetrics(main->grid->font()).horizontalAdvance(QString::fromStdString(job.sourcePath)));

    // The person widens the target's name at the widest window: it keeps
    // that when the window shrinks, and the source gives back its share.
    header->resizeSection(M::TargetName, header->sectionSize(M::TargetName) + 40);
    main->resize(785, 500);
    QTest::qWait(20);
    EXPECT_EQ(header->sectionSize(M::TargetName), fitted[M::TargetName] + 40);
    EXPECT_EQ(header->sectionSize(M::Source), fitted[M::Source]);
}

// What a person watches of each job is in view at the default size, in the
// fonts the program asks for and in the fallback face, with a scroll bar.
TEST_F(Windows, TheWatchedColumnsFitTheDefaultWindowWhole) {
    for (int i = 0; i < 40; ++i) {
        engine::Job job;
        job.sourcePath = "/home/用户/视频/周末旅行.mpg";
        job.status = i == 1 ? engine::kStatusFailed : engine::kStatusPending;
        Jobs().Add(job);
    }
    QFont fallback("no such face");
    fallback.setPixelSize(13);
    QFont fallbackTitle = fallback;
    fallbackTitle.setPixelSize(12);
    fallbackTitle.setBold(true);
    struct Case {
        const char* what;
        QFont cell, title;
    } cases[] = {{"asked for", ui::SongFont(13), ui::SongFont(12, true)},
                 {"fallback", fallback, fallbackTitle}};
    QHeaderView* header = main->grid->horizontalHeader();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        header->setFont(c.title);
        main->grid->setFont(c.cell);
        main->grid->FitColumns();
        QTest::qWait(50);
        ASSERT_TRUE(main->grid->verticalScrollBar()->isVisible());
        EXPECT_EQ(main->grid->horizontalScrollBar()->value(), 0);
        QFontMetrics cell(c.cell), title(c.title);
        for (int col = 0; col <= ui::JobTableModel::Status; ++col) {
            QString label = main->grid->model()->headerData(col, Qt::Horizontal).toString();
            EXPECT_LE(header->sectionViewportPosition(col) + header->sectionSize(col),
                      main->grid->viewport()->width())
                << label.toStdString();
            EXPECT_GT(header->sectionSize(col), title.horizontalAdvance(label));
        }
        for (const char* status : {"转换中 0:42 / 剩余 1:03", "转换失败"})
            EXPECT_GT(header->sectionSize(ui::JobTableModel::Status),
                      cell.horizontalAdvance(QString::fromUtf8(status)) + 6);
        EXPECT_GT(header->sectionSize(ui::JobTableModel::TargetName),
                  cell.horizontalAdvance("周末旅行.avi") + 6);
        // The share of the source's copy, shown before the encoder's percent.
        EXPECT_GT(header->sectionSize(ui::JobTableModel::Progress),
                  cell.horizontalAdvance(QString::fromUtf8("复制 100%")) + 6);
    }
}

// The grid takes what the window gives; the five buttons stay whole, in
// their order, evenly apart, and at the default width where they always were.
TEST_F(Windows, TheWindowResizesAroundWholeButtons) {
    QSize least = main->minimumSize();
    EXPECT_LE(least.width(), 785);
    QPushButton* buttons[] = {main->addButton, main->removeButton, main->startButton,
                              main->stopButton, main->closeButton};
    for (int width : {least.width(), 700, 785, 1000, 1600}) {
        SCOPED_TRACE(width);
        main->resize(width, 500);
        QTest::qWait(20);
        ASSERT_EQ(main->width(), width);
        EXPECT_EQ(main->grid->height(), 500 - 43 - 22); // the status line lies between
        EXPECT_EQ(main->statusLine->geometry(), QRect(0, 500 - 43 - 22, width, 22));
        std::vector<int> gaps;
        for (int i = 0; i < 5; ++i) {
            QRect r = buttons[i]->geometry();
            EXPECT_EQ(r.size(), QSize(113, 25));
            EXPECT_GE(r.left(), 8);
            EXPECT_LE(r.right(), width - 1 - 4);
            if (i > 0) gaps.push_back(r.left() - buttons[i - 1]->geometry().right());
        }
        EXPECT_LE(*std::max_element(gaps.begin(), gaps.end()) -
                      *std::min_element(gaps.begin(), gaps.end()),
                  1);
        if (width == 785) {
            for (int i = 0; i < 5; ++i) EXPECT_EQ(buttons[i]->x(), 40 + 156 * i);
        }
    }
    main->resize(300, 100);
    EXPECT_EQ(main->size(), least);
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize());
}

// The window's place, size, maximised state and column widths come back at
// the next start from a file of this user's, not from the shared settings.
TEST_F(Windows, TheWindowComesBackAsThePersonLeftIt) {
    main->resize(700, 380);
    main->move(30, 40);
    main->grid->setColumnWidth(0, 150);
    QTest::qWait(20);
    QRect left = main->geometry();
    ASSERT_TRUE(main->windowHandle()->close());
    program.reset();
    std::string stored = std::string(getenv("XDG_CONFIG_HOME")) + "/tavu-converter/window.ini";
    EXPECT_TRUE(fs::exists(stored));
    SetUp();
    EXPECT_EQ(main->geometry(), left);
    EXPECT_EQ(main->grid->columnWidth(0), 150);

    main->showMaximized();
    QTest::qWait(20);
    ASSERT_TRUE(main->windowHandle()->close());
    program.reset();
    SetUp();
    EXPECT_TRUE(main->isMaximized());
    main->showNormal();

    // Left on a screen that is no longer there: back on this one.
    main->move(5000, 4000);
    QTest::qWait(20);
    ASSERT_TRUE(main->windowHandle()->close());
    program.reset();
    SetUp();
    EXPECT_TRUE(main->screen()->availableGeometry().intersects(main->frameGeometry()));
    EXPECT_EQ(ReadGbkFile(dir / "Converter.ini").find("geometry"), std::string::npos);
}

TEST_F(Windows, AddShowsTheOwnedDialogAndSaveFillsTheGrid) {
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "转换参数 - 增加新任务");
    EXPECT_EQ(dialog->windowType(), Qt::Dialog);
    EXPECT_FALSE(dialog->windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    ASSERT_NE(dialog->windowHandle(), nullptr);
    EXPECT_EQ(dialog->windowHandle()->transientParent(), main->windowHandle());
    EXPECT_EQ(dialog->size(), QSize(540, 264));
    EXPECT_FALSE(main->isEnabled());
    EXPECT_TRUE(dialog->isEnabled());
    EXPECT_EQ(dialog->targetFolderField->text().toStdString(), dir.Path());
    EXPECT_FALSE(dialog->saveButton->isEnabled());
    EXPECT_EQ(dialog->resolutionList->currentText(), "320x240");

    Form().source.SetText(Source("周末 电影.rmvb"));
    EXPECT_EQ(dialog->targetNameField->text(), "周末 电影.avi");
    dialog->targetNameField->clear();
    QTest::keyClicks(dialog->targetNameField, "mine.avi"); // typed by the user
    EXPECT_EQ(Form().targetName.Text(), "mine.avi");
    QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
    ASSERT_EQ(Jobs().Count(), 1);
    EXPECT_EQ(Cell(0, ui::JobTableModel::TargetName), "mine.avi");
    EXPECT_EQ(Cell(0, ui::JobTableModel::Status), "未完成");
    EXPECT_TRUE(dialog->sourceField->text().isEmpty());

    QTest::mouseClick(dialog->saveButton, Qt::LeftButton); // Save is disabled now
    EXPECT_EQ(Jobs().Count(), 1);
    ActivateDialog();
    QTest::keyClick(dialog->targetNameField, Qt::Key_Escape); // like 关闭
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(main->startButton->isEnabled());
    EXPECT_TRUE(watcher.boxes.empty());
}

// The keys a person expects: Tab from the grid to the buttons, Enter and
// the text keys in the dialog, Escape in the help and log windows.
TEST_F(Windows, KeysDoWhatAPersonExpects) {
    AddThroughDialog(Source("a.mpg"));
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    main->grid->setFocus();
    QModelIndex before = main->grid->currentIndex();
    QTest::keyClick(main->grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), main->addButton);
    EXPECT_EQ(main->grid->currentIndex(), before);
    QTest::keyClick(main->addButton, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), main->removeButton);
    QTest::keyClick(main->removeButton, Qt::Key_Backtab);
    QTest::keyClick(main->addButton, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), main->grid);

    // Enter on the grid edits the job; in the dialog the name field's keys
    // are its own, and Enter saves the change, which closes the dialog.
    QTest::keyClick(main->grid, Qt::Key_Return);
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), "转换参数 - 修改第 1 个任务");
    ActivateDialog();
    dialog->targetNameField->setFocus();
    QTest::keyClick(dialog->targetNameField, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(dialog->targetNameField, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "a.avi");
    QTest::keyClicks(dialog->targetNameField, "new.avi");
    EXPECT_EQ(dialog->targetNameField->text(), "new.avi");
    QTest::keyClick(dialog->targetNameField, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    ASSERT_EQ(Jobs().Count(), 1);
    EXPECT_EQ(Cell(0, ui::JobTableModel::TargetName), "new.avi");

    // Adding: Enter in a field saves and the dialog stays for the next job;
    // Enter on 关闭 closes it and saves nothing.
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    EXPECT_EQ(dialog->windowTitle(), "转换参数 - 增加新任务");
    ActivateDialog();
    Form().source.SetText(Source("b.mpg"));
    dialog->sourceField->setFocus();
    QTest::keyClick(dialog->sourceField, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(Jobs().Count(), 2);
    EXPECT_TRUE(dialog->isVisible());
    Form().source.SetText(Source("c.mpg"));
    dialog->closeButton->setFocus();
    QTest::keyClick(dialog->closeButton, Qt::Key_Return);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(Jobs().Count(), 2);
    EXPECT_TRUE(watcher.boxes.empty());

    for (const char* file : {"help.doc", "help.md"})
        fs::copy_file(std::string(TAVU_PROGRAM_DIR) + "/" + file, dir / file);
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    QTest::mouseClick(dialog->helpLink, Qt::LeftButton);
    QWidget* help = App().host.HelpWindow();
    ASSERT_NE(help, nullptr);
    QTest::qWait(50);
    QApplication::setActiveWindow(help);
    ASSERT_TRUE(QTest::qWaitForWindowActive(help));
    QTest::keyClick(help, Qt::Key_Escape);
    EXPECT_TRUE(!App().host.HelpWindow() || !App().host.HelpWindow()->isVisible());
    EXPECT_TRUE(dialog->isVisible()); // only the help went
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);

    main->ShowSelectedLog();
    auto* log = main->findChild<QPlainTextEdit*>("logText");
    ASSERT_TRUE(log && log->isVisible());
    QTest::qWait(50);
    QApplication::setActiveWindow(log->window());
    ASSERT_TRUE(QTest::qWaitForWindowActive(log->window()));
    QTest::keyClick(log, Qt::Key_Escape);
    EXPECT_FALSE(log->isVisible());
    EXPECT_TRUE(main->isVisible());
}

// Windows that belong to another open over it, and a box is never too
// narrow for its title.
TEST_F(Windows, OwnedWindowsOpenOverTheirOwnerAndBoxesShowTheirTitle) {
    AddThroughDialog(Source("a.mpg"));
    auto near = [](QWidget* window, QWidget* owner) {
        QPoint off = window->frameGeometry().center() - owner->frameGeometry().center();
        return off.manhattanLength() <= 8;
    };
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    EXPECT_TRUE(near(dialog, main));
    for (const char* file : {"help.doc", "help.md"})
        fs::copy_file(std::string(TAVU_PROGRAM_DIR) + "/" + file, dir / file);
    QTest::mouseClick(dialog->helpLink, Qt::LeftButton);
    ASSERT_NE(App().host.HelpWindow(), nullptr);
    QRect room = main->screen()->availableGeometry();
    QRect help = App().host.HelpWindow()->frameGeometry();
    EXPECT_TRUE(room.contains(help) || near(App().host.HelpWindow(), dialog));
    EXPECT_NE(help.topLeft(), room.topLeft());
    App().host.HelpWindow()->close();
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    main->ShowSelectedLog();
    auto* log = main->findChild<QPlainTextEdit*>("logText");
    ASSERT_TRUE(log);
    EXPECT_TRUE(near(log->window(), main));
    log->window()->close();

    // A short question under the long program title.
    watcher.answers = {"否"};
    QTest::mouseClick(main->removeButton, Qt::LeftButton);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    QFont title = ui::SongFont(14, true);
    const Box& box = watcher.boxes[0];
    EXPECT_GT(box.size.width(), QFontMetrics(title).horizontalAdvance(box.title) + 100);
    EXPECT_LE((box.center - main->frameGeometry().center()).manhattanLength(), 8);
}

// The proposed name keeps what the run takes and replaces what it refuses.
TEST_F(Windows, ProposedNamesHoldNoCharacterTheRunRefuses) {
    struct Case {
        const char* source;
        const char* proposed;
    } cases[] = {
        {"周末 (电影) 1&2 %3% !4! ^5.rmvb", "周末 (电影) 1&2 %3% !4! ^5.avi"},
#ifndef _WIN32
        // Names that Windows itself refuses.
        {"周末 \"电影\" 1:2 <3>|?*.rmvb", "周末 _电影_ 1_2 _3____.avi"},
#endif
    };
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        int before = Jobs().Count();
        Form().source.SetText(Source(c.source));
        EXPECT_EQ(dialog->targetNameField->text(), QString::fromUtf8(c.proposed));
        QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
        EXPECT_EQ(Jobs().Count(), before + 1);
    }
    EXPECT_TRUE(watcher.boxes.empty());
}

// Save refuses at once what the run would refuse at the job's turn.
TEST_F(Windows, SaveRefusesWhatTheRunWouldRefuse) {
    std::string fifty, longName;
    for (int k = 0; k < 50; ++k) fifty += "长";
    for (int k = 0; k < 60; ++k) longName += "名";
    std::string longDir = NativePath(dir.Path() + fifty + "/" + fifty + "/"); // over 200 GBK bytes
    fs::create_directories(FsPath(longDir));
    WriteFile(longDir + "a.mpg", "clip");
    struct Case {
        const char* what;
        std::function<void(Windows&)> setUp;
        const char* refusal;
        const char* focus; // the field's object name
    } cases[] = {
        {"no folder", [](Windows& t) { t.Form().targetFolder.SetText(""); }, "目标路径无效!",
         "targetFolderField"},
        {"missing folder", [](Windows& t) { t.Form().targetFolder.SetText(t.dir / "gone"); },
         "目标路径无效!", "targetFolderField"},
        {"folder too long", [&](Windows& t) { t.Form().targetFolder.SetText(longDir); },
         "目标路径太长!", "targetFolderField"},
        {"name with a quote", [](Windows& t) { t.Form().targetName.SetText("a\"b.avi"); },
         "目标文件名无效!", "targetNameField"},
        {"name too long", [&](Windows& t) { t.Form().targetName.SetText(longName + ".avi"); },
         "目标文件名太长!", "targetNameField"},
        {"source with a trailing blank",
         [](Windows& t) { t.Form().source.SetText(t.Form().source.Text() + " "); },
         "源文件文件名无效!", "sourceField"},
        {"source too long", [&](Windows& t) { t.Form().source.SetText(longDir + "a.mpg"); },
         "源文件路径太长!", "sourceField"},
        {"target is the source, once .avi is added",
         [](Windows& t) {
             t.Form().source.SetText(t.Source("x.avi"));
             t.Form().targetName.SetText("x");
         },
         "源文件和目标文件发生冲突!", "targetFolderField"},
        {"resolution not in the list", [](Windows& t) { t.Form().resolution.ClearItems(); },
         "请选择分辨率!", "resolutionList"},
        {"quality list empty", [](Windows& t) { t.Form().quality.ClearItems(); }, "请选择转换品质!",
         "qualityList"},
        {"no options for the combination",
         [](Windows& t) {
             std::string ini = t.dir / "Converter.ini";
             std::string text = ReadGbkFile(ini);
             WriteGbkFile(ini, text.replace(text.find("1-1-1="), 6, "9-9-9="));
         },
         "没有该组合的转换参数!", "resolutionList"},
    };
    std::string source = Source("a.mpg");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        program.reset();
        LayOutProgramFolder(dir, IniFor(dir.Path(), ""), FakeEncoderPath());
        SetUp();
        watcher.boxes.clear();
        QTest::mouseClick(main->addButton, Qt::LeftButton);
        ActivateDialog();
        Form().source.SetText(source);
        c.setUp(*this);
        QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].text, QString::fromUtf8(c.refusal));
        EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
        EXPECT_EQ(watcher.boxes[0].buttons, QStringList{"取消"});
        ASSERT_NE(dialog->focusWidget(), nullptr);
        EXPECT_EQ(dialog->focusWidget()->objectName(), c.focus);
        EXPECT_EQ(Jobs().Count(), 0);
        EXPECT_TRUE(dialog->isVisible());
    }
}

TEST_F(Windows, AnExistingTargetIsOverwrittenOnlyWhenThePersonSaysSo) {
    WriteFile(dir / "a.avi", "an earlier conversion");
    for (auto [answer, saved] : {std::pair{"否", 0}, std::pair{"是", 1}}) {
        watcher.boxes.clear();
        watcher.answers = {answer};
        QTest::mouseClick(main->addButton, Qt::LeftButton);
        Form().source.SetText(Source("a.mpg"));
        QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
        ASSERT_EQ(watcher.boxes.size(), 1u);
        EXPECT_EQ(watcher.boxes[0].text, "目标文件已存在,是否覆盖?");
        EXPECT_EQ(watcher.boxes[0].buttons, QStringList({"是", "否"}));
        EXPECT_EQ(Jobs().Count(), saved) << answer;
        EXPECT_TRUE(dialog->isVisible());
        QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    }
}

TEST_F(Windows, TheRangeBoxWarnsAndTypedValuesStopAtTheirLimits) {
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    QTest::mouseClick(dialog->rangeBox, Qt::LeftButton);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "选择的范围有可能无效!");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(watcher.boxes[0].buttons, QStringList{"确定"});
    struct Case {
        QSpinBox* field;
        engine::NumberValue& value;
        const char* typed;
        int expected;
    } cases[] = {{dialog->startMinutesField, Form().startMinutes, "75", 60},
                 {dialog->durationMinutesField, Form().durationMinutes, "99", 60},
                 {dialog->startHoursField, Form().startHours, "12", 10},
                 {dialog->durationHoursField, Form().durationHours, "7", 7}};
    for (const Case& c : cases) {
        EXPECT_TRUE(c.field->isEnabled());
        c.field->setFocus();
        c.field->selectAll();
        QTest::keyClicks(c.field, c.typed);
        EXPECT_EQ(c.value.Value(), c.expected) << c.typed;
        EXPECT_EQ(c.field->text(), QString::number(c.expected)) << c.typed;
    }
}

// A double-click on a row, or on the empty part of the grid, edits the
// selected job.
TEST_F(Windows, DoubleClickOnTheGridEditsTheSelectedJob) {
    AddThroughDialog(Source("a.mpg"));
    engine::Job stored = Jobs().At(0);
    stored.targetName = "stored.avi";
    Jobs().Update(Jobs().IdAt(0), stored);
    QWidget* viewport = main->grid->viewport();
    QPoint onRow = main->grid->visualRect(main->grid->model()->index(0, 1)).center();
    QPoint below(viewport->width() / 2, viewport->height() - 10);
    for (QPoint at : {onRow, below}) {
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
        ASSERT_TRUE(dialog->isVisible()) << at.y();
        EXPECT_TRUE(dialog->Editor().Editing());
        EXPECT_EQ(dialog->targetNameField->text(), "stored.avi");
        EXPECT_TRUE(dialog->saveButton->isEnabled());
        QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    }
}

// The highlighted row is the job that Remove, Delete, Edit and the menu
// take, after each kind of removal.
struct LongRuns : Windows {
    // A run stays at its first report until it is stopped.
    LongRuns() : Windows("-fake-steps 0,50 -fake-hold-at 0") {}
    void AddJobs(std::initializer_list<std::pair<const char*, bool>> jobs) {
        for (auto [name, done] : jobs) {
            engine::Job job;
            job.sourcePath = Source(std::string(name) + ".mpg");
            job.targetFolder = dir.Path();
            job.targetName = std::string(name) + ".avi";
            job.resolution = "320x240";
            job.quality = Form().quality.Items().front();
            job.aspect = Form().aspect.Items().front();
            if (done) {
                job.status = engine::kStatusDone;
                job.progress = "100%";
            }
            Jobs().Add(job);
        }
    }
    QPoint RowCenter(int row) {
        return main->grid->visualRect(main->grid->model()->index(row, 1)).center();
    }
    // Keys reach the grid once its window is active, as under a person's hand.
    void ClickRow(int row) {
        if (!main->isActiveWindow()) {
            main->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(main));
        }
        QTest::mouseClick(main->grid->viewport(), Qt::LeftButton, {}, RowCenter(row));
        main->grid->setFocus();
    }
    // The rows the grid highlights, and its current row.
    std::vector<int> Highlighted() {
        std::vector<int> rows;
        for (const QModelIndex& i : main->grid->selectionModel()->selectedRows())
            rows.push_back(i.row());
        rows.push_back(main->grid->currentIndex().row());
        return rows;
    }
    QStringList Names() {
        QStringList names;
        for (int row = 0; row < Jobs().Count(); ++row) names << Cell(row, 2);
        return names;
    }
};

TEST_F(LongRuns, AfterARemovalTheHighlightedRowIsTheJobActedOn) {
    AddJobs({{"j1", false}, {"j2", true}, {"j3", false}, {"j4", false}, {"j5", false}});
    enum How { Button, DeleteKey, Menu };
    struct Step {
        const char* what;
        int row;
        How how;
        bool runFirst; // the clicked job is converting
        QStringList left;
        int highlighted;
        bool removeEnabled;
    } steps[] = {
        {"first", 0, Button, false, {"j2.avi", "j3.avi", "j4.avi", "j5.avi"}, 0, false},
        {"middle", 1, DeleteKey, false, {"j2.avi", "j4.avi", "j5.avi"}, 1, true},
        {"last", 2, Menu, false, {"j2.avi", "j4.avi"}, 1, true},
        {"running", 1, Button, true, {"j2.avi"}, 0, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.runFirst) {
            QTest::mouseClick(main->startButton, Qt::LeftButton);
            ASSERT_EQ(main->Queue().RunningJob(), Jobs().IdAt(s.row));
        }
        ClickRow(s.row);
        ASSERT_EQ(Highlighted(), (std::vector<int>{s.row, s.row}));
        watcher.answers = {"是"};
        if (s.how == Button) {
            QTest::mouseClick(main->removeButton, Qt::LeftButton);
        } else if (s.how == DeleteKey) {
            QTest::keyClick(main->grid, Qt::Key_Delete);
        } else {
            QTimer::singleShot(200, [] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                for (QAction* a : menu->actions())
                    if (a->text() == "移去转换文件") {
                        menu->close();
                        a->trigger();
                    }
            });
            QContextMenuEvent click(QContextMenuEvent::Mouse, RowCenter(s.row),
                                    main->grid->viewport()->mapToGlobal(RowCenter(s.row)));
            QApplication::sendEvent(main->grid->viewport(), &click);
        }
        ASSERT_EQ(watcher.boxes.back().text, "您确定移去当前文件的转换吗?");
        EXPECT_EQ(Names(), s.left);
        EXPECT_EQ(Highlighted(), (std::vector<int>{s.highlighted, s.highlighted}));
        EXPECT_EQ(Jobs().RowOf(Jobs().Selected()), s.highlighted);
        EXPECT_EQ(main->removeButton->isEnabled(), s.removeEnabled);
        EXPECT_EQ(main->Queue().RunningJob(), 0u);
        // A double-click on the highlighted row edits that job.
        QTest::mouseDClick(main->grid->viewport(), Qt::LeftButton, {}, RowCenter(s.highlighted));
        ASSERT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->targetNameField->text(), s.left[s.highlighted]);
        QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    }
}

// Adds, progress, edits and a restart keep the highlight on the job the
// list says is selected.
TEST_F(LongRuns, TheHighlightFollowsAddsProgressEditsAndLoads) {
    AddJobs({{"j1", false}, {"j2", false}});
    EXPECT_EQ(Highlighted(), (std::vector<int>{1, 1})); // the new job
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ClickRow(1);
    ASSERT_TRUE(WaitFor([&] { return Cell(0, ui::JobTableModel::Progress) == "1%"; }));
    EXPECT_EQ(Highlighted(), (std::vector<int>{1, 1}));
    EXPECT_EQ(Jobs().Selected(), Jobs().IdAt(1));
    watcher.answers = {"是"};
    QTest::mouseClick(main->stopButton, Qt::LeftButton);
    EXPECT_EQ(Highlighted(), (std::vector<int>{1, 1}));
    ClickRow(0);
    QTest::keyClick(main->grid, Qt::Key_Return); // edit, save
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->targetNameField->text(), "j1.avi");
    QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
    EXPECT_EQ(Highlighted(), (std::vector<int>{0, 0}));
    EXPECT_EQ(Jobs().Selected(), Jobs().IdAt(0));
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    EXPECT_TRUE(main->windowHandle()->close());
    program.reset();
    SetUp();
    ASSERT_EQ(Jobs().Count(), 2);
    EXPECT_EQ(Highlighted(), (std::vector<int>{0, 0}));
    EXPECT_EQ(Jobs().Selected(), Jobs().IdAt(0));
}

TEST_F(Windows, TheGridScrollsToTheJobCodeSelects) {
    for (int i = 0; i < 40; ++i) {
        engine::Job job;
        job.sourcePath = "/clip" + std::to_string(i) + ".mpg";
        Jobs().Add(job);
    }
    auto visible = [&](int row) {
        QRect cell = main->grid->visualRect(main->grid->model()->index(row, 0));
        return main->grid->viewport()->rect().contains(cell);
    };
    EXPECT_TRUE(visible(39));
    Jobs().Select(Jobs().IdAt(0));
    EXPECT_TRUE(visible(0));
    EXPECT_FALSE(visible(39));
}

TEST_F(Windows, ShortcutsShowTheSupportFilesAgain) {
    std::string ini = dir / "Converter.ini";
    platform::SetFileAttributeBits(ini, 32);
    if (platform::FileAttributeBits(ini) != 32) GTEST_SKIP() << "no extended attributes here";
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    EXPECT_TRUE(ReadsAsHidden(platform::FileAttributeBits(ini)));
    EXPECT_TRUE(ReadsAsHidden(platform::FileAttributeBits(dir / "mencoder.exe")));
    ActivateDialog();
    // In the name field Ctrl+A selects its text; on a list it is the shortcut.
    Form().targetName.SetText("old.avi");
    dialog->targetNameField->setFocus();
    QTest::keyClick(dialog->targetNameField, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(ReadsAsHidden(platform::FileAttributeBits(ini)));
    EXPECT_EQ(dialog->targetNameField->selectedText(), "old.avi");
    dialog->resolutionList->setFocus();
    QTest::keyClick(dialog->resolutionList, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(platform::FileAttributeBits(ini), 32);
    QTest::keyClick(dialog->targetNameField, Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(platform::FileAttributeBits(dir / "mencoder.exe"), 32);
    QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    QTest::mouseClick(main->addButton, Qt::LeftButton); // hidden again at the next showing
    EXPECT_TRUE(ReadsAsHidden(platform::FileAttributeBits(ini)));
}

// Each run stays at 41% until the test lets it go on.
struct HeldRuns : Windows {
    HeldRuns() : Windows("-fake-steps 0,40,80 -fake-hold-at 40") {}
};

TEST_F(HeldRuns, AQueueOfTwoJobsRunsThroughTheButtons) {
    AddThroughDialog(Source("a.mpg"));
    AddThroughDialog(Source("b.mpg"));
    ASSERT_EQ(Jobs().Count(), 2);
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    EXPECT_FALSE(main->startButton->isEnabled());
    EXPECT_TRUE(main->stopButton->isEnabled());
    EXPECT_TRUE(Cell(0, ui::JobTableModel::Status).startsWith("转换中")); // stored: pending
    EXPECT_EQ(Jobs().At(0).status, engine::kStatusPending);
    EXPECT_TRUE(WaitFor([&] { return Cell(0, ui::JobTableModel::Progress) == "41%"; }));
    ASSERT_TRUE(WaitFor([&] {
        ReleaseHeldRun(dir.Path());
        return Cell(0, ui::JobTableModel::Status) == "已完成" &&
               Cell(1, ui::JobTableModel::Status) == "已完成";
    }));
    EXPECT_EQ(Cell(1, ui::JobTableModel::Progress), "100%");
    EXPECT_TRUE(main->startButton->isEnabled());
    EXPECT_FALSE(main->stopButton->isEnabled());
    EXPECT_TRUE(fs::exists(dir / "a.avi") && fs::exists(dir / "b.avi"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(Windows, AFailedJobSaysWhyAndTheNextOneRuns) {
    AddThroughDialog(Source("a.mpg"));
    AddThroughDialog(Source("b.mpg"));
    fs::remove(dir / "a.mpg");
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Cell(1, ui::JobTableModel::Status) == "已完成"; }));
    EXPECT_EQ(Cell(0, ui::JobTableModel::Status), "转换失败");
    EXPECT_TRUE(
        Cell(0, ui::JobTableModel::Status, Qt::ToolTipRole).startsWith("源文件文件名无效\n"));
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(Windows, AHalfDoneQueueClosedIsThereAtTheNextStart) {
    AddThroughDialog(Source("a.mpg"));
    AddThroughDialog(Source("b.mpg"));
    fs::remove(dir / "b.mpg");
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Cell(1, ui::JobTableModel::Status) == "转换失败"; }));
    AddThroughDialog(Source("c.mpg")); // pending at the close
    std::vector<engine::Job> before;
    for (int i = 0; i < Jobs().Count(); ++i) before.push_back(Jobs().At(i));
    EXPECT_TRUE(main->windowHandle()->close());
    program.reset();

    program = std::make_unique<ui::Program>(App().host, dir.Path());
    main = &program->Main();
    main->show();
    ASSERT_EQ(Jobs().Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Jobs().At(i), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(Cell(0, ui::JobTableModel::Status), "已完成");
    EXPECT_EQ(Cell(2, ui::JobTableModel::Status), "未完成");
    EXPECT_TRUE(main->startButton->isEnabled()); // nothing starts by itself
    EXPECT_EQ(main->Queue().RunningJob(), 0u);
}

TEST_F(Windows, TheGridsMenuShowsAFailedRunsLog) {
    WriteGbkFile(dir / "Converter.ini", IniFor(dir.Path(), "-fake-unsupported"));
    program = std::make_unique<ui::Program>(App().host, dir.Path());
    main = &program->Main();
    dialog = &program->Dialog();
    main->show();
    AddThroughDialog(Source("a.mpg"));
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Cell(0, ui::JobTableModel::Status) == "转换失败"; }));
    // A real right-click opens the menu; its log entry is taken.
    QTimer::singleShot(300, [] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* show : menu->actions())
                if (show->text() == "查看日志") {
                    menu->close();
                    show->trigger();
                }
        }
    });
    QRect cell = main->grid->visualRect(main->grid->model()->index(0, 0));
    QContextMenuEvent click(QContextMenuEvent::Mouse, cell.center(),
                            main->grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(main->grid->viewport(), &click);
    auto* log = main->findChild<QPlainTextEdit*>("logText");
    ASSERT_TRUE(WaitFor([&] { return log && log->isVisible(); }));
    EXPECT_NE(log->toPlainText().indexOf("Sorry, this file format is not recognized/supported"),
              -1);
    EXPECT_NE(log->toPlainText().indexOf("mencoder.exe"), -1);
}

// The running job's log grows in view while its window is open; the log
// ends with the exit status, never with the shell's marker.
struct SteppedRuns : Windows {
    SteppedRuns() : Windows("-fake-steps 0,30,60,90 -fake-interval 1500") {}
};

TEST_F(SteppedRuns, TheRunningJobsLogFollowsItsOutput) {
    AddThroughDialog(Source("a.mpg"));
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_NE(main->Queue().RunningJob(), 0u);
    main->ShowSelectedLog();
    auto* log = main->findChild<QPlainTextEdit*>("logText");
    ASSERT_TRUE(log && log->isVisible());
    EXPECT_TRUE(log->toPlainText().contains("mencoder.exe"));
    EXPECT_FALSE(log->toPlainText().contains("(60%)"));
    EXPECT_TRUE(WaitFor([&] { return log->toPlainText().contains("(60%)"); }));
    EXPECT_NE(main->Queue().RunningJob(), 0u);
    ASSERT_TRUE(WaitFor([&] { return Cell(0, ui::JobTableModel::Status) == "已完成"; }));
    EXPECT_TRUE(WaitFor([&] { return log->toPlainText().endsWith("退出状态 0\n"); }));
    EXPECT_FALSE(log->toPlainText().contains("TAVU-END"));
    EXPECT_FALSE(log->toPlainText().contains("此任务还没有转换过"));
}

// A job refused before its encoder ran has a log with the reason and the
// time; the tooltip points at a log only when there is one.
TEST_F(Windows, ARefusedJobKeepsALogEntryAndTheTooltipPointsOnlyAtALog) {
    AddThroughDialog(Source("a.mpg"));
    fs::remove(dir / "a.mpg");
    engine::Job old; // failed before logs were kept
    old.sourcePath = dir / "b.mpg";
    old.status = engine::kStatusFailed;
    old.reason = "转换程序已退出";
    Jobs().Add(old);
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Cell(0, ui::JobTableModel::Status) == "转换失败"; }));
    EXPECT_EQ(Cell(0, ui::JobTableModel::Status, Qt::ToolTipRole),
              "源文件文件名无效\n(右键菜单「查看日志」可看转换的输出)");
    EXPECT_EQ(Cell(1, ui::JobTableModel::Status, Qt::ToolTipRole), "转换程序已退出");
    Jobs().Select(Jobs().IdAt(0));
    main->ShowSelectedLog();
    auto* log = main->findChild<QPlainTextEdit*>("logText");
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->toPlainText().contains(QRegularExpression(
        "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d 未能开始转换: 源文件文件名无效\n$")))
        << log->toPlainText().toStdString();
}

TEST(RunningStatus, ShowsTimeRunAndOnceItCanTheTimeLeft) {
    struct Case {
        qint64 seconds;
        int percent;
        const char* text;
    } cases[] = {
        {0, 0, "转换中 0:00"},
        {1, 1, "转换中 0:01"},
        {30, 2, "转换中 0:30"},              // too little progress to guess
        {1, 50, "转换中 0:01"},              // too soon to guess
        {42, 41, "转换中 0:42 / 剩余 1:03"}, // 40% done in 42 s
        {3700, 51, "转换中 1:01:40 / 剩余 1:01:40"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::JobTableModel::RunningStatus(c.seconds, c.percent), QString::fromUtf8(c.text))
            << c.seconds << " s, " << c.percent << "%";
}

TEST(ProgressCell, DigitsContrastWithTheFillUnderThem) {
    QStandardItemModel model(1, 1);
    model.setData(model.index(0, 0), "100%");
    ui::ProgressDelegate delegate;
    QImage image(80, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QStyleOptionViewItem option;
    option.rect = image.rect();
    option.font = ui::SongFont(13, true);
    delegate.paint(&painter, option, model.index(0, 0));
    painter.end();
    // At 100% every digit lies on the fill: it must show in a colour far
    // from the fill's.
    QColor fill = image.pixelColor(5, 10);
    int farthest = 0;
    for (int x = 3; x < 77; ++x)
        for (int y = 3; y < 17; ++y)
            farthest = std::max(farthest, std::abs(qGray(image.pixel(x, y)) - qGray(fill.rgb())));
    EXPECT_GT(farthest, 100);
}

// The hourglass follows the run, whatever ended or started while a box was open.
struct SlowRuns : Windows {
    SlowRuns() : Windows("-fake-steps 0,40,80 -fake-interval 400") {}
};

TEST_F(SlowRuns, AfterABoxTheCursorIsTheOneTheRunAsksFor) {
    struct Case {
        int jobs;
        bool hourglassAfter;
    } cases[] = {{1, false}, {2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jobs);
        for (int i = 0; i < c.jobs; ++i)
            AddThroughDialog(Source("c" + std::to_string(c.jobs) + std::to_string(i) + ".mpg"));
        int first = Jobs().Count() - c.jobs;
        QTest::mouseClick(main->startButton, Qt::LeftButton);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        // The Stop question stays open until the first job is done and, with
        // two, the second one runs.
        watcher.answers = {"否"};
        watcher.answerWhen = [&] {
            bool firstDone = Jobs().At(first).status == engine::kStatusDone;
            return firstDone && (c.jobs == 1 || main->Queue().RunningJob() != 0);
        };
        QTest::mouseClick(main->stopButton, Qt::LeftButton);
        watcher.answerWhen = nullptr;
        ASSERT_EQ(watcher.boxes.back().text, "您确定要停止转换吗?");
        if (c.hourglassAfter) {
            ASSERT_NE(QApplication::overrideCursor(), nullptr);
            EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        } else {
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }
        ASSERT_TRUE(WaitFor([&] { return main->Queue().RunningJob() == 0; }));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(Windows, TheMainWindowStaysWhileTheDialogIsShown) {
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    Form().source.SetText(Source("a.mpg"));
    EXPECT_FALSE(main->windowHandle()->close()); // the window manager's close
    EXPECT_TRUE(main->isVisible());
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(Form().source.Text(), dir / "a.mpg");
    dialog->windowHandle()->close(); // the dialog's own close only hides it
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_TRUE(main->isEnabled());
    EXPECT_TRUE(main->windowHandle()->close());
    EXPECT_FALSE(main->isVisible());
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(Windows, ASettingsFileThatCannotBeWrittenIsReportedAndTheCloseGoesOn) {
    std::string ini = dir / "Converter.ini";
    fs::permissions(ini, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_TRUE(main->windowHandle()->close());
    EXPECT_FALSE(main->isVisible());
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text.toStdString(), "Unable to write to " + ini + ".");
    EXPECT_EQ(watcher.boxes[0].title, "TAVU DEZO MP4 转换工具");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::Critical);
    EXPECT_EQ(watcher.boxes[0].buttons, QStringList{"确定"});
}

TEST_F(Windows, AnErrorNoHandlerCaughtIsReportedAndTheProgramGoesOn) {
    QTimer::singleShot(0, main, [] { throw std::runtime_error("Something failed"); });
    ASSERT_TRUE(WaitFor([&] { return !watcher.boxes.empty(); }));
    EXPECT_EQ(watcher.boxes[0].text, "Something failed.");
    EXPECT_EQ(watcher.boxes[0].buttons, QStringList{"确定"});
    EXPECT_TRUE(main->isVisible());
}

TEST_F(Windows, HelpWithoutADesktopApplicationShowsInOurOwnWindow) {
    for (const char* file : {"help.doc", "help.md"})
        fs::copy_file(std::string(TAVU_PROGRAM_DIR) + "/" + file, dir / file);
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    QTest::mouseClick(dialog->helpLink, Qt::LeftButton);
    QTextBrowser* help = App().host.HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_TRUE(help->isReadOnly());
    EXPECT_EQ(help->windowTitle(), "帮助");
    EXPECT_TRUE(help->toPlainText().startsWith("TAVU DEZO MP4 转换工具 使用帮助"));
    EXPECT_TRUE(help->toPlainText().contains("目标文件已存在,是否覆盖?"));
    EXPECT_TRUE(watcher.boxes.empty());
    help->close();
}

// Choosers open where the person was last, else at home; their texts are
// Chinese; a Chinese name can be typed, with quotes where the system allows
// them in names.
TEST_F(Windows, ChoosersStartInTheRememberedFolderOrAtHomeAndSpeakChinese) {
#ifdef _WIN32
    const std::string typedName = "他说好.mpg";
#else
    const std::string typedName = "他说\"好\".mpg";
#endif
    fs::create_directory(dir / "videos");
    WriteFile(dir / "videos/" + typedName, "clip");
    struct Case {
        std::string remembered;
        QString expectedStart;
        QString typed; // empty: cancel
    } cases[] = {
        {"", QDir::homePath(), ""},
        {dir / "gone", QDir::homePath(), ""},
        {dir / "videos", Q(dir / "videos"), Q(typedName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remembered);
        dialog->Editor().sourceChooser.initialDir = c.remembered;
        dialog->Editor().lastSourceDir.clear();
        QTest::mouseClick(main->addButton, Qt::LeftButton);
        QString startedIn;
        QStringList buttons;
        watcher.onChooser = [&](QFileDialog* chooser) {
            startedIn = chooser->directory().absolutePath();
            for (QPushButton* b :
                 chooser->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
                buttons << b->text();
            if (c.typed.isEmpty()) return chooser->reject();
            auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
            name->setText(c.typed);
            QTest::keyClick(name, Qt::Key_Return);
        };
        QTest::mouseClick(dialog->sourceChooserButton, Qt::LeftButton);
        EXPECT_EQ(QDir(startedIn), QDir(c.expectedStart));
        for (QString b : buttons) {
            b.remove(QRegularExpression("\\(&.\\)")); // the keyboard letter, as in "打开(&O)"
            EXPECT_FALSE(b.contains(QRegularExpression("[A-Za-z]"))) << b.toStdString();
        }
        EXPECT_FALSE(buttons.isEmpty());
        if (!c.typed.isEmpty()) {
            EXPECT_EQ(Form().source.Text(), NativePath(dir / "videos/" + typedName));
        }
        QTest::mouseClick(dialog->closeButton, Qt::LeftButton);
    }
    // The folder chooser, without a target folder, starts at home.
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    Form().targetFolder.SetText("");
    QString startedIn;
    watcher.onChooser = [&](QFileDialog* chooser) {
        startedIn = chooser->directory().absolutePath();
        chooser->reject();
    };
    QTest::mouseClick(dialog->folderChooserButton, Qt::LeftButton);
    EXPECT_EQ(QDir(startedIn), QDir(QDir::homePath()));
    // The folder chosen is spelled as the system spells it.
    watcher.onChooser = [&](QFileDialog* chooser) {
        chooser->setDirectory(Q(dir.Path()));
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        name->setText("videos");
        QTest::keyClick(name, Qt::Key_Return);
    };
    QTest::mouseClick(dialog->folderChooserButton, Qt::LeftButton);
    EXPECT_EQ(Form().targetFolder.Text(), NativePath(dir / "videos"));
}

TEST_F(Windows, TheDesktopHearsOnceWhenTheQueueRanOut) {
    NoticeListener desktop;
    QString whyNot;
    if (!desktop.Start(whyNot)) GTEST_SKIP() << whyNot.toStdString();
    desktop.Attach(program->Notice());

    AddThroughDialog(Source("a.mpg"));
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !desktop.Heard().empty(); }));
    QTest::qWait(300);
    ASSERT_EQ(desktop.Heard().size(), 1u);
    EXPECT_EQ(desktop.Heard()[0].summary, "全部转换任务已结束");
    EXPECT_EQ(desktop.Heard()[0].body, "已完成 1 个。");
    EXPECT_EQ(Jobs().At(0).status, engine::kStatusDone);

    QTest::mouseClick(main->startButton, Qt::LeftButton); // nothing to convert: no word
    AddThroughDialog(Source("b.mpg"));
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return desktop.Heard().size() == 2; }));
    EXPECT_EQ(desktop.Heard()[1].body, "已完成 1 个。"); // this Start's jobs only
}

// Each start has its own runtime folder: the single-instance marker of a
// test running beside it must not refuse this one.
struct StartUpWindows : ::testing::Test {
    void SetUp() override { qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(runtime.Path())); }
    void TearDown() override { qunsetenv("XDG_RUNTIME_DIR"); }
    TempDir runtime;
};

TEST_F(StartUpWindows, MissingSettingsShowTheDamageBoxUntilAnsweredAndEndQuietly) {
    TempDir dir;
    ModalWatcher watcher;
    int rc = ui::RunProgram(App(), dir.Path());
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "程序被破坏,请重新安装或修复!");
    EXPECT_EQ(watcher.boxes[0].buttons, QStringList{"取消"});
    EXPECT_FALSE(fs::exists(dir / "Converter.ini")); // no shutdown wrote settings
}

TEST_F(StartUpWindows, ABadPositionKeyIsReportedAndTheProgramRuns) {
    ProgramFolder folder([](const std::string& dir) { return IniFor(dir, ""); });
    std::string ini = folder.dir / "Converter.ini";
    std::string text = ReadGbkFile(ini);
    WriteGbkFile(ini, text.replace(text.find("Types-1=0"), 9, "Types-1=abc"));
    ModalWatcher watcher;
    bool shown = false;
    // Once the box is answered and the window shows, a person closes it.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        ui::MainWindow* main = ShownMainWindow();
        if (!main || !main->isVisible() || QApplication::activeModalWidget()) return;
        shown = true;
        main->windowHandle()->close();
    });
    closer.start(100);
    EXPECT_EQ(ui::RunProgram(App(), folder.dir.Path()), 0);
    EXPECT_TRUE(shown);
    ASSERT_GE(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "'abc' is not a valid integer value.");
    EXPECT_EQ(watcher.boxes.size(), 1u);
}

TEST_F(StartUpWindows, AShellThatCannotStartEndsTheProgramWithoutTheShutdown) {
    ProgramFolder folder;
    std::string path = folder.dir.Path();
    std::string moved = path.substr(0, path.size() - 1) + "-moved";
    ModalWatcher watcher;
    // The program folder goes away, so the shell cannot start there; a
    // shutdown would then fail to write the settings and say so.
    QTimer::singleShot(300, [&] {
        fs::rename(path, moved);
        if (ui::MainWindow* main = ShownMainWindow())
            QTest::mouseClick(main->addButton, Qt::LeftButton);
        else
            QCoreApplication::exit(1); // no window to use: the start went wrong
    });
    EXPECT_EQ(ui::RunProgram(App(), path), 0);
    fs::rename(moved, path);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "转换程序初始化错误!");
}

TEST_F(StartUpWindows, ASecondInstanceIsRefused) {
    auto first = platform::CreateInstanceMarker(ui::kInstanceMarker);
    ASSERT_NE(first, nullptr);
    ProgramFolder folder;
    ModalWatcher watcher;
    EXPECT_EQ(ui::RunProgram(App(), folder.dir.Path()), 0);
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text, "程序已经运行");
    EXPECT_EQ(watcher.boxes[0].title, "警告");
    EXPECT_EQ(watcher.boxes[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(watcher.boxes[0].buttons, QStringList{"确定"});
    EXPECT_EQ(ShownMainWindow(), nullptr);
}

namespace {

// A real right-click on a row opens the grid's menu; the entry named `take`
// is taken (none: the menu is closed). Gives each entry's enabled state.
std::map<QString, bool> MenuOnRow(ui::MainWindow* main, int row, const QString& take = {}) {
    std::map<QString, bool> enabled;
    QTimer::singleShot(300, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) return;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) continue;
            enabled[action->text()] = action->isEnabled();
            if (action->text() == take) chosen = action;
        }
        menu->close();
        if (chosen) chosen->trigger();
    });
    QRect cell = main->grid->visualRect(main->grid->model()->index(row, 0));
    QContextMenuEvent click(QContextMenuEvent::Mouse, cell.center(),
                            main->grid->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(main->grid->viewport(), &click);
    WaitFor([&] { return !enabled.empty(); }, 3000);
    return enabled;
}

// A left-button drag from one row to another, as the mouse sends it.
void DragRow(ui::JobGrid* grid, int from, int to) {
    QWidget* view = grid->viewport();
    QPoint start = grid->visualRect(grid->model()->index(from, 1)).center();
    QPoint end = grid->visualRect(grid->model()->index(to, 1)).center();
    QTest::mousePress(view, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step) {
        QPoint at = start + (end - start) * step / 4;
        QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, end);
}

} // namespace

TEST_F(Windows, KeysAndDragsOrderTheQueueAndTheOrderIsKept) {
    for (const char* name : {"a.mpg", "b.mpg", "c.mpg", "d.mpg"}) AddThroughDialog(Source(name));
    auto order = [&] {
        QString names;
        for (int row = 0; row < Jobs().Count(); ++row)
            names += Cell(row, ui::JobTableModel::TargetName).left(1);
        return names;
    };
    QTest::mouseClick(main->grid->viewport(), Qt::LeftButton, {},
                      main->grid->visualRect(main->grid->model()->index(3, 0)).center());
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    QTest::keyClick(main->grid, Qt::Key_Up, Qt::ControlModifier);
    QTest::keyClick(main->grid, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(order(), "adbc");
    EXPECT_EQ(main->grid->currentIndex().row(), 1); // the selection moved with the job
    EXPECT_EQ(Jobs().At(Jobs().RowOf(Jobs().Selected())).targetName, "d.avi");
    QTest::keyClick(main->grid, Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(order(), "abdc");
    DragRow(main->grid, 0, 3);
    EXPECT_EQ(order(), "bdca");
    DragRow(main->grid, 2, 0);
    EXPECT_EQ(order(), "cbda");
    QTest::mouseClick(main->grid->viewport(), Qt::LeftButton, {},
                      main->grid->visualRect(main->grid->model()->index(1, 0)).center());
    EXPECT_EQ(Jobs().At(Jobs().RowOf(Jobs().Selected())).targetName, "b.avi"); // a click selects

    std::map<QString, bool> menu = MenuOnRow(main, 1, "下移");
    EXPECT_TRUE(menu["上移"] && menu["下移"]);
    EXPECT_FALSE(menu["重新转换"]);
    EXPECT_FALSE(menu["清除已完成的任务"]);
    EXPECT_EQ(order(), "cdba");

    EXPECT_TRUE(main->windowHandle()->close());
    program.reset();
    program = std::make_unique<ui::Program>(App().host, dir.Path());
    main = &program->Main();
    main->show();
    EXPECT_EQ(order(), "cdba");
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    EXPECT_EQ(main->Queue().RunningJob(), Jobs().IdAt(0)); // the shown order is the queue's
    EXPECT_TRUE(watcher.boxes.empty());
}

TEST_F(Windows, TheGridsMenuRetriesAFailedJobAndClearsFinishedOnes) {
    AddThroughDialog(Source("a.mpg"));
    AddThroughDialog(Source("b.mpg"));
    fs::remove(dir / "b.mpg");
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] {
        return main->startButton->isEnabled() && Cell(1, ui::JobTableModel::Status) == "转换失败";
    }));
    std::map<QString, bool> menu = MenuOnRow(main, 0);
    EXPECT_FALSE(menu["重新转换"]);
    EXPECT_FALSE(menu["上移"] || menu["下移"]); // done
    EXPECT_TRUE(menu["清除已完成的任务"] && menu["打开目标文件夹"] && menu["查看日志"]);

    Source("b.mpg");
    menu = MenuOnRow(main, 1, "重新转换");
    EXPECT_TRUE(menu["重新转换"]);
    EXPECT_EQ(Cell(1, ui::JobTableModel::Status), "未完成");
    EXPECT_TRUE(Cell(1, ui::JobTableModel::Status, Qt::ToolTipRole) == "未完成");
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Cell(1, ui::JobTableModel::Status) == "已完成"; }));

    watcher.answers = {"是"};
    MenuOnRow(main, 0, "清除已完成的任务");
    ASSERT_TRUE(WaitFor([&] { return Jobs().Count() == 0; }));
    ASSERT_EQ(watcher.boxes.size(), 1u);
    EXPECT_EQ(watcher.boxes[0].text,
              "确定要从列表中清除所有已完成的任务吗?(转换好的文件不会被删除)");
    EXPECT_TRUE(fs::exists(dir / "a.avi") && fs::exists(dir / "b.avi"));
    EXPECT_FALSE(main->removeButton->isEnabled());
}

namespace {

// A path as the windows show it: with the system's separators.
QString Native(const std::string& path) {
    return QDir::toNativeSeparators(Q(path));
}

// A drag of local files let go at a point of a window, delivered as Qt's
// window delivers it: to the widget there, or the nearest parent that takes
// drops. False when no widget accepted the drag.
bool DropFiles(QWidget* window, QPoint at, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& path : paths) urls << QUrl::fromLocalFile(Q(path));
    data.setUrls(urls);
    QWidget* target = window->childAt(at) ? window->childAt(at) : window;
    while (target && !target->acceptDrops()) target = target->parentWidget();
    if (!target) return false;
    QPoint local = target->mapFrom(window, at);
    QDragEnterEvent enter(local, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(local), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

} // namespace

TEST_F(Windows, DroppedFilesAndFoldersOpenTheDialogAndSaveAddsOneJobEach) {
    fs::create_directory(dir / "clips");
    WriteFile(dir / "clips/y.AVI", "clip");
    WriteFile(dir / "clips/x.mpg", "clip");
    WriteFile(dir / "clips/notes.txt", "not a video");
    std::string loose = Source("z.wmv");
    WriteFile(dir / "y.avi", "made before");
    WriteFile(dir / "z.avi", "made before");
    QPoint onGrid = main->grid->geometry().center();
    ASSERT_TRUE(DropFiles(main, onGrid, {dir / "clips", loose}));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->sourceField->text(), Native(dir / "clips/x.mpg"));
    EXPECT_EQ(dialog->sourcesNote->text(), "共 3 个文件，目标文件名按各源文件生成");
    EXPECT_FALSE(dialog->targetNameField->isEnabled());
    EXPECT_FALSE(DropFiles(main, onGrid, {loose})); // not while the dialog is open

    watcher.answers = {"全部是"};
    QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
    ASSERT_EQ(watcher.boxes.size(), 1u); // one answer for both existing targets
    EXPECT_EQ(watcher.boxes[0].buttons, (QStringList{"是", "全部是", "否", "全部否"}));
    EXPECT_TRUE(watcher.boxes[0].text.startsWith("目标文件已存在,是否覆盖?\n"));
    ASSERT_EQ(Jobs().Count(), 3);
    EXPECT_EQ(Cell(0, ui::JobTableModel::TargetName), "x.avi");
    EXPECT_EQ(Cell(1, ui::JobTableModel::TargetName), "y.avi");
    EXPECT_EQ(Cell(2, ui::JobTableModel::Source), Native(loose));
    EXPECT_TRUE(dialog->sourceField->text().isEmpty());
    EXPECT_TRUE(dialog->sourcesNote->text().isEmpty());
    EXPECT_TRUE(dialog->targetNameField->isEnabled());

    // On the dialog, over its source field: the file becomes the source.
    QPoint onSource = dialog->sourceField->mapTo(dialog, dialog->sourceField->rect().center());
    std::string one = Source("one.mpg");
    ASSERT_TRUE(DropFiles(dialog, onSource, {one}));
    EXPECT_EQ(dialog->sourceField->text(), Native(one));
    EXPECT_EQ(dialog->targetNameField->text(), "one.avi");
    EXPECT_TRUE(dialog->targetNameField->isEnabled());
    QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
    EXPECT_EQ(Jobs().Count(), 4);
    ASSERT_TRUE(DropFiles(dialog, onSource, {dir / "clips/notes.txt"}));
    EXPECT_EQ(dialog->sourceField->text(), Native(dir / "clips/notes.txt")); // as chosen
    ASSERT_TRUE(DropFiles(dialog, onSource, {dir / "empty-folder-that-is-missing"}));
    EXPECT_EQ(watcher.boxes.back().text, "没有可以转换的视频文件!");
}

// A camera's or recorder's folder gives its videos, whatever their kind.
TEST_F(Windows, ADroppedFolderGivesTheVideosOfEveryKindTheEncoderReads) {
    fs::create_directory(dir / "camera");
    for (const char* name : {"00001.MTS", "clip.mov", "show.ts", "talk.webm", "notes.txt"})
        WriteFile(dir / "camera/" + name, "clip");
    ASSERT_TRUE(DropFiles(main, main->grid->geometry().center(), {dir / "camera"}));
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->sourceField->text(), Native(dir / "camera/00001.MTS"));
    EXPECT_EQ(dialog->sourcesNote->text(), "共 4 个文件，目标文件名按各源文件生成");
}

TEST_F(Windows, TheSourceChooserTakesSeveralFilesOrAWholeFolder) {
    Source("a.mpg");
    Source("b.mpg");
    QTest::mouseClick(main->addButton, Qt::LeftButton);
    dialog->Editor().sourceChooser.initialDir = dir.Path();
    bool typed = false;
    watcher.onChooser = [&](QFileDialog* chooser) {
        auto* name = chooser->findChild<QLineEdit*>("fileNameEdit");
        name->setText("\"a.mpg\" \"b.mpg\"");
        QTest::keyClick(name, Qt::Key_Return);
        typed = true;
    };
    QTest::mouseClick(dialog->sourceChooserButton, Qt::LeftButton);
    ASSERT_TRUE(typed);
    EXPECT_EQ(dialog->sourceField->text(), Native(dir / "a.mpg"));
    EXPECT_EQ(dialog->sourcesNote->text(), "共 2 个文件，目标文件名按各源文件生成");

    fs::create_directory(dir / "season");
    for (const char* name : {"e2.rmvb", "e1.rmvb", "e3.mkv", "cover.jpg"})
        WriteFile(dir / "season/" + name, "clip");
    watcher.onChooser = [&](QFileDialog* chooser) {
        chooser->setDirectory(Q(dir / "season"));
        QTest::mouseClick(chooser->findChild<QPushButton*>("wholeFolderButton"), Qt::LeftButton);
    };
    QTest::mouseClick(dialog->sourceChooserButton, Qt::LeftButton);
    EXPECT_EQ(dialog->sourceField->text(), Native(dir / "season/e1.rmvb"));
    EXPECT_EQ(dialog->sourcesNote->text(), "共 3 个文件，目标文件名按各源文件生成");
    QTest::mouseClick(dialog->saveButton, Qt::LeftButton);
    ASSERT_EQ(Jobs().Count(), 3);
    EXPECT_EQ(Cell(2, ui::JobTableModel::TargetName), "e3.avi");
    EXPECT_TRUE(watcher.boxes.empty());
}

namespace {

struct StepByStep : Windows {
    StepByStep() : Windows("-fake-steps 0,10,20,30,40,50,60,70,80,90 -fake-interval 250") {}
    QString StatusLine() { return main->statusLine->text->text(); }
};

} // namespace

TEST_F(StepByStep, TheStatusLineFollowsTheQueueAndItsCheckStopsAfterTheRunningJob) {
    for (const char* name : {"a.mpg", "b.mpg", "c.mpg"}) AddThroughDialog(Source(name));
    EXPECT_EQ(StatusLine(), "待转换 3 个");
    EXPECT_FALSE(main->statusLine->stopAfterBox->isEnabled());
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    EXPECT_EQ(StatusLine(), "第 1 个 / 共 3 个 · 已完成 0 · 失败 0");
    // The sources are alike: the queue's time left is about three times the job's.
    ASSERT_TRUE(WaitFor([&] { return StatusLine().contains("剩余约"); }));
    EXPECT_TRUE(StatusLine().startsWith("第 1 个 / 共 3 个 · 已完成 0 · 失败 0 · 剩余约 "));
    ASSERT_TRUE(main->statusLine->stopAfterBox->isEnabled());
    QCheckBox* box = main->statusLine->stopAfterBox;
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::mouseClick(box, Qt::LeftButton); // changed their mind
    EXPECT_FALSE(box->isChecked());
    ASSERT_TRUE(WaitFor([&] { return StatusLine().startsWith("第 2 个 / 共 3 个 · 已完成 1"); }));
    std::map<QString, bool> menu = MenuOnRow(main, 2, "完成当前任务后停止"); // the menu's way
    EXPECT_TRUE(menu["完成当前任务后停止"]);
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_FALSE(box->isChecked());
    QTest::mouseClick(box, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return main->startButton->isEnabled(); }));
    EXPECT_EQ(Cell(1, ui::JobTableModel::Status), "已完成"); // finished, then the queue stopped
    EXPECT_EQ(Cell(2, ui::JobTableModel::Status), "未完成");
    EXPECT_EQ(StatusLine(), "待转换 1 个");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(watcher.boxes.empty());
}

#ifndef _WIN32
namespace {

// Stand-ins for login1's sleep block (a pipe whose far end the holder keeps
// open) and the ScreenSaver's inhibit (a cookie), on a private bus.
class SleepServices : public QDBusVirtualObject {
public:
    std::vector<QDBusMessage> calls;
    std::vector<int> blocks; // our ends of the holders' pipes
    ~SleepServices() override {
        for (int fd : blocks) ::close(fd);
    }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        calls.push_back(message);
        if (message.member() == "Inhibit" &&
            message.interface() == "org.freedesktop.login1.Manager") {
            int ends[2];
            if (::pipe(ends) != 0) return false;
            blocks.push_back(ends[0]);
            connection.send(
                message.createReply(QVariant::fromValue(QDBusUnixFileDescriptor(ends[1]))));
            ::close(ends[1]);
            return true;
        }
        if (message.member() == "Inhibit") {
            connection.send(message.createReply(QVariant::fromValue(7u)));
            return true;
        }
        if (message.member() == "UnInhibit") {
            connection.send(message.createReply());
            return true;
        }
        return false;
    }
    QString introspect(const QString&) const override { return {}; }
    // The holder closed its end of the block.
    bool Released(std::size_t block) const {
        pollfd p{blocks.at(block), POLLIN, 0};
        char byte;
        return ::poll(&p, 1, 0) == 1 && ::read(blocks.at(block), &byte, 1) == 0;
    }
    int Count(const char* member) const {
        int n = 0;
        for (const QDBusMessage& m : calls) n += m.member() == member;
        return n;
    }
};

} // namespace

TEST_F(StepByStep, TheMachineStaysAwakeWhileTheQueueRunsAndIsLetGoAfter) {
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address=1"});
    if (!bus.waitForStarted(3000) || !bus.waitForReadyRead(3000)) GTEST_SKIP() << "no dbus-daemon";
    QString address = QString::fromUtf8(bus.readLine()).trimmed();
    QDBusConnection desktop = QDBusConnection::connectToBus(address, "sleepDesktop");
    SleepServices services;
    ASSERT_TRUE(desktop.registerVirtualObject("/org/freedesktop/login1", &services));
    ASSERT_TRUE(desktop.registerVirtualObject("/org/freedesktop/ScreenSaver", &services));
    ASSERT_TRUE(desktop.registerService("org.freedesktop.login1"));
    ASSERT_TRUE(desktop.registerService("org.freedesktop.ScreenSaver"));
    QDBusConnection programBus = QDBusConnection::connectToBus(address, "sleepProgram");
    ASSERT_TRUE(programBus.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing);
    program->Inhibitor().UseBuses(programBus, programBus);

    AddThroughDialog(Source("a.mpg"));
    AddThroughDialog(Source("b.mpg"));
    EXPECT_TRUE(services.calls.empty()); // nothing runs yet
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(
        WaitFor([&] { return services.blocks.size() == 1 && services.Count("Inhibit") == 2; }));
    const QDBusMessage& login =
        services.calls[0].member() == "Inhibit" && services.calls[0].interface().contains("login1")
            ? services.calls[0]
            : services.calls[1];
    EXPECT_EQ(login.arguments().at(0).toString(), "sleep:idle");
    EXPECT_EQ(login.arguments().at(3).toString(), "block");
    QTest::qWait(300);
    EXPECT_FALSE(services.Released(0)); // held between the jobs too
    ASSERT_TRUE(WaitFor([&] { return Cell(1, ui::JobTableModel::Status) == "已完成"; }));
    ASSERT_TRUE(WaitFor([&] { return services.Released(0) && services.Count("UnInhibit") == 1; }));
    EXPECT_EQ(services.calls.back().arguments().at(0).toUInt(), 7u);
    EXPECT_EQ(services.Count("Inhibit"), 2); // once for the whole queue

    AddThroughDialog(Source("c.mpg"));
    QTest::mouseClick(main->startButton, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return services.blocks.size() == 2; }));
    QTest::qWait(200);
    EXPECT_FALSE(services.Released(1));
    program.reset(); // the program ends in the middle of the queue
    EXPECT_TRUE(WaitFor([&] { return services.Released(1); }));

    desktop.unregisterObject("/org/freedesktop/login1");
    desktop.unregisterObject("/org/freedesktop/ScreenSaver");
    QDBusConnection::disconnectFromBus("sleepDesktop");
    QDBusConnection::disconnectFromBus("sleepProgram");
    bus.kill();
    bus.waitForFinished();
}
#endif
