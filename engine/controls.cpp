/*
 * Each setter stores its new state first, then has the views redraw, then runs the owner's
 * callback if it has one, so both read the finished value. Text and number setters return early on
 * an unchanged value; the list and the check box redraw every time.
 */
#include "engine/controls.h"

#include <cctype>

namespace engine {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    // The casts keep bytes above 127 from reaching tolower as negative numbers, which is
    // undefined.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

int FindEntry(const std::vector<std::string>& items, const std::string& text) {
    for (std::size_t i = 0; i < items.size(); ++i)
        if (EqualIgnoringCase(items[i], text)) return static_cast<int>(i);
    return -1;
}

void TextValue::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Redraw();
    if (onChange) onChange();
}

void ChoiceList::ClearItems() {
    items_.clear();
    // The displayed text stays, though no entry backs it now.
    index_ = -1;
    Redraw();
}

void ChoiceList::AddItem(const std::string& item) {
    items_.push_back(item);
    Redraw();
}

void ChoiceList::Show(int index) {
    index_ = index;
    // Selecting an entry equal to the displayed text moves the index without running onChange.
    bool changed = index >= 0 && items_[static_cast<std::size_t>(index)] != text_;
    if (changed) text_ = items_[static_cast<std::size_t>(index)];
    Redraw();
    if (changed && onChange) onChange();
}

void ChoiceList::SetIndex(int index) {
    // With three entries, 3 and -7 both become -1, so Show never indexes outside the list.
    Show(index >= 0 && index < static_cast<int>(items_.size()) ? index : -1);
}

void ChoiceList::SelectByText(const std::string& text) {
    Show(FindEntry(items_, text));
}

void Toggle::SetChecked(bool checked) {
    checked_ = checked;
    Redraw();
    if (onToggle) onToggle();
}

void NumberValue::SetValue(int v) {
    if (v < min_) v = min_;
    if (v > max_) v = max_;
    // Compared after clamping: with a maximum of 10 already held, setting 15 redraws nothing.
    if (v == value_) return;
    value_ = v;
    Redraw();
}

void ProgressValue::SetValue(int v) {
    v = v < 0 ? 0 : (v > 100 ? 100 : v);
    if (v == value_) return;
    value_ = v;
    Redraw();
}

} // namespace engine
