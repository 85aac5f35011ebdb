/*
 * Carries the form's choices between the settings file and the program: loading fills three lists
 * and restores their positions and the folders, saving writes positions and folders back. The
 * order of the lists matters beyond display, since a job's choices are looked up as positions in
 * them, and those positions form the key its encoder options are read under. The lists and options
 * themselves are only read here. Loading stops at the first bad position, while saving goes on
 * past a failed write and collects messages.
 */
#include "engine/settings.h"

#include "platform/files.h"
#include "platform/text.h"

#include <algorithm>
#include <cctype>

namespace engine {

// Entries are cut off the end: `a\b\c` adds c, then b, then a. Saved positions and option keys
// count in this reversed order, so changing it would make existing files select other entries. A
// value without a backslash adds itself and then an empty entry.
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

// Positions 0, 2 and 1 give "1-3-2". Quality leads here, although loading handles resolution
// first.
std::string ParameterKey(int quality, int resolution, int aspect) {
    return std::to_string(quality + 1) + "-" + std::to_string(resolution + 1) + "-" +
           std::to_string(aspect + 1);
}

std::string ParameterKeyOf(const JobForm& lists, const Job& job) {
    return ParameterKey(FindEntry(lists.quality.Items(), job.quality),
                        FindEntry(lists.resolution.Items(), job.resolution),
                        FindEntry(lists.aspect.Items(), job.aspect));
}

std::optional<std::string> FindOptions(const platform::IniFile& ini, const JobForm& lists,
                                       const Job& job) {
    // No value of the file can hold a line break.
    static const std::string kMissing = "\n";
    // The impossible value serves as the default, which tells a missing key from one that is
    // present but empty; the latter returns an empty string, not nullopt.
    std::string options = ini.ReadString("parameter", ParameterKeyOf(lists, job), kMissing);
    if (options == kMissing) return std::nullopt;
    return options;
}

std::string LookupOptions(const platform::IniFile& ini, const JobForm& lists, const Job& job) {
    return FindOptions(ini, lists, job).value_or("");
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
    // Each list is filled before its position is set, because filling clears it. When a position
    // throws, the lists handled so far stay loaded, and the later lists and both folders are left
    // as they were.
    for (const ListKeys& l : {ListKeys{form.resolution, "Types", "Types", "Types-1"},
                              ListKeys{form.quality, "Quality", "Quality0", "Quality-1"},
                              ListKeys{form.aspect, "Scale", "Scale0", "Scale-1"}}) {
        FillListFromValue(l.list, ini.ReadString(l.section, l.listKey, ""));
        l.list.SetIndex(platform::StrToInt(ini.ReadString(l.section, l.positionKey, "")));
    }
    form.targetFolder.SetText(LookupTargetFolder(ini));
    // SaveSettings writes the same key, spelled the same way; changing one side alone would lose
    // the remembered folder.
    std::string source = ini.ReadString("FilePath", "SounceFile", "");
    sourceChooser.initialDir = platform::DirectoryExists(source) ? source : std::string();
}

namespace {

// Section names match as the file's reader matches them.
bool SameSection(const std::string& a, const char* b) {
    std::string lower = a, other = b;
    // The cast to unsigned char matters: std::tolower is undefined for the negative values that
    // bytes above 127 can have as plain char.
    for (std::string* s : {&lower, &other})
        for (char& c : *s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == other;
}

} // namespace

std::string UnreadableSettingLines(const platform::IniFile& ini) {
    std::string numbers;
    for (const auto& line : ini.UnreadableLines()) {
        // Lists and presets; a line elsewhere costs nothing the person sees.
        bool listed = false;
        for (const char* s : {"Types", "Quality", "Scale", "parameter"})
            listed = listed || SameSection(line.section, s);
        if (listed) numbers += (numbers.empty() ? "" : "、") + std::to_string(line.number);
    }
    if (numbers.empty()) return std::string();
    return "设置文件 " + ini.FileName() + " 的第 " + numbers + " 行无法读取(文字编码不对),已略过。";
}

std::vector<std::string> SaveSettings(const platform::IniFile& ini, const JobForm& form,
                                      const std::string& lastSourceDir) {
    std::vector<std::string> problems;
    // Each value on its own: one that is refused costs no other.
    auto write = [&](const char* section, const char* key, const std::string& value,
                     const char* refused) {
        // A line break would end the value's line in the file and turn the rest into a line of its
        // own.
        if (value.find_first_of("\r\n") != std::string::npos) {
            problems.push_back(refused);
            return;
        }
        try {
            ini.WriteString(section, key, value);
        } catch (const platform::IniWriteError& e) {
            // A file that refuses one write will likely refuse the others with the same text, so
            // equal messages are kept once.
            if (std::find(problems.begin(), problems.end(), e.what()) == problems.end())
                problems.push_back(e.what());
        }
    };
    // A number's text holds no line break, so the refusal message stays empty for the three
    // positions.
    write("Types", "Types-1", std::to_string(form.resolution.Index()), "");
    write("Quality", "Quality-1", std::to_string(form.quality.Index()), "");
    write("Scale", "Scale-1", std::to_string(form.aspect.Index()), "");
    // A blank source folder leaves the remembered one in the file, whereas the target folder below
    // is written even when empty.
    if (!platform::Trim(lastSourceDir).empty())
        write("FilePath", "SounceFile", lastSourceDir, "源文件夹名称含有换行符,未保存");
    write("FilePath", "TargetFile", form.targetFolder.Text(), "目标文件夹名称含有换行符,未保存");
    return problems;
}

} // namespace engine
