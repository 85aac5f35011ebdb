#pragma once
// The main window FM_MAIN: the job grid and the bar of five buttons.
#include "engine/main_engine.h"

#include <QWidget>

class QPushButton;
class QTimer;

namespace ui {

class JobGrid;
class JobTableModel;

class TFM_MAIN : public QWidget {
    Q_OBJECT
public:
    explicit TFM_MAIN(engine::Host& host);
    engine::MainEngine& Engine() { return engine_; }

    QWidget* Panel1 = nullptr;
    JobGrid* bsSkinDBGrid1 = nullptr;
    QWidget* bsSkinPanel1 = nullptr;
    QPushButton* bsSkinButton1 = nullptr; // Add
    QPushButton* bsSkinButton5 = nullptr; // Remove
    QPushButton* bsSkinButton2 = nullptr; // Start
    QPushButton* bsSkinButton3 = nullptr; // Stop
    QPushButton* bsSkinButton4 = nullptr; // Close
    QTimer* Timer1 = nullptr;

    // Child widgets go first: their signals reach the engine while they die.
    ~TFM_MAIN() override;

protected:
    void showEvent(QShowEvent* event) override;
    // Runs the shutdown; a settings file that cannot be written keeps the
    // window open.
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FollowCursor();
    engine::MainEngine engine_;
    engine::Host& host_;
    JobTableModel* model_ = nullptr;
};

} // namespace ui
