#include "engine/controls.h"

#include <cctype>
#include <cmath>

namespace engine {
namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace

void TEdit::SetText(const std::string& text) {
    if (text == text_) return;
    text_ = text;
    Redraw();
    if (OnChange) OnChange();
}

void TComboBox::ClearItems() {
    items_.clear();
    index_ = -1;
    Redraw();
}

void TComboBox::AddItem(const std::string& item) {
    items_.push_back(item);
    Redraw();
}

void TComboBox::Show(int index) {
    index_ = index;
    bool changed = index >= 0 && items_[static_cast<std::size_t>(index)] != text_;
    if (changed) text_ = items_[static_cast<std::size_t>(index)];
    Redraw();
    if (changed && OnChange) OnChange();
}

void TComboBox::SetItemIndex(int index) {
    Show(index >= 0 && index < static_cast<int>(items_.size()) ? index : -1);
}

void TComboBox::SelectByText(const std::string& text) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (EqualIgnoringCase(items_[i], text)) {
            Show(static_cast<int>(i));
            return;
        }
    }
    Show(-1);
}

void TCheckBox::SetChecked(bool checked) {
    checked_ = checked;
    Redraw();
    if (OnClick) OnClick();
}

void TSpinEdit::SetValue(double v) {
    v = std::round(v);
    if (v < min_) v = min_;
    if (v > max_) v = max_;
    if (v == value_) return;
    value_ = v;
    Redraw();
}

std::string TSpinEdit::Text() const {
    return std::to_string(static_cast<long long>(value_));
}

void TGauge::SetValue(int v) {
    v = v < 0 ? 0 : (v > 100 ? 100 : v);
    if (v == value_) return;
    value_ = v;
    Redraw();
}

} // namespace engine
