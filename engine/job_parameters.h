#pragma once
// The one set of current job values: the job dialog's input controls, with
// the change rule and the range rule that react to them.
#include "engine/controls.h"
#include "engine/host.h"

#include <array>
#include <string>

namespace engine {

// Shown by the resolution/device list until an entry is selected.
inline const std::string kDefaultDeviceText = "TAVU DEZO M8";

// The proposed target name for a source path: its file name's base + ".avi".
std::string MakeTargetName(const std::string& sourcePath);

class JobParameters {
public:
    explicit JobParameters(Host& host);
    JobParameters(const JobParameters&) = delete;
    JobParameters& operator=(const JobParameters&) = delete;

    TEdit bsSkinFileEdit1;                         // source file
    TEdit bsSkinDirectoryEdit1;                    // target folder
    TEdit bsSkinEdit1;                             // target name
    TComboBox bsSkinComboBox1{kDefaultDeviceText}; // resolution/device
    TComboBox bsSkinComboBox2;                     // quality
    TComboBox bsSkinComboBox3;                     // aspect ratio
    TCheckBox bsSkinCheckRadioBox1;                // range
    TSpinEdit bsSkinSpinEdit1{0, 10};              // start, hours
    TSpinEdit bsSkinSpinEdit2{0, 60};              // start, minutes
    TSpinEdit bsSkinSpinEdit3{0, 10};              // duration, hours
    TSpinEdit bsSkinSpinEdit4{0, 60};              // duration, minutes
    TButton bsSkinButton1{false, false};           // hidden Start
    TButton bsSkinButton3{false, false};           // hidden Stop
    TButton bsSkinButton4{false, true};            // Save

    // Start hours, start minutes, duration hours, duration minutes.
    std::array<TSpinEdit*, 4> RangeSpins() {
        return {&bsSkinSpinEdit1, &bsSkinSpinEdit2, &bsSkinSpinEdit3, &bsSkinSpinEdit4};
    }

    // Change rule: proposes the target name and enables Save and Start.
    void bsSkinFileEdit1Change();
    // Range rule: warns when checked and enables the spin edits with it.
    void bsSkinCheckRadioBox1Click();

protected:
    Host& host_;
};

} // namespace engine
