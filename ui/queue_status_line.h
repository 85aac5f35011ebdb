#pragma once
// The line under the grid: the queue at a glance, and the check that lets
// the running job finish and then stops the queue.
#include "engine/job_queue.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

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
    // Source sizes, read once per queue run: a tick must not read every
    // pending job's file.
    std::unordered_map<std::string, std::optional<std::int64_t>> sizes_;
    // The time left moves on between two progress steps.
    QTimer* secondTick_ = nullptr;
};

} // namespace ui
