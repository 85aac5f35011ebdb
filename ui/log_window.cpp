/*
 * Keeps a read-only text box in step with a log that a caller's function supplies. Show stores the
 * function and runs Refresh once; while the answer says the log may grow, a half-second timer
 * repeats Refresh. Each pass edits the box only from the first character that differs from shown_,
 * so shown_ and the box must hold the same text between calls.
 */
#include "ui/log_window.h"

#include "ui/qt_host.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace ui {

// Closing only hides the window, as it isn't set to delete itself, so its owner can call Show
// again.
LogWindow::LogWindow(QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName("logWindow");
    resize(720, 480);
    text = new QPlainTextEdit(this);
    text->setObjectName("logText");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFont("monospace", 10));
    copyButton = new QPushButton("复制", this);
    copyButton->setObjectName("copyLogButton");
    copyButton->setFont(SongFont(12, true));
    auto* closeButton = new QPushButton("关闭", this);
    closeButton->setFont(SongFont(12, true));
    connect(copyButton, &QPushButton::clicked, this,
            [this] { QApplication::clipboard()->setText(text->toPlainText()); });
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(copyButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
    CloseOnEscape(this);
    follow_ = new QTimer(this);
    follow_->setInterval(500);
    connect(follow_, &QTimer::timeout, this, [this] { Refresh(); });
}

void LogWindow::Show(const QString& jobName, std::function<Text()> source) {
    setWindowTitle("日志 - " + jobName);
    source_ = std::move(source);
    // Cleared together with the box: Refresh uses positions in shown_ as positions in the
    // document.
    shown_.clear();
    text->clear();
    Refresh();
    if (!isVisible()) PlaceOver(this, parentWidget());
    show();
    raise();
    activateWindow();
}

void LogWindow::Refresh() {
    Text now = source_ ? source_() : Text{};
    if (now.growing)
        follow_->start();
    else
        follow_->stop();
    QString log =
        now.text.isEmpty() && !now.growing ? QStringLiteral("此任务还没有转换过。") : now.text;
    // One line per progress report; the document's positions are then the
    // text's.
    log.replace("\r\n", "\n").replace('\r', '\n');
    if (log == shown_) return;
    // Length of the common start. From "ab" to "abc" it is 2, and only "c" is inserted; from "a
    // 10%" to "a 20%" it is also 2, and "10%" is replaced.
    qsizetype same = 0;
    while (same < log.size() && same < shown_.size() && log[same] == shown_[same]) ++same;
    QScrollBar* bar = text->verticalScrollBar();
    // Read before the edit, because inserted lines raise the maximum.
    bool atEnd = bar->value() == bar->maximum();
    QTextCursor changed(text->document());
    changed.setPosition(static_cast<int>(same));
    changed.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    changed.insertText(log.mid(same));
    shown_ = log;
    // A person reading further up is left there; at the end, it follows.
    if (atEnd) bar->setValue(bar->maximum());
}

void LogWindow::hideEvent(QHideEvent* event) {
    // A hidden window stops asking its source; the next Show starts the timer again if the log
    // still grows.
    follow_->stop();
    QWidget::hideEvent(event);
}

} // namespace ui
