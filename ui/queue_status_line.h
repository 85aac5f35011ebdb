#pragma once
// The line under the grid: the queue at a glance, and the check that lets
// the running job finish and then stops the queue.
#include "engine/job_queue.h"

#include <QWidget>
#include <functional>

class QCheckBox;
class QLabel;
class QTimer;

namespace ui {

class QueueStatusLine : public QWidget, public engine::JobListObserver {
    Q_OBJECT
public:
    // `runSeconds` tells how long the running job has run.
    QueueStatusLine(engine::JobQueue& queue, std::function<long long()> runSeconds,
                    QWidget* parent);
    ~QueueStatusLine() override;

    QLabel* text = nullptr;
    QCheckBox* stopAfterBox = nullptr;

    void JobInserted(int) override { Refresh(); }
    void JobRemoved(int) override { Refresh(); }
    void JobChanged(int, engine::JobChange) override { Refresh(); }
    void JobMoved(int, int) override { Refresh(); }
    void JobsReset() override { Refresh(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Refresh();
    engine::JobQueue& queue_;
    std::function<long long()> runSeconds_;
    // The time left moves on between two progress steps.
    QTimer* secondTick_ = nullptr;
};

} // namespace ui
