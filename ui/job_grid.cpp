#include "ui/job_grid.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QWheelEvent>

namespace ui {

JobTableModel::JobTableModel(platform::TdxMemData& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    for (std::size_t i = 0; i < table.Fields().size(); ++i)
        if (table.Fields()[i].visible) columns_.push_back(i);
    rows_ = table.DisplayRowCount();
}

int JobTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

int JobTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant JobTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    return QString::fromStdString(
        table_.DisplayText(index.row(), columns_[static_cast<std::size_t>(index.column())]));
}

QVariant JobTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    return QString::fromStdString(
        table_.Fields()[columns_[static_cast<std::size_t>(section)]].displayLabel);
}

int JobTableModel::ColumnOfField(const std::string& name) const {
    for (std::size_t c = 0; c < columns_.size(); ++c)
        if (table_.Fields()[columns_[c]].name == name) return static_cast<int>(c);
    return -1;
}

void JobTableModel::Refresh() {
    int rows = table_.DisplayRowCount();
    if (rows != rows_) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
    } else if (rows > 0) {
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    }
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
