#include "ui/main_window.h"

#include "ui/bindings.h"
#include "ui/job_grid.h"
#include "ui/job_menu.h"
#include "ui/log_window.h"
#include "ui/qt_host.h"
#include "ui/source_files.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>

namespace ui {

namespace {
constexpr int kClientWidth = 785, kClientHeight = 419, kBarHeight = 43;
} // namespace

MainWindow::MainWindow(engine::Host& host) : queue_(host) {
    setObjectName("mainWindow");
    setWindowTitle(QString::fromStdString(engine::kApplicationTitle));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(kClientWidth, kClientHeight);
    setAcceptDrops(true);

    gridPanel_ = new QWidget(this);
    gridPanel_->setObjectName("gridPanel");
    grid = new JobGrid(gridPanel_);
    grid->setObjectName("jobGrid");
    model_ = new JobTableModel(
        queue_.Jobs(), [this] { return queue_.RunningJob(); }, this);
    grid->setModel(model_);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    // Tab goes on to the buttons, not from cell to cell.
    grid->setTabKeyNavigation(false);
    grid->setShowGrid(true);
    grid->setFont(SongFont(13));
    grid->horizontalHeader()->setFont(SongFont(12, true));
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->verticalHeader()->setDefaultSectionSize(20);
    grid->verticalHeader()->setFixedWidth(14);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    grid->setItemDelegateForColumn(JobTableModel::Progress, new ProgressDelegate(grid));
    QFontMetrics metrics(SongFont(13));
    for (int c = 0; c < model_->columnCount(); ++c)
        grid->setColumnWidth(c, JobTableModel::ColumnWidth(c) * metrics.averageCharWidth() + 8);

    buttonBar_ = new QWidget(this);
    buttonBar_->setObjectName("buttonBar");
    struct ButtonInfo {
        QPushButton*& button;
        engine::Button& value;
        const char* name;
        const char* caption;
        int left;
        void (engine::JobQueue::*click)();
    };
    ButtonInfo buttons[] = {
        {addButton, queue_.addButton, "addButton", "增加转换文件", 40, &engine::JobQueue::AddJob},
        {removeButton, queue_.removeButton, "removeButton", "移去转换文件", 196,
         &engine::JobQueue::RemoveSelectedJob},
        {startButton, queue_.startButton, "startButton", "开始转换文件", 352,
         &engine::JobQueue::StartQueue},
        {stopButton, queue_.stopButton, "stopButton", "停止转换文件", 508,
         &engine::JobQueue::StopConversion},
        {closeButton, queue_.closeButton, "closeButton", "关闭", 664, nullptr},
    };
    for (auto& b : buttons) {
        b.button = new QPushButton(QString::fromUtf8(b.caption), buttonBar_);
        b.button->setObjectName(b.name);
        b.button->setGeometry(b.left, 8, 113, 25);
        b.button->setFont(SongFont(12, true));
        BindControl(b.value, b.button);
        if (b.click)
            connect(b.button, &QPushButton::clicked, this,
                    [this, click = b.click] { (queue_.*click)(); });
    }
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);

    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) queue_.Jobs().Select(queue_.Jobs().IdAt(current.row()));
            });
    grid->onDoubleClick = [this] { queue_.EditSelectedJob(); };
    // The grid's keys and its menu act on the highlighted job.
    auto gridAction = [this](const char* text, QKeySequence key, auto act) {
        auto* action = new QAction(QString::fromUtf8(text), grid);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        connect(action, &QAction::triggered, this, act);
        grid->addAction(action);
        return action;
    };
    editAction_ = gridAction("修改", Qt::Key_Return, [this] { queue_.EditSelectedJob(); });
    editAction_->setShortcuts({Qt::Key_Return, Qt::Key_Enter});
    removeAction_ =
        gridAction("移去转换文件", Qt::Key_Delete, [this] { queue_.RemoveSelectedJob(); });
    gridAction("查看日志", {}, [this] { ShowSelectedLog(); });
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QModelIndex index = grid->indexAt(at);
        if (!index.isValid()) return;
        queue_.Jobs().Select(queue_.Jobs().IdAt(index.row()));
        // Edit is refused only for the running job.
        editAction_->setEnabled(queue_.Jobs().Selected() != queue_.RunningJob());
        removeAction_->setEnabled(removeButton->isEnabled());
        jobMenu->Popup(grid->viewport()->mapToGlobal(at), grid->actions());
        editAction_->setEnabled(true);
        removeAction_->setEnabled(true);
    });
    jobMenu = new JobMenu(queue_, this);
    grid->onRowDragged = [this](int from, int to) { queue_.MoveJob(queue_.Jobs().IdAt(from), to); };
    queue_.onSelectionChanged = [this] { FollowSelection(); };

    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

void MainWindow::ShowSelectedLog() {
    engine::JobId id = queue_.Jobs().Selected();
    const engine::Job* job = queue_.Jobs().Find(id);
    if (!job) return;
    if (!logWindow_) logWindow_ = new LogWindow(this);
    logWindow_->Show(QString::fromStdString(job->targetName),
                     QString::fromStdString(logOf ? logOf(id) : std::string()));
}

void MainWindow::FollowSelection() {
    int row = queue_.Jobs().RowOf(queue_.Jobs().Selected());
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
    if (!isEnabled()) return;
    event->acceptProposedAction();
    queue_.AddJobsFor(SourcesFrom(event->mimeData()->urls()));
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    gridPanel_->setGeometry(0, 0, width(), height() - kBarHeight);
    grid->setGeometry(gridPanel_->rect());
    buttonBar_->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
}

MainWindow::~MainWindow() {
    qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (onCloseRequested && !onCloseRequested()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace ui
