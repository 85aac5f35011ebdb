/*
 * Builds the job actions once and shares them between a context menu and the keyboard. Each action
 * hands its work to the queue, and those for a single job use the selected one, so the selection
 * must be right before the menu opens. Update reads what is possible from the queue just before
 * each popup.
 */
#include "ui/job_menu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace ui {

JobMenu::JobMenu(engine::JobQueue& queue, QWidget* window)
    : QObject(window), queue_(queue), window_(window) {
    auto make = [this](const char* name, const char* text, auto act) {
        auto* action = new QAction(QString::fromUtf8(text), this);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, act);
        return action;
    };
    moveUp = make("moveUpAction", "上移", [this] { queue_.MoveSelectedJob(-1); });
    moveDown = make("moveDownAction", "下移", [this] { queue_.MoveSelectedJob(1); });
    retry = make("retryAction", "重新转换", [this] { queue_.RetrySelectedJob(); });
    openFolder =
        make("openFolderAction", "打开目标文件夹", [this] { queue_.OpenSelectedTargetFolder(); });
    clearFinished =
        make("clearFinishedAction", "清除已完成的任务", [this] { queue_.ClearFinishedJobs(); });
    // `triggered` comes from a person's choice and not from setChecked, so Update can set the mark
    // without writing back to the queue.
    stopAfterCurrent = make("stopAfterCurrentAction", "完成当前任务后停止",
                            [this](bool checked) { queue_.stopAfterCurrent.SetChecked(checked); });
    stopAfterCurrent->setCheckable(true);
    moveUp->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Up));
    moveDown->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Down));
    // The popup menu is temporary; the window must hold these actions for their keys to work while
    // focus is in it or its children.
    for (QAction* keyed : {moveUp, moveDown}) {
        keyed->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        window->addAction(keyed);
    }
}

void JobMenu::Update() {
    const engine::JobList& jobs = queue_.Jobs();
    engine::JobId id = jobs.Selected();
    int row = jobs.RowOf(id);
    bool movable = queue_.CanMove(id);
    // The queue's consent is not enough: the first row cannot go up, nor the last one down.
    moveUp->setEnabled(movable && row > 0);
    moveDown->setEnabled(movable && row < jobs.Count() - 1);
    retry->setEnabled(queue_.CanRetry(id));
    openFolder->setEnabled(id != 0);
    clearFinished->setEnabled(queue_.HasFinishedJobs());
    stopAfterCurrent->setEnabled(queue_.stopAfterCurrent.Enabled());
    stopAfterCurrent->setChecked(queue_.stopAfterCurrent.Checked());
}

// Update may turn the move actions off, and a disabled action ignores its shortcut, hence the two
// calls at the end.
void JobMenu::Popup(const QPoint& globalAt, const QList<QAction*>& leading) {
    Update();
    // The menu lives for this call only. It does not own the actions added to it, so they outlast
    // it.
    QMenu menu(window_);
    menu.addActions(leading);
    menu.addAction(openFolder);
    menu.addSeparator();
    menu.addAction(moveUp);
    menu.addAction(moveDown);
    menu.addAction(retry);
    menu.addSeparator();
    menu.addAction(clearFinished);
    menu.addAction(stopAfterCurrent);
    menu.exec(globalAt);
    // The keys stay on: the queue checks the job at their press.
    moveUp->setEnabled(true);
    moveDown->setEnabled(true);
}

} // namespace ui
