#include "ui/qt_host.h"

#include "ui/job_dialog.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace ui {
namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The source chooser's entries: label and patterns.
const std::pair<const char*, const char*> kSourceFilters[] = {
    {"所有文件(*.avi;*.rm;*.rmvb;*.mpg;*.mpeg;*.mp4;*.asf;*.wmv;*.dat;*.vob)",
     "*.avi;*.rm;*.rmvb;*.mpg;*.mpeg;*.mp4;*.asf;*.wmv;*.dat;*.vob"},
    {"AVI文件 (*.avi)", "*.avi"},
    {"Real文件 (*.rm;*.rmvb)", "*.rm;*.rmvb"},
    {"Mpeg文件 (*.mpg;*.mpeg;*.mp4)", "*.mpg;*.mpeg;*.mp4"},
    {"Asf文件 (*.asf)", "*.asf"},
    {"WMV文件 (*.wmv)", "*.wmv"},
    {"Mkv文件 (*.mkv)", "*.mkv"},
    {"VCD文件 (*.dat)", "*.dat"},
    {"DVD文件 (*.vob)", "*.vob"},
};

// Qt reads the patterns from the last parentheses, separated by blanks.
QStringList SourceFilters() {
    QStringList filters;
    for (auto [label, patterns] : kSourceFilters) {
        QString l = QString::fromUtf8(label);
        filters << l.left(l.lastIndexOf('(')) + "(" +
                       QString::fromUtf8(patterns).replace(';', ' ') + ")";
    }
    return filters;
}

} // namespace

QFont SongFont(int pixelSize, bool bold) {
    QFont f;
    f.setFamilies({"宋体", "SimSun", "AR PL UMing CN", "AR PL UMing TW", "Noto Serif CJK SC"});
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

void QtHost::SetWindows(MainWindow* main, JobDialog* dialog) {
    main_ = main;
    dialog_ = dialog;
}

QWidget* QtHost::BoxParent() const {
    if (dialog_ && dialog_->isVisible()) return dialog_;
    return main_;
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
        box.setIcon(QMessageBox::Question);
        yes = box.addButton("是", QMessageBox::YesRole);
        box.setDefaultButton(box.addButton("否", QMessageBox::NoRole));
        break;
    }
    // A box shown under the hourglass still takes the mouse normally.
    if (cursor_ == engine::Cursor::HourGlass) QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (cursor_ == engine::Cursor::HourGlass) QApplication::restoreOverrideCursor();
    if (type != engine::BoxKind::Confirmation) return engine::SingleButtonAnswer(type);
    return box.clickedButton() == yes ? engine::Answer::Yes : engine::Answer::No;
}

void QtHost::ReportError(const std::string& message) {
    QMessageBox box(QMessageBox::Critical, Q(engine::kApplicationTitle),
                    Q(engine::ErrorReportText(message)), QMessageBox::Ok, BoxParent());
    box.setFont(SongFont(12));
    box.exec();
}

void QtHost::SetCursor(engine::Cursor c) {
    if (c == cursor_) return;
    if (c == engine::Cursor::HourGlass)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    cursor_ = c;
}

void QtHost::Focus(engine::FormField field) {
    if (dialog_) dialog_->FocusField(field);
}

void QtHost::Quit() {
    // exit() ends the event loop without closing the windows, so no close
    // handler (and no settings save) runs on the way out.
    QMetaObject::invokeMethod(
        qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

void QtHost::ShowJobDialog() {
    if (!dialog_) return;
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

bool QtHost::ChooseSourceFile(engine::SourceChooserState& state) {
    QFileDialog chooser(dialog_, "源文件", Q(state.initialDir));
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setNameFilters(SourceFilters());
    chooser.selectNameFilter(SourceFilters().front());
    if (!state.fileName.empty()) chooser.selectFile(Q(state.fileName));
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    bool ok = chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty();
    QApplication::restoreOverrideCursor();
    if (ok) state.fileName = chooser.selectedFiles().front().toStdString();
    return ok;
}

bool QtHost::ChooseFolder(const std::string& start, std::string& chosen) {
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    QString folder = QFileDialog::getExistingDirectory(dialog_, "选择目标文件存放路径", Q(start),
                                                       QFileDialog::ShowDirsOnly |
                                                           QFileDialog::DontUseNativeDialog);
    QApplication::restoreOverrideCursor();
    if (folder.isEmpty()) return false;
    chosen = folder.toStdString();
    return true;
}

void QtHost::OpenDocument(const std::string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

} // namespace ui
