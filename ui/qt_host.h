#pragma once
// The engine's host in Qt: skinned message boxes, the override cursor, focus,
// the two windows and the choosers.
#include "engine/host.h"

#include <QPointer>
#include <QWidget>

namespace ui {

class MainWindow;
class JobDialog;

// The Song/Ming face for the Chinese texts: "宋体" first, then what is installed.
QFont SongFont(int pixelSize, bool bold = false);

class QtHost : public engine::Host {
public:
    void SetWindows(MainWindow* main, JobDialog* dialog);

    engine::Answer ShowBox(const std::string& text, engine::BoxKind kind) override;
    void ReportError(const std::string& message) override;
    engine::Cursor CurrentCursor() const override { return cursor_; }
    void SetCursor(engine::Cursor c) override;
    void Focus(engine::FormField field) override;
    void Quit() override;
    void ShowJobDialog() override;
    void HideJobDialog() override;
    void EnableMainWindow(bool enabled) override;
    void BringMainWindowToFront() override;
    bool ChooseSourceFile(engine::SourceChooserState& state) override;
    bool ChooseFolder(const std::string& start, std::string& chosen) override;
    void OpenDocument(const std::string& path) override;

private:
    QWidget* BoxParent() const;
    QPointer<MainWindow> main_;
    QPointer<JobDialog> dialog_;
    engine::Cursor cursor_ = engine::Cursor::Default;
};

} // namespace ui
