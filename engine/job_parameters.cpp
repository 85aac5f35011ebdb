/*
 * Keeps the buttons, the proposed target name and the range fields in step with what is entered:
 * the constructor sends source and resolution changes to one rule and range clicks to another.
 */
#include "engine/job_parameters.h"

#include "platform/files.h"
#include "platform/text.h"

namespace engine {

std::string MakeTargetName(const std::string& sourcePath) {
    // Byte searches for ASCII separators are character-safe in UTF-8.
    auto sep = sourcePath.rfind(platform::kPathSeparator);
    std::string name = sep == std::string::npos ? sourcePath : sourcePath.substr(sep + 1);
    // The last dot counts: "a.b.mp4" becomes "a.b.avi", and ".mp4" becomes ".avi".
    auto dot = name.rfind('.');
    std::string base = dot == std::string::npos || dot == 0 ? std::string() : name.substr(0, dot);
    return base + ".avi";
}

JobParameters::JobParameters(Host& host) : host_(host) {
    bsSkinComboBox2.AddItem("");
    bsSkinFileEdit1.OnChange = [this] { bsSkinFileEdit1Change(); };
    bsSkinComboBox1.OnChange = [this] { bsSkinFileEdit1Change(); };
    bsSkinCheckRadioBox1.OnClick = [this] { bsSkinCheckRadioBox1Click(); };
}

void JobParameters::bsSkinFileEdit1Change() {
    std::string source = platform::Trim(bsSkinFileEdit1.Text());
    if (!platform::Trim(bsSkinComboBox1.Text()).empty() && !source.empty()) {
        // Start is switched on only while Stop is off, but the other branch switches it off
        // whatever Stop shows.
        if (!bsSkinButton3.Enabled()) bsSkinButton1.SetEnabled(true);
        bsSkinEdit1.SetText(MakeTargetName(source));
        bsSkinButton4.SetEnabled(true);
    } else {
        // A name proposed earlier stays in its field until source and resolution are both filled
        // again.
        bsSkinButton1.SetEnabled(false);
        bsSkinButton4.SetEnabled(false);
    }
}

void JobParameters::bsSkinCheckRadioBox1Click() {
    bool checked = bsSkinCheckRadioBox1.Checked();
    if (checked) host_.MessageDlg("选择的范围有可能无效!", MsgType::Information);
    for (TSpinEdit* s : RangeSpins()) s->SetEnabled(checked);
}

} // namespace engine
