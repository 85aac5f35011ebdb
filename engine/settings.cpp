#include "engine/settings.h"

#include "platform/files.h"
#include "platform/text.h"

namespace engine {

void FillListFromValue(ChoiceList& list, const std::string& value) {
    // A backslash byte never occurs inside a UTF-8 multi-byte character, so
    // byte positions here are character-safe.
    list.ClearItems();
    std::string s = value;
    auto p = s.rfind('\\');
    list.AddItem(p == std::string::npos ? s : s.substr(p + 1));
    s = p == std::string::npos ? std::string() : s.substr(0, p);
    for (auto q = s.rfind('\\'); q != std::string::npos; q = s.rfind('\\')) {
        list.AddItem(s.substr(q + 1));
        s.resize(q);
    }
    list.AddItem(s);
}

std::string ParameterKey(int quality, int resolution, int aspect) {
    return std::to_string(quality + 1) + "-" + std::to_string(resolution + 1) + "-" +
           std::to_string(aspect + 1);
}

std::string ParameterKeyOf(const JobForm& lists, const Job& job) {
    return ParameterKey(FindEntry(lists.quality.Items(), job.quality),
                        FindEntry(lists.resolution.Items(), job.resolution),
                        FindEntry(lists.aspect.Items(), job.aspect));
}

std::string LookupOptions(const platform::IniFile& ini, const JobForm& lists, const Job& job) {
    return ini.ReadString("parameter", ParameterKeyOf(lists, job), "");
}

std::string LookupTargetFolder(const platform::IniFile& ini) {
    std::string folder = ini.ReadString("FilePath", "TargetFile", "");
    return platform::DirectoryExists(folder) ? folder : std::string();
}

void LoadSettings(const platform::IniFile& ini, JobForm& form, SourceChooserState& sourceChooser) {
    struct ListKeys {
        ChoiceList& list;
        const char* section;
        const char* listKey;
        const char* positionKey;
    };
    for (const ListKeys& l : {ListKeys{form.resolution, "Types", "Types", "Types-1"},
                              ListKeys{form.quality, "Quality", "Quality0", "Quality-1"},
                              ListKeys{form.aspect, "Scale", "Scale0", "Scale-1"}}) {
        FillListFromValue(l.list, ini.ReadString(l.section, l.listKey, ""));
        l.list.SetIndex(platform::StrToInt(ini.ReadString(l.section, l.positionKey, "")));
    }
    form.targetFolder.SetText(LookupTargetFolder(ini));
    std::string source = ini.ReadString("FilePath", "SounceFile", "");
    sourceChooser.initialDir = platform::DirectoryExists(source) ? source : std::string();
}

void SaveSettings(const platform::IniFile& ini, const JobForm& form,
                  const std::string& lastSourceDir) {
    ini.WriteString("Types", "Types-1", std::to_string(form.resolution.Index()));
    ini.WriteString("Quality", "Quality-1", std::to_string(form.quality.Index()));
    ini.WriteString("Scale", "Scale-1", std::to_string(form.aspect.Index()));
    if (!platform::Trim(lastSourceDir).empty())
        ini.WriteString("FilePath", "SounceFile", lastSourceDir);
    ini.WriteString("FilePath", "TargetFile", form.targetFolder.Text());
}

} // namespace engine
