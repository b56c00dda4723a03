/*
 * Judges the entry by Qt's int conversion, so a number beyond the int range is invalid too.
 */
#include "terrain/navigation/IntegerCharacterValidator.h"

QValidator::State IntegerCharacterValidator::validate(QString& input, int&) const
{
    if (input.isEmpty())
        return Acceptable;
    bool ok = false;
    input.toInt(&ok, 10);
    return ok ? Acceptable : Invalid;
}
