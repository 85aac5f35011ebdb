#pragma once
// The settings file: lists, remembered selections and folders, and the
// encoder option string for each combination of choices.
#include "engine/host.h"
#include "engine/job.h"
#include "engine/job_form.h"
#include "platform/ini_file.h"

#include <optional>
#include <string>
#include <vector>

namespace engine {

inline const std::string kSettingsFileName = "Converter.ini";

// Replaces the entries with those of a backslash-separated list value, last
// entry first.
void FillListFromValue(ChoiceList& list, const std::string& value);

// quality-resolution-aspect, each a position in the form's lists plus 1.
std::string ParameterKey(int quality, int resolution, int aspect);
// The key of the job's choices, found by text in the form's lists.
std::string ParameterKeyOf(const JobForm& lists, const Job& job);

// The encoder options for the job's choices; nullopt when there is no key.
std::optional<std::string> FindOptions(const platform::IniFile& ini, const JobForm& lists,
                                       const Job& job);
// The same, empty when there is no key.
std::string LookupOptions(const platform::IniFile& ini, const JobForm& lists, const Job& job);

// The remembered target folder when it still exists, else empty.
std::string LookupTargetFolder(const platform::IniFile& ini);

// Lists, selections and folders, in the file's order. A position that is no
// whole number throws platform::ConversionError and ends the load there.
void LoadSettings(const platform::IniFile& ini, JobForm& form, SourceChooserState& sourceChooser);

// Selections and folders, each written on its own; what could not be
// written, one message each: a folder whose name holds a line break is
// refused by what it is, a file that cannot be written is named once.
std::vector<std::string> SaveSettings(const platform::IniFile& ini, const JobForm& form,
                                      const std::string& lastSourceDir);

// Names the list and preset lines that do not decode and are passed over;
// empty when there are none.
std::string UnreadableSettingLines(const platform::IniFile& ini);

} // namespace engine
