#pragma once
// The job dialog's values: the one set of current job values, with the
// reactions that propose a target name and enable Save and the range.
#include "engine/controls.h"
#include "engine/host.h"
#include "engine/job.h"

#include <array>
#include <string>

namespace engine {

// Shown by the resolution list until an entry is selected.
inline const std::string kDefaultDeviceText = "TAVU DEZO M8";

// The proposed target name for a source path: its file name's base + ".avi",
// each character a target name may not hold replaced by "_".
std::string MakeTargetName(const std::string& sourcePath);

class JobForm {
public:
    explicit JobForm(Host& host);
    JobForm(const JobForm&) = delete;
    JobForm& operator=(const JobForm&) = delete;

    TextValue source;
    TextValue targetFolder;
    TextValue targetName;
    ChoiceList resolution{kDefaultDeviceText};
    ChoiceList quality;
    ChoiceList aspect;
    Toggle rangeEnabled;
    NumberValue startHours{0, 10};
    NumberValue startMinutes{0, 60};
    NumberValue durationHours{0, 10};
    NumberValue durationMinutes{0, 60};
    Button saveButton{false, true};

    std::array<NumberValue*, 4> RangeFields() {
        return {&startHours, &startMinutes, &durationHours, &durationMinutes};
    }

    // A person ticked or cleared the range box (code that loads a job does
    // not come here): ticking it warns that the range may not fit the source.
    void RangeClicked();

    // The form shows the job's values, as a person would enter them.
    void Load(const Job& job);
    // A pending job from the form's trimmed values.
    Job ToJob() const;

private:
    // Proposes the target name and enables Save.
    void SourceOrResolutionChanged();

    Host& host_;
};

} // namespace engine
