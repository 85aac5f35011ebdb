#pragma once
// What the engine asks of the windows around it: modal boxes, the cursor,
// focus, choosers, and the application. The UI implements it with Qt; tests
// implement it with a script that records what was shown.
#include <string>

namespace engine {

inline const std::string kApplicationTitle = "TAVU DEZO MP4 转换工具";

enum class MsgType { Error, Information, Confirmation };
enum class MsgResult { Ok, Cancel, Yes, No };
enum class Cursor { Default, HourGlass };
// The job dialog's controls that a refusal moves the focus to.
enum class Control { ResolutionList, SourceField, TargetFolderField, TargetNameField };

// The source chooser's state between two showings.
struct OpenDialogState {
    std::string fileName;
    std::string initialDir;
};

class Host {
public:
    virtual ~Host() = default;
    // A skinned modal box: Error has one Cancel button, Information one OK,
    // Confirmation Yes and No. Timer ticks keep arriving while it is open.
    virtual MsgResult MessageDlg(const std::string& text, MsgType type) = 0;
    // The application's standard error report: the text with a full stop,
    // the application title as caption, an error icon, one OK button.
    virtual void ShowException(const std::string& message) = 0;
    virtual Cursor ScreenCursor() const = 0;
    virtual void SetScreenCursor(Cursor c) = 0;
    virtual void SetFocus(Control c) = 0;
    // Asks the application to end once control is back in its message loop.
    virtual void Terminate() = 0;

    // The job dialog's window, and the main window's enabled state.
    virtual void ShowConverterDialog() = 0;
    virtual void HideConverterDialog() = 0;
    virtual void EnableMainWindow(bool enabled) = 0;
    virtual void BringMainWindowToFront() = 0;

    // Choosers; true when the user confirmed. The source chooser writes the
    // chosen path into state.fileName.
    virtual bool ExecuteOpenDialog(OpenDialogState& state) = 0;
    virtual bool ExecuteFolderDialog(const std::string& start, std::string& chosen) = 0;
    // Opens a document with the desktop's default application.
    virtual void OpenDocument(const std::string& path) = 0;
};

// The answer of a box with a single button: Cancel for an error, OK for an
// information. Confirmations have none.
inline MsgResult SingleButtonAnswer(MsgType type) {
    return type == MsgType::Error ? MsgResult::Cancel : MsgResult::Ok;
}

// The text of the standard error report: the message with a full stop.
inline std::string ExceptionReportText(const std::string& message) {
    return message + ".";
}

} // namespace engine
