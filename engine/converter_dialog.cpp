// The job dialog's own commands: choosers, help, Save and Close.
#include "engine/converter.h"

#include "engine/command_line.h"
#include "engine/job_table.h"
#include "platform/files.h"
#include "platform/text.h"

namespace engine {

// Carries out the job dialog's commands and turns its fields into a record of the job table. The
// choosers fill a field only when their dialog reports a choice. Save checks the fields, writes
// the record and returns the dialog to append mode, and the source's folder goes through
// FLastSourceDir to the next source chooser. Close hides the window, so field values outlive it.
std::string ExtractDir(const std::string& path) {
    auto sep = path.rfind(platform::kPathSeparator);
    if (sep == std::string::npos) return std::string();
    // A file directly in the root keeps the root itself as its folder.
    return sep == 0 ? std::string(1, platform::kPathSeparator) : path.substr(0, sep);
}

void ConverterEngine::bsSkinFileEdit1ButtonClick() {
    host_.SetScreenCursor(Cursor::HourGlass);
    try {
        if (!platform::FileExists(bsSkinFileEdit1.Text())) bsSkinOpenDialog1.fileName.clear();
        if (!platform::Trim(FLastSourceDir).empty()) {
            // A remembered folder that has gone is forgotten, and the chooser then gets an empty
            // initial folder. With nothing remembered, its initial folder stays untouched.
            if (!platform::DirectoryExists(FLastSourceDir)) FLastSourceDir.clear();
            bsSkinOpenDialog1.initialDir = FLastSourceDir;
        }
        if (host_.ExecuteOpenDialog(bsSkinOpenDialog1))
            bsSkinFileEdit1.SetText(bsSkinOpenDialog1.fileName);
    } catch (...) {
        // A failing chooser leaves the source as it was; nothing to report.
    }
    host_.SetScreenCursor(Cursor::Default);
}

void ConverterEngine::bsSkinDirectoryEdit1ButtonClick() {
    host_.SetScreenCursor(Cursor::HourGlass);
    std::string chosen;
    if (host_.ExecuteFolderDialog(platform::Trim(bsSkinDirectoryEdit1.Text()), chosen))
        bsSkinDirectoryEdit1.SetText(chosen);
    host_.SetScreenCursor(Cursor::Default);
}

void ConverterEngine::Label2Click() {
    std::string help = programFolder_ + "help.doc";
    if (platform::FileExists(help))
        host_.OpenDocument(help);
    else
        host_.MessageDlg("帮助文件不存在!", MsgType::Error);
}

void ConverterEngine::bsSkinButton4Click() {
    using platform::Trim;
    host_.SetFocus(Control::SourceField);
    const std::string folder = Trim(bsSkinDirectoryEdit1.Text());
    const std::string name = Trim(bsSkinEdit1.Text());
    const std::string source = Trim(bsSkinFileEdit1.Text());
    try {
        if (Trim(bsSkinComboBox1.Text()).empty())
            return Refuse("分辨率无效!", Control::ResolutionList);
        if (folder.empty()) return Refuse("目标路径无效!", Control::TargetFolderField);
        if (name.empty()) return Refuse("文件名无效!", Control::TargetNameField);
        if (!platform::FileExists(bsSkinFileEdit1.Text()))
            return Refuse("源文件文件名无效!", Control::SourceField);
        // Checked for new jobs only: an edited job would find its own record here, as name and
        // folder usually stay the same. A row of 0 or more means a match.
        if (FDialogMode == kModeAppend && table_.FindRow({{"mbw", name}, {"mbl", folder}}) >= 0)
            return Refuse("目标文件文名有重复!", Control::TargetNameField);
        if (TargetPath(folder, name) == source)
            return Refuse("源文件和目标文件发生冲突!", Control::TargetFolderField);
        // Unlike the check above, this looks up the name alone and in both modes, so a finished
        // job of that name refuses the save even when its folder differs.
        int done = table_.FindRow({{"mbw", bsSkinEdit1.Text()}});
        if (done >= 0 && table_.StoredText(done, "zhuangtai") == kStatusDone)
            return Refuse("目标文件已转换完毕!", Control::SourceField);
    } catch (...) {
        // No record has been opened for writing yet, so leaving here keeps the table as it was.
        return; // an unexpected failure of a check writes nothing
    }

    // "edit" writes the job that was opened; a job gone meanwhile is added anew.
    if (FDialogMode == kModeEdit && table_.LocateRecord(FEditedRecord))
        table_.Edit();
    else
        table_.Append();
    auto set = [this](const char* field, const std::string& value) {
        table_.FieldByName(field).SetAsString(value);
    };
    set("sourse_file", source);
    set("mbl", folder);
    set("mbw", name);
    set("fbl", Trim(bsSkinComboBox1.Text()));
    set("zhpz", Trim(bsSkinComboBox2.Text()));
    set("kgb", Trim(bsSkinComboBox3.Text()));
    set("zhuangtai", kStatusPending);
    set("jindu", "");
    bool ranged = bsSkinCheckRadioBox1.Checked();
    table_.FieldByName("fzhfw").SetAsBoolean(ranged);
    // Without a range the four time fields are not written; an edited record keeps its old ones,
    // and fzhfw tells whether a range applies.
    if (ranged) {
        set("kss", Trim(bsSkinSpinEdit1.Text()));
        set("ksf", Trim(bsSkinSpinEdit2.Text()));
        set("cxs", Trim(bsSkinSpinEdit3.Text()));
        set("cxf", Trim(bsSkinSpinEdit4.Text()));
    }
    table_.Post();

    // A second Save must add a job, not overwrite the record just edited.
    FDialogMode = kModeAppend;
    std::string dir = ExtractDir(bsSkinFileEdit1.Text());
    // A source without a separator, such as "a.avi", gives no folder, and the last one stays
    // remembered.
    if (!dir.empty()) {
        bsSkinOpenDialog1.initialDir = dir;
        FLastSourceDir = dir;
    }
    bsSkinFileEdit1.SetText("");
    bsSkinEdit1.SetText("");
}

void ConverterEngine::bsSkinButton2Click() {
    host_.HideConverterDialog();
    host_.EnableMainWindow(true);
    host_.BringMainWindowToFront();
}

// Returning false refuses the close; the dialog is hidden instead and the main window enabled
// again.
bool ConverterEngine::FormCloseQuery() {
    bsSkinButton2Click();
    return false;
}

} // namespace engine
