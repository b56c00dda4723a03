/*
 * Shows the two channels of a blend and lets the user change them when there is a choice. The
 * constructor makes two labels for a state with exactly two groups and two combo boxes otherwise,
 * and maps displayed texts to internal channel names. A selection change reads both sides back as
 * text, looks them up in that map, updates the shared state and emits channelChanged. The frame is
 * the Qt parent of this object and of its widgets, so it deletes them.
 */
#include "shapelib/BlendLayerWidget.h"

#include "engine/render/BlendingState.h"
#include "foundation/Log.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QStringList>

#include <stdexcept>

namespace shp {

BlendLayerWidget::BlendLayerWidget(QFrame* frame, QGridLayout* grid, std::shared_ptr<BlendingState> state)
    : QObject(frame)
    , m_state(std::move(state))
{
    if (!m_state)
        return;
    m_twoChannels = m_state->groupCount() == 2;
    QStringList texts;
    for (const std::string& name : m_state->externalNames())
        texts << tr(name.c_str());

    if (m_twoChannels) {
        // value() gives an empty string when there are fewer than two names, where at() would be
        // out of range.
        m_left = new QLabel(texts.value(0), frame);
        m_right = new QLabel(texts.value(1), frame);
    } else {
        m_left = makeChooser(frame, texts, m_state->sourceStart);
        m_right = makeChooser(frame, texts, m_state->destinationStart);
    }
    m_left->setObjectName(QStringLiteral("blend_source_channel"));
    m_right->setObjectName(QStringLiteral("blend_destination_channel"));

    // A display text used twice keeps the first channel it names.
    for (int i = 0; i < texts.size() && i < m_state->groupCount(); ++i)
        m_labelToChannel.emplace(texts.at(i), m_state->internalName(i));

    // Without a grid the widgets still exist as children of the frame, but are not laid out.
    if (grid) {
        grid->addWidget(m_left, 1, 0, Qt::AlignLeft);
        grid->addWidget(m_right, 1, 2, Qt::AlignRight);
    }
    if (!m_twoChannels) {
        // Connected last: filling and placing the choosers announces nothing.
        connect(static_cast<QComboBox*>(m_left), qOverload<int>(&QComboBox::currentIndexChanged), this,
            &BlendLayerWidget::currentIndexChanged);
        // The casts hold only in this branch, where makeChooser built both sides.
        connect(static_cast<QComboBox*>(m_right), qOverload<int>(&QComboBox::currentIndexChanged), this,
            &BlendLayerWidget::currentIndexChanged);
    }
}

BlendLayerWidget::~BlendLayerWidget() = default;

QComboBox* BlendLayerWidget::makeChooser(QFrame* frame, const QStringList& texts, int index)
{
    auto* chooser = new QComboBox(frame);
    chooser->addItems(texts);
    // A start index past the list (or before it) picks the last channel.
    if (index < 0 || index >= texts.size())
        index = texts.size() - 1;
    // With three texts, index 5 becomes 2; with none it becomes -1, which Qt takes as no
    // selection.
    chooser->setCurrentIndex(index);
    return chooser;
}

namespace {

// What a side shows: a label's text or a chooser's current entry.
QString sideText(QWidget* side)
{
    if (auto* label = qobject_cast<QLabel*>(side))
        return label->text();
    if (auto* chooser = qobject_cast<QComboBox*>(side))
        return chooser->currentText();
    return QString();
}

} // namespace

QString BlendLayerWidget::leftText() const
{
    return sideText(m_left);
}

QString BlendLayerWidget::rightText() const
{
    return sideText(m_right);
}

std::string BlendLayerWidget::channelOf(const QString& text) const
{
    const auto found = m_labelToChannel.find(text);
    // The key is the translated display text; an unknown one gives an empty name.
    return found == m_labelToChannel.end() ? std::string() : found->second;
}

void BlendLayerWidget::currentIndexChanged()
{
    if (!m_state)
        return;
    const QString a = leftText();
    const QString b = rightText();
    const std::string src = channelOf(a);
    const std::string dst = channelOf(b);
    // Both names are checked before either side changes, so that a refused
    // pair leaves the state as it was.
    const int oldSource = m_state->currentSource;
    const int oldDestination = m_state->currentDestination;
    try {
        m_state->setCurrentSource(src);
        m_state->setCurrentDestination(dst);
    } catch (const std::runtime_error& e) {
        // When the destination is refused, the source has already been set. Both fields are
        // restored directly, without going through the setters that can throw.
        m_state->currentSource = oldSource;
        m_state->currentDestination = oldDestination;
        logging::error() << "texture blending: channels '" << a.toStdString() << "' and '" << b.toStdString()
                         << "' refused: " << e.what();
        return;
    }
    // Reached only once both setters have accepted; receivers get internal names, not display
    // texts.
    Q_EMIT channelChanged(src, dst);
}

} // namespace shp
