/*
 * Upper-cases the text in place before the wrapped validator judges it; without a wrapped
 * validator the result is Acceptable.
 */
#include "terrain/live/zvm/UpperCaseValidator.h"

namespace zvm {

UpperCaseValidator::UpperCaseValidator(const QValidator* wrapped, QObject* parent)
    : QValidator(parent)
    , m_wrapped(wrapped)
{
}

QValidator::State UpperCaseValidator::validate(QString& input, int& position) const
{
    input = input.toUpper();
    return m_wrapped ? m_wrapped->validate(input, position) : Acceptable;
}

} // namespace zvm
