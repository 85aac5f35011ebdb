#pragma once
// The engine's host in Qt: skinned message boxes, the override cursor, focus,
// the two windows and the choosers.
#include "engine/host.h"

#include <QPointer>
#include <QWidget>

namespace ui {

class TFM_MAIN;
class TFMConverter;

// The Song/Ming face for the Chinese texts: "宋体" first, then what is installed.
QFont SongFont(int pixelSize, bool bold = false);

class QtHost : public engine::Host {
public:
    void SetWindows(TFM_MAIN* main, TFMConverter* dialog);

    engine::MsgResult MessageDlg(const std::string& text, engine::MsgType type) override;
    void ShowException(const std::string& message) override;
    engine::Cursor ScreenCursor() const override { return cursor_; }
    void SetScreenCursor(engine::Cursor c) override;
    void SetFocus(engine::Control c) override;
    void Terminate() override;
    void ShowConverterDialog() override;
    void HideConverterDialog() override;
    void EnableMainWindow(bool enabled) override;
    void BringMainWindowToFront() override;
    bool ExecuteOpenDialog(engine::OpenDialogState& state) override;
    bool ExecuteFolderDialog(const std::string& start, std::string& chosen) override;
    void OpenDocument(const std::string& path) override;

private:
    QWidget* BoxParent() const;
    QPointer<TFM_MAIN> main_;
    QPointer<TFMConverter> dialog_;
    engine::Cursor cursor_ = engine::Cursor::Default;
};

} // namespace ui
