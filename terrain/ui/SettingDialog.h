#pragma once
// The program's settings window ("Einstellungen"): navigation speeds per
// movement axis, what is remembered per user, rendering quality, the
// camera's opening angle, stereo strength, what the position display shows,
// the GPX way-point limit, and the pages of the follow-path, fly-through,
// grid and weather settings.
//
// The main window makes one dialog and shows it again and again:
//
//   dialog->showSettings(true);          // refill from the view and the stores
//   dialog->setCamController(controller);
//
// Most values reach the 3D view only on "OK" (accept(), then
// saveSettings()): the view's values through the SettingsCallbacks'
// view entries, which the engine widget fills; per-user values go to the
// UserSettingsStore, configuration values to the INI store. The grid and
// weather boxes edit the live records at once and are put back by
// "Zurücksetzen" and "Abbrechen" (resetAll(), then reject()).
//
// saveSettings() applies only what differs from the values captured when
// the dialog was last filled; a position-display format or height datum that
// the combos have no item for stays as it is.
//
// GUI thread only.

#include "terrain/analysis/AbstractSettingWidget.h"
#include "ui_SettingBaseDialog.h"

#include <QDialog>

#include <array>

class EditableValueSlider;
class FlyThroughFollowablePathWidget;
class FogOptionsWidget;
class FollowPathParameterWidget;
class GridOptionsWidget;
class QLabel;
class QListWidgetItem;
class QtCamController;
class StartConfiguration;

class SettingDialog : public QDialog, public Ui::SettingBaseDialog, public SettingsPageHost {
    Q_OBJECT
public:
    // The start values (reset values, offered pages, speed limits) come from
    // the given record, or from the process-wide one when it is null.
    explicit SettingDialog(QWidget* parent, const StartConfiguration* start = nullptr);
    ~SettingDialog() override;

    // Whether the view has filled every entry the dialog calls (1-14).
    static bool viewEntriesPresent();

    // Refills the controls from the view and the stores and captures the
    // values; shows the dialog when show is true. Throws std::logic_error
    // when a view entry is empty.
    void showSettings(bool show);
    // Remembers the controller (may be null) and shows its camera's field of
    // view on the opening-angle slider.
    void setCamController(QtCamController* controller);
    void setCurrentPage(int row);
    // showSettings(true), then the page of that row.
    void showSettingsPage(int page) override;
    // needsUpdate() of the grid and weather boxes repaints the view.
    void connectEngineWidget(QWidget* engineWidget);

    // Speed slider <-> speed factor (middle 1.0, ends at the limits) and
    // quality slider <-> pixel error, for the current slider ranges.
    double sliderToSpeedFactor(int position) const;
    int speedFactorToSlider(double factor) const;
    int pixelErrorToSlider(double pixelError) const;
    double sliderToPixelError(int position) const;

    double minimumSpeedFactor() const { return m_minSpeed; }
    double maximumSpeedFactor() const { return m_maxSpeed; }
    double speedFactor(int axis) const { return m_speedFactors.at(static_cast<std::size_t>(axis)); }
    bool expertStereo() const { return (m_expertFlags & 1u) != 0; }
    bool expertQuality() const { return (m_expertFlags & 2u) != 0; }

    EditableValueSlider* fieldOfViewSlider() const { return m_fieldOfViewSlider; }
    GridOptionsWidget* gridWidget() const { return m_gridWidget; }
    FogOptionsWidget* weatherWidget() const { return m_weatherWidget; }
    FollowPathParameterWidget* followPathPage() const { return m_followPathPage; }
    FlyThroughFollowablePathWidget* flyThroughPage() const { return m_flyThroughPage; }

Q_SIGNALS:
    void resetAllSettings();
    void poiMarkerSetVisible(bool);

public Q_SLOTS:
    void reset();
    // Escape and the window's close button cancel as "Abbrechen" does: the
    // grid and weather boxes go back to their saved state.
    void reject() override;

private Q_SLOTS:
    void updateSlider(QListWidgetItem* current, QListWidgetItem* previous);
    void saveSettings();
    void resetAll();
    void setGPXVertexCount(int count);

protected:
    void changeEvent(QEvent* event) override;

private:
    void fillSystemCombos();
    void loadSaveMask();
    unsigned saveMask() const;
    void setupBoxPage(QWidget* page, QWidget* box, QLabel*& heading, QLabel*& description);
    void translateBoxPages();
    void validateSpeedLimits();

    const StartConfiguration& m_start;
    unsigned m_expertFlags = 0;
    double m_minSpeed = 0.25;
    double m_maxSpeed = 2.0;
    std::array<double, 7> m_speedFactors {};
    std::array<unsigned, 3> m_focalPresets { { 300, 580, 900 } };
    std::array<unsigned, 3> m_eyePresets { { 20, 25, 42 } };
    QtCamController* m_camController = nullptr;
    EditableValueSlider* m_fieldOfViewSlider = nullptr;
    GridOptionsWidget* m_gridWidget = nullptr;
    FogOptionsWidget* m_weatherWidget = nullptr;
    FollowPathParameterWidget* m_followPathPage = nullptr;
    FlyThroughFollowablePathWidget* m_flyThroughPage = nullptr;
    QLabel* m_gridHeading = nullptr;
    QLabel* m_gridDescription = nullptr;
    QLabel* m_weatherHeading = nullptr;
    QLabel* m_weatherDescription = nullptr;

    // What the dialog showed when it was last filled.
    int m_capturedQuality = 0;
    bool m_capturedProgressive = false;
    int m_capturedInfoIndex = -1;
    int m_capturedFormat = 0;
    int m_capturedHeightDatum = 0;
    int m_capturedGpx = 0;
    int m_capturedEyeSeparation = 0;
    int m_capturedFocalLength = 0;
};
