#pragma once
// The settings page "Pfad durchfliegen": camera angles, height offset and
// speed of a flight through a selected path, kept in the process-wide
// follow-path record. The speed is one of three kinds, each in a checkable
// group box of which exactly one is checked (a click on the checked one
// keeps it): "Konstante Geschwindigkeit" (a speed in the unit chosen
// beside it; a new unit changes the suffix, not the number),
// "Gesamtflugdauer" (the flight's total time) or "Höhenabhängige
// Fluggeschwindigkeit" (a minimum and a maximum speed in m/s and the
// heights at which they hold). The page reads the record once, when it is
// made, and writes every field on applySettings(). GUI thread.

#include "terrain/analysis/AbstractSettingWidget.h"

class EditableValueSlider;
class QComboBox;
class QGroupBox;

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
    EditableValueSlider* durationSlider() const { return m_duration; }
    EditableValueSlider* minSpeedSlider() const { return m_minSpeed; }
    EditableValueSlider* maxSpeedSlider() const { return m_maxSpeed; }
    EditableValueSlider* minSpeedHeightSlider() const { return m_minSpeedHeight; }
    EditableValueSlider* maxSpeedHeightSlider() const { return m_maxSpeedHeight; }
    // The group box of a speed type (0 constant, 1 duration, 2 by height).
    QGroupBox* speedTypeBox(int speedType) const;
    // The speed type of the checked box.
    int speedType() const;

public Q_SLOTS:
    void changedSpeedType();
    void changedSpeedUnit(const QString& unit);

private:
    EditableValueSlider* m_pitch;
    EditableValueSlider* m_yaw;
    EditableValueSlider* m_heightOffset;
    QGroupBox* m_constantSpeedBox;
    EditableValueSlider* m_speed;
    QComboBox* m_unit;
    QGroupBox* m_durationBox;
    EditableValueSlider* m_duration;
    QGroupBox* m_heightDependentBox;
    EditableValueSlider* m_minSpeed;
    EditableValueSlider* m_maxSpeed;
    EditableValueSlider* m_minSpeedHeight;
    EditableValueSlider* m_maxSpeedHeight;
};
