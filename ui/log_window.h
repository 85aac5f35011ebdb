#pragma once
// A job's run log: the command line and the encoder's output, read-only,
// with a button that copies it. The log of a running job grows in view.
#include <QWidget>
#include <functional>

class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace ui {

class LogWindow : public QWidget {
    Q_OBJECT
public:
    // The log's newest text, and whether it may still grow.
    struct Text {
        QString text;
        bool growing = false;
    };

    explicit LogWindow(QWidget* owner);
    // Shows the log that `source` gives, asked again while it grows.
    void Show(const QString& jobName, std::function<Text()> source);

    QPlainTextEdit* text = nullptr;
    QPushButton* copyButton = nullptr;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void Refresh();
    std::function<Text()> source_;
    QString shown_;
    QTimer* follow_ = nullptr;
};

} // namespace ui
