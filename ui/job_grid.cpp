/*
 * Shows the job list as a table and keeps the two in step. The model observes the list, turns its
 * events into Qt model signals and reads cell texts straight from the list, so it holds no copy of
 * the jobs. A one-second timer repaints the running job's status cell between progress reports.
 * The grid keeps two numbers per column, its own width and its share of spare room, and sets their
 * sum on the header. A row drag ends in a callback; the grid itself moves nothing.
 */
#include "ui/job_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>

namespace ui {

namespace {

struct ColumnInfo {
    const char* label;
    const char* sample; // typical content, shown whole
};

// At the default window size the first five columns, what a person
// watches, fit without scrolling.
const ColumnInfo kColumns[JobTableModel::ColumnCount] = {
    {"源文件", "/home/用户/视频/周末旅行.mpg"},
    {"目标路径", "/home/用户/视频/转换"},
    {"目标文件名", "周末旅行-第一集.avi"},
    {"进度", "复制 100%"},
    {"状态", "转换中 10:42 / 剩余 10:03"},
    {"分辨率", "320x240"},
    {"转化品质", "高品质"},
    {"宽高比", "16:9"},
    {"开始时", "10"},
    {"开始分", "60"},
    {"持续时", "10"},
    {"持续分", "60"},
};

// Room for the cell's margins and the header's padding and line.
constexpr int kColumnPadding = 12;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Minutes are padded only when hours stand before them: 65 gives "1:05", 3665 gives "1:01:05".
QString Duration(qint64 seconds) {
    QString minSec = QString("%1:%2").arg(seconds / 60 % 60).arg(seconds % 60, 2, 10, QChar('0'));
    if (seconds < 3600) return minSec;
    return QString("%1:%2").arg(seconds / 3600).arg(minSec.rightJustified(5, '0'));
}

// The first report says 1%; what the encoder had done is one less.
constexpr int kEstimateFromPercent = 3;
constexpr qint64 kEstimateAfterSeconds = 2;

} // namespace

// The list is held by reference and the destructor unregisters from it, so it must outlive the
// model.
JobTableModel::JobTableModel(engine::JobList& jobs, std::function<engine::JobId()> runningJob,
                             QObject* parent)
    : QAbstractTableModel(parent), jobs_(jobs), runningJob_(std::move(runningJob)) {
    jobs_.AddObserver(this);
    secondTick_ = new QTimer(this);
    secondTick_->setInterval(1000);
    connect(secondTick_, &QTimer::timeout, this, [this] {
        // The row is looked up at each tick, since jobs can move or go while the timer runs.
        int row = jobs_.RowOf(timedJob_);
        if (row >= 0) emit dataChanged(index(row, Status), index(row, Status), {Qt::DisplayRole});
    });
}

QString JobTableModel::RunningStatus(qint64 elapsedSeconds, int shownPercent) {
    QString text = QString("转换中 %1").arg(Duration(elapsedSeconds));
    int done = shownPercent - 1;
    // The first test also keeps `done` at 2 or more, so the division below never meets zero.
    if (shownPercent < kEstimateFromPercent || elapsedSeconds < kEstimateAfterSeconds ||
        done >= 100)
        return text;
    // Elapsed time times the undone share over the done share, rounded by adding half the divisor.
    // After 60 seconds at a shown 26%, `done` is 25 and (60 * 75 + 12) / 25 gives 180, shown as
    // 3:00.
    qint64 left = (elapsedSeconds * (100 - done) + done / 2) / done;
    return text + QString(" / 剩余 %1").arg(Duration(left));
}

// The clock belongs to timedJob_. If another job runs but FollowRunningJob has not seen it yet,
// this gives 0 and not the earlier job's time.
qint64 JobTableModel::RunningSeconds() const {
    engine::JobId running = runningJob_ ? runningJob_() : 0;
    return running != 0 && running == timedJob_ ? runClock_.elapsed() / 1000 : 0;
}

void JobTableModel::FollowRunningJob() {
    engine::JobId running = runningJob_ ? runningJob_() : 0;
    // The same job again leaves the clock running; only a change of id restarts it.
    if (running == timedJob_) return;
    timedJob_ = running;
    if (running == 0) {
        secondTick_->stop();
        return;
    }
    runClock_.start();
    secondTick_->start();
}

JobTableModel::~JobTableModel() {
    jobs_.RemoveObserver(this);
}

int JobTableModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and the cells of a table have no children.
    return parent.isValid() ? 0 : jobs_.Count();
}

int JobTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QString JobTableModel::ColumnSample(int column) {
    return QString::fromUtf8(kColumns[column].sample);
}

QString JobTableModel::Text(const engine::Job& job, engine::JobId id, int column) const {
    // Range cells stay blank for a job without a range, whatever numbers it holds.
    auto range = [&](int value) { return job.ranged ? QString::number(value) : QString(); };
    switch (column) {
    case Source:
        return Q(job.sourcePath);
    case TargetFolder:
        return Q(job.targetFolder);
    case TargetName:
        return Q(job.targetName);
    case Progress:
        return Q(job.progress);
    case Status:
        if (id != runningJob_()) return Q(job.status);
        // The percent comes from the progress text: "37%" gives 37, while an empty text or "复制
        // 37%" does not parse and gives 0, which shows the elapsed time without an estimate.
        return RunningStatus(id == timedJob_ ? runClock_.elapsed() / 1000 : 0,
                             Q(job.progress).remove('%').toInt());
    case Resolution:
        return Q(job.resolution);
    case Quality:
        return Q(job.quality);
    case Aspect:
        return Q(job.aspect);
    case StartHours:
        return range(job.startHours);
    case StartMinutes:
        return range(job.startMinutes);
    case DurationHours:
        return range(job.durationHours);
    case DurationMinutes:
        return range(job.durationMinutes);
    }
    return {};
}

QVariant JobTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= jobs_.Count()) return {};
    const engine::Job& job = jobs_.At(index.row());
    QString text = Text(job, jobs_.IdAt(index.row()), index.column());
    if (role == Qt::DisplayRole) return text;
    if (role == Qt::ToolTipRole) {
        // A status with a reason explains itself here instead of repeating the cell's text.
        if (index.column() == Status && !job.reason.empty()) {
            if (!hasLog || !hasLog(jobs_.IdAt(index.row()))) return Q(job.reason);
            return Q(job.reason) + QStringLiteral("\n(右键菜单「查看日志」可看转换的输出)");
        }
        return text.isEmpty() ? QVariant() : text;
    }
    return {};
}

QVariant JobTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromUtf8(kColumns[section].label);
}

void JobTableModel::JobInserted(int row) {
    // Both calls stand together because the list reports an insertion once, unlike a removal,
    // which comes as two events.
    beginInsertRows({}, row, row);
    endInsertRows();
}

// Opens the removal that JobRemoved closes, so the list must call both, in this order. The flag
// goes up before beginRemoveRows, since views pick a new current row during that call.
void JobTableModel::JobRemoving(int row) {
    reshaping_ = true;
    beginRemoveRows({}, row, row);
}

void JobTableModel::JobRemoved(int) {
    endRemoveRows();
    reshaping_ = false;
}

// Qt wants the row to insert in front of, counted before the move, so a move down needs one more:
// from 1 to 3 passes 4, from 3 to 1 passes 1.
void JobTableModel::JobMoved(int from, int to) {
    // The list has moved the job already; the views' rows follow it.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    endMoveRows();
}

void JobTableModel::JobsReset() {
    beginResetModel();
    endResetModel();
}

// The progress repaint is one range from Progress to Status, so these two columns must stay
// neighbours in the enum.
void JobTableModel::JobChanged(int row, engine::JobChange change) {
    // The job the queue starts is shown anew, and the one that ended changed whole.
    if (change != engine::JobChange::Progress) FollowRunningJob();
    // A progress step repaints its progress and status cells.
    if (change == engine::JobChange::Progress)
        emit dataChanged(index(row, Progress), index(row, Status), {Qt::DisplayRole});
    else
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QString text = index.data().toString();
    // A job without progress text gets a plain cell, not an empty bar.
    if (text.isEmpty()) return QStyledItemDelegate::paint(painter, option, index);
    // The number before "%": a copy's share ("复制 37%") fills the bar too.
    int percent = qBound(0, text.left(text.indexOf('%')).section(' ', -1).toInt(), 100);
    // The right and bottom insets are one larger because drawRect's outline reaches one pixel past
    // the rectangle there.
    QRect bar = option.rect.adjusted(2, 2, -3, -3);
    QRect fill = bar.adjusted(1, 1, 0, 0);
    // With 80 pixels inside the frame, 37% fills 29.
    fill.setWidth(fill.width() * percent / 100);
    // The view paints other cells with this painter too, so pen, brush, font and clip must be put
    // back.
    painter->save();
    painter->setPen(QColor(0x93, 0xa8, 0xc2));
    painter->setBrush(Qt::white);
    painter->drawRect(bar);
    painter->fillRect(fill, QColor(0x3d, 0x6a, 0xa3));
    painter->setFont(option.font);
    // The text is drawn twice in the same place, clipped first to the fill and then to the rest,
    // so a digit across the edge changes colour midway.
    painter->setClipRect(fill);
    painter->setPen(Qt::white);
    painter->drawText(bar, Qt::AlignCenter, text);
    painter->setClipRegion(QRegion(bar.adjusted(1, 1, 0, 0)).subtracted(fill));
    painter->setPen(QColor(0x1d, 0x2a, 0x3a));
    painter->drawText(bar, Qt::AlignCenter, text);
    painter->restore();
}

void PathDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    // The base call must come first: it fills in the text that is then cut. The style afterwards
    // gets a text already short enough.
    QStyledItemDelegate::initStyleOption(option, index);
    // The cell's text margins, as the style keeps them, and a little more.
    constexpr int kMargins = 12;
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideMiddle,
                                                  option->rect.width() - kMargins);
}

void JobGrid::wheelEvent(QWheelEvent* event) {
    // An ignored wheel event passes on to the parent widget.
    event->ignore();
}

} // namespace ui

namespace ui {

void JobGrid::ShowRow(const QModelIndex& index) {
    // The scroll range follows new rows only at the next layout; scrolling
    // before it would stop at the old end.
    updateGeometries();
    scrollTo(index);
}

JobGrid::JobGrid(QWidget* parent) : QTableView(parent) {
    // A person's drag sets the column's own width; the share stays until
    // the grid's width changes.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) {
                // Spread's own width changes arrive here as well; the flag keeps them from being
                // taken for a drag.
                if (spreading_ || column < 0 || static_cast<std::size_t>(column) >= own_.size())
                    return;
                // The dragged width includes the share: 250 with a share of 50 keeps 200 as the
                // own width.
                own_[column] = std::max(0, width - share_[column]);
            });
}

void JobGrid::FitColumns() {
    if (!model()) return;
    QFontMetrics cell(font()), title(horizontalHeader()->font());
    for (int c = 0; c < model()->columnCount(); ++c) {
        QString label = model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        int text = std::max(title.horizontalAdvance(label),
                            cell.horizontalAdvance(JobTableModel::ColumnSample(c)));
        SetOwnWidth(c, text + kColumnPadding);
    }
}

int JobGrid::OwnWidth(int column) const {
    return column >= 0 && static_cast<std::size_t>(column) < own_.size() ? own_[column]
                                                                         : columnWidth(column);
}

void JobGrid::SetOwnWidth(int column, int width) {
    if (!model() || column < 0 || column >= model()->columnCount()) return;
    // The first call records every column's present width, because Spread does nothing until each
    // column has an entry.
    if (own_.size() < static_cast<std::size_t>(model()->columnCount())) {
        for (int c = static_cast<int>(own_.size()); c < model()->columnCount(); ++c)
            own_.push_back(columnWidth(c));
        share_.resize(own_.size(), 0);
    }
    own_[column] = width;
    Spread();
}

bool JobGrid::viewportEvent(QEvent* event) {
    bool handled = QTableView::viewportEvent(event);
    // The viewport also changes size when a scroll bar comes or goes, so the shares follow that
    // too.
    if (event->type() == QEvent::Resize) Spread();
    return handled;
}

void JobGrid::Spread() {
    if (!model() || own_.size() != static_cast<std::size_t>(model()->columnCount())) return;
    int total = 0;
    for (int w : own_) total += w;
    // Columns wider than the viewport leave no room; all shares are then 0.
    int room = std::max(0, viewport()->width() - total);
    // The source's path is the longest; the target's folder and name share
    // the rest.
    struct Share {
        int column, parts;
    } shares[] = {{JobTableModel::Source, 2},
                  {JobTableModel::TargetFolder, 1},
                  {JobTableModel::TargetName, 1}};
    std::fill(share_.begin(), share_.end(), 0);
    int given = 0;
    for (const Share& s : shares) given += share_[s.column] = room * s.parts / 4;
    // The source takes what integer division drops: a room of 103 gives 51, 25 and 25, and the
    // last 2 make the source 53.
    share_[JobTableModel::Source] += room - given;
    spreading_ = true;
    for (int c = 0; c < model()->columnCount(); ++c) setColumnWidth(c, own_[c] + share_[c]);
    spreading_ = false;
}

void JobGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && onDoubleClick) onDoubleClick();
}

int JobGrid::DropRow(const QPoint& at) const {
    int rows = model() ? model()->rowCount() : 0;
    if (rows == 0) return -1;
    int row = rowAt(at.y());
    if (row >= 0) return row;
    // Above the viewport means the first row, the empty part below means the last.
    return at.y() < 0 ? 0 : rows - 1;
}

void JobGrid::mousePressEvent(QMouseEvent* event) {
    QTableView::mousePressEvent(event);
    dragTo_ = -1;
    // -1, for another button or a press outside the rows, leaves the following moves to the base
    // class.
    dragFrom_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint().y()) : -1;
    pressedAt_ = event->position().toPoint();
}

void JobGrid::mouseMoveEvent(QMouseEvent* event) {
    QPoint at = event->position().toPoint();
    if (dragFrom_ < 0 || !(event->buttons() & Qt::LeftButton))
        return QTableView::mouseMoveEvent(event);
    // Held still, a press selects; only a real drag moves the row, and the
    // selection stays on the dragged job meanwhile.
    if (dragTo_ < 0 && (at - pressedAt_).manhattanLength() < QApplication::startDragDistance())
        return;
    // Once this is set the distance test no longer applies, so the row can be brought back to its
    // start, where letting go moves nothing.
    dragTo_ = DropRow(at);
    viewport()->update();
}

void JobGrid::mouseReleaseEvent(QMouseEvent* event) {
    int from = dragFrom_, to = dragTo_;
    // Cleared before the callback, so a repaint during it finds no drag.
    dragFrom_ = dragTo_ = -1;
    if (to < 0) return QTableView::mouseReleaseEvent(event);
    viewport()->update();
    if (to != from && onRowDragged) onRowDragged(from, to);
}

void JobGrid::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (dragTo_ < 0 || dragTo_ == dragFrom_) return;
    // The line lies on the target row's upper edge for a move up and on its lower edge for a move
    // down.
    int y = dragTo_ < dragFrom_ ? rowViewportPosition(dragTo_)
                                : rowViewportPosition(dragTo_) + rowHeight(dragTo_) - 1;
    QPainter painter(viewport());
    painter.setPen(QPen(QColor(0x3d, 0x6a, 0xa3), 2));
    painter.drawLine(0, y, viewport()->width(), y);
}

} // namespace ui
