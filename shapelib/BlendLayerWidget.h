#pragma once
// The channel chooser of the texture-blending panel: below the blend slider,
// the source channel at the left and the destination channel at the right.
// With exactly two channels both are fixed labels; with more, two combo
// boxes of the channels' display names, starting at the blending state's
// start indices (an index past the list picks the last channel).
//
//   auto* chooser = new shp::BlendLayerWidget(frame, grid, BlendingState::instance());
//   connect(chooser, &shp::BlendLayerWidget::channelChanged, shapeWidget, &shp::SHPWidget::chooseChannels);
//   chooser->currentIndexChanged();   // announces the current pair
//
// The chooser writes the chosen pair into the blending state before it
// announces it. A display text that maps to no channel the state knows
// (two channels sharing a display name, a state changed behind the
// chooser's back) is refused with a log line: the state keeps its pair
// and nothing is announced.
//
// The widgets are children of the frame; the chooser is a child of the
// frame as well. GUI thread only.

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <string>

class BlendingState;
class QComboBox;
class QFrame;
class QGridLayout;
class QWidget;

namespace shp {

class BlendLayerWidget : public QObject {
    Q_OBJECT
public:
    // The state must have at least one channel (blending enabled).
    BlendLayerWidget(QFrame* frame, QGridLayout* grid, std::shared_ptr<BlendingState> state);
    ~BlendLayerWidget() override;

    bool twoChannels() const { return m_twoChannels; }
    // The source (left) and destination (right) widget: a QLabel with two
    // channels, a QComboBox otherwise.
    QWidget* left() const { return m_left; }
    QWidget* right() const { return m_right; }
    // The text shown at either side (a label's text, a chooser's current text).
    QString leftText() const;
    QString rightText() const;
    // The channel name a display text stands for ("" when none).
    std::string channelOf(const QString& text) const;

Q_SIGNALS:
    void channelChanged(std::string srcChannel, std::string dstChannel);

public Q_SLOTS:
    // Takes the pair shown into the state and announces it.
    void currentIndexChanged();

private:
    QComboBox* makeChooser(QFrame* frame, const QStringList& texts, int index);

    bool m_twoChannels = false;
    std::map<QString, std::string> m_labelToChannel;
    std::shared_ptr<BlendingState> m_state;
    QWidget* m_left = nullptr;
    QWidget* m_right = nullptr;
};

} // namespace shp
