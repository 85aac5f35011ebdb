#include "ui/job_grid.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QWheelEvent>

namespace ui {

namespace {

struct ColumnSpec {
    const char* label;
    int width; // characters
};

const ColumnSpec kColumns[JobTableModel::ColumnCount] = {
    {"源文件", 35}, {"目标路径", 27}, {"目标文件名", 11}, {"进度", 6},
    {"状态", 7},    {"分辨率", 11},   {"转化品质", 12},   {"宽高比", 12},
    {"开始时", 12}, {"开始分", 12},   {"持续时", 12},     {"持续分", 12},
};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

JobTableModel::JobTableModel(engine::JobList& jobs, std::function<engine::JobId()> runningJob,
                             QObject* parent)
    : QAbstractTableModel(parent), jobs_(jobs), runningJob_(std::move(runningJob)) {
    jobs_.AddObserver(this);
}

JobTableModel::~JobTableModel() {
    jobs_.RemoveObserver(this);
}

int JobTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : jobs_.Count();
}

int JobTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

int JobTableModel::ColumnWidth(int column) {
    return kColumns[column].width;
}

QString JobTableModel::Text(const engine::Job& job, engine::JobId id, int column) const {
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
        return id == runningJob_() ? QStringLiteral("转换中") : Q(job.status);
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
        if (index.column() == Status && !job.reason.empty()) return Q(job.reason);
        return text.isEmpty() ? QVariant() : text;
    }
    return {};
}

QVariant JobTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromUtf8(kColumns[section].label);
}

void JobTableModel::JobInserted(int row) {
    beginInsertRows({}, row, row);
    endInsertRows();
}

void JobTableModel::JobRemoved(int row) {
    beginRemoveRows({}, row, row);
    endRemoveRows();
}

void JobTableModel::JobsReset() {
    beginResetModel();
    endResetModel();
}

void JobTableModel::JobChanged(int row, engine::JobChange change) {
    // A progress step repaints its one cell.
    if (change == engine::JobChange::Progress)
        emit dataChanged(index(row, Progress), index(row, Progress), {Qt::DisplayRole});
    else
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    QString text = index.data().toString();
    if (text.isEmpty()) return QStyledItemDelegate::paint(painter, option, index);
    QStyleOptionProgressBar bar;
    bar.rect = option.rect.adjusted(2, 2, -2, -2);
    bar.minimum = 0;
    bar.maximum = 100;
    bar.progress = text.left(text.indexOf('%')).toInt();
    bar.text = text;
    bar.textVisible = true;
    bar.textAlignment = Qt::AlignCenter;
    bar.state = QStyle::State_Enabled | QStyle::State_Horizontal;
    bar.palette = option.palette;
    QStyle* style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

void JobGrid::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

} // namespace ui
