#pragma once
// The program's frame: the application object with its standard error
// report and Qt's own texts in Chinese, the single-instance marker, the two
// windows in creation order, and the stored job list.
#include "engine/job_store.h"
#include "platform/instance.h"
#include "ui/desktop_notice.h"
#include "ui/job_dialog.h"
#include "ui/main_window.h"
#include "ui/qt_host.h"
#include "ui/sleep_inhibitor.h"

#include <QApplication>
#include <memory>

namespace ui {

inline const char* kInstanceMarker = "播放格式转换";

// Reports every error that no handler caught and goes on.
class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    QtHost host;
};

// Both windows, created and wired as the program does it: the main window
// first, then the job dialog, hidden and owned by it; then the support files
// are prepared.
class Program {
public:
    Program(QtHost& host, const std::string& programFolder);
    // Ends our encoder and shells, whatever way the program ends.
    ~Program();
    // False when the program must end before its windows show.
    bool Ready() const { return ready_; }
    MainWindow& Main() { return *mainWindow_; }
    JobDialog& Dialog() { return *jobDialog_; }
    engine::JobStore& Store() { return *store_; }
    DesktopNotice& Notice() { return notice_; }
    SleepInhibitor& Inhibitor() { return inhibitor_; }

private:
    // The main window's close: false keeps the program open.
    bool CloseRequested();
    void QueueFinished();

    QtHost& host_;
    // Held while a queue runs; let go at the latest with the program. It
    // outlives the windows, whose last run may end while they go.
    SleepInhibitor inhibitor_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<JobDialog> jobDialog_;
    std::unique_ptr<engine::JobStore> store_;
    DesktopNotice notice_;
    bool ready_ = false;
};

// The whole start: marker, windows, event loop.
int RunProgram(Application& app, const std::string& programFolder);

} // namespace ui
