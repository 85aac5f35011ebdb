/*
 * Drives the main window from the job table's current record: adding, editing, starting, stopping
 * and removing jobs. A job reaches the converter by having its values copied into the converter's
 * boxes, either for the dialog or to start a run. Start then puts the job's record into edit
 * state, and the button rule reads that state as a running job. Since the cursor may move while a
 * box is shown or the converter works, methods note the record's id and locate it again before
 * changing it.
 */
#include "engine/main_engine.h"

#include "engine/job_table.h"
#include "engine/settings.h"
#include "platform/files.h"
#include "platform/text.h"

namespace engine {
namespace {

// The job's values, read at once so that boxes shown while they are applied
// cannot change which record they come from.
struct JobValues {
    // The order of the members must match the list in Read, which fills them by position.
    std::string source, folder, name, resolution, quality, aspect;
    bool ranged = false;
    // Start hour, start minute, duration hours and duration minutes, in the order in which
    // RangeSpins is indexed. They stay text, so the callers decide what a bad number means.
    std::string range[4];

    static JobValues Read(platform::TdxMemData& t) {
        auto f = [&](const char* name) { return t.FieldByName(name).AsString(); };
        return {f("sourse_file"),
                f("mbl"),
                f("mbw"),
                f("fbl"),
                f("zhpz"),
                f("kgb"),
                t.FieldByName("fzhfw").AsBoolean(),
                {f("kss"), f("ksf"), f("cxs"), f("cxf")}};
    }
};

} // namespace

// dxMemData1 is made from the table that table_ owns, so table_ has to be declared before it in
// the class.
MainEngine::MainEngine(Host& host) : host_(host), table_(CreateJobTable()), dxMemData1(*table_) {}

// The handlers are set before the table opens, so that they are there for what opening reports.
// The last call sets the buttons even if the table was already open and reports nothing.
void MainEngine::FormCreate() {
    dxMemData1.OnStateChange = [this] {
        DataSource1StateChange();
        if (OnGridChange) OnGridChange();
    };
    dxMemData1.OnDataChange = [this] {
        DataSource1DataChange();
        if (OnGridChange) OnGridChange();
    };
    if (!dxMemData1.Active()) dxMemData1.Open();
    DataSource1StateChange();
}

// Holds the queue: Timer1Timer does nothing until the converter's FQueueHold is 0 again.
void MainEngine::FormShow() {
    FMConverter->FQueueHold = 1;
}

// Works from the current record, not the whole table. Edit state means a run, so it turns Add and
// Start off and Stop on; Remove stays available unless the current job is at "100%".
void MainEngine::DataSource1StateChange() {
    int count = dxMemData1.RecordCount();
    bool editing = dxMemData1.State() == platform::dsEdit;
    std::string progress = platform::Trim(dxMemData1.FieldByName("jindu").AsString());
    bsSkinButton5.SetEnabled(count > 0 && progress != "100%");
    bsSkinButton2.SetEnabled(count > 0 && !editing);
    bsSkinButton3.SetEnabled(editing);
    bsSkinButton1.SetEnabled(!editing);
}

void MainEngine::DataSource1DataChange() {
    DataSource1StateChange();
}

// Empties the source and name left from an earlier job and offers the stored target folder, or
// none without settings. The main window is disabled while the dialog is open.
void MainEngine::bsSkinButton1Click() {
    ConverterEngine& c = *FMConverter;
    c.FDialogMode = kModeAppend;
    c.bsSkinFileEdit1.SetText("");
    c.bsSkinDirectoryEdit1.SetText(c.ConverterIni ? LookupTargetFolder(*c.ConverterIni)
                                                  : std::string());
    c.bsSkinEdit1.SetText("");
    host_.ShowConverterDialog();
    c.bsSkinButton4.SetEnabled(!c.bsSkinFileEdit1.Text().empty());
    host_.EnableMainWindow(false);
}

void MainEngine::bsSkinDBGrid1DblClick() {
    ConverterEngine& c = *FMConverter;
    // While the converter's timer runs its boxes are in use, and filling them for an edit would
    // overwrite the running job's values.
    if (c.Timer1.Enabled()) return;
    c.FDialogMode = kModeEdit;
    c.FEditedRecord = dxMemData1.CurrentRecordId();
    JobValues job = JobValues::Read(dxMemData1);
    host_.ShowConverterDialog();
    c.bsSkinButton4.SetEnabled(!c.bsSkinFileEdit1.Text().empty());
    host_.EnableMainWindow(false);
    c.bsSkinComboBox1.SelectByText(job.resolution);
    c.bsSkinFileEdit1.SetText(job.source);
    c.bsSkinDirectoryEdit1.SetText(job.folder);
    c.bsSkinEdit1.SetText(job.name);
    c.bsSkinComboBox2.SelectByText(job.quality);
    c.bsSkinComboBox3.SelectByText(job.aspect);
    c.bsSkinCheckRadioBox1.SetChecked(job.ranged);
    if (!job.ranged) return;
    for (int i = 0; i < 4; ++i) {
        // A stored range that is no whole number leaves its spin edit as it was.
        try {
            // Each number is tried by itself: with "1", "x", "0", "30" the second spin edit is
            // left alone and the other three are set.
            c.RangeSpins()[static_cast<std::size_t>(i)]->SetValue(platform::StrToInt(job.range[i]));
        } catch (const platform::ConversionError&) {
        }
    }
}

// Takes the first pending record from the top of the table and returns quietly when there is none.
void MainEngine::bsSkinButton2Click() {
    ConverterEngine& c = *FMConverter;
    try {
        dxMemData1.First();
        if (!dxMemData1.Locate("zhuangtai", kStatusPending)) return;
        unsigned long record = dxMemData1.CurrentRecordId();
        JobValues job = JobValues::Read(dxMemData1);
        c.FCurrentTarget = record;
        c.bsSkinComboBox1.SelectByText(job.resolution);
        c.bsSkinFileEdit1.SetText(job.source);
        if (!platform::DirectoryExists(job.folder)) {
            host_.MessageDlg("Invalid of Target file path!", MsgType::Error);
            // Without its target folder the job is dropped from the table, and this call does not
            // go on to the next one. The record is located again because the message box may have
            // let the cursor move.
            if (dxMemData1.LocateRecord(record)) dxMemData1.Delete();
            return;
        }
        c.bsSkinDirectoryEdit1.SetText(job.folder);
        c.bsSkinEdit1.SetText(job.name);
        c.bsSkinComboBox2.SelectByText(job.quality);
        c.bsSkinComboBox3.SelectByText(job.aspect);
        c.bsSkinCheckRadioBox1.SetChecked(job.ranged);
        // Here one bad number throws out of the whole method before the converter is started,
        // unlike in the edit dialog.
        if (job.ranged)
            for (int i = 0; i < 4; ++i)
                c.RangeSpins()[static_cast<std::size_t>(i)]->SetValue(
                    platform::StrToInt(job.range[i]));
        c.bsSkinButton1Click();
        auto state = dxMemData1.State();
        // Edit state is what marks the job as running for the buttons. A table already in edit or
        // insert state is left as it is.
        if (state != platform::dsEdit && state != platform::dsInsert) {
            bsSkinButton2.SetEnabled(false);
            if (dxMemData1.LocateRecord(record)) dxMemData1.Edit();
        }
    } catch (...) {
        // Start gives up silently; what it did so far stays done.
    }
}

void MainEngine::Timer1Timer() {
    ConverterEngine& c = *FMConverter;
    if (c.FQueueHold != 0) return;
    // Held while Start runs: its boxes keep ticks coming, and none of them
    // may start the queue a second time.
    c.FQueueHold = 1;
    bsSkinButton2Click();
}

void MainEngine::bsSkinButton3Click() {
    std::string progress = platform::Trim(dxMemData1.FieldByName("jindu").AsString());
    // No progress yet: only the buttons are set back, and the converter is not told to stop.
    if (progress.empty()) {
        bsSkinButton1.SetEnabled(true);
        bsSkinButton2.SetEnabled(true);
        bsSkinButton3.SetEnabled(false);
        return;
    }
    if (progress == "100%") return;
    // A text such as "45%" means a run under way, which the converter ends. Posting afterwards
    // takes the record out of edit state, so that Add and Start can be used again.
    if (progress.find('%') != std::string::npos) FMConverter->bsSkinButton3Click();
    auto state = dxMemData1.State();
    if (state == platform::dsEdit || state == platform::dsInsert) dxMemData1.Post();
}

void MainEngine::bsSkinButton5Click() {
    ConverterEngine& c = *FMConverter;
    if (platform::Trim(dxMemData1.FieldByName("jindu").AsString()) == "100%") return;
    unsigned long record = dxMemData1.CurrentRecordId();
    if (host_.MessageDlg("您确定移去当前文件的转换吗?", MsgType::Confirmation) != MsgResult::Yes)
        return;
    // Progress reports during the question may have moved the cursor to the
    // running job; the record asked about is the one removed.
    if (!dxMemData1.LocateRecord(record)) return;
    bool hasProgress = !platform::Trim(dxMemData1.FieldByName("jindu").AsString()).empty();
    // A job just started may have no progress to show yet; it is recognised as the converter's
    // current target while the converter's own stop button is enabled.
    bool isRunningJob = record == c.FCurrentTarget && c.bsSkinButton3.Enabled();
    // The run is ended before its record goes, and the record is located once more in case that
    // moved the cursor.
    if (hasProgress || isRunningJob) c.AbortConversion();
    if (dxMemData1.LocateRecord(record)) dxMemData1.Delete();
}

} // namespace engine
