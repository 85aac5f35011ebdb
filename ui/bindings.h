#pragma once
// Two-way links between the engine's control values and Qt widgets: the
// widget redraws on every change of the value, and the user's edits go
// through the value's setter so that the same reactions run.
#include "engine/controls.h"

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QSpinBox;
class QTimer;
class QWidget;

namespace ui {

void BindControl(engine::ControlState& value, QWidget* widget);
void BindEdit(engine::TextValue& value, QLineEdit* widget);
void BindCombo(engine::ChoiceList& value, QComboBox* widget);
void BindCheck(engine::Toggle& value, QCheckBox* widget);
void BindSpin(engine::NumberValue& value, QSpinBox* widget);
void BindGauge(engine::ProgressValue& value, QProgressBar* widget);
// Starts and stops the QTimer with the value; its ticks run `tick`.
void BindTimer(engine::Ticker& value, QTimer* timer, std::function<void()> tick);

} // namespace ui
