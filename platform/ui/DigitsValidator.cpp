#include "platform/ui/DigitsValidator.h"

DigitsValidator::DigitsValidator(QObject* parent) : QValidator(parent) {}

QValidator::State DigitsValidator::validate(QString& input, int& /*position*/) const
{
    for (const QChar c : input) {
        // Only the ASCII digits: other Unicode digits would not read back as a number.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return Invalid;
    }
    return Acceptable;
}
