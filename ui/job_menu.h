#pragma once
// The grid's right-click menu and its keys: the queue's order, retry, the
// target folder, clearing finished jobs and stopping after the running job,
// after the grid's own entries. Its entries act on
// the selected job and are enabled for what the queue allows on it.
#include "engine/job_queue.h"

#include <QList>
#include <QObject>

class QAction;
class QMenu;
class QWidget;

namespace ui {

class JobMenu : public QObject {
    Q_OBJECT
public:
    // The keys work anywhere in `window`.
    JobMenu(engine::JobQueue& queue, QWidget* window);
    // Opens the menu at a point of the screen, `leading` first, its own
    // entries enabled for the selected job, until an entry is taken.
    void Popup(const QPoint& globalAt, const QList<QAction*>& leading);

    QAction* moveUp = nullptr;
    QAction* moveDown = nullptr;
    QAction* retry = nullptr;
    QAction* openFolder = nullptr;
    QAction* clearFinished = nullptr;
    QAction* stopAfterCurrent = nullptr; // the status line's check, in the menu

private:
    void Update();
    engine::JobQueue& queue_;
    QWidget* window_;
};

} // namespace ui
