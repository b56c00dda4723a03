#pragma once
// The settings page "Pfad nachfliegen": the flight height of the follow-path
// navigation, from 100 m to 10 km. It shows FOLLOW_PATH/MIN_FLIGHT_HEIGHT as
// it was when the page was made and writes the slider back on
// applySettings(); in between the slider keeps what the user set, also
// across cancelled dialogs. GUI thread.

#include "terrain/analysis/AbstractSettingWidget.h"

class EditableValueSlider;

class FollowPathParameterWidget : public AbstractSettingWidget {
    Q_OBJECT
public:
    explicit FollowPathParameterWidget(QWidget* parent);

    void applySettings();
    EditableValueSlider* flightHeightSlider() const { return m_flightHeight; }

private:
    EditableValueSlider* m_flightHeight;
};
