/*
 * Builds the two rows of short line edits and carries the focus from a full edit to the next. Each
 * edit made by createLineEdit reports its cursor moves to jumpToNextEdit, which finds the edit
 * through sender() and follows the focus chain, so the order in which the edits are created
 * decides where typing goes on. The constructors of the two forms fill m_parts, and their text()
 * reads the parts back and joins them with the separator.
 */
#include "terrain/live/zvm/ZVMMultiLineEditWidget.h"

#include "terrain/live/zvm/UpperCaseValidator.h"
#include "terrain/navigation/IntegerCharacterValidator.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegExp>
#include <QRegExpValidator>

namespace zvm {

ZVMMultiLineEditWidget::ZVMMultiLineEditWidget(QWidget* parent)
    : QWidget(parent)
{
}

QLineEdit* ZVMMultiLineEditWidget::createLineEdit()
{
    auto* edit = new QLineEdit(this);
    connect(edit, &QLineEdit::cursorPositionChanged, this, &ZVMMultiLineEditWidget::jumpToNextEdit);
    return edit;
}

QLineEdit* ZVMMultiLineEditWidget::createCodeLineEdit(int n, bool fixedWidth)
{
    QLineEdit* edit = createLineEdit();
    auto* pattern = new QRegExpValidator(QRegExp(QStringLiteral("([A-Z]|[0-9]){1,%1}").arg(n)), this);
    edit->setValidator(new UpperCaseValidator(pattern, this));
    // The length limit also drives the focus: jumpToNextEdit compares the cursor with maxLength(),
    // so an edit left at Qt's large default would hardly ever pass the focus on.
    edit->setMaxLength(n);
    if (fixedWidth) {
        const QMargins margins = edit->contentsMargins();
        const int width = QFontMetrics(edit->font()).horizontalAdvance(QString(n + 1, QLatin1Char('M')));
        edit->setFixedWidth(width + margins.left() + margins.right());
    }
    return edit;
}

void ZVMMultiLineEditWidget::jumpToNextEdit(int oldPos, int newPos)
{
    auto* edit = qobject_cast<QLineEdit*>(sender());
    // With a maximum of 3, typing the third character moves the cursor from 2 to 3 and goes on; a
    // jump from 0 to 3, as by the End key or a paste, stays in the edit. A direct call has no
    // sender and does nothing.
    if (!edit || newPos != edit->maxLength() || oldPos != newPos - 1)
        return;
    // The next widget of the focus chain that can take the focus (the
    // separators cannot).
    QWidget* next = edit->nextInFocusChain();
    // The focus chain is a ring, so coming back to the edit itself ends the search when nothing
    // else can take the focus.
    while (next && next != edit && next->focusPolicy() == Qt::NoFocus)
        next = next->nextInFocusChain();
    // The chain covers the whole window: after the row's last edit, a line edit outside the row
    // can receive the focus, while any other kind of widget leaves it where it is.
    if (auto* nextEdit = qobject_cast<QLineEdit*>(next); nextEdit && nextEdit != edit) {
        nextEdit->setFocus(Qt::OtherFocusReason);
        nextEdit->selectAll();
    }
}

ZVMSkipassInputWidget::ZVMSkipassInputWidget(QWidget* parent)
    : ZVMMultiLineEditWidget(parent)
{
    QLineEdit* first = createLineEdit();
    first->setValidator(new IntegerCharacterValidator(this));
    first->setMaxLength(3);
    QLineEdit* second = createLineEdit();
    second->setValidator(new IntegerCharacterValidator(this));
    second->setMaxLength(5);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(first, 1);
    row->addStretch();
    row->addWidget(new QLabel(QStringLiteral("/"), this));
    row->addStretch();
    row->addWidget(second, 2);
    m_parts = { { first, 0 }, { second, 0 } };
}

QString ZVMSkipassInputWidget::text() const
{
    const QString first = part(0)->text(), second = part(1)->text();
    // One filled part is enough for a text: "12" with an empty second part gives "12/".
    if (first.isEmpty() && second.isEmpty())
        return QString();
    return first + QLatin1Char('/') + second;
}

ZVMSkicardInputWidget::ZVMSkicardInputWidget(QWidget* parent)
    : ZVMMultiLineEditWidget(parent)
{
    // A braced list is evaluated from left to right, so the three edits are created, and enter the
    // focus chain, in reading order.
    m_parts = { { createCodeLineEdit(8, true), 2 }, { createCodeLineEdit(3, true), 1 },
        { createCodeLineEdit(3, true), 1 } };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        row->addWidget(m_parts[i].first, m_parts[i].second);
        if (i + 1 < m_parts.size())
            row->addWidget(new QLabel(QStringLiteral("-"), this));
    }
    row->addStretch();
}

QString ZVMSkicardInputWidget::text() const
{
    QStringList texts;
    bool any = false;
    for (const auto& entry : m_parts) {
        texts << entry.first->text();
        any = any || !texts.last().isEmpty();
    }
    // Without the flag three empty parts would join to "--", which a caller testing for an empty
    // text would take for a number.
    return any ? texts.join(QLatin1Char('-')) : QString();
}

} // namespace zvm
