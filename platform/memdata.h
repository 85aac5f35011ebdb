#pragma once
// An in-memory dataset: records of named fields, one cursor, an edit buffer,
// and the state and data events that a bound view follows.
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace platform {

enum TDataSetState { dsInactive = 0, dsBrowse = 1, dsEdit = 2, dsInsert = 3 };

enum class FieldKind { Text, Boolean };

struct FieldDef {
    std::string name;
    FieldKind kind = FieldKind::Text;
    std::size_t size = 0; // bytes in GBK, text fields only
    std::string displayLabel;
    int displayWidth = 0; // characters
    bool visible = true;
};

// "'%s' is not a valid integer value"
class ConversionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Strict decimal integer: optional leading blanks, optional sign, digits.
int StrToInt(const std::string& text);

class TdxMemData;

class TField {
public:
    TField(TdxMemData& table, std::size_t index) : table_(table), index_(index) {}
    std::string AsString() const;
    void SetAsString(const std::string& value);
    int AsInteger() const;
    bool AsBoolean() const;
    void SetAsBoolean(bool value);

private:
    TdxMemData& table_;
    std::size_t index_;
};

class TdxMemData {
public:
    explicit TdxMemData(std::vector<FieldDef> fields);

    const std::vector<FieldDef>& Fields() const { return fields_; }
    std::size_t FieldIndex(const std::string& name) const; // throws for an unknown name

    bool Active() const { return state_ != dsInactive; }
    void Open();
    TDataSetState State() const { return state_; }

    void First();
    void Next();
    bool Locate(const std::string& field, const std::string& value);
    // Moves to the record shown in `row` (0-based), as a grid's cursor does.
    void MoveTo(int row);
    void Edit();
    void Append();
    void Post();
    void Cancel();
    void Delete();
    TField FieldByName(const std::string& name) { return TField(*this, FieldIndex(name)); }
    int RecordCount() const { return static_cast<int>(records_.size()); }
    // Row of the current record, -1 with none (a pending insert is shown
    // after the last stored record).
    int RecNo() const;

    // What a bound view shows: stored values, and the edit buffer for the
    // record under edit.
    std::string DisplayText(int row, std::size_t field) const;
    int DisplayRowCount() const { return RecordCount() + (state_ == dsInsert ? 1 : 0); }

    // Row of the first stored record whose fields equal all the given
    // values, -1 when none; the cursor does not move.
    int FindRow(const std::vector<std::pair<std::string, std::string>>& match) const;
    std::string StoredText(int row, const std::string& field) const;

    // A stable identity of the current record (0 with none); survives moves,
    // inserts and deletes of other records.
    unsigned long CurrentRecordId() const;
    // Makes the record with this identity current, as Locate does; false when
    // it is gone.
    bool LocateRecord(unsigned long id);

    std::function<void()> OnStateChange;
    std::function<void()> OnDataChange;

private:
    friend class TField;
    struct Record {
        unsigned long id = 0;
        std::vector<std::string> values;
    };

    const std::string& Value(std::size_t field) const;
    void Assign(std::size_t field, const std::string& value);
    void RequireActive() const;
    void FinishEdit();
    void SetState(TDataSetState s);
    void MoveCursor(int index);
    void DataChanged() const;

    std::vector<FieldDef> fields_;
    std::vector<Record> records_;
    int cursor_ = -1;
    TDataSetState state_ = dsInactive;
    Record buffer_;
    bool modified_ = false;
    unsigned long nextId_ = 1;
};

} // namespace platform
