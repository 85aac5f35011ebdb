#pragma once
// The program's frame: the application object with its standard error
// report, the single-instance marker, and the two windows in creation order.
#include "platform/instance.h"
#include "ui/Converter.h"
#include "ui/main.h"
#include "ui/qt_host.h"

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

// Both windows, created as the program creates them: the main window first,
// then the job dialog, hidden.
struct Program {
    explicit Program(QtHost& host, const std::string& programFolder);
    std::unique_ptr<TFM_MAIN> FM_MAIN;
    std::unique_ptr<TFMConverter> FMConverter;
};

// The whole start: title, marker, windows, message loop.
int RunProgram(Application& app, const std::string& programFolder);

} // namespace ui
