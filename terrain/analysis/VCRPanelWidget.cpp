/*
 * Builds a row of player buttons from a bit mask and turns their clicks into signals.
 * createButtons makes the chosen buttons, loads their pictures from the INI settings, connects
 * each to its virtual handler and has retranslate set the texts. Buttons left out of the mask stay
 * null pointers, which the other methods skip. fitTexts runs after resizes and language changes
 * and picks one font size for the buttons that show text instead of a picture.
 */
#include "terrain/analysis/VCRPanelWidget.h"

#include "config/INIFile.h"
#include "terrain/base/QImageButton.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QStyle>

#include <algorithm>
#include <QHBoxLayout>
#include <QKeySequence>

namespace {

// One button of the row: its bit, object name and first text.
struct ButtonSpec {
    VCRPanelWidget::Button bit;
    const char* objectName;
    const char* text;
};

// In the order of the row.
const ButtonSpec kRow[] = {
    { VCRPanelWidget::Rewind, "RewindButton", "&Rewind" },
    { VCRPanelWidget::Stop, "StopButton", "&Stop" },
    { VCRPanelWidget::Pause, "PauseButton", "Pause" },
    { VCRPanelWidget::Play, "PlayButton", "&Play" },
    { VCRPanelWidget::Record, "RecordButton", "Record" },
    { VCRPanelWidget::FastForward, "FastForwardButton", "&Ff" },
    { VCRPanelWidget::Options, "OptionButton", "Options" },
};

} // namespace

VCRPanelWidget::VCRPanelWidget(QWidget* parent, const char* name, int buttons)
    : QWidget(parent)
    , m_buttons(buttons)
{
    // The name has to be set before createButtons, because loadButtonImages builds its INI keys
    // from it.
    if (name)
        setObjectName(QString::fromLatin1(name));
    // During construction the virtual calls made from here, loadButtonImages and retranslate
    // included, reach this class's versions and not a subclass's overrides.
    createButtons(buttons);
    // The row never widens the panel it sits in (the explorer keeps its
    // width): with less room than the buttons ask for they are narrowed.
    setMinimumWidth(1);
}

QImageButton* VCRPanelWidget::button(Button which) const
{
    // Takes exactly one bit: a combination such as Play | Stop, or AllButtons, ends in the default
    // branch and gives null.
    switch (which) {
    case Play:
        return m_play;
    case Stop:
        return m_stop;
    case Pause:
        return m_pause;
    case Rewind:
        return m_rewind;
    case FastForward:
        return m_fastForward;
    case Record:
        return m_record;
    case Options:
        return m_options;
    default:
        return nullptr;
    }
}

void VCRPanelWidget::createButtons(int buttons)
{
    auto* layout = new QHBoxLayout;
    setLayout(layout);
    layout->setContentsMargins(0, 0, 0, 0);
    // Together with the stretch added at the end, this centres the buttons in a panel wider than
    // they need.
    layout->addStretch(0);
    for (const ButtonSpec& spec : kRow) {
        // A mask of 0x03 (Play and Stop) passes two entries of kRow, Stop first and Play second.
        if (!(buttons & spec.bit))
            continue;
        auto* made = new QImageButton(this, spec.objectName, QString::fromLatin1(spec.text));
        switch (spec.bit) {
        case Play:
            m_play = made;
            break;
        case Stop:
            m_stop = made;
            break;
        case Pause:
            m_pause = made;
            break;
        case Rewind:
            m_rewind = made;
            break;
        case FastForward:
            m_fastForward = made;
            break;
        case Record:
            m_record = made;
            break;
        case Options:
            m_options = made;
            break;
        default:
            break;
        }
    }
    // The row, each button with its pictures and its handler.
    const struct {
        QImageButton* button;
        void (VCRPanelWidget::*handler)();
    } row[] = {
        { m_rewind, &VCRPanelWidget::onRewind },
        { m_stop, &VCRPanelWidget::onStop },
        { m_pause, &VCRPanelWidget::onPause },
        { m_play, &VCRPanelWidget::onPlay },
        { m_record, &VCRPanelWidget::onRecord },
        { m_fastForward, &VCRPanelWidget::onFastForward },
        { m_options, &VCRPanelWidget::onOptions },
    };
    // This table sets the order in the layout and in m_buttonList, while kRow sets the order of
    // creation; a new button needs an entry in both.
    for (const auto& entry : row) {
        if (!entry.button)
            continue;
        m_buttonList.append(entry.button);
        loadButtonImages(entry.button, QString());
        layout->addWidget(entry.button, 0);
        // Through the virtual handler, so that a subclass's override runs.
        const auto handler = entry.handler;
        connect(entry.button, &QAbstractButton::clicked, this, [this, handler] { (this->*handler)(); });
    }
    // Replaces the first texts from kRow, so it has to come after the button members are set.
    retranslate();
    layout->addStretch(0);
}

void VCRPanelWidget::setButtonsEnabled(int buttons, bool enabled)
{
    // Bits of buttons that do not exist are skipped, so AllButtons works on a panel with just a
    // few.
    for (const ButtonSpec& spec : kRow)
        if ((buttons & spec.bit) && button(spec.bit))
            button(spec.bit)->setEnabled(enabled);
}

bool VCRPanelWidget::loadButtonImages(QImageButton* button, const QString& prefix)
{
    if (!button)
        return false;
    // A panel without a name looks its pictures up under the button's name
    // alone.
    QString key = prefix;
    if (key.isEmpty())
        key = objectName().isEmpty() ? button->objectName() : objectName() + QLatin1Char('/') + button->objectName();
    const INIFile& ini = INIFile::instance();
    const std::string base = key.toStdString();
    // A missing key gives an empty string in place of a file name.
    auto value = [&ini](const std::string& name) { return QString::fromStdString(ini.getStringOr(name, "")); };
    button->loadImages(
        value(base + "_NORMAL"), value(base + "_DISABLED"), value(base + "_PRESSED"), value(base + "_HOVER"));
    // Judged by the normal picture alone; fitTexts uses the same test to tell text buttons from
    // picture buttons.
    return !button->stateImage(0).isNull();
}

void VCRPanelWidget::retranslate()
{
    const struct {
        QImageButton* button;
        QString text;
        QString shortcut;
        QString toolTip;
    } texts[] = {
        { m_rewind, tr("Rew (R)"), tr("R"), tr("Rückwärts fliegen") },
        { m_stop, tr("Stop"), tr("S"), tr("Flug beenden") },
        { m_pause, tr("Pause"), tr("A"), tr("Flug unterbrechen") },
        { m_play, tr("Play"), tr("P"), tr("Pfad abfliegen") },
        { m_record, tr("Rec"), tr("C"), tr("Pfad aufnehmen") },
        { m_fastForward, tr("Ff (F)"), tr("F"), tr("Schnell vorwärts fliegen") },
        { m_options, tr("Opts"), tr("O"), tr("Einstellungen ändern") },
    };
    for (const auto& entry : texts) {
        if (!entry.button)
            continue;
        entry.button->setButtonText(entry.text);
        // Set after the text, because in Qt a new button text replaces the shortcut with the one
        // its '&' marks.
        entry.button->setShortcut(QKeySequence(entry.shortcut));
        entry.button->setToolTip(entry.toolTip);
    }
}

void VCRPanelWidget::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
    // New texts have new widths without the panel being resized, so the row is measured again
    // here.
    if (event->type() == QEvent::LanguageChange)
        fitTexts();
}

void VCRPanelWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitTexts();
}

void VCRPanelWidget::fitTexts()
{
    // Keeps a resize that the font and width changes below may cause from starting a second pass
    // inside this one.
    if (m_fitting)
        return;
    m_fitting = true;
    // The buttons that show their text (not a picture of their own).
    QList<QImageButton*> texts;
    // isHidden is true just for buttons hidden explicitly, so the row can be measured before the
    // panel is on screen.
    for (QImageButton* b : m_buttonList)
        if (b && !b->isHidden() && b->stateImage(0).isNull())
            texts.append(b);
    auto* row = qobject_cast<QBoxLayout*>(layout());
    const int spacing = row ? std::max(0, row->spacing()) : 0;
    // Each pass starts from the panel's own font and not from the buttons' reduced one, so the
    // texts grow again when the panel widens.
    const QFont full = font();
    QFont font = full;
    // Qt gives -1 as point size for a font set in pixels; 9 points are assumed then.
    const qreal fullSize = full.pointSizeF() > 0 ? full.pointSizeF() : 9.0;
    bool fits = false;
    // From 9 points the sizes tried are 9, 8.5, 8, 7.5 and 7; the first that fits is kept, and if
    // none does the font stays at 7 with fits false.
    for (qreal size = fullSize; size >= 7.0; size -= 0.5) {
        font.setPointSizeF(size);
        int needed = 0;
        for (QImageButton* b : texts) {
            const QFontMetrics metrics(font);
            const int padding = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b)
                + 2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b) + 2;
            // The '&' marks a shortcut and is not drawn, so it is not measured. Spacing is counted
            // once per button: three texts of 30 pixels with padding 8 and spacing 6 need 3 * 44 =
            // 132, one gap more than lies between them.
            needed += metrics.horizontalAdvance(b->text().remove(QLatin1Char('&'))) + padding + spacing;
        }
        fits = needed <= width();
        if (fits || size - 0.5 < 7.0)
            break;
    }
    for (QImageButton* b : texts) {
        if (b->font() != font)
            b->setFont(font);
        // A button's minimum width is kept even where the layout gives it
        // less: only a row that fits holds its texts whole. A panel too
        // narrow even for the smallest font narrows its buttons instead,
        // and the row stays within the panel.
        const int padding = 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b)
            + 2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b) + 2;
        b->setMinimumWidth(fits ? b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) + padding : 0);
        // Preferred lets the layout make a button narrower than its size hint; the vertical policy
        // is kept.
        b->setSizePolicy(QSizePolicy::Preferred, b->sizePolicy().verticalPolicy());
    }
    m_fitting = false;
}

// This and the handlers below run through the pointers connected in createButtons. An override
// that leaves out the base call keeps the signal from being emitted.
void VCRPanelWidget::onRewind()
{
    Q_EMIT rewind(this);
}

void VCRPanelWidget::onStop()
{
    Q_EMIT stop(this);
}

void VCRPanelWidget::onPause()
{
    Q_EMIT pause(this);
}

void VCRPanelWidget::onPlay()
{
    Q_EMIT play(this);
}

void VCRPanelWidget::onRecord()
{
    Q_EMIT record(this);
}

void VCRPanelWidget::onFastForward()
{
    Q_EMIT fastForward(this);
}

void VCRPanelWidget::onOptions()
{
    Q_EMIT options(this);
}
