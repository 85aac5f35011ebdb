/*
 * Defines the fields of the in-memory job table and the text form of its progress.
 */
#include "engine/job_table.h"

namespace engine {

// The names are the keys by which MainEngine reads a record, so a change here needs the same
// change there.
std::unique_ptr<platform::TdxMemData> CreateJobTable() {
    using platform::FieldKind;
    return std::make_unique<platform::TdxMemData>(std::vector<platform::FieldDef>{
        {"sourse_file", FieldKind::Text, 200, "源文件", 35, true},
        {"mbl", FieldKind::Text, 200, "目标路径", 27, true},
        {"mbw", FieldKind::Text, 100, "目标文件名", 11, true},
        {"jindu", FieldKind::Text, 5, "进度", 6, true},
        {"zhuangtai", FieldKind::Text, 10, "状态", 7, true},
        {"fbl", FieldKind::Text, 20, "分辨率", 11, true},
        {"zhpz", FieldKind::Text, 10, "转化品质", 12, true},
        {"kgb", FieldKind::Text, 10, "宽高比", 12, true},
        {"kss", FieldKind::Text, 10, "开始时", 12, true},
        {"ksf", FieldKind::Text, 10, "开始分", 12, true},
        {"cxs", FieldKind::Text, 10, "持续时", 12, true},
        {"cxf", FieldKind::Text, 10, "持续分", 12, true},
        {"fzhfw", FieldKind::Boolean, 0, "", 0, false},
    });
}

// The percent is not limited here. 100 gives "100%", the exact text MainEngine compares with to
// recognise a finished job.
std::string ProgressText(int percent) {
    return std::to_string(percent) + "%";
}

} // namespace engine
