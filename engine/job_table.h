#pragma once
// The job table: one record per video file to convert.
#include "platform/memdata.h"

#include <memory>
#include <string>

namespace engine {

inline const std::string kStatusPending = "未完成";
inline const std::string kStatusDone = "已完成";

// The job fields, in table order, with their sizes, labels and widths.
std::unique_ptr<platform::TdxMemData> CreateJobTable();

// Percent as the progress text: digits followed by "%".
std::string ProgressText(int percent);

} // namespace engine
