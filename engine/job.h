#pragma once
// One conversion job as the grid shows it and the queue runs it.
#include <string>

namespace engine {

inline const std::string kStatusPending = "未完成";
inline const std::string kStatusDone = "已完成";
inline const std::string kStatusFailed = "转换失败";

// Field sizes in GBK bytes; longer texts are cut on a character boundary.
inline constexpr std::size_t kPathFieldSize = 200;
inline constexpr std::size_t kNameFieldSize = 100;
inline constexpr std::size_t kResolutionFieldSize = 20;
inline constexpr std::size_t kChoiceFieldSize = 10;
inline constexpr std::size_t kReasonFieldSize = 200;

struct Job {
    std::string sourcePath;
    std::string targetFolder;
    std::string targetName;
    std::string progress; // "57%", empty before the first report
    std::string status = kStatusPending;
    std::string resolution;
    std::string quality;
    std::string aspect;
    bool ranged = false;
    int startHours = 0, startMinutes = 0, durationHours = 0, durationMinutes = 0;
    // Why the last run failed; empty otherwise.
    std::string reason;
    // The person agreed at Save that the run replaces a file at the target.
    bool overwrite = false;

    bool operator==(const Job&) const = default;
};

// Percent as the progress text: digits followed by "%".
std::string ProgressText(int percent);
// The share of the source's copy made before the encoder starts, as the
// progress text: "复制 " and the percent, which the encoder's progress
// then follows from 1%.
std::string CopyProgressText(int percent);

} // namespace engine
