#pragma once
// The main window: the job grid and the bar of five buttons.
#include "engine/job_queue.h"

#include <QWidget>

class QAction;
class QPushButton;

namespace ui {

class JobGrid;
class JobMenu;
class QueueStatusLine;
class JobTableModel;
class LogWindow;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    explicit MainWindow(engine::Host& host);
    engine::JobQueue& Queue() { return queue_; }

    // Runs before the window closes: false keeps it open.
    std::function<bool()> onCloseRequested;
    // The newest run log of a job.
    std::function<std::string(engine::JobId)> logOf;
    // Shows the selected job's log.
    void ShowSelectedLog();

    JobGrid* grid = nullptr;
    JobMenu* jobMenu = nullptr;
    QueueStatusLine* statusLine = nullptr;
    QPushButton* addButton = nullptr;
    QPushButton* removeButton = nullptr;
    QPushButton* startButton = nullptr;
    QPushButton* stopButton = nullptr;
    QPushButton* closeButton = nullptr;

    // Child widgets go first: their signals reach the engine while they die.
    ~MainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Files dropped on the window open the dialog with them chosen.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void FollowSelection();
    // The window's place and size and the columns' widths, as the person
    // left them at the last close.
    void RestoreArrangement();
    void SaveArrangement();
    engine::JobQueue queue_;
    QWidget* gridPanel_ = nullptr;
    QWidget* buttonBar_ = nullptr;
    JobTableModel* model_ = nullptr;
    LogWindow* logWindow_ = nullptr;
    // The grid's keys and menu entries; the menu lists every action of the grid.
    QAction* editAction_ = nullptr;
    QAction* removeAction_ = nullptr;
};

} // namespace ui
