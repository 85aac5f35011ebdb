#pragma once
// The values behind the job dialog's controls. Code and user set them through
// the same setters, so the same reactions run; views subscribe to redraw on
// any change.
#include <functional>
#include <string>
#include <vector>

namespace engine {

class Observable {
public:
    void Subscribe(std::function<void()> view) { views_.push_back(std::move(view)); }

protected:
    void Redraw() const {
        for (auto& v : views_) v();
    }

private:
    std::vector<std::function<void()>> views_;
};

// What every control has: enabled and visible.
class ControlState : public Observable {
public:
    explicit ControlState(bool enabled = true, bool visible = true)
        : enabled_(enabled), visible_(visible) {}
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e) {
        if (e == enabled_) return;
        enabled_ = e;
        Redraw();
    }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) {
        if (v == visible_) return;
        visible_ = v;
        Redraw();
    }

private:
    bool enabled_;
    bool visible_;
};

using Button = ControlState;

// A line of text; onChange runs when the text actually changes.
class TextValue : public ControlState {
public:
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    std::function<void()> onChange;

private:
    std::string text_;
};

// A drop-down list without typing.
class ChoiceList : public ControlState {
public:
    explicit ChoiceList(std::string displayed = "") : text_(std::move(displayed)) {}
    const std::vector<std::string>& Items() const { return items_; }
    void ClearItems();
    void AddItem(const std::string& item);
    int Index() const { return index_; }
    // Outside the entries (-1 included): nothing selected, displayed text kept.
    void SetIndex(int index);
    // The first entry equal to `text`, letter case ignored; -1 when none.
    void SelectByText(const std::string& text);
    // The selected entry's text, or what was displayed before.
    const std::string& Text() const { return text_; }
    // Runs when the displayed text actually changes.
    std::function<void()> onChange;

private:
    void Show(int index);
    std::vector<std::string> items_;
    int index_ = -1;
    std::string text_;
};

// Position of the entry equal to `text`, letter case ignored; -1 when none.
int FindEntry(const std::vector<std::string>& items, const std::string& text);

// A check box; onToggle runs on every setting of its state.
class Toggle : public ControlState {
public:
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    std::function<void()> onToggle;

private:
    bool checked_ = false;
};

// A whole number within its limits.
class NumberValue : public ControlState {
public:
    NumberValue(int min, int max) : ControlState(false), min_(min), max_(max) {}
    int Value() const { return value_; }
    // Values beyond a limit become the limit.
    void SetValue(int v);
    int MinValue() const { return min_; }
    int MaxValue() const { return max_; }

private:
    int min_, max_;
    int value_ = 0;
};

// A progress bar's value, 0 to 100.
class ProgressValue : public ControlState {
public:
    ProgressValue() : ControlState(true, false) {}
    int Value() const { return value_; }
    void SetValue(int v);

private:
    int value_ = 0;
};

// A timer whose ticks the view delivers while it is enabled.
class Ticker : public Observable {
public:
    Ticker(bool enabled, int interval) : enabled_(enabled), interval_(interval) {}
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e) {
        if (e == enabled_) return;
        enabled_ = e;
        Redraw();
    }
    int Interval() const { return interval_; }

private:
    bool enabled_;
    int interval_;
};

} // namespace engine
