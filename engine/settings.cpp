#include "engine/settings.h"

#include "platform/files.h"
#include "platform/memdata.h"
#include "platform/text.h"

namespace engine {

void FillComboFromList(TComboBox& combo, const std::string& list) {
    // A backslash byte never occurs inside a UTF-8 multi-byte character, so
    // byte positions here are character-safe.
    combo.ClearItems();
    std::string s = list;
    auto p = s.rfind('\\');
    combo.AddItem(p == std::string::npos ? s : s.substr(p + 1));
    s = p == std::string::npos ? std::string() : s.substr(0, p);
    for (auto q = s.rfind('\\'); q != std::string::npos; q = s.rfind('\\')) {
        combo.AddItem(s.substr(q + 1));
        s.resize(q);
    }
    combo.AddItem(s);
}

std::string ParameterKey(const JobParameters& p) {
    return std::to_string(p.bsSkinComboBox2.ItemIndex() + 1) + "-" +
           std::to_string(p.bsSkinComboBox1.ItemIndex() + 1) + "-" +
           std::to_string(p.bsSkinComboBox3.ItemIndex() + 1);
}

std::string LookupOptions(const platform::IniFile& ini, const JobParameters& p) {
    return ini.ReadString("parameter", ParameterKey(p), "");
}

std::string LookupTargetFolder(const platform::IniFile& ini) {
    std::string folder = ini.ReadString("FilePath", "TargetFile", "");
    return platform::DirectoryExists(folder) ? folder : std::string();
}

void LoadSettings(const platform::IniFile& ini, JobParameters& p, OpenDialogState& sourceChooser) {
    struct ListKeys {
        TComboBox& combo;
        const char* section;
        const char* listKey;
        const char* positionKey;
    };
    for (const ListKeys& l : {ListKeys{p.bsSkinComboBox1, "Types", "Types", "Types-1"},
                              ListKeys{p.bsSkinComboBox2, "Quality", "Quality0", "Quality-1"},
                              ListKeys{p.bsSkinComboBox3, "Scale", "Scale0", "Scale-1"}}) {
        FillComboFromList(l.combo, ini.ReadString(l.section, l.listKey, ""));
        l.combo.SetItemIndex(platform::StrToInt(ini.ReadString(l.section, l.positionKey, "")));
    }
    p.bsSkinDirectoryEdit1.SetText(LookupTargetFolder(ini));
    std::string source = ini.ReadString("FilePath", "SounceFile", "");
    sourceChooser.initialDir = platform::DirectoryExists(source) ? source : std::string();
}

void SaveSettings(const platform::IniFile& ini, const JobParameters& p,
                  const std::string& lastSourceDir) {
    ini.WriteString("Types", "Types-1", std::to_string(p.bsSkinComboBox1.ItemIndex()));
    ini.WriteString("Quality", "Quality-1", std::to_string(p.bsSkinComboBox2.ItemIndex()));
    ini.WriteString("Scale", "Scale-1", std::to_string(p.bsSkinComboBox3.ItemIndex()));
    if (!platform::Trim(lastSourceDir).empty())
        ini.WriteString("FilePath", "SounceFile", lastSourceDir);
    ini.WriteString("FilePath", "TargetFile", p.bsSkinDirectoryEdit1.Text());
}

} // namespace engine
