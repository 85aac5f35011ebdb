/*
 * Links engine values to Qt widgets by one pattern: a redraw closure copies the value into the
 * widget, is subscribed to the value's changes and runs once at binding. For widgets the user can
 * edit, a signal also passes the new input to the value's setter. The closures hold a reference to
 * the value and a bare pointer to the widget, and nothing here unsubscribes them, so both must
 * live as long as changes or signals can arrive.
 */
#include "ui/bindings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>

namespace ui {
namespace {
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
} // namespace

void BindControl(engine::ControlState& value, QWidget* widget) {
    auto redraw = [&value, widget] {
        widget->setEnabled(value.Enabled());
        widget->setVisible(value.Visible());
    };
    value.Subscribe(redraw);
    redraw();
}

void BindEdit(engine::TextValue& value, QLineEdit* widget) {
    auto redraw = [&value, widget] {
        // setText moves the cursor to the end, so rewriting equal text would disturb someone
        // typing in the middle.
        if (widget->text() != Q(value.Text())) {
            QSignalBlocker block(widget);
            widget->setText(Q(value.Text()));
        }
        widget->setEnabled(value.Enabled());
    };
    value.Subscribe(redraw);
    // textEdited reports the user's typing but not setText.
    QObject::connect(widget, &QLineEdit::textEdited, widget,
                     [&value](const QString& text) { value.SetText(text.toStdString()); });
    redraw();
}

void BindCombo(engine::ChoiceList& value, QComboBox* widget) {
    auto redraw = [&value, widget] {
        QSignalBlocker block(widget);
        QStringList items;
        for (const auto& item : value.Items()) items << Q(item);
        QStringList shown;
        for (int i = 0; i < widget->count(); ++i) shown << widget->itemText(i);
        // Refilled only when the entries differ; clear and addItems also move the current index,
        // which the blocker keeps quiet.
        if (items != shown) {
            widget->clear();
            widget->addItems(items);
        }
        // With nothing selected the list keeps showing its earlier text.
        widget->setPlaceholderText(Q(value.Text()));
        widget->setCurrentIndex(value.Index());
        widget->setEnabled(value.Enabled());
    };
    value.Subscribe(redraw);
    // activated reports a user's choice, even of the entry already selected, and not
    // setCurrentIndex.
    QObject::connect(widget, &QComboBox::activated, widget,
                     [&value](int index) { value.SetIndex(index); });
    redraw();
}

void BindCheck(engine::Toggle& value, QCheckBox* widget) {
    auto redraw = [&value, widget] {
        QSignalBlocker block(widget);
        widget->setChecked(value.Checked());
        widget->setEnabled(value.Enabled());
    };
    value.Subscribe(redraw);
    QObject::connect(widget, &QCheckBox::clicked, widget,
                     [&value](bool checked) { value.SetChecked(checked); });
    redraw();
}

void BindSpin(engine::NumberValue& value, QSpinBox* widget) {
    // The limits come first because setValue clamps to them; they are read just this once.
    widget->setRange(value.MinValue(), value.MaxValue());
    auto redraw = [&value, widget] {
        // valueChanged also fires for setValue, so without the blocker a redraw would write back
        // into the value.
        QSignalBlocker block(widget);
        widget->setValue(value.Value());
        widget->setEnabled(value.Enabled());
    };
    value.Subscribe(redraw);
    QObject::connect(widget, &QSpinBox::valueChanged, widget,
                     [&value](int v) { value.SetValue(v); });
    redraw();
}

void BindGauge(engine::ProgressValue& value, QProgressBar* widget) {
    widget->setRange(0, 100);
    auto redraw = [&value, widget] {
        widget->setValue(value.Value());
        widget->setVisible(value.Visible());
    };
    value.Subscribe(redraw);
    redraw();
}

void BindTimer(engine::Ticker& value, QTimer* timer, std::function<void()> tick) {
    QObject::connect(timer, &QTimer::timeout, timer, std::move(tick));
    auto redraw = [&value, timer] {
        if (!value.Enabled()) {
            timer->stop();
        } else if (!timer->isActive() || timer->interval() != value.Interval()) {
            // Starting a running timer begins its interval again. With 1000 ms and a change every
            // 500 ms, an unconditional start would never let it tick.
            timer->start(value.Interval());
        }
    };
    value.Subscribe(redraw);
    redraw();
}

} // namespace ui
