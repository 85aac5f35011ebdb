#include "ui/program.h"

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
        host.ShowException(e.what());
    } catch (...) {
        host.ShowException("Unknown error");
    }
    return false;
}

Program::Program(QtHost& host, const std::string& programFolder) {
    FM_MAIN = std::make_unique<TFM_MAIN>(host);
    host.SetWindows(FM_MAIN.get(), nullptr);
    FMConverter = std::make_unique<TFMConverter>(host, FM_MAIN->Engine().dxMemData1, programFolder);
    FM_MAIN->Engine().SetConverter(FMConverter->Engine());
    host.SetWindows(FM_MAIN.get(), FMConverter.get());
}

int RunProgram(Application& app, const std::string& programFolder) {
    auto marker = platform::CreateInstanceMarker(kInstanceMarker);
    if (!marker) {
        QMessageBox box(QMessageBox::NoIcon, "警告", "程序已经运行", QMessageBox::Ok);
        box.exec();
        return 0;
    }
    Program program(app.host, programFolder);
    program.FM_MAIN->show();
    return app.exec();
}

} // namespace ui
