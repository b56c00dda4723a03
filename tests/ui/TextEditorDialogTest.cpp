/*
 * Drives the text editor dialog through its tool bar, boxes and text area, and checks both the
 * formats in the document and what the controls show for them. The format tests work on a
 * ShownEditor: a word is typed and selected, a format is set through a control or directly on the
 * text, and revisit() moves the cursor so that the controls are read again from the document. The
 * modal edit() blocks its caller, so its test queues the user's part with whenEditorOpens() first
 * and then looks at the returned flag and the text.
 */
#include "terrain/ui/TextEditorDialog.h"

#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>

#include <functional>

namespace {

// Acts on the text editor once its modal run has begun.
void whenEditorOpens(std::function<void(TextEditorDialog*)> act)
{
    // The timer fires only when an event loop runs, here the one of the modal dialog, so this must
    // be called before edit(). The lambda holds its own copy of act, because whenEditorOpens() has
    // returned by then.
    QTimer::singleShot(0, [act] {
        // 300 tries with 10 ms between them give the dialog about 3 s; qWait() handles events, so
        // it can still come up during the loop.
        for (int i = 0; i < 300; ++i) {
            if (auto* dialog = qobject_cast<TextEditorDialog*>(QApplication::activeModalWidget())) {
                act(dialog);
                return;
            }
            QTest::qWait(10);
        }
        ADD_FAILURE() << "the text editor did not open";
    });
}

struct ShownEditor {
    // freshConfiguration() returns nothing, so the comma operator supplies the value. Members are
    // made in the order of declaration, so this one must stay above the dialog.
    bool configured = (uitest::freshConfiguration(), true); // the application before the dialog
    TextEditorDialog dialog { QStringLiteral("Beschreibung") };
    ShownEditor()
    {
        dialog.resize(640, 320);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    QTextEdit* text() const { return dialog.textEditor(); }
    // Types a word and selects it, so that format changes apply to it.
    void typeAndSelect(const QString& word)
    {
        text()->setFocus();
        QTest::keyClicks(text(), word);
        // Typing leaves the cursor behind the word, and keeping the anchor selects it backwards:
        // for "Gipfel" the anchor is 6 and the position 0.
        QTextCursor cursor = text()->textCursor();
        cursor.movePosition(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
        text()->setTextCursor(cursor);
    }
    // Moves the cursor off the selection and back into the word, which
    // brings the tool bar in line with the text there.
    void revisit()
    {
        text()->moveCursor(QTextCursor::End);
        // This cursor is a copy: its insertion changes the document at once, but its moves reach
        // the editor only with setTextCursor(). It ends at position 2, where the format is that of
        // the second character. Each call leaves one more space at the end.
        QTextCursor cursor = text()->textCursor();
        cursor.insertText(QStringLiteral(" "));
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 2);
        text()->setTextCursor(cursor);
    }
};

} // namespace

TEST(TextEditorDialog, ToolBarAndStartState)
{
    ShownEditor e;
    QStringList tools;
    for (QAction* action : e.dialog.tools()->actions())
        tools << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(tools,
        (QStringList { "Ausschneiden", "Kopieren", "Einfügen", "-", "Rückgängig", "Wiederherstellen", "-", "", "", "",
            "Fett", "Unterstrichen", "Kursiv", "-", "Linksbündig", "Zentriert", "Rechtsbündig" }));
    // Sizes 8 to 48 make 48 - 8 + 1 = 41 entries; entry i shows the size i + 8.
    EXPECT_EQ(e.dialog.sizeChooser()->count(), 41);
    EXPECT_EQ(e.dialog.sizeChooser()->itemText(0), "8");
    EXPECT_EQ(e.dialog.sizeChooser()->itemText(40), "48");
    ASSERT_EQ(e.dialog.colorChooser()->count(), TextEditorDialog::kColorCount);
    for (int i = 0; i < TextEditorDialog::kColorCount; ++i) {
        EXPECT_TRUE(e.dialog.colorChooser()->itemText(i).isEmpty());
        const QImage swatch = e.dialog.colorChooser()->itemIcon(i).pixmap(16, 8).toImage();
        EXPECT_EQ(QColor(swatch.pixel(8, 4)), TextEditorDialog::tableColor(i)) << i;
    }
    // The loop compares the box with the table itself, so a changed table would pass it; this pins
    // one entry to a fixed colour.
    EXPECT_EQ(TextEditorDialog::tableColor(12), QColor(Qt::darkYellow));
    EXPECT_EQ(e.dialog.colorChooser()->currentIndex(), 0);
    EXPECT_EQ(e.text()->textColor(), QColor(Qt::black));
    EXPECT_TRUE(e.dialog.leftButton()->isChecked());
    EXPECT_FALSE(e.dialog.boldButton()->isChecked());
    EXPECT_EQ(e.dialog.rejectButton()->text(), "&Abbrechen");
    // The size box shows the editor's size, and the family box the family
    // that "Arial" stands for here.
    EXPECT_EQ(e.dialog.sizeChooser()->currentText(), QString::number(e.text()->currentFont().pointSize()));
    EXPECT_EQ(e.text()->currentFont().family(), e.dialog.familyChooser()->currentText());
}

TEST(TextEditorDialog, BoldWritesWeightsThatReadBack)
{
    ShownEditor e;
    e.typeAndSelect(QStringLiteral("Gipfel"));
    e.dialog.boldButton()->trigger();
    EXPECT_EQ(e.text()->textCursor().charFormat().fontWeight(), 99);
    e.revisit();
    EXPECT_TRUE(e.dialog.boldButton()->isChecked());

    QTextCursor all(e.text()->document());
    all.select(QTextCursor::Document);
    e.text()->setTextCursor(all);
    // trigger() toggles, so the button must be on here, or the next call would switch bold on
    // instead of off.
    ASSERT_TRUE(e.dialog.boldButton()->isChecked());
    e.dialog.boldButton()->trigger(); // off
    EXPECT_EQ(e.text()->textCursor().charFormat().fontWeight(), 0);
    e.revisit();
    EXPECT_FALSE(e.dialog.boldButton()->isChecked());

    // Weights from a pasted text: bold is above 50 only.
    const struct {
        int weight;
        bool bold;
    } cases[] = { { 0, false }, { 25, false }, { 50, false }, { 51, true }, { 63, true }, { 75, true }, { 99, true } };
    for (const auto& c : cases) {
        // Without this the new word would go in at position 2, behind two letters of the last one,
        // and the checks would read the old weight.
        e.text()->clear();
        QTextCharFormat format;
        format.setFontWeight(c.weight);
        e.text()->textCursor().insertText(QStringLiteral("Hang"), format);
        e.revisit();
        EXPECT_EQ(e.dialog.boldButton()->isChecked(), c.bold) << c.weight;
        // The synchronisation writes nothing back.
        QTextCursor cursor(e.text()->document());
        // Read through a new cursor at the second letter: a weight of 63 rewritten to the button's
        // own 99 would show here.
        cursor.setPosition(2);
        EXPECT_EQ(cursor.charFormat().fontWeight(), c.weight);
    }
}

TEST(TextEditorDialog, ItalicUnderlineAndAlignmentFollowTheCursor)
{
    ShownEditor e;
    e.typeAndSelect(QStringLiteral("Grat"));
    e.dialog.italicButton()->trigger();
    e.dialog.underlineButton()->trigger();
    e.dialog.centerButton()->trigger();
    EXPECT_TRUE(e.text()->textCursor().charFormat().fontItalic());
    EXPECT_TRUE(e.text()->textCursor().charFormat().fontUnderline());
    EXPECT_EQ(e.text()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    e.dialog.leftButton()->trigger();
    // setChecked() emits toggled() but not triggered(). As revisit() reads the text again, the
    // italic button stays off only if the text itself has lost the format.
    e.dialog.italicButton()->setChecked(false);
    e.dialog.underlineButton()->setChecked(false);
    e.revisit();
    EXPECT_FALSE(e.dialog.italicButton()->isChecked());
    EXPECT_TRUE(e.dialog.leftButton()->isChecked());

    // Right-aligned text checks the right button when the cursor comes in.
    e.dialog.rightButton()->trigger();
    EXPECT_EQ(e.text()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
    // Puts the buttons out of step with the text, which stays right-aligned, so that revisit() has
    // something to correct.
    e.dialog.leftButton()->setChecked(true);
    e.revisit();
    EXPECT_TRUE(e.dialog.rightButton()->isChecked());
}

TEST(TextEditorDialog, ColoursOutsideTheTableLeaveTheBox)
{
    ShownEditor e;
    e.typeAndSelect(QStringLiteral("See"));
    e.dialog.colorChooser()->setCurrentIndex(5);
    EXPECT_EQ(e.text()->textColor(), QColor(Qt::blue));

    const struct {
        QColor color;
        // The entry expected after the row. The order of the rows matters, since an unknown colour
        // keeps the entry of the row before: (255, 0, 1) misses pure red by one and leaves white's
        // 16.
        int box;
    } cases[] = {
        { QColor(Qt::darkCyan), 8 },
        { QColor(10, 20, 30), 8 }, // not in the table: the box stays
        { QColor(Qt::white), 16 },
        { QColor(255, 0, 1), 16 },
        { QColor(Qt::black), 0 },
    };
    for (const auto& c : cases) {
        e.text()->selectAll();
        e.text()->setTextColor(c.color);
        e.revisit();
        EXPECT_EQ(e.dialog.colorChooser()->currentIndex(), c.box) << c.color.name().toStdString();
        EXPECT_EQ(e.text()->textColor(), c.color) << "the synchronisation changed the text";
    }
}

TEST(TextEditorDialog, SizesOfTheBoxAreSetExactly)
{
    ShownEditor e;
    e.typeAndSelect(QStringLiteral("Alm"));
    QComboBox* sizes = e.dialog.sizeChooser();
    for (int size = 8; size <= 48; ++size) {
        // Entry 0 is size 8, so size 12 is entry 4. The word stays selected, so each size replaces
        // the last one on the same text.
        sizes->setCurrentIndex(size - 8);
        EXPECT_EQ(e.text()->textCursor().charFormat().fontPointSize(), size);
        EXPECT_EQ(e.text()->currentFont().pointSize(), size);
    }
    // Gives box and text the same size first, so that the box's "12" below can be told from the 50
    // set on the text alone.
    sizes->setCurrentIndex(12 - 8);
    // A size the box lacks: no entry shows it, the box keeps its selection.
    e.text()->setFontPointSize(50);
    e.revisit();
    EXPECT_EQ(sizes->currentText(), "12");
    EXPECT_EQ(e.text()->currentFont().pointSize(), 50);
}

TEST(TextEditorDialog, EditKeepsTheTextUnlessAccepted)
{
    uitest::freshConfiguration();
    QString text = QStringLiteral("Aussicht vom Gipfel");

    whenEditorOpens([](TextEditorDialog* dialog) {
        QTest::keyClicks(dialog->textEditor(), QStringLiteral(" - neu"));
        QTest::mouseClick(dialog->rejectButton(), Qt::LeftButton);
    });
    EXPECT_FALSE(TextEditorDialog::edit(QStringLiteral("Text"), text, false));
    EXPECT_EQ(text, "Aussicht vom Gipfel");

    QString title;
    whenEditorOpens([&title](TextEditorDialog* dialog) {
        title = dialog->windowTitle();
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(TextEditorDialog::edit(QStringLiteral("Text bearbeiten"), text, false));
    EXPECT_EQ(text, "Aussicht vom Gipfel");
    EXPECT_EQ(title, "Text bearbeiten");

    whenEditorOpens([](TextEditorDialog* dialog) {
        dialog->textEditor()->moveCursor(QTextCursor::End);
        // Return starts a new paragraph, which comes back as a line break in the plain text.
        QTest::keyClick(dialog->textEditor(), Qt::Key_Return);
        QTest::keyClicks(dialog->textEditor(), QStringLiteral("zweite Zeile"));
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    });
    EXPECT_TRUE(TextEditorDialog::edit(QStringLiteral("Text"), text, false));
    EXPECT_EQ(text, "Aussicht vom Gipfel\nzweite Zeile");

    // HTML in, HTML out: the formatting survives.
    QString html = QStringLiteral("<p><b>Fett</b> und normal</p>");
    whenEditorOpens([](TextEditorDialog* dialog) { QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton); });
    EXPECT_TRUE(TextEditorDialog::edit(QStringLiteral("Text"), html, true));
    // The returned markup need not match the input letter for letter, so it is read into a
    // document and judged by its text and weights.
    QTextDocument back;
    back.setHtml(html);
    EXPECT_EQ(back.toPlainText(), "Fett und normal");
    QTextCursor cursor(&back);
    // charFormat() looks at the character before the position: 2 gives the "e" of "Fett", 12 the
    // "r" of "normal".
    cursor.setPosition(2);
    EXPECT_GT(cursor.charFormat().fontWeight(), 50);
    cursor.setPosition(12);
    EXPECT_LE(cursor.charFormat().fontWeight(), 50);
}

TEST(TextEditorDialog, Picture)
{
    ShownEditor e;
    e.text()->setHtml(QStringLiteral("<p>Die <b>Nordwand</b> ist <i>steil</i>.</p>"
                                     "<p align=\"center\"><span style=\"color:#ff0000\">Lawinengefahr</span></p>"));
    QTest::qWait(50);
    const QImage picture = e.dialog.grab().toImage();
    uitest::savePicture(picture, "text-editor-dialog");
    // Red text is drawn somewhere in the text area.
    bool red = false;
    for (int y = 0; y < picture.height() && !red; ++y)
        for (int x = 0; x < picture.width() && !red; ++x) {
            const QColor c(picture.pixel(x, y));
            // Pure red (255, 0, 0) passes, an edge pixel half mixed with white (255, 128, 128)
            // does not. One hit ends both loops.
            red = c.red() > 180 && c.green() < 80 && c.blue() < 80;
        }
    EXPECT_TRUE(red);
}
