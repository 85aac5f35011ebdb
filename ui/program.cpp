#include "ui/program.h"

#include "engine/settings.h"
#include "platform/settings_location.h"

#include <QFile>
#include <QMessageBox>

namespace ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QString::fromStdString(engine::kApplicationTitle));
    setApplicationDisplayName(QString::fromStdString(engine::kApplicationTitle));
    setFont(SongFont(12));
    QFile skin(":/skin/skin.qss");
    if (skin.open(QIODevice::ReadOnly)) setStyleSheet(QString::fromUtf8(skin.readAll()));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        host.ReportError(e.what());
    } catch (...) {
        host.ReportError("Unknown error");
    }
    return false;
}

Program::Program(QtHost& host, const std::string& programFolder) : host_(host) {
    mainWindow_ = std::make_unique<MainWindow>(host);
    host.SetWindows(mainWindow_.get(), nullptr);
    jobDialog_ = std::make_unique<JobDialog>(host, mainWindow_->Queue().Jobs(), programFolder);
    host.SetWindows(mainWindow_.get(), jobDialog_.get());
    JobDialog& dialog = *jobDialog_;
    mainWindow_->Queue().Connect(dialog.Editor(), dialog.Run(), [&dialog](const engine::Job& job) {
        const platform::IniFile* settings = dialog.Support().Settings();
        return settings ? engine::LookupOptions(*settings, dialog.Editor().form, job)
                        : std::string();
    });
    mainWindow_->onCloseRequested = [this] { return CloseRequested(); };
    ready_ = dialog.Prepare();
    if (!ready_) return;

    auto storePath = platform::UserDataPath(engine::kJobStoreFileName);
    store_ = std::make_unique<engine::JobStore>(storePath.value_or(""));
    store_->onProblem = [&host](const std::string& problem) {
        host.ShowBox(problem, engine::BoxKind::Information);
    };
    if (!storePath)
        host.ShowBox("找不到保存任务列表的文件夹。本次的任务不会被保存。",
                     engine::BoxKind::Information);
    store_->Attach(mainWindow_->Queue().Jobs());
    mainWindow_->Queue().onRunLog = [this](engine::JobId id, const std::string& log) {
        store_->SaveLog(id, log);
    };
}

Program::~Program() {
    jobDialog_->Support().EndProcesses();
}

bool Program::CloseRequested() {
    // The dialog's entries would be lost with it.
    if (jobDialog_->isVisible()) {
        jobDialog_->raise();
        jobDialog_->activateWindow();
        return false;
    }
    if (!mainWindow_->Queue().ConfirmClose()) return false;
    try {
        jobDialog_->Support().SaveChoices(jobDialog_->Editor().form,
                                          jobDialog_->Editor().lastSourceDir);
    } catch (const std::exception& e) {
        // The choices are not remembered, and the box says so; the close goes on.
        host_.ReportError(e.what());
    }
    jobDialog_->Support().EndProcesses();
    host_.Quit();
    return true;
}

int RunProgram(Application& app, const std::string& programFolder) {
    auto marker = platform::CreateInstanceMarker(kInstanceMarker);
    if (!marker) {
        QMessageBox box(QMessageBox::NoIcon, "警告", "程序已经运行", QMessageBox::Ok);
        box.exec();
        return 0;
    }
    Program program(app.host, programFolder);
    if (!program.Ready()) return 0;
    program.Main().show();
    return app.exec();
}

} // namespace ui
