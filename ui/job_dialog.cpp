/*
 * Builds the dialog that adds or changes a conversion job and connects it to three engine parts:
 * the editor with the form's values, the run with its progress and timer, and the support files.
 * Input passes through the bindings into the editor's form, while Save, Close and the chooser
 * buttons call the editor directly. The run drives the progress bar and asks for a watch on the
 * encoder process through a callback. Prepare hands the settings to the editor, and each show by
 * the program hides the support files again and opens the run's shell.
 */
#include "ui/job_dialog.h"

#include "ui/bindings.h"
#include "ui/number_field.h"
#include "ui/qt_host.h"
#include "ui/source_files.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

namespace ui {
namespace {

// The font must be set before adjustSize, which measures with it; the range row depends on the
// measured width.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(SongFont(12));
    label->adjustSize();
    label->move(x, y);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(name);
    button->setGeometry(x, y, 113, 25);
    button->setFont(SongFont(12, true));
    return button;
}

// A read-only field with a chooser button at its right end.
QLineEdit* MakeChooserEdit(QWidget* parent, const char* name, QRect geometry,
                           QToolButton*& button) {
    // The rectangle is shared out between both widgets: of a width of 425 the edit gets 401, one
    // pixel stays free and the button takes 23.
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFont(SongFont(12));
    edit->setGeometry(geometry.adjusted(0, 0, -24, 0));
    button = new QToolButton(parent);
    button->setObjectName(QString(name) + "Button");
    button->setText("…");
    button->setGeometry(geometry.right() - 22, geometry.top(), 23, geometry.height());
    return edit;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, int x, int y, int width) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setFont(SongFont(12));
    combo->setGeometry(x, y, width, 22);
    return combo;
}

} // namespace

// The editor works on the same job list that jobs_ refers to, so ShowMode can look up the edited
// job's row there.
JobDialog::JobDialog(engine::Host& host, engine::JobList& jobs, const std::string& programFolder)
    : host_(host), jobs_(jobs), editor_(host, jobs, programFolder), run_(host, programFolder),
      support_(host, programFolder) {
    setObjectName("jobDialog");
    setWindowTitle("转换参数");
    // A dialog: no minimise or maximise button, kept above its owner.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(540, 264);

    auto* choicePanel = new QWidget(this);
    choicePanel->setObjectName("choicePanel");
    choicePanel->setGeometry(0, 0, 540, 48);
    MakeLabel(choicePanel, "分辨率:", 24, 16);
    resolutionList = MakeCombo(choicePanel, "resolutionList", 104, 14, 185);
    helpLink = new QLabel("帮助", choicePanel);
    helpLink->setObjectName("helpLink");
    QFont link = SongFont(15, true);
    link.setUnderline(true);
    helpLink->setFont(link);
    helpLink->setStyleSheet("color: navy;");
    helpLink->setCursor(Qt::PointingHandCursor);
    helpLink->adjustSize();
    helpLink->move(488, 16);
    // A label gives no click signal, so eventFilter watches it for the mouse release.
    helpLink->installEventFilter(this);

    auto* jobPanel = new QWidget(this);
    jobPanel->setObjectName("jobPanel");
    jobPanel->setGeometry(0, 48, 540, 216);
    MakeLabel(jobPanel, "源文件:", 24, 16);
    sourceField = MakeChooserEdit(jobPanel, "sourceField", {104, 14, 425, 22}, sourceChooserButton);
    MakeLabel(jobPanel, "目标路径:", 24, 42 + 2);
    targetFolderField =
        MakeChooserEdit(jobPanel, "targetFolderField", {104, 42, 425, 22}, folderChooserButton);
    MakeLabel(jobPanel, "目标文件名:", 24, 77 + 2);
    targetNameField = new QLineEdit(jobPanel);
    targetNameField->setObjectName("targetNameField");
    targetNameField->setFont(SongFont(12));
    targetNameField->setGeometry(105, 76, 161, 22);
    sourcesNote = new QLabel(jobPanel);
    sourcesNote->setObjectName("sourcesNote");
    sourcesNote->setFont(SongFont(12));
    // Fills the space beside the name field, which ends at pixel 265, up to pixel 528, where the
    // chooser buttons above also end.
    sourcesNote->setGeometry(276, 76, 253, 22);
    MakeLabel(jobPanel, "参数设定:", 24, 113);
    auto* choices = new QWidget(jobPanel);
    choices->setObjectName("choices");
    choices->setGeometry(104, 106, 425, 30);
    MakeLabel(choices, "转换品质:", 8, 8);
    qualityList = MakeCombo(choices, "qualityList", 65, 4, 96);
    MakeLabel(choices, "宽高比选择：", 232, 8);
    aspectList = MakeCombo(choices, "aspectList", 312, 4, 105);

    rangeBox = new QCheckBox("转换范围", jobPanel);
    rangeBox->setObjectName("rangeBox");
    rangeBox->setFont(SongFont(12));
    rangeBox->setGeometry(24, 146, 78, 22);
    auto* rangePanel = new QWidget(jobPanel);
    rangePanel->setObjectName("rangePanel");
    rangePanel->setGeometry(104, 142, 425, 30);
    int x = 6;
    // Places a label at x and moves x to 4 past its last pixel, so the row adapts to the width of
    // the text in the font at hand.
    auto label = [&](const char* text) {
        x = MakeLabel(rangePanel, text, x, 8)->geometry().right() + 4;
    };
    auto spin = [&](const char* name) {
        auto* s = new NumberField(rangePanel);
        s->setObjectName(name);
        s->setFont(SongFont(12));
        s->setGeometry(x, 4, 46, 22);
        // The field's 46 pixels plus a gap of 4.
        x += 50;
        return s;
    };
    label("转换开始于:");
    startHoursField = spin("startHoursField");
    label("时");
    startMinutesField = spin("startMinutesField");
    label("分");
    x += 12;
    label("持续:");
    durationHoursField = spin("durationHoursField");
    label("时");
    durationMinutesField = spin("durationMinutesField");
    label("分");

    saveButton = MakeButton(jobPanel, "saveButton", "保存", 56, 182);
    closeButton = MakeButton(jobPanel, "closeButton", "关闭", 400, 182);
    progressBar = new QProgressBar(jobPanel);
    progressBar->setObjectName("progressBar");
    progressBar->setGeometry(0, 212 - 16, 540, 16);
    progressBar->setFormat("进度... %p%");
    monitorTimer = new QTimer(this);

    // Only a short name: the bindings keep references to the values inside editor_, which outlive
    // this local one.
    engine::JobForm& form = editor_.form;
    BindCombo(form.resolution, resolutionList);
    BindCombo(form.quality, qualityList);
    BindCombo(form.aspect, aspectList);
    BindEdit(form.source, sourceField);
    BindEdit(form.targetFolder, targetFolderField);
    BindEdit(form.targetName, targetNameField);
    // Unlike the Bind functions this does not draw at once, so the label stays empty until the
    // note first changes.
    editor_.sourcesNote.Subscribe(
        [this] { sourcesNote->setText(QString::fromStdString(editor_.sourcesNote.Text())); });
    // Dropped files go to the dialog, never as text into a field.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->setAcceptDrops(false);
    // A drag goes to the nearest widget under the pointer that takes drops. As the search above
    // also finds the edits inside the number fields, that is the dialog everywhere.
    setAcceptDrops(true);
    BindCheck(form.rangeEnabled, rangeBox);
    BindSpin(form.startHours, startHoursField);
    BindSpin(form.startMinutes, startMinutesField);
    BindSpin(form.durationHours, durationHoursField);
    BindSpin(form.durationMinutes, durationMinutesField);
    BindControl(form.saveButton, saveButton);
    BindGauge(run_.progress, progressBar);
    // The run's monitor value starts and stops this timer; the encoder watch below reports the end
    // of the process without waiting for a tick.
    BindTimer(run_.monitor, monitorTimer, [this] { run_.Tick(); });
    encoderWatch_ = new EncoderWatch(this);
    // The watch object is created first, so the pointer is valid whenever the run calls this. A
    // new handle replaces the one watched before, and kNoHandle just ends the watch.
    run_.onWatchEncoder = [this](platform::Handle handle) {
        encoderWatch_->Watch(handle, [this] { run_.EncoderEnded(); });
    };

    editor_.onModeChanged = [this] { ShowMode(); };
    // Must stay after BindCheck, which connects to the same signal: Qt calls slots in the order
    // they were connected, so the form's rangeEnabled has been set by the time RangeClicked runs.
    connect(rangeBox, &QCheckBox::clicked, this, [this] { editor_.form.RangeClicked(); });
    connect(sourceChooserButton, &QToolButton::clicked, this, [this] { editor_.ChooseSource(); });
    connect(folderChooserButton, &QToolButton::clicked, this,
            [this] { editor_.ChooseTargetFolder(); });
    connect(saveButton, &QPushButton::clicked, this, [this] { editor_.Save(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { editor_.Close(); });

    // The two shortcuts that show the support files again.
    auto* showSettings = new QAction(this);
    showSettings->setObjectName("showSettingsFile");
    showSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(showSettings, &QAction::triggered, this, [this] { support_.ShowSettingsFile(); });
    auto* showEncoder = new QAction(this);
    showEncoder->setObjectName("showEncoderFile");
    showEncoder->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
    connect(showEncoder, &QAction::triggered, this, [this] { support_.ShowEncoderFile(); });
    // Escape closes the dialog like its 关闭 button.
    auto* closeByKey = new QAction(this);
    closeByKey->setObjectName("closeByKey");
    closeByKey->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(closeByKey, &QAction::triggered, this, [this] { editor_.Close(); });
    // A text field keeps Ctrl+A for selecting its text; elsewhere it is the
    // shortcut.
    addActions({showSettings, showEncoder, closeByKey});

    // Centres the dialog on the free screen area: with 1280 by 800 from the origin, (639, 399)
    // less (269, 131) gives the corner (370, 268).
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// A negative row means the edited job is not in the list, so the title speaks of a new one. Rows
// count from 0 and the title from 1: row 2 is shown as 3.
void JobDialog::ShowMode() {
    int row = jobs_.RowOf(editor_.EditedJob());
    if (row < 0)
        setWindowTitle("转换参数 - 增加新任务");
    else
        setWindowTitle(QString("转换参数 - 修改第 %1 个任务").arg(row + 1));
}

void JobDialog::SetOwner(QWidget* owner) {
    // Owned, not a child: the disabled main window must not disable it too.
    winId();
    // Until winId has created the native window, windowHandle() returns null, and the next line
    // needs the handles of both widgets. The owner must not be null.
    owner->winId();
    windowHandle()->setTransientParent(owner->windowHandle());
}

// The settings are passed on only after the support files were prepared; on false the editor has
// not received them and the caller has to stop.
bool JobDialog::Prepare() {
    if (!support_.Prepare(editor_.form, editor_.sourceChooser)) return false;
    editor_.UseSettings(support_.Settings());
    return true;
}

// A field without a case here would leave the focus unchanged.
void JobDialog::FocusField(engine::FormField field) {
    switch (field) {
    case engine::FormField::Resolution:
        resolutionList->setFocus();
        break;
    case engine::FormField::Quality:
        qualityList->setFocus();
        break;
    case engine::FormField::Aspect:
        aspectList->setFocus();
        break;
    case engine::FormField::Source:
        sourceField->setFocus();
        break;
    case engine::FormField::TargetFolder:
        targetFolderField->setFocus();
        break;
    case engine::FormField::TargetName:
        targetNameField->setFocus();
        break;
    }
}

// The return value true ends the handling of the release; other events go on to their widget.
bool JobDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == helpLink && event->type() == QEvent::MouseButtonRelease) {
        editor_.OpenHelp();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A drag that is not accepted on entry brings no drop, so dropEvent does not repeat this test.
void JobDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (HoldsLocalFiles(event->mimeData()->urls())) event->acceptProposedAction();
}

void JobDialog::dropEvent(QDropEvent* event) {
    event->acceptProposedAction();
    editor_.SetSources(SourcesFrom(event->mimeData()->urls()));
}

void JobDialog::keyPressEvent(QKeyEvent* event) {
    // Enter saves, as a dialog's default button would; on a button it
    // presses that button. Fields pass the key on to here.
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return QWidget::keyPressEvent(event);
    // May be null when nothing has the focus; both casts then give null and Enter saves.
    QWidget* focused = focusWidget();
    // The range check box is neither of these two types, so Enter on it saves instead of toggling
    // it. Save is called directly rather than through its button, which is why the branch below
    // has to ask whether the button is enabled.
    if (qobject_cast<QPushButton*>(focused) || qobject_cast<QToolButton*>(focused))
        static_cast<QAbstractButton*>(focused)->click();
    else if (saveButton->isEnabled())
        editor_.Save();
}

// The base class would delete the children only after editor_ and run_ are gone, and the bindings
// refer to values inside both. Deeper widgets go with their parents, so listing direct children is
// enough and avoids a second delete.
JobDialog::~JobDialog() {
    qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

void JobDialog::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return; // restored from the task bar
    // Runs on each show by the program, so support files brought up by the shortcuts are hidden
    // again the next time the dialog opens.
    support_.HideAgain();
    // Without the shell no conversion can run, so a failure is reported and the program is asked
    // to quit.
    if (!run_.OpenShell()) {
        host_.ShowBox("转换程序初始化错误!", engine::BoxKind::Error);
        host_.Quit();
    }
}

void JobDialog::closeEvent(QCloseEvent* event) {
    // The dialog is hidden, never destroyed: it keeps its engine.
    editor_.Close();
    // A close event arrives accepted, and Qt would then hide the window by itself. Ignoring it
    // leaves that to the editor, the same path as the button and Escape.
    event->ignore();
}

} // namespace ui
