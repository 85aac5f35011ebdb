/*
 * Keeps records of text values and changes one at a time through a buffer. Edit and Append fill
 * the buffer, field writes touch only the buffer, and Post stores it while Cancel drops it. Cursor
 * moves first settle a pending edit. Open has to come first, since moves, Edit, Append and Delete
 * throw while the dataset is inactive. The callbacks run inside these calls, after the members
 * have changed.
 */
#include "platform/memdata.h"

#include "platform/text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace platform {
namespace {
const std::string kTrue = "True";
const std::string kEmpty;
} // namespace

int StrToInt(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    std::size_t digits = i + ((i < text.size() && (text[i] == '+' || text[i] == '-')) ? 1 : 0);
    // Blank text or a lone sign leaves no digits and is refused; so is "12 ", because strtoll
    // alone would accept the trailing blank.
    bool ok = digits < text.size();
    for (std::size_t k = digits; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') ok = false;
    long long v = 0;
    if (ok) {
        // strtoll reports overflow through errno but does not clear it on success. 2147483648 fits
        // long long and is stopped by the INT_MAX test instead.
        errno = 0;
        v = std::strtoll(text.c_str() + i, nullptr, 10);
        ok = errno == 0 && v >= INT_MIN && v <= INT_MAX;
    }
    if (!ok) throw ConversionError("'" + text + "' is not a valid integer value");
    return static_cast<int>(v);
}

std::string TField::AsString() const {
    return table_.Value(index_);
}
void TField::SetAsString(const std::string& value) {
    table_.Assign(index_, value);
}
int TField::AsInteger() const {
    return StrToInt(AsString());
}
bool TField::AsBoolean() const {
    // The match is exact: "true" or "1" reads as false.
    return AsString() == kTrue;
}
void TField::SetAsBoolean(bool value) {
    table_.Assign(index_, value ? kTrue : kEmpty);
}

TdxMemData::TdxMemData(std::vector<FieldDef> fields) : fields_(std::move(fields)) {}

std::size_t TdxMemData::FieldIndex(const std::string& name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name) return i;
    throw std::runtime_error("Field '" + name + "' not found");
}

void TdxMemData::RequireActive() const {
    if (state_ == dsInactive)
        throw std::runtime_error("Cannot perform this operation on a closed dataset");
}

void TdxMemData::Open() {
    if (Active()) return;
    cursor_ = records_.empty() ? -1 : 0;
    SetState(dsBrowse);
    DataChanged();
}

void TdxMemData::SetState(TDataSetState s) {
    if (s == state_) return;
    state_ = s;
    if (OnStateChange) OnStateChange();
}

void TdxMemData::DataChanged() const {
    if (OnDataChange) OnDataChange();
}

void TdxMemData::MoveCursor(int index) {
    if (index == cursor_) return;
    cursor_ = index;
    DataChanged();
}

// An untouched buffer is dropped, so Append followed by a move leaves no blank record behind.
void TdxMemData::FinishEdit() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    if (modified_)
        Post();
    else
        Cancel();
}

void TdxMemData::First() {
    RequireActive();
    FinishEdit();
    MoveCursor(records_.empty() ? -1 : 0);
}

void TdxMemData::Next() {
    RequireActive();
    FinishEdit();
    // Posting a pending insert puts the cursor on the new last row, so Next then stays there;
    // after a dropped insert it goes on from the row that was current before Append.
    if (cursor_ + 1 < RecordCount()) MoveCursor(cursor_ + 1);
}

bool TdxMemData::Locate(const std::string& field, const std::string& value) {
    RequireActive();
    std::size_t f = FieldIndex(field);
    for (int i = 0; i < RecordCount(); ++i) {
        // Compares stored values, so text still in the edit buffer is not found.
        if (records_[static_cast<std::size_t>(i)].values[f] != value) continue;
        if (i == cursor_ && state_ != dsInsert) return true;
        // Row i stays right across a post, which either overwrites the cursor's row or adds one at
        // the end.
        FinishEdit();
        MoveCursor(i);
        return true;
    }
    return false;
}

void TdxMemData::MoveTo(int row) {
    RequireActive();
    // During an insert RecNo is the row after the last record, so choosing the old cursor row
    // still ends the insert.
    if (row == RecNo() || row < 0 || row >= RecordCount()) return;
    FinishEdit();
    MoveCursor(row);
}

void TdxMemData::Edit() {
    RequireActive();
    if (state_ == dsEdit || state_ == dsInsert) return;
    if (records_.empty()) {
        Append();
        return;
    }
    // The cursor is -1 only while there are no records; Open, Post and Delete keep it so, which
    // makes this index valid.
    buffer_ = records_[static_cast<std::size_t>(cursor_)];
    modified_ = false;
    SetState(dsEdit);
}

void TdxMemData::Append() {
    RequireActive();
    FinishEdit();
    // The id is taken here, so a cancelled insert uses one up and no later record gets it. The
    // cursor stays put, which lets Cancel return to the former row.
    buffer_ = Record{nextId_++, std::vector<std::string>(fields_.size())};
    modified_ = false;
    SetState(dsInsert);
    DataChanged();
}

void TdxMemData::Post() {
    if (state_ == dsEdit) {
        records_[static_cast<std::size_t>(cursor_)] = buffer_;
    } else if (state_ == dsInsert) {
        records_.push_back(buffer_);
        cursor_ = RecordCount() - 1;
    } else {
        return;
    }
    SetState(dsBrowse);
    DataChanged();
}

void TdxMemData::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    SetState(dsBrowse);
    DataChanged();
}

void TdxMemData::Delete() {
    RequireActive();
    if (state_ == dsInsert) {
        Cancel();
        return;
    }
    if (records_.empty())
        throw std::runtime_error("Cannot perform this operation on an empty dataset");
    records_.erase(records_.begin() + cursor_);
    // Deleting the last of three rows moves the cursor from 2 to 1; deleting the only row gives
    // -1.
    if (cursor_ >= RecordCount()) cursor_ = RecordCount() - 1;
    SetState(dsBrowse);
    DataChanged();
}

int TdxMemData::RecNo() const {
    return state_ == dsInsert ? RecordCount() : cursor_;
}

const std::string& TdxMemData::Value(std::size_t field) const {
    if (state_ == dsEdit || state_ == dsInsert) return buffer_.values[field];
    if (cursor_ < 0) return kEmpty;
    return records_[static_cast<std::size_t>(cursor_)].values[field];
}

void TdxMemData::Assign(std::size_t field, const std::string& value) {
    if (state_ != dsEdit && state_ != dsInsert)
        throw std::runtime_error("Dataset not in edit or insert mode");
    const FieldDef& def = fields_[field];
    // Text is cut as it is assigned, so reading the field back may give less than was written.
    buffer_.values[field] = def.kind == FieldKind::Text ? CutToGbkBytes(value, def.size) : value;
    modified_ = true;
    DataChanged();
}

std::string TdxMemData::DisplayText(int row, std::size_t field) const {
    bool editedRow =
        (state_ == dsEdit && row == cursor_) || (state_ == dsInsert && row == RecordCount());
    if (editedRow) return buffer_.values[field];
    if (row < 0 || row >= RecordCount()) return kEmpty;
    return records_[static_cast<std::size_t>(row)].values[field];
}

int TdxMemData::FindRow(const std::vector<std::pair<std::string, std::string>>& match) const {
    std::vector<std::pair<std::size_t, const std::string*>> wanted;
    // Names are resolved once, so an unknown one throws even with no records. The pointers refer
    // into `match`. An empty `match` fits the first record.
    for (auto& [field, value] : match) wanted.emplace_back(FieldIndex(field), &value);
    for (int i = 0; i < RecordCount(); ++i) {
        bool all = true;
        for (auto& [f, v] : wanted)
            all = all && records_[static_cast<std::size_t>(i)].values[f] == *v;
        if (all) return i;
    }
    return -1;
}

std::string TdxMemData::StoredText(int row, const std::string& field) const {
    // A negative row turns into a huge index, so at() throws for it as for one past the end.
    return records_.at(static_cast<std::size_t>(row)).values[FieldIndex(field)];
}

unsigned long TdxMemData::CurrentRecordId() const {
    if (state_ == dsInsert) return buffer_.id;
    // 0 is free to mean no record because ids start at 1.
    return cursor_ >= 0 ? records_[static_cast<std::size_t>(cursor_)].id : 0;
}

bool TdxMemData::LocateRecord(unsigned long id) {
    RequireActive();
    if (id == 0) return false;
    if (state_ != dsInsert && CurrentRecordId() == id) return true;
    auto find = [&] {
        for (int i = 0; i < RecordCount(); ++i)
            if (records_[static_cast<std::size_t>(i)].id == id) return i;
        return -1;
    };
    // Looked up before the edit is settled, so an unknown id leaves it pending. The id of an
    // unposted insert is not stored yet and gives false too.
    if (find() < 0) return false;
    FinishEdit();
    // Searched again because FinishEdit may run callbacks that change the rows.
    MoveCursor(find());
    return true;
}

} // namespace platform
