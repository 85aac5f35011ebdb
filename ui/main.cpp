/*
 * Lays a job grid and five buttons over a MainEngine and carries events both ways. Clicks,
 * double-clicks and row changes call into engine_; the engine answers through OnGridChange, which
 * refreshes the model and then puts the highlight on the engine's current record. Showing the
 * window runs the engine's FormShow, and closing it shuts the converter down before the
 * application is told to quit.
 */
#include "ui/main.h"

#include "ui/bindings.h"
#include "ui/job_grid.h"
#include "ui/qt_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>

namespace ui {

namespace {
// At the default size the last button starts at 664 and ends at 777, 8 px from the right edge, and
// the grid gets 419 - 43 = 376 px of height.
constexpr int kClientWidth = 785, kClientHeight = 419, kBarHeight = 43;
} // namespace

// The engine is constructed before any widget, since the model, the buttons and the timer are all
// tied to parts of it. Inside, the order matters too: the grid needs its model before columns are
// sized and the selection is connected, and the engine's callback is set before FormCreate runs.
TFM_MAIN::TFM_MAIN(engine::Host& host) : engine_(host), host_(host) {
    setObjectName("FM_MAIN");
    setWindowTitle(QString::fromStdString(engine::kApplicationTitle));
    setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    resize(kClientWidth, kClientHeight);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    bsSkinDBGrid1 = new JobGrid(Panel1);
    bsSkinDBGrid1->setObjectName("bsSkinDBGrid1");
    model_ = new JobTableModel(engine_.dxMemData1, this);
    bsSkinDBGrid1->setModel(model_);
    bsSkinDBGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bsSkinDBGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
    bsSkinDBGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
    bsSkinDBGrid1->setTabKeyNavigation(true);
    bsSkinDBGrid1->setShowGrid(true);
    bsSkinDBGrid1->setFont(SongFont(13));
    bsSkinDBGrid1->horizontalHeader()->setFont(SongFont(12, true));
    bsSkinDBGrid1->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    bsSkinDBGrid1->horizontalHeader()->setHighlightSections(false);
    bsSkinDBGrid1->verticalHeader()->setDefaultSectionSize(20);
    bsSkinDBGrid1->verticalHeader()->setFixedWidth(14);
    bsSkinDBGrid1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bsSkinDBGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    bsSkinDBGrid1->setItemDelegateForColumn(model_->ColumnOfField("jindu"),
                                            new ProgressDelegate(bsSkinDBGrid1));
    QFontMetrics metrics(SongFont(13));
    for (int c = 0; c < model_->columnCount(); ++c) {
        // displayWidth counts characters, so it is turned into pixels with the grid font's average
        // width plus 8 px. A field of 10 characters at 7 px each gets 78 px.
        int chars = engine_.dxMemData1.Fields()[static_cast<std::size_t>(model_->FieldOfColumn(c))]
                        .displayWidth;
        bsSkinDBGrid1->setColumnWidth(c, chars * metrics.averageCharWidth() + 8);
    }

    bsSkinPanel1 = new QWidget(this);
    bsSkinPanel1->setObjectName("bsSkinPanel1");
    // The first member is a reference to the window's own pointer, so the loop below fills
    // bsSkinButton1 to bsSkinButton5 as it creates the buttons.
    struct ButtonSpec {
        QPushButton*& button;
        engine::TButton& value;
        const char* name;
        const char* caption;
        int left;
        void (engine::MainEngine::*click)();
    };
    ButtonSpec buttons[] = {
        {bsSkinButton1, engine_.bsSkinButton1, "bsSkinButton1", "增加转换文件", 40,
         &engine::MainEngine::bsSkinButton1Click},
        {bsSkinButton5, engine_.bsSkinButton5, "bsSkinButton5", "移去转换文件", 196,
         &engine::MainEngine::bsSkinButton5Click},
        {bsSkinButton2, engine_.bsSkinButton2, "bsSkinButton2", "开始转换文件", 352,
         &engine::MainEngine::bsSkinButton2Click},
        {bsSkinButton3, engine_.bsSkinButton3, "bsSkinButton3", "停止转换文件", 508,
         &engine::MainEngine::bsSkinButton3Click},
        {bsSkinButton4, engine_.bsSkinButton4, "bsSkinButton4", "关闭", 664, nullptr},
    };
    for (auto& b : buttons) {
        b.button = new QPushButton(QString::fromUtf8(b.caption), bsSkinPanel1);
        b.button->setObjectName(b.name);
        b.button->setGeometry(b.left, 8, 113, 25);
        b.button->setFont(SongFont(12, true));
        BindControl(b.value, b.button);
        // The close button has no engine handler; its click goes to QWidget::close and so through
        // closeEvent.
        if (b.click)
            connect(b.button, &QPushButton::clicked, this,
                    [this, click = b.click] { (engine_.*click)(); });
    }
    connect(bsSkinButton4, &QPushButton::clicked, this, &QWidget::close);

    // Connected after setModel, which gives the view a new selection model. The grid's row number
    // is used directly as the record's position, so the model must list records in the engine's
    // order.
    connect(bsSkinDBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) engine_.dxMemData1.MoveTo(current.row());
            });
    connect(bsSkinDBGrid1, &QAbstractItemView::doubleClicked, this,
            [this] { engine_.bsSkinDBGrid1DblClick(); });

    // Refresh comes first, so that FollowCursor checks the record number against the new row
    // count.
    engine_.OnGridChange = [this] {
        model_->Refresh();
        FollowCursor();
    };
    engine_.FormCreate();

    Timer1 = new QTimer(this);
    BindTimer(engine_.Timer1, Timer1, [this] { engine_.Timer1Timer(); });

    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// Moves the highlight to the engine's current record, or clears it when the record number is
// outside the model's rows, as with an empty list.
void TFM_MAIN::FollowCursor() {
    int row = engine_.dxMemData1.RecNo();
    // Without the block, currentRowChanged would send the row back to the engine through MoveTo.
    QSignalBlocker block(bsSkinDBGrid1->selectionModel());
    if (row < 0 || row >= model_->rowCount()) {
        bsSkinDBGrid1->selectionModel()->clear();
        return;
    }
    QModelIndex current = bsSkinDBGrid1->currentIndex();
    // The current column is kept, so only the row moves.
    QModelIndex target = model_->index(row, current.isValid() ? current.column() : 0);
    bsSkinDBGrid1->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                                 QItemSelectionModel::Rows);
    // The blocked signals don't reach the view either, so it is told to repaint.
    bsSkinDBGrid1->viewport()->update();
}

void TFM_MAIN::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Panel1->setGeometry(0, 0, width(), height() - kBarHeight);
    bsSkinDBGrid1->setGeometry(Panel1->rect());
    bsSkinPanel1->setGeometry(0, height() - kBarHeight, width(), kBarHeight);
}

TFM_MAIN::~TFM_MAIN() {
    // engine_ is a member and would be destroyed before QWidget deletes its children, so they are
    // deleted here while it still exists.
    qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

void TFM_MAIN::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) engine_.FormShow(); // not when restored from the task bar
}

void TFM_MAIN::closeEvent(QCloseEvent* event) {
    try {
        // A throw here cancels the close: the event is ignored, the message is shown and the
        // window stays usable.
        engine_.FMConverter->ShutdownConverter();
    } catch (const std::exception& e) {
        event->ignore();
        host_.ShowException(e.what());
        return;
    }
    event->accept();
    // Queued, so the application quits from the event loop after this handler has returned.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace ui
