#pragma once
// A row of short line edits, one per group of a printed number, with
// separators between them: typing the last character of a group moves the
// focus on to the next group and selects its text. The two forms:
//
//   ZVMSkipassInputWidget   two number parts (3 and 5 digits):  "12/3456"
//   ZVMSkicardInputWidget   three code parts (8, 3, 3 letters or digits,
//                           shown in upper case): "ABC12345-DE1-FG2"
//
// text() gives what the statistics request sends: empty when every part is
// empty, otherwise the parts with their separators, empty parts included.
// GUI thread only.

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QLineEdit;

namespace zvm {

class ZVMMultiLineEditWidget : public QWidget {
    Q_OBJECT
public:
    explicit ZVMMultiLineEditWidget(QWidget* parent = nullptr);

    virtual QString text() const = 0;

    int partCount() const { return int(m_parts.size()); }
    QLineEdit* part(int index) const { return m_parts.at(std::size_t(index)).first; }

public Q_SLOTS:
    // Moves on when the cursor went one step to the end of a full part.
    void jumpToNextEdit(int oldPos, int newPos);

protected:
    // A line edit of the row whose cursor moves are watched.
    QLineEdit* createLineEdit();
    // One for n upper-case letters or digits; with fixedWidth as wide as
    // n + 1 letters "M".
    QLineEdit* createCodeLineEdit(int n, bool fixedWidth);

    std::vector<std::pair<QLineEdit*, int>> m_parts; // edit, stretch in the row
};

class ZVMSkipassInputWidget : public ZVMMultiLineEditWidget {
    Q_OBJECT
public:
    explicit ZVMSkipassInputWidget(QWidget* parent = nullptr);
    QString text() const override;
};

class ZVMSkicardInputWidget : public ZVMMultiLineEditWidget {
    Q_OBJECT
public:
    explicit ZVMSkicardInputWidget(QWidget* parent = nullptr);
    QString text() const override;
};

} // namespace zvm
