#pragma once
// The job dialog FMConverter: the job values, Save and Close, and the hidden
// controls of the running conversion.
#include "engine/converter.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace ui {

class TFMConverter : public QWidget {
    Q_OBJECT
public:
    TFMConverter(engine::Host& host, platform::TdxMemData& table, const std::string& programFolder);
    engine::ConverterEngine& Engine() { return engine_; }
    void FocusControl(engine::Control c);

    QWidget* Panel2 = nullptr;
    QWidget* bsSkinPanel1 = nullptr;
    QComboBox* bsSkinComboBox1 = nullptr;
    QLabel* Label2 = nullptr; // help link
    QLineEdit* bsSkinFileEdit1 = nullptr;
    QToolButton* bsSkinFileEdit1Button = nullptr;
    QLineEdit* bsSkinDirectoryEdit1 = nullptr;
    QToolButton* bsSkinDirectoryEdit1Button = nullptr;
    QLineEdit* bsSkinEdit1 = nullptr;
    QComboBox* bsSkinComboBox2 = nullptr;
    QComboBox* bsSkinComboBox3 = nullptr;
    QCheckBox* bsSkinCheckRadioBox1 = nullptr;
    QSpinBox* bsSkinSpinEdit1 = nullptr;
    QSpinBox* bsSkinSpinEdit2 = nullptr;
    QSpinBox* bsSkinSpinEdit3 = nullptr;
    QSpinBox* bsSkinSpinEdit4 = nullptr;
    QPushButton* bsSkinButton4 = nullptr; // Save
    QPushButton* bsSkinButton2 = nullptr; // Close
    QPushButton* bsSkinButton1 = nullptr; // hidden Start
    QPushButton* bsSkinButton3 = nullptr; // hidden Stop
    QProgressBar* bsSkinGauge1 = nullptr;
    QTimer* Timer1 = nullptr;

    // Child widgets go first: their signals reach the engine while they die.
    ~TFMConverter() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    engine::ConverterEngine engine_;
};

} // namespace ui
