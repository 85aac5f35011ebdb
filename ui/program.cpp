#include "ui/program.h"

#include "engine/settings.h"
#include "platform/settings_location.h"

#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>

namespace ui {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // No display name: Qt would append it to every window's title.
    setApplicationName("tavu-converter");
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    // The choosers' and boxes' own texts, in Chinese like the rest.
    // Qt's own folder where Qt is installed, else the program folder's
    // "translations" (the Windows package carries them there).
    auto* qtTexts = new QTranslator(this);
    if (qtTexts->load("qtbase_zh_CN", QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        qtTexts->load("qtbase_zh_CN", applicationDirPath() + "/translations"))
        installTranslator(qtTexts);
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
    host.SetWindows(nullptr, nullptr);
    mainWindow_ = std::make_unique<MainWindow>(host);
    host.SetWindows(mainWindow_.get(), nullptr);
    jobDialog_ = std::make_unique<JobDialog>(host, mainWindow_->Queue().Jobs(), programFolder);
    jobDialog_->SetOwner(mainWindow_.get());
    host.SetWindows(mainWindow_.get(), jobDialog_.get());
    JobDialog& dialog = *jobDialog_;
    engine::JobQueue& queue = mainWindow_->Queue();
    queue.Connect(dialog.Editor(), dialog.Run(), [&dialog](const engine::Job& job) {
        const platform::IniFile* settings = dialog.Support().Settings();
        return settings ? engine::LookupOptions(*settings, dialog.Editor().form, job)
                        : std::string();
    });
    queue.onQueueFinished = [this] { QueueFinished(); };
    queue.onBusyChanged = [this](bool busy) { inhibitor_.Hold(busy); };
    mainWindow_->onCloseRequested = [this] { return CloseRequested(); };
    ready_ = dialog.Prepare() && !host.QuitRequested();
    if (!ready_) return;

    auto storePath = platform::UserDataPath(engine::kJobStoreFileName);
    store_ = std::make_unique<engine::JobStore>(storePath.value_or(""));
    // Said once the change that failed is done: the box must not open in the
    // middle of a run's end or a progress step.
    store_->onProblem = [&host](const std::string& problem) {
        QTimer::singleShot(
            0, [&host, problem] { host.ShowBox(problem, engine::BoxKind::Information); });
    };
    store_->onRecovered = [&host](const std::string& news) {
        QTimer::singleShot(0, [&host, news] { host.ShowBox(news, engine::BoxKind::Information); });
    };
    if (!storePath)
        host.ShowBox("找不到保存任务列表的文件夹。本次的任务不会被保存。",
                     engine::BoxKind::Information);
    store_->Attach(mainWindow_->Queue().Jobs());
    mainWindow_->Queue().onRunLog = [this](engine::JobId id, const std::string& log) {
        store_->SaveLog(id, log);
    };
    mainWindow_->logOf = [this](engine::JobId id) { return store_->LogOf(id); };
}

Program::~Program() {
    jobDialog_->Support().EndProcesses();
}

void Program::QueueFinished() {
    // This Start's jobs only; a Start that took none says nothing.
    const engine::QueueSession& session = mainWindow_->Queue().Session();
    if (session.Taken() == 0) return;
    QString body = QString("已完成 %1 个").arg(session.done);
    if (session.failed > 0) body += QString("，转换失败 %1 个").arg(session.failed);
    notice_.Show("全部转换任务已结束", body + "。");
}

bool Program::CloseRequested() {
    // The dialog's entries would be lost with it.
    if (jobDialog_->isVisible()) {
        jobDialog_->raise();
        jobDialog_->activateWindow();
        return false;
    }
    if (!mainWindow_->Queue().ConfirmClose()) return false;
    // What is not remembered is said, and the close goes on.
    for (const std::string& problem : jobDialog_->Support().SaveChoices(
             jobDialog_->Editor().form, jobDialog_->Editor().lastSourceDir))
        host_.ReportError(problem);
    jobDialog_->Support().EndProcesses();
    host_.Quit();
    return true;
}

int RunProgram(Application& app, const std::string& programFolder) {
    auto marker = platform::CreateInstanceMarker(kInstanceMarker);
    if (!marker) {
        QMessageBox box(QMessageBox::NoIcon, "警告", "程序已经运行", QMessageBox::NoButton);
        box.setDefaultButton(box.addButton("确定", QMessageBox::AcceptRole));
        box.exec();
        return 0;
    }
    Program program(app.host, programFolder);
    if (!program.Ready()) return 0;
    program.Main().show();
    return app.exec();
}

} // namespace ui
