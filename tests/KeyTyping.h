// Typing into a widget key by key, as a keyboard does.
#pragma once

#include <QString>
#include <QTest>
#include <QWidget>

namespace testsupport {

// Types the text key by key; letters beyond ASCII (ü) as the keyboard
// sends them: their key code with the letter as text. (QTest::keyClicks
// takes only ASCII.)
inline void typeText(QWidget* widget, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x80)
            QTest::keyClick(widget, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key(c.toUpper().unicode()), QString(c), Qt::NoModifier);
    }
}

} // namespace testsupport
