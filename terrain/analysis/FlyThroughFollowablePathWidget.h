#pragma once
// The settings page "Pfad durchfliegen": camera angles, height offset and
// speed of a flight through a selected path, kept in the process-wide
// follow-path record. The page reads the record once, when it is made, and
// writes it on applySettings(). For now it offers the constant speed only
// (the flight-duration and height-dependent speeds come with the flight
// itself). GUI thread.

#include "terrain/analysis/AbstractSettingWidget.h"

class EditableValueSlider;
class QComboBox;

class FlyThroughFollowablePathWidget : public AbstractSettingWidget {
    Q_OBJECT
public:
    explicit FlyThroughFollowablePathWidget(QWidget* parent);

    void applySettings();

    EditableValueSlider* pitchSlider() const { return m_pitch; }
    EditableValueSlider* yawSlider() const { return m_yaw; }
    EditableValueSlider* heightOffsetSlider() const { return m_heightOffset; }
    EditableValueSlider* speedSlider() const { return m_speed; }
    QComboBox* unitBox() const { return m_unit; }

public Q_SLOTS:
    void changedSpeedUnit(const QString& unit);

private:
    EditableValueSlider* m_pitch;
    EditableValueSlider* m_yaw;
    EditableValueSlider* m_heightOffset;
    EditableValueSlider* m_speed;
    QComboBox* m_unit;
};
