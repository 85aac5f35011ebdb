#pragma once
// The values behind the job dialog's controls. Code and user set them through
// the same setters, so the same reactions run (OnChange, OnClick); views
// subscribe to redraw on any change.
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

class TControl : public Observable {
public:
    explicit TControl(bool enabled = true, bool visible = true)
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

using TButton = TControl;

// An edit field; OnChange runs when its text actually changes.
class TEdit : public TControl {
public:
    const std::string& Text() const { return text_; }
    void SetText(const std::string& text);
    std::function<void()> OnChange;

private:
    std::string text_;
};

// A drop-down list without typing.
class TComboBox : public TControl {
public:
    explicit TComboBox(std::string displayed = "") : text_(std::move(displayed)) {}
    const std::vector<std::string>& Items() const { return items_; }
    void ClearItems();
    void AddItem(const std::string& item);
    int ItemIndex() const { return index_; }
    // Outside the entries (-1 included): nothing selected, displayed text kept.
    void SetItemIndex(int index);
    // The first entry equal to `text`, letter case ignored; -1 when none.
    void SelectByText(const std::string& text);
    // The selected entry's text, or what was displayed before.
    const std::string& Text() const { return text_; }
    // Runs when the displayed text actually changes.
    std::function<void()> OnChange;

private:
    void Show(int index);
    std::vector<std::string> items_;
    int index_ = -1;
    std::string text_;
};

// A check box; OnClick runs on every setting of its state.
class TCheckBox : public TControl {
public:
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    std::function<void()> OnClick;

private:
    bool checked_ = false;
};

// A spin edit holding a whole number within its limits.
class TSpinEdit : public TControl {
public:
    TSpinEdit(double min, double max) : TControl(false), min_(min), max_(max) {}
    double Value() const { return value_; }
    void SetValue(double v);
    double MinValue() const { return min_; }
    double MaxValue() const { return max_; }
    // The value in plain decimal.
    std::string Text() const;

private:
    double min_, max_;
    double value_ = 0;
};

class TGauge : public TControl {
public:
    TGauge() : TControl(true, false) {}
    int Value() const { return value_; }
    void SetValue(int v);

private:
    int value_ = 0;
};

// A timer whose ticks the view delivers while it is enabled.
class TTimer : public Observable {
public:
    TTimer(bool enabled, int interval) : enabled_(enabled), interval_(interval) {}
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool e) {
        if (e == enabled_) return;
        enabled_ = e;
        Redraw();
    }
    int Interval() const { return interval_; }
    void SetInterval(int ms) {
        if (ms == interval_) return;
        interval_ = ms;
        Redraw();
    }

private:
    bool enabled_;
    int interval_;
};

} // namespace engine
