#pragma once
// The job grid: the job table's visible fields as columns, its records as
// rows, and the table's cursor as the current row.
#include "platform/memdata.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <vector>

namespace ui {

class JobTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit JobTableModel(platform::TdxMemData& table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Follows the table after one of its events.
    void Refresh();
    int FieldOfColumn(int column) const {
        return static_cast<int>(columns_[static_cast<std::size_t>(column)]);
    }
    int ColumnOfField(const std::string& name) const;

private:
    platform::TdxMemData& table_;
    std::vector<std::size_t> columns_; // visible fields in table order
    int rows_ = 0;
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
