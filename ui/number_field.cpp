#include "ui/number_field.h"

namespace ui {

QValidator::State NumberField::validate(QString& input, int& pos) const {
    QString digits = input.trimmed();
    if (digits.isEmpty()) return QValidator::Intermediate;
    for (QChar c : digits)
        if (c < u'0' || c > u'9') return QValidator::Invalid;
    int value = valueFromText(digits);
    if (QString::number(value) != digits) {
        // The field shows the value it took at once.
        input = QString::number(value);
        pos = static_cast<int>(input.size());
    }
    return QValidator::Acceptable;
}

int NumberField::valueFromText(const QString& text) const {
    bool ok = false;
    qlonglong n = text.trimmed().toLongLong(&ok);
    // More digits than a number holds is still beyond the limit.
    if (!ok) return text.trimmed().isEmpty() ? minimum() : maximum();
    return static_cast<int>(qBound(qlonglong(minimum()), n, qlonglong(maximum())));
}

} // namespace ui
