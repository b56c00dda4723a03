// The row of player buttons: which buttons a mask makes and in what order,
// their pictures from the INI keys (exactly as built, in the buttons'
// mixed case) and their texts where a picture is missing, the one-key
// shortcuts that click them, and a subclass's handler that still emits.

#include "terrain/analysis/VCRPanelWidget.h"
#include "terrain/base/QImageButton.h"

#include "tests/QtTestApplication.h"
#include "tests/config/IniScope.h"

#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The names come in the order of buttonList(), so one comparison with a literal row checks both
// which buttons exist and how they are sorted. A missing, extra or swapped button fails it alike.
QStringList rowNames(const VCRPanelWidget& panel)
{
    QStringList names;
    for (QImageButton* button : panel.buttonList())
        names << button->objectName();
    return names;
}

TEST(VCRPanelWidget, TheMaskChoosesTheButtonsOfTheRow)
{
    // Qt allows no widget before its application object exists, so each test here makes this call
    // ahead of its first panel or column.
    testsupport::qtApplication();
    configtest::IniScope ini;
    // 127 sets all seven bits from 1 to 0x40. 95 is 127 - 32, which drops Record, and 31 drops 64
    // (the options) as well. Record's bit 32 is higher than fast-forward's, yet its button stands
    // before that one, so the row does not follow the bit values.
    const struct {
        int mask;
        QStringList row;
    } cases[] = {
        { 0, {} },
        { 127,
            { "RewindButton", "StopButton", "PauseButton", "PlayButton", "RecordButton", "FastForwardButton",
                "OptionButton" } },
        // The player with options: everything but Record.
        { 95, { "RewindButton", "StopButton", "PauseButton", "PlayButton", "FastForwardButton", "OptionButton" } },
        { 31, { "RewindButton", "StopButton", "PauseButton", "PlayButton", "FastForwardButton" } },
        { VCRPanelWidget::Play | VCRPanelWidget::Record, { "PlayButton", "RecordButton" } },
    };
    for (const auto& c : cases) {
        VCRPanelWidget panel(nullptr, "FOLLOW_PATH_WIDGET", c.mask);
        EXPECT_EQ(rowNames(panel), c.row) << c.mask;
        EXPECT_EQ(panel.buttonMask(), c.mask);
        EXPECT_EQ(panel.objectName(), QStringLiteral("FOLLOW_PATH_WIDGET"));
        // Two stretches around the buttons.
        EXPECT_EQ(panel.layout()->count(), c.row.size() + 2) << c.mask;
        EXPECT_EQ(panel.layout()->itemAt(0)->spacerItem() != nullptr, true);
        EXPECT_EQ(panel.layout()->itemAt(panel.layout()->count() - 1)->spacerItem() != nullptr, true);
        // The bit runs 1, 2, 4 up to 0x40, once for each button. With mask 95 only the round for
        // 0x20 must give null.
        for (int bit = 1; bit <= 0x40; bit <<= 1)
            EXPECT_EQ(panel.button(VCRPanelWidget::Button(bit)) != nullptr, (c.mask & bit) != 0)
                << c.mask << " " << bit;
        // A new panel has every button enabled; absent bits are ignored.
        for (QImageButton* button : panel.buttonList())
            EXPECT_TRUE(button->isEnabled());
        // All seven bits are named whatever the mask is, so with 31 two of them have no button.
        // With mask 0 the loops over the buttons are empty, and the calls only have to return.
        panel.setButtonsEnabled(127, false);
        for (QImageButton* button : panel.buttonList())
            EXPECT_FALSE(button->isEnabled());
        // Buttons that are not named keep their state, here disabled from the call before. With
        // mask 95 only Play comes back, because that panel has no Record.
        panel.setButtonsEnabled(VCRPanelWidget::Play | VCRPanelWidget::Record, true);
        for (QImageButton* button : panel.buttonList())
            EXPECT_EQ(
                button->isEnabled(), button->objectName() == "PlayButton" || button->objectName() == "RecordButton");
    }
}

TEST(VCRPanelWidget, TheRowDoesNotWidenItsPanel)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    auto* panel = new VCRPanelWidget(&column, "FOLLOW_PATH_WIDGET", 127);
    layout->addWidget(panel);
    EXPECT_GT(panel->sizeHint().width(), 150);
    // The layout hands its children's minimum widths up to the column. If the panel passed on the
    // width its buttons ask for, more than 150, the resize below could not reach 150 and the final
    // width check would fail.
    EXPECT_LT(column.minimumSizeHint().width(), 50);
    column.resize(150, 60);
    column.show();
    // The children get their places when the window is laid out for showing, so the button
    // geometries are read only after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    EXPECT_EQ(column.width(), 150);
    // Every button keeps a place in the row.
    for (QImageButton* button : panel->buttonList())
        EXPECT_TRUE(panel->rect().contains(button->geometry().center())) << button->objectName().toStdString();
}

TEST(VCRPanelWidget, TextsShortcutsAndToolTips)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    VCRPanelWidget panel(nullptr, "FOLLOW_PATH_WIDGET", 127);
    const struct {
        VCRPanelWidget::Button button;
        const char* text;
        const char* shortcut;
        const char* toolTip;
    } cases[] = {
        { VCRPanelWidget::Rewind, "Rew (R)", "R", "Rückwärts fliegen" },
        { VCRPanelWidget::Stop, "Stop", "S", "Flug beenden" },
        { VCRPanelWidget::Pause, "Pause", "A", "Flug unterbrechen" },
        { VCRPanelWidget::Play, "Play", "P", "Pfad abfliegen" },
        { VCRPanelWidget::Record, "Rec", "C", "Pfad aufnehmen" },
        { VCRPanelWidget::FastForward, "Ff (F)", "F", "Schnell vorwärts fliegen" },
        { VCRPanelWidget::Options, "Opts", "O", "Einstellungen ändern" },
    };
    for (const auto& c : cases) {
        QImageButton* button = panel.button(c.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(button->shortcut(), QKeySequence(QString::fromLatin1(c.shortcut)));
        // The tool tips hold umlauts and are decoded as UTF-8, so this source has to stay in that
        // encoding. The shortcuts are plain letters, for which Latin-1 is enough.
        EXPECT_EQ(button->toolTip(), QString::fromUtf8(c.toolTip));
    }
}

TEST(VCRPanelWidget, ThePicturesComeFromTheKeysOfThePanelAndTheButton)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    QTemporaryDir dir;
    // Each picture has a single colour, so any one pixel, here (3, 3), tells which file a button
    // loaded. PNG keeps colours exactly, which allows comparing for equality. The files vanish
    // with dir, which therefore has to outlive the loading.
    auto picture = [&dir](const QString& name, QColor colour) {
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path));
        return path.toStdString();
    };
    // The keys are set before the panel is built, because its constructor is the only step between
    // here and the checks on the Play button.
    ini.set("FOLLOW_PATH_WIDGET/PlayButton_NORMAL", picture("play.png", Qt::green));
    ini.set("FOLLOW_PATH_WIDGET/PlayButton_DISABLED", picture("play-off.png", Qt::gray));
    ini.set("FOLLOW_PATH_WIDGET/PlayButton_PRESSED", picture("play-down.png", Qt::darkGreen));
    ini.set("FOLLOW_PATH_WIDGET/PlayButton_HOVER", picture("play-hover.png", Qt::yellow));
    // The keys are looked up as built: an upper-case button name is not
    // the fast-forward button's key.
    ini.set("FOLLOW_PATH_WIDGET/FASTFORWARDBUTTON_NORMAL", picture("ff.png", Qt::blue));
    // Red here against blue for the upper-case key: the colour found in the button later shows
    // which of the two keys was used.
    ini.set("FOLLOW_PATH_WIDGET/FastForwardButton_NORMAL", picture("ff-right.png", Qt::red));
    // A picture that cannot be read.
    ini.set("FOLLOW_PATH_WIDGET/StopButton_NORMAL", dir.filePath("missing.png").toStdString());

    VCRPanelWidget panel(nullptr, "FOLLOW_PATH_WIDGET", 127);
    QImageButton* play = panel.button(VCRPanelWidget::Play);
    for (int state = 0; state < 4; ++state)
        EXPECT_FALSE(play->stateImage(state).isNull()) << state;
    // State 0 is the _NORMAL picture and state 3 the _HOVER one, as green and yellow show.
    EXPECT_EQ(play->stateImage(0).toImage().pixelColor(3, 3), QColor(Qt::green));
    EXPECT_EQ(play->stateImage(3).toImage().pixelColor(3, 3), QColor(Qt::yellow));
    EXPECT_EQ(play->sizeHint(), QSize(24, 16));
    QImageButton* fastForward = panel.button(VCRPanelWidget::FastForward);
    EXPECT_EQ(fastForward->stateImage(0).toImage().pixelColor(3, 3), QColor(Qt::red));
    EXPECT_TRUE(fastForward->stateImage(1).isNull()) << "no key, no picture";

    // Without a readable picture the button keeps its text and its own
    // look, and still clicks.
    QImageButton* stop = panel.button(VCRPanelWidget::Stop);
    EXPECT_TRUE(stop->stateImage(0).isNull());
    EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
    EXPECT_FALSE(panel.loadButtonImages(stop, QString()));
    // A spy records only what is emitted after its creation, so it has to stand before the click.
    // click() runs through at once and needs no waiting.
    QSignalSpy stops(&panel, &VCRPanelWidget::stop);
    stop->click();
    EXPECT_EQ(stops.count(), 1);

    // A prefix of its own; null buttons are refused.
    EXPECT_TRUE(panel.loadButtonImages(stop, QStringLiteral("FOLLOW_PATH_WIDGET/PlayButton")));
    // Green is the colour of play.png, so the prefix handed in decides the keys and not the
    // button's own name.
    EXPECT_EQ(stop->stateImage(0).toImage().pixelColor(3, 3), QColor(Qt::green));
    EXPECT_FALSE(panel.loadButtonImages(nullptr, QStringLiteral("FOLLOW_PATH_WIDGET/PlayButton")));

    // A panel without a name looks under the button's name alone.
    ini.set("PauseButton_NORMAL", picture("pause.png", Qt::cyan));
    VCRPanelWidget unnamed(nullptr, nullptr, VCRPanelWidget::Pause);
    EXPECT_EQ(unnamed.button(VCRPanelWidget::Pause)->stateImage(0).toImage().pixelColor(3, 3), QColor(Qt::cyan));
}

// A subclass that does its own work and then calls the base handler.
class CountingPanel : public VCRPanelWidget {
public:
    CountingPanel()
        : VCRPanelWidget(nullptr, "COUNTING", 127)
    {
    }
    // The base handler is what emits play(). Without that call the counter would still rise, but
    // the spy on the signal would stay at 0.
    void onPlay() override
    {
        ++plays;
        VCRPanelWidget::onPlay();
    }
    int plays = 0;
};

TEST(VCRPanelWidget, EachShortcutClicksItsButtonAndTheOverridingHandlerStillEmits)
{
    testsupport::qtApplication();
    configtest::IniScope ini;
    CountingPanel panel;
    panel.show();
    panel.activateWindow();
    // Shortcuts are delivered only in an active window, so the test stops here if the panel does
    // not become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));

    QSignalSpy play(&panel, &VCRPanelWidget::play), stop(&panel, &VCRPanelWidget::stop),
        pause(&panel, &VCRPanelWidget::pause), fastForward(&panel, &VCRPanelWidget::fastForward),
        rewind(&panel, &VCRPanelWidget::rewind), record(&panel, &VCRPanelWidget::record),
        options(&panel, &VCRPanelWidget::options);
    const struct {
        Qt::Key key;
        QSignalSpy* spy;
    } cases[] = {
        { Qt::Key_R, &rewind },
        { Qt::Key_S, &stop },
        { Qt::Key_A, &pause },
        { Qt::Key_P, &play },
        { Qt::Key_C, &record },
        { Qt::Key_F, &fastForward },
        { Qt::Key_O, &options },
    };
    // Every round looks at all seven spies, so a key that also set off a second button would be
    // noticed.
    QSignalSpy* all[] = { &play, &stop, &pause, &fastForward, &rewind, &record, &options };
    for (const auto& c : cases) {
        // The signal may arrive during this call or later. The wait is skipped when it is already
        // there, since wait() looks for a further emission and would use up its two seconds.
        QTest::keyClick(&panel, c.key);
        // A shortcut clicks as the mouse does: pressed, released a moment later.
        if (c.spy->count() == 0)
            c.spy->wait(2000);
        for (QSignalSpy* spy : all)
            EXPECT_EQ(spy->count(), spy == c.spy ? 1 : 0) << QKeySequence(c.key).toString().toStdString();
        ASSERT_EQ(c.spy->count(), 1);
        // takeFirst() also removes the emission, so the spy is back at 0 for the next rounds. It
        // needs a non-empty list, hence the ASSERT before it.
        EXPECT_EQ(c.spy->takeFirst().at(0).value<VCRPanelWidget*>(), &panel) << "the sender is the panel";
    }
    EXPECT_EQ(panel.plays, 1) << "the subclass's handler ran";

    // A mouse click runs the same handler.
    QTest::mouseClick(panel.button(VCRPanelWidget::Play), Qt::LeftButton);
    EXPECT_EQ(panel.plays, 2);
    // The emission from the P shortcut was taken out in the loop, so only the mouse click is
    // counted here, while plays has reached 2.
    EXPECT_EQ(play.count(), 1);

    // A disabled button's shortcut does nothing.
    panel.setButtonsEnabled(VCRPanelWidget::Play, false);
    QTest::keyClick(&panel, Qt::Key_P);
    // A shortcut's click can come late, so the test gives it 300 ms before it concludes that
    // nothing was emitted.
    EXPECT_FALSE(play.wait(300));
    EXPECT_EQ(panel.plays, 2);
}

} // namespace
