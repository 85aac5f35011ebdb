#pragma once
// The main window's engine: the job table, the button rule, Add and Edit,
// and the queue that starts one pending job after another.
#include "engine/controls.h"
#include "engine/converter.h"
#include "engine/host.h"
#include "platform/memdata.h"

#include <functional>
#include <memory>

namespace engine {

class MainEngine {
public:
    explicit MainEngine(Host& host);
    MainEngine(const MainEngine&) = delete;
    MainEngine& operator=(const MainEngine&) = delete;

    // The job dialog, created after the main window.
    void SetConverter(ConverterEngine& converter) { FMConverter = &converter; }

    void FormCreate();
    void FormShow();
    void DataSource1StateChange(); // the button rule
    void DataSource1DataChange();
    void bsSkinButton1Click();    // Add
    void bsSkinDBGrid1DblClick(); // Edit
    void bsSkinButton2Click();    // Start
    void Timer1Timer();           // queue advance
    void bsSkinButton3Click();    // Stop
    void bsSkinButton5Click();    // Remove

private:
    Host& host_;
    std::unique_ptr<platform::TdxMemData> table_;

public:
    platform::TdxMemData& dxMemData1;
    ConverterEngine* FMConverter = nullptr;
    TButton bsSkinButton1; // Add
    TButton bsSkinButton5; // Remove
    TButton bsSkinButton2; // Start
    TButton bsSkinButton3; // Stop
    TButton bsSkinButton4; // Close
    TTimer Timer1{true, 100};
    // The grid's redraw, run after the button rule on every data source event.
    std::function<void()> OnGridChange;
};

} // namespace engine
