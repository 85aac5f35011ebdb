#pragma once
// The job grid: one row per job, the grid's current row as the list's
// selected job, and a progress bar in the progress column.
#include "engine/job_list.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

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
    // Width of a column in characters.
    static int ColumnWidth(int column);

    void JobInserted(int row) override;
    void JobRemoved(int row) override;
    void JobChanged(int row, engine::JobChange change) override;
    void JobsReset() override;

private:
    QString Text(const engine::Job& job, engine::JobId id, int column) const;
    engine::JobList& jobs_;
    std::function<engine::JobId()> runningJob_;
};

// Draws a progress text such as "57%" as a bar with the text on it.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// A read-only grid whose wheel does not scroll.
class JobGrid : public QTableView {
public:
    using QTableView::QTableView;

protected:
    void wheelEvent(QWheelEvent* event) override;
};

} // namespace ui
