#pragma once
// A job's run log: the command line and the encoder's output, read-only,
// with a button that copies it.
#include <QWidget>

class QPlainTextEdit;
class QPushButton;

namespace ui {

class LogWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogWindow(QWidget* owner);
    void Show(const QString& jobName, const QString& log);

    QPlainTextEdit* text = nullptr;
    QPushButton* copyButton = nullptr;
};

} // namespace ui
