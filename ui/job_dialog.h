#pragma once
// The job dialog: the job's values, Save and Close, and the engines behind
// it: the editor, the conversion run and the support files.
#include "engine/conversion_run.h"
#include "engine/job_editor.h"
#include "engine/support_files.h"
#include "ui/encoder_watch.h"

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

class JobDialog : public QWidget {
    Q_OBJECT
public:
    JobDialog(engine::Host& host, engine::JobList& jobs, const std::string& programFolder);
    engine::JobEditor& Editor() { return editor_; }
    engine::ConversionRun& Run() { return run_; }
    engine::SupportFiles& Support() { return support_; }
    // The window the dialog stays above and belongs to.
    void SetOwner(QWidget* owner);
    // Rename, settings check and load; false when the program must end.
    bool Prepare();
    void FocusField(engine::FormField field);

    QComboBox* resolutionList = nullptr;
    QLabel* helpLink = nullptr;
    QLineEdit* sourceField = nullptr;
    QToolButton* sourceChooserButton = nullptr;
    QLineEdit* targetFolderField = nullptr;
    QToolButton* folderChooserButton = nullptr;
    QLineEdit* targetNameField = nullptr;
    QLabel* sourcesNote = nullptr; // several files chosen
    QComboBox* qualityList = nullptr;
    QComboBox* aspectList = nullptr;
    QCheckBox* rangeBox = nullptr;
    QSpinBox* startHoursField = nullptr;
    QSpinBox* startMinutesField = nullptr;
    QSpinBox* durationHoursField = nullptr;
    QSpinBox* durationMinutesField = nullptr;
    QPushButton* saveButton = nullptr;
    QPushButton* closeButton = nullptr;
    QProgressBar* progressBar = nullptr;
    QTimer* monitorTimer = nullptr;

    // Child widgets go first: their signals reach the engine while they die.
    ~JobDialog() override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Files dropped on the dialog become its source.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The title says whether Save adds a job or changes one.
    void ShowMode();
    // Ends a run as soon as its encoder ends, between two ticks.
    EncoderWatch* encoderWatch_ = nullptr;
    engine::Host& host_;
    engine::JobList& jobs_;
    engine::JobEditor editor_;
    engine::ConversionRun run_;
    engine::SupportFiles support_;
};

} // namespace ui
