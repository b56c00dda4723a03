#pragma once
// A validator that turns its input into upper case and then asks the
// validator it wraps. GUI thread only.

#include <QValidator>

namespace zvm {

class UpperCaseValidator : public QValidator {
    Q_OBJECT
public:
    // wrapped: the validator asked after the conversion (not owned; usually
    // a sibling child of the same parent).
    UpperCaseValidator(const QValidator* wrapped, QObject* parent = nullptr);

    State validate(QString& input, int& position) const override;

private:
    const QValidator* m_wrapped;
};

} // namespace zvm
