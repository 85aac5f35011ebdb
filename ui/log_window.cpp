#include "ui/log_window.h"

#include "ui/qt_host.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace ui {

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
}

void LogWindow::Show(const QString& jobName, const QString& log) {
    setWindowTitle("日志 - " + jobName);
    text->setPlainText(log.isEmpty() ? QStringLiteral("此任务还没有转换过。") : log);
    show();
    raise();
    activateWindow();
}

} // namespace ui
