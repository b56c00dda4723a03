#pragma once
// The weather box of the settings ("Wetter"): on/off, the effect ("ideale
// Sicht", "Atmosphäre", "Nebel", "Sand") and the maximal visibility, written
// into the live fog settings at every change and announced with
// needsUpdate() so that the 3D view redraws. saveState() keeps a copy of the
// live settings; restoreState() returns to it through the controls (never
// saved: no fog, effect 0, the visibility clamped to 100 km). GUI thread.

#include "engine/render/FogSettings.h"

#include <QGroupBox>

class EditableValueSlider;
class QComboBox;

class FogOptionsWidget : public QGroupBox {
    Q_OBJECT
public:
    FogOptionsWidget(QWidget* parent, FogSettings* fog);

    QComboBox* effectBox() const { return m_effectBox; }
    EditableValueSlider* maxSightSlider() const { return m_maxSightSlider; }

Q_SIGNALS:
    void needsUpdate();

public Q_SLOTS:
    void saveState();
    void restoreState();

protected Q_SLOTS:
    void fogEnabled(bool state);
    void fogEffectChanged(int effect);
    void fogMaxSightChanged();

private:
    FogSettings* m_fog;
    FogSettings m_savedFog;
    QComboBox* m_effectBox;
    EditableValueSlider* m_maxSightSlider;
};
