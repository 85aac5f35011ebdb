#pragma once
// The settings file: lists, remembered selections and folders, and the
// encoder option string for each combination of choices.
#include "engine/host.h"
#include "engine/job_parameters.h"
#include "platform/ini_file.h"

#include <string>

namespace engine {

inline const std::string kSettingsFileName = "Converter.ini";

// Replaces the entries with those of a backslash-separated list value, last
// entry first.
void FillComboFromList(TComboBox& combo, const std::string& list);

// quality-resolution-aspect, each the selected position plus 1.
std::string ParameterKey(const JobParameters& p);

// The encoder options for the current choices; empty when there is no key.
std::string LookupOptions(const platform::IniFile& ini, const JobParameters& p);

// The remembered target folder when it still exists, else empty.
std::string LookupTargetFolder(const platform::IniFile& ini);

// Lists, selections and folders, in the file's order. A position that is no
// whole number throws platform::ConversionError and ends the load there.
void LoadSettings(const platform::IniFile& ini, JobParameters& p, OpenDialogState& sourceChooser);

// Selections and folders; throws platform::IniWriteError when the file
// cannot be written (keys written before stay written).
void SaveSettings(const platform::IniFile& ini, const JobParameters& p,
                  const std::string& lastSourceDir);

} // namespace engine
