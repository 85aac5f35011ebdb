#pragma once
// The job grid: one row per job, the grid's current row as the list's
// selected job, and a progress bar in the progress column.
#include "engine/job_list.h"

#include <QAbstractTableModel>
#include <QElapsedTimer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>
#include <vector>

namespace ui {

class JobTableModel : public QAbstractTableModel, public engine::JobListObserver {
    Q_OBJECT
public:
    enum Column {
        Source,
        TargetFolder,
        TargetName,
        Progress,
        Status,
        Resolution,
        Quality,
        Aspect,
        StartHours,
        StartMinutes,
        DurationHours,
        DurationMinutes,
        ColumnCount
    };

    // `runningJob` tells which job converts now.
    JobTableModel(engine::JobList& jobs, std::function<engine::JobId()> runningJob,
                  QObject* parent = nullptr);
    ~JobTableModel() override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // A text typical of the column's cells, that its width shows whole.
    static QString ColumnSample(int column);

    void JobInserted(int row) override;
    void JobRemoving(int row) override;
    void JobRemoved(int row) override;
    void JobChanged(int row, engine::JobChange change) override;
    void JobMoved(int from, int to) override;
    void JobsReset() override;

    // The running job's status: "转换中", the time it has run, and once the
    // encoder reported enough progress, an estimate of the time left.
    // `shownPercent` is the progress cell's number (0 before the first report).
    static QString RunningStatus(qint64 elapsedSeconds, int shownPercent);
    // Whether a job has a log to point at.
    std::function<bool(engine::JobId)> hasLog;
    // How long the running job has run, 0 when none runs.
    qint64 RunningSeconds() const;

    // Rows are going: the view's own choice of a new current row is not the
    // person's, the list chooses it.
    bool Reshaping() const { return reshaping_; }

private:
    QString Text(const engine::Job& job, engine::JobId id, int column) const;
    // Starts the clock when another job starts running.
    void FollowRunningJob();
    engine::JobList& jobs_;
    std::function<engine::JobId()> runningJob_;
    engine::JobId timedJob_ = 0;
    bool reshaping_ = false;
    QElapsedTimer runClock_;
    QTimer* secondTick_ = nullptr;
};

// Draws a progress text such as "57%" as a bar with the text on it, light
// on the fill and dark beside it, so the digits read on both.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Draws a path cut in its middle when it does not fit, so that its start
// and its file name stay in view.
class PathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

// A read-only grid whose wheel does not scroll. A double-click anywhere on
// it, on a row or on the empty part below, runs `onDoubleClick`. A row
// dragged with the left button and let go over another row runs
// `onRowDragged`; a line shows where it would go.
// Room the grid has beyond its columns' own widths goes to the source's and
// the target's names, which a person widens the window to read; no column
// is narrower than its own width, which the person may drag.
class JobGrid : public QTableView {
public:
    explicit JobGrid(QWidget* parent = nullptr);
    std::function<void()> onDoubleClick;
    std::function<void(int from, int to)> onRowDragged;
    // Scrolls the row into view, also right after rows were added.
    void ShowRow(const QModelIndex& index);
    // Each column's own width as wide as its title and its typical text in
    // the fonts the grid and its header use now.
    void FitColumns();
    // A column's width without its share of the room beyond all columns:
    // the one a person set or FitColumns gave, which the window keeps.
    int OwnWidth(int column) const;
    void SetOwnWidth(int column, int width);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // Gives the room beyond the own widths to the name columns.
    void Spread();
    std::vector<int> own_, share_;
    bool spreading_ = false;
    // The row under a point of the viewport, the nearest end outside the rows.
    int DropRow(const QPoint& at) const;
    int dragFrom_ = -1;
    int dragTo_ = -1; // -1 until the mouse moved far enough
    QPoint pressedAt_;
};

} // namespace ui
