#pragma once
// What the engine asks of the windows around it: modal boxes, the cursor,
// focus, choosers, and the application. The UI implements it with Qt; tests
// implement it with a script that records what was shown.
#include <string>
#include <vector>

namespace engine {

inline const std::string kApplicationTitle = "TAVU DEZO MP4 转换工具";

// ConfirmationForAll asks about one of several files: Yes and No for this
// one, YesToAll and NoToAll for it and the rest.
enum class BoxKind { Error, Information, Confirmation, ConfirmationForAll };
enum class Answer { Ok, Cancel, Yes, No, YesToAll, NoToAll };
enum class Cursor { Default, HourGlass };
// The job dialog's fields that a refusal moves the focus to.
enum class FormField { Resolution, Quality, Aspect, Source, TargetFolder, TargetName };

// The source chooser's state between two showings.
struct SourceChooserState {
    std::string fileName;
    std::string initialDir;
    // Every file of the last choice, in order (a chosen folder gives its
    // video files); fileName is the first.
    std::vector<std::string> fileNames;
};

class Host {
public:
    virtual ~Host() = default;
    // A modal box: Error has one Cancel button, Information one OK,
    // Confirmation Yes and No. Timer ticks keep arriving while it is open.
    virtual Answer ShowBox(const std::string& text, BoxKind kind) = 0;
    // The application's standard error report: the text with a full stop,
    // the application title as caption, an error icon, one OK button.
    virtual void ReportError(const std::string& message) = 0;
    // The cursor a running conversion asks for; boxes show the arrow.
    virtual void SetCursor(Cursor c) = 0;
    virtual void Focus(FormField field) = 0;
    // Asks the application to end once control is back in its event loop.
    virtual void Quit() = 0;

    // The job dialog's window, and the main window's enabled state.
    virtual void ShowJobDialog() = 0;
    virtual void HideJobDialog() = 0;
    virtual void EnableMainWindow(bool enabled) = 0;
    virtual void BringMainWindowToFront() = 0;

    // Choosers; true when the user confirmed. The source chooser takes one
    // or several files, or a folder's video files, and writes them into
    // state.fileNames and the first into state.fileName.
    virtual bool ChooseSourceFile(SourceChooserState& state) = 0;
    virtual bool ChooseFolder(const std::string& start, std::string& chosen) = 0;
    // Opens a document with the desktop's default application; false when
    // no application will show it.
    virtual bool OpenDocument(const std::string& path) = 0;
    // Shows Markdown text in the program's own read-only help window.
    virtual void ShowHelp(const std::string& markdown) = 0;
};

inline bool IsQuestion(BoxKind kind) {
    return kind == BoxKind::Confirmation || kind == BoxKind::ConfirmationForAll;
}

// The answer of a box with a single button: Cancel for an error, OK for an
// information. Questions have none.
inline Answer SingleButtonAnswer(BoxKind kind) {
    return kind == BoxKind::Error ? Answer::Cancel : Answer::Ok;
}

// The text of the standard error report: the message with a full stop.
inline std::string ErrorReportText(const std::string& message) {
    return message + ".";
}

} // namespace engine
