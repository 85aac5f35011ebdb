/*
 * Shows the queue's state in one line of text, which Refresh rebuilds from scratch. Changes in the
 * job list, changes of the stop check and, while a job runs, a timer all end in Refresh.
 */
#include "ui/queue_status_line.h"

#include "engine/queue_status.h"
#include "platform/files.h"
#include "ui/bindings.h"
#include "ui/qt_host.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

namespace ui {

QueueStatusLine::QueueStatusLine(engine::JobQueue& queue, std::function<long long()> runSeconds,
                                 QWidget* parent)
    : QWidget(parent), queue_(queue), runSeconds_(std::move(runSeconds)) {
    setObjectName("queueStatusLine");
    text = new QLabel(this);
    text->setObjectName("queueStatusText");
    text->setFont(SongFont(12));
    stopAfterBox = new QCheckBox("完成当前任务后停止", this);
    stopAfterBox->setObjectName("stopAfterBox");
    stopAfterBox->setFont(SongFont(12));
    BindCheck(queue.stopAfterCurrent, stopAfterBox);
    // The check is enabled exactly while the queue is busy: its start and end
    // change no job.
    queue.stopAfterCurrent.Subscribe([this] { Refresh(); });
    secondTick_ = new QTimer(this);
    secondTick_->setInterval(1000);
    connect(secondTick_, &QTimer::timeout, this, [this] { Refresh(); });
    queue_.Jobs().AddObserver(this);
    Refresh();
}

QueueStatusLine::~QueueStatusLine() {
    queue_.Jobs().RemoveObserver(this);
}

void QueueStatusLine::Refresh() {
    std::optional<long long> left;
    bool running = queue_.RunningJob() != 0;
    if (running) {
        left = engine::QueueSecondsLeft(queue_, runSeconds_(), [this](const std::string& path) {
            auto known = sizes_.find(path);
            if (known != sizes_.end()) return known->second;
            return sizes_[path] = platform::FileSize(path);
        });
    }
    text->setText(QString::fromStdString(engine::QueueStatusText(queue_, left)));
    // An idle queue forgets the sizes, so the next run reads them anew.
    if (!queue_.Active()) sizes_.clear();
    // Started only when stopped: a start() on each refresh would begin the second again, and
    // frequent changes could hold the tick off.
    if (running != secondTick_->isActive()) running ? secondTick_->start() : secondTick_->stop();
}

void QueueStatusLine::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    int boxWidth = stopAfterBox->sizeHint().width();
    // With a width of 600 and a box of 150, the box starts at 442 and the text runs from 8 to 434,
    // leaving 8 pixels between them.
    stopAfterBox->setGeometry(width() - boxWidth - 8, 0, boxWidth, height());
    text->setGeometry(8, 0, width() - boxWidth - 24, height());
}

} // namespace ui
