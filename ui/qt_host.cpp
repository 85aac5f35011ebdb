/*
 * Carries out the engine's requests on screen and brings the person's answers back as engine
 * values. The window pointers go null when a window is destroyed, so the calls that show, hide or
 * focus a window test them first. Boxes and choosers run their own event loop inside a ModalScope,
 * so those calls return only once the person has answered, while ApplyCursor keeps the cursor in
 * step. Paths leave the choosers with the system's separators.
 */
#include "ui/qt_host.h"

#include "ui/job_dialog.h"
#include "ui/main_window.h"
#include "ui/open_document.h"
#include "ui/source_files.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QThread>

#include <algorithm>

namespace ui {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// A remembered folder that still exists, else the user's home folder.
QString StartFolder(const std::string& remembered) {
    QString folder = Q(remembered).trimmed();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

// Qt's chooser reads quotes in the name field as several names; a file whose
// name holds quotes is taken whole when it exists. Its extra button takes the
// video files of the folder it shows.
class SourceChooser : public QFileDialog {
public:
    SourceChooser(QWidget* parent, const QString& caption, const QString& folder)
        : QFileDialog(parent, caption, folder) {
        // Qt's own dialog is needed here: the grid and the name field used below belong to it, and
        // a native chooser would have neither.
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        auto* wholeFolder = new QPushButton("加入此文件夹中的全部视频", this);
        wholeFolder->setObjectName("wholeFolderButton");
        if (auto* grid = qobject_cast<QGridLayout*>(layout()))
            grid->addWidget(wholeFolder, grid->rowCount(), 0, 1, grid->columnCount());
        connect(wholeFolder, &QPushButton::clicked, this, [this] {
            // The button closes the dialog through QDialog's accept, past the accept() below,
            // which would replace this list with the selected files. The list may be empty and the
            // dialog is still accepted.
            chosen = VideoFilesIn(directory().absolutePath());
            QDialog::accept();
        });
    }
    std::vector<std::string> chosen;

    // A typed name with quotes is first tried as one path: in folder /v, my "best" clip.avi
    // becomes /v/my "best" clip.avi and is taken if that file exists. Otherwise, as with "a.avi"
    // "b.avi" for two files, Qt splits the names itself.
    void accept() override {
        auto* nameField = findChild<QLineEdit*>("fileNameEdit");
        QString typed = nameField ? nameField->text() : QString();
        if (typed.contains('"')) {
            QString path = QFileInfo(typed).isAbsolute() ? typed : directory().filePath(typed);
            if (QFileInfo(path).isFile()) {
                chosen = {QDir::toNativeSeparators(path).toStdString()};
                QDialog::accept();
                return;
            }
        }
        QFileDialog::accept();
        // Qt's accept may leave the dialog open, for example when the name is a folder to enter;
        // the result is then not Accepted and the list must stay as it is.
        if (result() != QDialog::Accepted) return;
        chosen.clear();
        for (const QString& file : selectedFiles())
            chosen.push_back(QDir::toNativeSeparators(file).toStdString());
    }
};

// A box at least as wide as its title, with room for the frame's buttons,
// so that the title bar does not cut it.
void FitTitle(QMessageBox& box) {
    // Must run after the title and font are set, as it measures both. pixelSize() is -1 for a font
    // sized in points, so 14 is the least size measured; a title 90 pixels wide asks for 90 + 140
    // = 230.
    QFont titleFont = box.font();
    titleFont.setBold(true);
    titleFont.setPixelSize(std::max(titleFont.pixelSize(), 14));
    constexpr int kFrameButtons = 140;
    int wanted = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + kFrameButtons;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

QFont SongFont(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies({"宋体", "SimSun", "Microsoft YaHei", "Noto Serif CJK SC", "AR PL UMing CN",
                   "AR PL UMing TW"});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void PlaceOver(QWidget* window, QWidget* owner) {
    if (!owner) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    if (QScreen* screen = owner->screen()) {
        QRect room = screen->availableGeometry();
        // right() is left plus width minus 1, hence the + 1: on a screen area from 0 to 1919, a
        // frame 500 wide can start at 1420 at most.
        frame.moveLeft(std::clamp(frame.left(), room.left(), room.right() - frame.width() + 1));
        frame.moveTop(std::clamp(frame.top(), room.top(), room.bottom() - frame.height() + 1));
    }
    window->move(frame.topLeft());
}

void CloseOnEscape(QWidget* window) {
    auto* close = new QAction(window);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    close->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(close, &QAction::triggered, window, &QWidget::close);
    window->addAction(close);
}

void QtHost::SetWindows(MainWindow* main, JobDialog* dialog) {
    main_ = main;
    dialog_ = dialog;
    quitRequested_ = false;
}

QWidget* QtHost::BoxParent() const {
    if (dialog_ && dialog_->isVisible()) return dialog_;
    return main_;
}

// A depth and not a flag, since one box can open over another: going from 2 to 1 still keeps the
// hourglass off, and only 0 lets it return.
QtHost::ModalScope::ModalScope(QtHost& host) : host_(host) {
    ++host_.modalDepth_;
    host_.ApplyCursor();
}

QtHost::ModalScope::~ModalScope() {
    --host_.modalDepth_;
    host_.ApplyCursor();
}

// Qt stacks override cursors, so each set needs exactly one restore. Returning when nothing
// changes keeps them paired.
void QtHost::ApplyCursor() {
    bool wanted = cursor_ == engine::Cursor::HourGlass && modalDepth_ == 0;
    if (wanted == overriding_) return;
    if (wanted)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    overriding_ = wanted;
}

// While a box is open the request is only stored; the last ModalScope to end applies it.
void QtHost::SetCursor(engine::Cursor c) {
    cursor_ = c;
    ApplyCursor();
}

engine::Answer QtHost::ShowBox(const std::string& text, engine::BoxKind type) {
    QMessageBox box(BoxParent());
    box.setWindowTitle(Q(engine::kApplicationTitle));
    box.setText(Q(text));
    box.setFont(SongFont(12));
    QPushButton* yes = nullptr;
    switch (type) {
    case engine::BoxKind::Error:
        box.setIcon(QMessageBox::Critical);
        box.addButton("取消", QMessageBox::RejectRole);
        break;
    case engine::BoxKind::Information:
        box.setIcon(QMessageBox::Information);
        box.addButton("确定", QMessageBox::AcceptRole);
        break;
    case engine::BoxKind::Confirmation:
    case engine::BoxKind::ConfirmationForAll:
        box.setIcon(QMessageBox::Question);
        yes = box.addButton("是", QMessageBox::YesRole);
        // No is both the default and the escape button, so Enter or Escape on a fresh box does not
        // agree to anything.
        box.setDefaultButton(box.addButton("否", QMessageBox::NoRole));
        box.setEscapeButton(box.defaultButton());
        break;
    }
    QPushButton* yesToAll = nullptr;
    QPushButton* noToAll = nullptr;
    if (type == engine::BoxKind::ConfirmationForAll) {
        yesToAll = box.addButton("全部是", QMessageBox::YesRole);
        noToAll = box.addButton("全部否", QMessageBox::NoRole);
    }
    FitTitle(box);
    {
        ModalScope scope(*this);
        box.exec();
    }
    if (!engine::IsQuestion(type)) return engine::SingleButtonAnswer(type);
    if (box.clickedButton() == yes) return engine::Answer::Yes;
    // The first test matters: in a plain confirmation yesToAll and noToAll are null, and a null
    // clickedButton() would equal them and answer for all.
    if (box.clickedButton() && box.clickedButton() == yesToAll) return engine::Answer::YesToAll;
    if (box.clickedButton() && box.clickedButton() == noToAll) return engine::Answer::NoToAll;
    return engine::Answer::No;
}

void QtHost::ReportError(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, Q(engine::kApplicationTitle),
                    Q(engine::ErrorReportText(message)), QMessageBox::NoButton, BoxParent());
    box.setFont(SongFont(12));
    box.setDefaultButton(box.addButton("确定", QMessageBox::AcceptRole));
    FitTitle(box);
    ModalScope scope(*this);
    box.exec();
}

void QtHost::Focus(engine::FormField field) {
    if (dialog_) dialog_->FocusField(field);
}

void QtHost::Quit() {
    quitRequested_ = true;
    // Before the event loop runs, the start sees the request and returns.
    if (QThread::currentThread()->loopLevel() == 0) return;
    // exit() ends the event loop without closing the windows, so no close
    // handler (and no settings save) runs on the way out.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void QtHost::ShowJobDialog() {
    if (!dialog_) return;
    // Over the main window, wherever the person moved it.
    if (!dialog_->isVisible()) PlaceOver(dialog_, main_);
    dialog_->show();
    dialog_->raise();
    dialog_->activateWindow();
}

void QtHost::HideJobDialog() {
    if (dialog_) dialog_->hide();
}

void QtHost::EnableMainWindow(bool enabled) {
    if (main_) main_->setEnabled(enabled);
}

void QtHost::BringMainWindowToFront() {
    if (!main_) return;
    main_->raise();
    main_->activateWindow();
}

// A cancel returns false and leaves state untouched. On success fileNames is replaced, and
// fileName takes its first entry or keeps its old value when the list is empty.
bool QtHost::ChooseSourceFile(engine::SourceChooserState& state) {
    SourceChooser chooser(dialog_, "源文件", StartFolder(state.initialDir));
    chooser.setNameFilters(SourceFilters());
    chooser.selectNameFilter(SourceFilters().front());
    // After the start folder, because an absolute path here moves the chooser on to that file's
    // own folder.
    if (!state.fileName.empty()) chooser.selectFile(Q(state.fileName));
    ModalScope scope(*this);
    if (chooser.exec() != QDialog::Accepted) return false;
    // A folder without videos is the editor's to tell.
    state.fileNames = chooser.chosen;
    if (!chooser.chosen.empty()) state.fileName = chooser.chosen.front();
    return true;
}

bool QtHost::ChooseFolder(const std::string& start, std::string& chosen) {
    QFileDialog chooser(dialog_, "选择目标文件存放路径", StartFolder(start));
    chooser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::Directory);
    ModalScope scope(*this);
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return false;
    // The chooser names it with forward slashes; the field, the grid and the
    // settings spell a folder as the system does, as they spell a source.
    chosen = QDir::toNativeSeparators(chooser.selectedFiles().front()).toStdString();
    return true;
}

bool QtHost::OpenDocument(const std::string& path) {
    // Without a display nothing could show the document.
    QString platform = QGuiApplication::platformName();
    if (platform == "offscreen" || platform == "minimal") return false;
    return OpenWithDesktop(Q(path));
}

// There is at most one help window: closing it deletes it, which clears help_, and the next call
// builds a new one. An open one gets the new text and keeps its place.
void QtHost::ShowHelp(const std::string& markdown) {
    if (!help_) {
        help_ = new QTextBrowser(dialog_);
        help_->setObjectName("helpWindow");
        // As a child of the dialog it would be drawn inside it; this flag makes it a window of its
        // own that still goes with its parent.
        help_->setWindowFlags(Qt::Window);
        help_->setAttribute(Qt::WA_DeleteOnClose);
        help_->setWindowTitle("帮助");
        help_->setFont(SongFont(14));
        help_->setReadOnly(true);
        help_->resize(680, 560);
        CloseOnEscape(help_);
    }
    help_->setMarkdown(Q(markdown));
    if (!help_->isVisible()) PlaceOver(help_, dialog_);
    help_->show();
    help_->raise();
    help_->activateWindow();
}

} // namespace ui
