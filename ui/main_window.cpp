/*
 * Joins the job queue to the grid, status line, button bar, menu and log window. Input goes to
 * queue_, and a changed selection comes back through onSelectionChanged to FollowSelection, which
 * moves the grid's highlight. Rows are turned into job ids before the queue is called, so an
 * action stays with its job when rows move. The window's geometry and column widths are restored
 * at the end of construction and saved once a close is accepted.
 */
#include "ui/main_window.h"

#include "platform/settings_location.h"
#include "ui/bindings.h"
#include "ui/job_grid.h"
#include "ui/job_menu.h"
#include "ui/log_window.h"
#include "ui/qt_host.h"
#include "ui/queue_status_line.h"
#include "ui/source_files.h"

#include <cmath>
#include <optional>

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalBlocker>

namespace ui {

namespace {
// The status line sits between grid and bar, so at the default size the grid gets 419 - 43 - 22 =
// 354 px of height.
constexpr int kClientWidth = 785, kClientHeight = 419, kBarHeight = 43, kStatusHeight = 22;
constexpr int kButtonWidth = 113, kButtonHeight = 25, kButtonTop = 8, kButtonCount = 5;
// The bar's room besides the buttons, shared as at the default width: 40 px
// before the first, 43 between two, 8 after the last.
constexpr int kRoomBefore = 40, kRoomBetween = 43, kRoomAfter = 8;
// 40 + 4 * 43 + 8 = 220 px, which with 5 * 113 = 565 px of buttons makes the default width of 785.
// The minimum width below keeps half of that room: 565 + 110 = 675.
constexpr int kDefaultRoom = kRoomBefore + (kButtonCount - 1) * kRoomBetween + kRoomAfter;
// Narrower, the last button would touch the window's edge.
constexpr int kMinWidth = kButtonCount * kButtonWidth + kDefaultRoom / 2;
constexpr int kMinHeight = 200;

// What a person arranged: the window and the grid's columns, kept for this
// user only, beside the user's settings.
const char* kWindowStateFile = "window.ini";

// Empty when the platform gives no path; the arrangement is then neither restored nor saved.
std::optional<QString> WindowStatePath() {
    auto path = platform::UserConfigPath(kWindowStateFile);
    if (!path) return std::nullopt;
    return QString::fromStdString(*path);
}

} // namespace

// Builds the queue first, because the model, status line and buttons refer to it. The model is set
// before the columns are fitted and the selection model is connected, and the stored arrangement
// is applied last, over the defaults.
MainWindow::MainWindow(engine::Host& host) : queue_(host) {
    setObjectName("mainWindow");
    setWindowTitle(QString::fromStdString(engine::kApplicationTitle));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(kClientWidth, kClientHeight);
    setAcceptDrops(true);
    setMinimumSize(kMinWidth, kMinHeight);

    gridPanel_ = new QWidget(this);
    gridPanel_->setObjectName("gridPanel");
    grid = new JobGrid(gridPanel_);
    grid->setObjectName("jobGrid");
    model_ = new JobTableModel(
        queue_.Jobs(), [this] { return queue_.RunningJob(); }, this);
    grid->setModel(model_);
    // logOf is looked up at each call, since the owner assigns it after construction; until then
    // no job counts as having a log.
    model_->hasLog = [this](engine::JobId id) { return logOf && !logOf(id).empty(); };
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab goes on to the buttons, not from cell to cell.
    grid->setTabKeyNavigation(false);
    grid->setShowGrid(true);
    grid->setFont(SongFont(13));
    grid->horizontalHeader()->setFont(SongFont(12, true));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The room beyond the columns goes to the names (JobGrid), not to the
    // last column.
    grid->horizontalHeader()->setStretchLastSection(false);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->verticalHeader()->setFixedWidth(14);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setItemDelegateForColumn(JobTableModel::Progress, new ProgressDelegate(grid));
    for (int column : {JobTableModel::Source, JobTableModel::TargetFolder})
        grid->setItemDelegateForColumn(column, new PathDelegate(grid));
    grid->FitColumns();

    statusLine = new QueueStatusLine(
        queue_, [this] { return model_->RunningSeconds(); }, this);

    buttonBar_ = new QWidget(this);
    buttonBar_->setObjectName("buttonBar");
    // The button member refers to the window's own pointer, so the loop below fills addButton to
    // closeButton.
    struct ButtonInfo {
        QPushButton*& button;
        engine::Button* value; // null: always enabled
        const char* name;
        const char* caption;
        void (engine::JobQueue::*click)();
    };
    ButtonInfo buttons[] = {
        {addButton, &queue_.addButton, "addButton", "增加转换文件", &engine::JobQueue::AddJob},
        {removeButton, &queue_.removeButton, "removeButton", "移去转换文件",
         &engine::JobQueue::RemoveSelectedJob},
        {startButton, &queue_.startButton, "startButton", "开始转换文件",
         &engine::JobQueue::StartQueue},
        {stopButton, &queue_.stopButton, "stopButton", "停止转换文件",
         &engine::JobQueue::StopConversion},
        {closeButton, nullptr, "closeButton", "关闭", nullptr},
    };
    for (auto& b : buttons) {
        b.button = new QPushButton(QString::fromUtf8(b.caption), buttonBar_);
        b.button->setObjectName(b.name);
        b.button->resize(kButtonWidth, kButtonHeight);
        b.button->setFont(SongFont(12, true));
        // The queue's button value drives the widget's state; the close button has no value and
        // stays enabled.
        if (b.value) BindControl(*b.value, b.button);
        if (b.click)
            connect(b.button, &QPushButton::clicked, this,
                    [this, click = b.click] { (queue_.*click)(); });
    }
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // While the model reshapes its rows, a changed current row isn't a person's choice
                // and must not alter the queue's selection.
                if (current.isValid() && !model_->Reshaping())
                    queue_.Jobs().Select(queue_.Jobs().IdAt(current.row()));
            });
    grid->onDoubleClick = [this] { queue_.EditSelectedJob(); };
    // The grid's keys and its menu act on the highlighted job.
    auto gridAction = [this](const char* text, QKeySequence key, auto act) {
        auto* action = new QAction(QString::fromUtf8(text), grid);
        action->setShortcut(key);
        // The keys work only while the grid has the focus, so Delete pressed on a button removes
        // no job.
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, act);
        grid->addAction(action);
        return action;
    };
    editAction_ = gridAction("修改", Qt::Key_Return, [this] { queue_.EditSelectedJob(); });
    // Replaces the single key set above, so that the keypad's Enter edits as well.
    editAction_->setShortcuts({Qt::Key_Return, Qt::Key_Enter});
    removeAction_ =
        gridAction("移去转换文件", Qt::Key_Delete, [this] { queue_.RemoveSelectedJob(); });
    gridAction("查看日志", {}, [this] { ShowSelectedLog(); });
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QModelIndex index = grid->indexAt(at);
        if (!index.isValid()) return;
        // The job under the pointer is selected first, because the menu's entries act on the
        // selection and are enabled for it.
        queue_.Jobs().Select(queue_.Jobs().IdAt(index.row()));
        // Edit is refused only for the running job.
        editAction_->setEnabled(queue_.Jobs().Selected() != queue_.RunningJob());
        removeAction_->setEnabled(removeButton->isEnabled());
        jobMenu->Popup(grid->viewport()->mapToGlobal(at), grid->actions());
        // A disabled action's shortcut is dead too. The states set above are for the open menu
        // only, so both are enabled again or the keys would stop working after it closes.
        editAction_->setEnabled(true);
        removeAction_->setEnabled(true);
    });
    jobMenu = new JobMenu(queue_, this);
    // The dragged row is turned into its job's id, while the destination is passed on as a row.
    grid->onRowDragged = [this](int from, int to) { queue_.MoveJob(queue_.Jobs().IdAt(from), to); };
    queue_.onSelectionChanged = [this] { FollowSelection(); };

    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Comes after the centering, so a stored position wins; with nothing stored, the window stays
    // centered.
    RestoreArrangement();
}

void MainWindow::RestoreArrangement() {
    auto path = WindowStatePath();
    if (!path) return;
    QSettings stored(*path, QSettings::IniFormat);
    // A position on a screen that is gone is brought onto one that is there.
    restoreGeometry(stored.value("geometry").toByteArray());
    QStringList widths = stored.value("columns").toStringList();
    // Entries that are missing, not a number or not positive leave the fitted width alone: from
    // 120, x, 80 only the first and third columns are set.
    for (int c = 0; c < widths.size() && c < model_->columnCount(); ++c)
        if (int w = widths[c].toInt(); w > 0) grid->SetOwnWidth(c, w);
}

void MainWindow::SaveArrangement() {
    auto path = WindowStatePath();
    if (!path) return;
    QSettings stored(*path, QSettings::IniFormat);
    stored.setValue("geometry", saveGeometry());
    QStringList widths;
    // Written in the model's column order, which is how RestoreArrangement reads them; a change to
    // the columns' order would give old widths to other columns.
    for (int c = 0; c < model_->columnCount(); ++c) widths << QString::number(grid->OwnWidth(c));
    stored.setValue("columns", widths);
    stored.sync();
}

// One log window is created at first use and then reused for whichever job is asked for.
void MainWindow::ShowSelectedLog() {
    engine::JobId id = queue_.Jobs().Selected();
    const engine::Job* job = queue_.Jobs().Find(id);
    if (!job) return;
    if (!logWindow_) logWindow_ = new LogWindow(this);
    // The id is captured, not the job pointer or the selection, so the window keeps to its job
    // when another is selected or the list changes. When the run ends, the next call takes the
    // second return, whose false stops the log window's timer.
    logWindow_->Show(QString::fromStdString(job->targetName), [this, id] {
        // The running job's output so far; once it ended, what was kept of it.
        if (id == queue_.RunningJob())
            return LogWindow::Text{QString::fromStdString(queue_.RunningLog()), true};
        return LogWindow::Text{QString::fromStdString(logOf ? logOf(id) : std::string()), false};
    });
}

// Puts the grid's highlight on the queue's selected job, keeping the current column, and scrolls
// to it; without a row for that job the highlight is cleared.
void MainWindow::FollowSelection() {
    int row = queue_.Jobs().RowOf(queue_.Jobs().Selected());
    // Keeps currentRowChanged from selecting the job in the queue again. The view misses the
    // change as well, hence the update of the viewport at the end.
    QSignalBlocker block(grid->selectionModel());
    if (row < 0) {
        grid->selectionModel()->clear();
    } else {
        QModelIndex current = grid->currentIndex();
        QModelIndex target = model_->index(row, current.isValid() ? current.column() : 0);
        grid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
        grid->ShowRow(target);
    }
    grid->viewport()->update();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Not while the dialog is open: its entries would be replaced.
    if (isEnabled() && HoldsLocalFiles(event->mimeData()->urls())) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    // Checked again, as the window may have been disabled since the drag entered.
    if (!isEnabled()) return;
    event->acceptProposedAction();
    queue_.AddJobsFor(SourcesFrom(event->mimeData()->urls()));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    gridPanel_->setGeometry(0, 0, width(), height() - kBarHeight - kStatusHeight);
    grid->setGeometry(gridPanel_->rect());
    statusLine->setGeometry(0, height() - kBarHeight - kStatusHeight, width(), kStatusHeight);
    buttonBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
    // The buttons keep their size; the room around them grows and shrinks
    // in the default's proportions.
    QPushButton* buttons[] = {addButton, removeButton, startButton, stopButton, closeButton};
    double room = std::max(0, width() - kButtonCount * kButtonWidth);
    for (int i = 0; i < kButtonCount; ++i) {
        // Room to the left of button i, to which the widths of the buttons before it are added. At
        // 1005 px the room is 440, so the second button has 440 * 83 / 220 = 166 px before it and
        // starts at 166 + 113 = 279. At 785 px it starts at 83 + 113 = 196.
        double before = room * (kRoomBefore + i * kRoomBetween) / kDefaultRoom;
        buttons[i]->move(static_cast<int>(std::lround(before)) + i * kButtonWidth, kButtonTop);
    }
}

MainWindow::~MainWindow() {
    // queue_ is a member and would be gone before QWidget deletes its children, so they are
    // deleted here while their handlers can still reach it.
    qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Without a handler the window just closes. A refusal returns before SaveArrangement, so only
    // an accepted close writes the arrangement.
    if (onCloseRequested && !onCloseRequested()) {
        event->ignore();
        return;
    }
    SaveArrangement();
    event->accept();
}

} // namespace ui
