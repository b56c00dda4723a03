// The ski-pass and ski-card number inputs, typed into with real key events
// in a shown window: moving on to the next part after a full group, the
// characters each part refuses, upper case, a pasted group, and the texts
// the request sends.

#include "terrain/live/zvm/ZVMMultiLineEditWidget.h"

#include "tests/QtTestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

using namespace zvm;

namespace {

// Shows both input rows in one active window and checks them through their line edits, because
// focus only moves in a window that has it. Each test gets a fresh window with empty parts. Tests
// type with key events where focus or refusal matters, and set the text directly where only the
// joined result counts. The window owns the rows, so the raw pointers are valid only as long as it
// lives.
class NumberInputs : public testing::Test {
protected:
    NumberInputs()
    {
        testsupport::qtApplication();
        window = std::make_unique<QWidget>();
        auto* column = new QVBoxLayout(window.get());
        // Qt's default focus chain follows creation order, so the ski-pass row is created first; a
        // test expects focus to pass from its last part to the ski card.
        skipass = new ZVMSkipassInputWidget(window.get());
        skicard = new ZVMSkicardInputWidget(window.get());
        column->addWidget(skipass);
        column->addWidget(skicard);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get(), 10000));
    }

    // Focuses the part and types into it.
    static void type(QLineEdit* edit, const QString& keys)
    {
        // A line edit selects its whole text when focused by Tab but not for this reason, so the
        // keys add to existing text instead of replacing it.
        edit->setFocus(Qt::OtherFocusReason);
        QTest::keyClicks(edit, keys);
    }

    std::unique_ptr<QWidget> window;
    ZVMSkipassInputWidget* skipass = nullptr;
    ZVMSkicardInputWidget* skicard = nullptr;
};

} // namespace

TEST_F(NumberInputs, AFullGroupMovesOnAndSelectsTheNextPart)
{
    ASSERT_EQ(skipass->partCount(), 2);
    // Text must already be there, or a selection after the move could not be seen.
    skipass->part(1)->setText(QStringLiteral("99"));
    type(skipass->part(0), QStringLiteral("123"));
    EXPECT_EQ(skipass->part(0)->text(), QStringLiteral("123"));
    EXPECT_TRUE(skipass->part(1)->hasFocus());
    EXPECT_EQ(skipass->part(1)->selectedText(), QStringLiteral("99"));
    QTest::keyClicks(skipass->part(1), QStringLiteral("a"));
    EXPECT_EQ(skipass->part(1)->text(), QStringLiteral("99")) << "a letter refused, the selection kept";
    // The 3 replaces the selected 99 and 4567 follows, which fills the five places and moves the
    // focus on.
    QTest::keyClicks(skipass->part(1), QStringLiteral("34567"));
    EXPECT_EQ(skipass->part(1)->text(), QStringLiteral("34567"));
    EXPECT_EQ(skipass->text(), QStringLiteral("123/34567"));
    // After the last part of the row: the next row's first part.
    EXPECT_TRUE(skicard->part(0)->hasFocus());
}

TEST_F(NumberInputs, CodePartsTakeLettersAndDigitsInUpperCase)
{
    ASSERT_EQ(skicard->partCount(), 3);
    type(skicard->part(0), QStringLiteral("ab-c1"));
    EXPECT_EQ(skicard->part(0)->text(), QStringLiteral("ABC1")) << "the dash refused, lower case shown upper";
    QTest::keyClicks(skicard->part(0), QStringLiteral("2345"));
    EXPECT_EQ(skicard->part(0)->text(), QStringLiteral("ABC12345"));
    EXPECT_TRUE(skicard->part(1)->hasFocus());
    type(skicard->part(0), QStringLiteral("9"));
    EXPECT_EQ(skicard->part(0)->text(), QStringLiteral("ABC12345")) << "a ninth character refused";
    EXPECT_LT(skicard->part(0)->width(), skicard->part(0)->fontMetrics().horizontalAdvance(QString(12, 'M')));
}

TEST_F(NumberInputs, APastedGroupStaysInItsPart)
{
    QApplication::clipboard()->setText(QStringLiteral("abcd5678"));
    skicard->part(0)->setFocus(Qt::OtherFocusReason);
    // Eight characters fill the part just as typing would, but they arrive in one step, and that
    // must not move the focus.
    QTest::keyClick(skicard->part(0), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(skicard->part(0)->text(), QStringLiteral("ABCD5678"));
    EXPECT_TRUE(skicard->part(0)->hasFocus()) << "the cursor jumped from 0 to 8";
}

TEST_F(NumberInputs, TextsForTheRequest)
{
    EXPECT_EQ(skipass->text(), QString());
    EXPECT_EQ(skicard->text(), QString());
    // One filled part is enough for all separators to appear: three parts give two dashes, even
    // around empty ones.
    skicard->part(0)->setText(QStringLiteral("ABC"));
    EXPECT_EQ(skicard->text(), QStringLiteral("ABC--"));
    skicard->part(0)->clear();
    skicard->part(2)->setText(QStringLiteral("X1"));
    EXPECT_EQ(skicard->text(), QStringLiteral("--X1"));
    skipass->part(1)->setText(QStringLiteral("3456"));
    EXPECT_EQ(skipass->text(), QStringLiteral("/3456"));
    skipass->part(1)->clear();
    skipass->part(0)->setText(QStringLiteral("12"));
    EXPECT_EQ(skipass->text(), QStringLiteral("12/"));
}
