#pragma once
// Accepts the empty text and any text that is a base-10 integer; rejects
// everything else (never "intermediate"). Used by number entries such as
// the ski-pass number. GUI thread only.

#include <QValidator>

class IntegerCharacterValidator : public QValidator {
    Q_OBJECT
public:
    explicit IntegerCharacterValidator(QObject* parent = nullptr)
        : QValidator(parent)
    {
    }
    State validate(QString& input, int& position) const override;
};
