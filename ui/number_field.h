#pragma once
// A spin box whose typed values beyond a limit become the limit: typing 75
// where 60 is the most gives 60, not the 7 a plain spin box keeps.
#include <QSpinBox>

namespace ui {

class NumberField : public QSpinBox {
public:
    using QSpinBox::QSpinBox;

protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
};

} // namespace ui
