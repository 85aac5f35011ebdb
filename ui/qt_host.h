#pragma once
// The engine's host in Qt: skinned message boxes, the run's cursor, focus,
// the two windows, the choosers and the help window.
#include "engine/host.h"

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

namespace ui {

class MainWindow;
class JobDialog;

// The Song/Ming face for the Chinese texts: "宋体" first, then what is
// installed, a face with proper Latin letters ahead of AR PL UMing.
QFont SongFont(int pixelSize, bool bold = false);

// Puts a window over the middle of its owner, inside the owner's screen.
void PlaceOver(QWidget* window, QWidget* owner);
// Escape closes the window.
void CloseOnEscape(QWidget* window);

class QtHost : public engine::Host {
public:
    // Also forgets an earlier program's quit request.
    void SetWindows(MainWindow* main, JobDialog* dialog);

    engine::Answer ShowBox(const std::string& text, engine::BoxKind kind) override;
    void ReportError(const std::string& message) override;
    void SetCursor(engine::Cursor c) override;
    void Focus(engine::FormField field) override;
    void Quit() override;
    void ShowJobDialog() override;
    void HideJobDialog() override;
    void EnableMainWindow(bool enabled) override;
    void BringMainWindowToFront() override;
    bool ChooseSourceFile(engine::SourceChooserState& state) override;
    bool ChooseFolder(const std::string& start, std::string& chosen) override;
    bool OpenDocument(const std::string& path) override;
    void ShowHelp(const std::string& markdown) override;

    // A quit was asked for; the program's start checks it before its loop.
    bool QuitRequested() const { return quitRequested_; }
    // The program's own help window, once shown.
    QTextBrowser* HelpWindow() const { return help_; }

private:
    // Boxes and choosers lift the run's hourglass while they are open and
    // put back what the run asks for then; the host owns at most one
    // override cursor, so no box can leave one behind or take the run's.
    class ModalScope {
    public:
        explicit ModalScope(QtHost& host);
        ~ModalScope();

    private:
        QtHost& host_;
    };
    void ApplyCursor();

    QWidget* BoxParent() const;
    QPointer<MainWindow> main_;
    QPointer<JobDialog> dialog_;
    QPointer<QTextBrowser> help_;
    engine::Cursor cursor_ = engine::Cursor::Default;
    int modalDepth_ = 0;
    bool overriding_ = false;
    bool quitRequested_ = false;
};

} // namespace ui
