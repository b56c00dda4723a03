/*
 * Fills a settings form from three sources (a start record, a per-user store and the view's
 * registered functions) and writes changed values back on confirmation. The constructor builds the
 * form and calls reset(), which chooses slider ranges and scales; showSettings() then refills the
 * controls before each display and remembers what they showed. saveSettings() compares the
 * controls with those m_captured values, so filling has to end with a capture or an untouched
 * control counts as changed. Sliders hold integers, and pairs of conversion functions translate
 * them to speed factors and pixel errors using the current slider range. Because of that, range
 * and expert flags must be set before any value is converted.
 */
#include "terrain/ui/SettingDialog.h"

#include "engine/gl/GridOptions.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/StartConfiguration.h"
#include "config/UserSettingsStore.h"
#include "engine/gl/Camera.h"
#include "engine/render/FogSettings.h"
#include "foundation/Log.h"
#include "terrain/analysis/FlyThroughFollowablePathWidget.h"
#include "terrain/analysis/FollowPathParameterWidget.h"
#include "terrain/navigation/QtCamController.h"
#include "terrain/base/EditableValueSlider.h"
#include "terrain/ui/FogOptionsWidget.h"
#include "terrain/ui/GridOptionsWidget.h"
#include "terrain/widget/SettingsCallbacks.h"
#include "config/ConfigKeys.h"
#include "config/NetworkSettings.h"
#include "terrain/widget/WidgetKeys.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <climits>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

using ini_parameters::IniParameter;

namespace {

// Each parameter pairs an INI key with the default that dialogSetting() falls back on when the
// stored text does not convert.
const IniParameter<bool> sdExpertStereo("EXPERT_STEREO_SETTINGS", false);
const IniParameter<bool> sdExpertQuality("EXPERT_QUALITY_SETTINGS", false);
const IniParameter<int> sdGpxMinimum("GPX_EXPORT_MAX_VERTICES_MIN", 50);
const IniParameter<int> sdGpxMaximum("GPX_EXPORT_MAX_VERTICES_MAX", 2000);
const IniParameter<bool> sdFollowPathAvailable("AVAILABILITY/FOLLOW_PATH_FUNCTION", true);
const IniParameter<bool> sdFlyThroughAvailable("AVAILABILITY/FLY_THROUGH_PATH_FUNCTION", false);
const IniParameter<bool> sdWeatherAvailable("AVAILABILITY/WEATHER_EFFECTS", true);
const IniParameter<bool> sdUtmRefAvailable("AVAILABILITY/COORDINATESYSTEM_UTMREF", false);
const IniParameter<bool> sdEllipsoidAvailable("AVAILABILITY/HEIGHTSYSTEM_WGS84_ELLPS", false);

// "No limit" for the GPX export.
constexpr int kUnlimitedVertices = 2147483647;

// The setting's value; a text that does not convert is reported and its
// default is taken, so that a misspelt entry never stops the dialog.
template <typename T> T dialogSetting(const IniParameter<T>& parameter)
{
    try {
        // Only std::runtime_error is caught below, so a std::logic_error or any other kind of
        // exception still leaves the function.
        return parameter.get();
    } catch (const std::runtime_error& e) {
        logging::error() << "SettingDialog: " << e.what() << "; the default is taken";
        return parameter.defaultValue();
    }
}

// Truncation toward zero, clamped into int (NaN gives 0).
int truncatedInt(double value)
{
    if (std::isnan(value))
        return 0;
    // Converting a double outside the range of int is undefined behaviour, so both ends are cut
    // off before the cast. Inside the range the fraction is dropped: 12.9 gives 12 and -12.9 gives
    // -12.
    if (value >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (value <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(value);
}

// The view's entry; an empty entry is a programming error.
template <typename Signature>
const std::function<Signature>& viewEntry(std::function<Signature> ViewSettingsEntries::*entry, const char* name)
{
    // The pointer to member selects one function in the shared callback record. A reference to it
    // is returned, not a copy, so callers should use it at once, as the call sites here do.
    const std::function<Signature>& f = SettingsCallbacks::instance().view.*entry;
    if (!f)
        throw std::logic_error(std::string("SettingDialog: settings entry ") + name + " is not registered");
    return f;
}
// #name turns the member's name into text for the error message. At a call site the first
// parentheses fetch the entry and the second call it, as in VIEW_ENTRY(pixelError)().
#define VIEW_ENTRY(name) viewEntry(&ViewSettingsEntries::name, #name)

// The check box of each bit of the save mask.
std::array<QCheckBox*, 12> maskBoxes(const Ui::SettingBaseDialog& ui)
{
    // The index is the bit number in the stored mask. Reordering these lines would make masks that
    // are already saved tick different boxes, and a new box needs a new bit plus a larger count in
    // both mask loops.
    std::array<QCheckBox*, 12> boxes {};
    boxes[0] = ui.m_saveMap;
    boxes[1] = ui.m_saveControlPanel;
    boxes[2] = ui.m_saveCompass;
    boxes[3] = ui.m_savePositionDisplay;
    boxes[4] = ui.m_saveShapeEntries;
    boxes[5] = ui.m_saveCameraPostion;
    boxes[6] = ui.m_saveNavigationMode;
    boxes[7] = ui.m_saveCameraPathDistance;
    boxes[8] = ui.m_saveRenderingQuality;
    boxes[9] = ui.m_saveProgressiveRendering;
    boxes[10] = ui.m_saveStereoSettings;
    boxes[11] = ui.m_saveUpdateCheckBox;
    return boxes;
}

// Has to match the index of m_saveCameraPostion in maskBoxes(); it is the one box that reset() may
// disable, and both mask functions skip it then.
constexpr int kCameraPositionBit = 5;

// A missing or negative preset gives the fallback. With presets {25, -1}, index 0 gives 25, while
// indices 1 and 2 both give the fallback.
unsigned presetAt(const std::vector<int>& presets, std::size_t index, unsigned fallback)
{
    return index < presets.size() && presets[index] >= 0 ? static_cast<unsigned>(presets[index]) : fallback;
}

} // namespace

// m_start is a reference, so a record passed in has to outlive the dialog. The signals are
// connected last, which keeps the slots from running while the controls are first filled; reset()
// therefore updates the way-point label itself.
SettingDialog::SettingDialog(QWidget* parent, const StartConfiguration* start)
    : QDialog(parent)
    , m_start(start ? *start : StartConfiguration::instance())
{
    // 1. The form; it leaves no row and the position page current.
    setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_settingTypeList->setCurrentRow(0);

    // 3. The camera's opening angle; an out-of-range stored value is
    // written back clamped.
    auto* fieldOfViewLayout = new QGridLayout(fieldOfViewWidget);
    fieldOfViewLayout->setContentsMargins(0, 0, 0, 0);
    m_fieldOfViewSlider = new EditableValueSlider(tr("Öffnungswinkel der Kamera"), fieldOfViewWidget);
    m_fieldOfViewSlider->setObjectName(QStringLiteral("fieldOfViewSlider"));
    // The limits go in before the value, because the value read back from the slider is what gets
    // written to the INI store.
    m_fieldOfViewSlider->setMinimum(5.0);
    m_fieldOfViewSlider->setMaximum(150.0);
    m_fieldOfViewSlider->setSingleStep(5.0);
    m_fieldOfViewSlider->setTickInterval(15);
    m_fieldOfViewSlider->setSuffix(QStringLiteral("°"));
    m_fieldOfViewSlider->setValue(dialogSetting(keys::fieldOfView()));
    INIFile::instance().setString(
        keys::fieldOfView().key(), std::to_string(static_cast<float>(m_fieldOfViewSlider->value())));
    fieldOfViewLayout->addWidget(m_fieldOfViewSlider);

    // 4. The pages other features provide take the placeholders' places.
    m_flyThroughPage = new FlyThroughFollowablePathWidget(this);
    m_followPathPage = new FollowPathParameterWidget(this);
    // removeWidget() takes a placeholder out of the stack without deleting it, hence the hide()
    // calls below. The new pages go to indices 6 and 7 to agree with the list rows of the same
    // numbers, which showSettings() hides when the feature is unavailable.
    widgetStack->removeWidget(flightParamsPage);
    widgetStack->insertWidget(6, m_followPathPage);
    widgetStack->removeWidget(flyThrougProxyPage);
    widgetStack->insertWidget(7, m_flyThroughPage);
    flightParamsPage->hide();
    flyThrougProxyPage->hide();

    // 5., 6. The grid and weather boxes on the live records.
    m_gridWidget = new GridOptionsWidget(gridPage, &GridOptions::instance());
    m_gridWidget->setObjectName(QStringLiteral("gridOptions"));
    setupBoxPage(gridPage, m_gridWidget, m_gridHeading, m_gridDescription);
    // showSettings() hides the row of an unavailable page, so the user could not switch the grid
    // off there; it is unchecked here instead. The weather box is treated the same way.
    if (!dialogSetting(keys::gridAvailable))
        m_gridWidget->setChecked(false);
    m_weatherWidget = new FogOptionsWidget(weatherVisbilityPage, &FogSettings::instance());
    m_weatherWidget->setObjectName(QStringLiteral("weatherOptions"));
    setupBoxPage(weatherVisbilityPage, m_weatherWidget, m_weatherHeading, m_weatherDescription);
    if (!dialogSetting(sdWeatherAvailable))
        m_weatherWidget->setChecked(false);
    translateBoxPages();

    // 7.
    reset();
    // reset() sets these two controls without capturing them. When the reset button runs it later,
    // the captured values still describe the view, so OK notices the difference and applies the
    // start values.
    m_capturedQuality = imageQualitySlider->value();
    m_capturedProgressive = stepwiseRefinementCheck->isChecked();

    // 8.
    validateSpeedLimits();

    // 9.
    fillSystemCombos();
    connect(m_resetAllButton, &QPushButton::clicked, this, &SettingDialog::resetAll);
    // Slots on one signal run in the order they were connected: cancelling restores the boxes
    // before reject() closes the dialog, and OK closes the dialog before saveSettings() applies
    // the values.
    connect(m_cancelButton, &QPushButton::clicked, this, &SettingDialog::resetAll);
    connect(m_okButton, &QPushButton::clicked, this, &SettingDialog::accept);
    connect(m_okButton, &QPushButton::clicked, this, &SettingDialog::saveSettings);
    connect(m_cancelButton, &QPushButton::clicked, this, &SettingDialog::reject);
    connect(m_resetButton, &QPushButton::clicked, this, &SettingDialog::reset);
    connect(m_speedParamList, &QListWidget::currentItemChanged, this, &SettingDialog::updateSlider);
    connect(wayPointSlider, &QSlider::valueChanged, this, &SettingDialog::setGPXVertexCount);
}

SettingDialog::~SettingDialog() = default;

// heading and description are output parameters: the labels are created here without text, and
// translateBoxPages() fills them. Both pages must be set up before that function runs, since it
// uses all four labels.
void SettingDialog::setupBoxPage(QWidget* page, QWidget* box, QLabel*& heading, QLabel*& description)
{
    auto* layout = new QVBoxLayout(page);
    heading = new QLabel(page);
    QFont bold = heading->font();
    bold.setWeight(75);
    heading->setFont(bold);
    description = new QLabel(page);
    description->setWordWrap(true);
    layout->addWidget(heading);
    layout->addWidget(description);
    layout->addWidget(box);
    layout->addStretch();
}

// These labels are made in code, so the form's retranslateUi() does not reach them; changeEvent()
// calls this function as well.
void SettingDialog::translateBoxPages()
{
    m_gridHeading->setText(tr("Gitternetz"));
    m_gridDescription->setText(tr("Einstellung für das Gitternetz."));
    m_weatherHeading->setText(tr("Wettereffekte"));
    m_weatherDescription->setText(tr("Einstellung für Wettereffekte und Sichtbarkeitsveränderungen."));
}

// Each limit is checked and replaced on its own: {0.5, 0.8} keeps 0.5 and turns 0.8 into 2.0. The
// negated comparisons also reject NaN. The result keeps 1 - m_minSpeed and m_maxSpeed - 1 above
// zero, and speedFactorToSlider() divides by both.
void SettingDialog::validateSpeedLimits()
{
    const std::vector<double>& range = m_start.userNavigationSpeedRange;
    const double minimum = range.size() > 0 ? range[0] : 0.25;
    const double maximum = range.size() > 1 ? range[1] : 2.0;
    m_minSpeed = minimum;
    m_maxSpeed = maximum;
    if (!(minimum > 0.0 && minimum < 1.0)) {
        logging::warning(logging::Important) << "Invalid navigation min speed: " << minimum << "! Must be in ]0,1[";
        m_minSpeed = 0.25;
    }
    if (!(maximum > 1.0)) {
        logging::warning(logging::Important)
            << "Invalid navigation max speed: " << maximum << "! Must be greater than 1";
        m_maxSpeed = 2.0;
    }
}

bool SettingDialog::viewEntriesPresent()
{
    return SettingsCallbacks::instance().view.complete();
}

// ---- mappings ----

double SettingDialog::sliderToSpeedFactor(int position) const
{
    // Two straight lines meet at factor 1.0 in the middle, so slowing down and speeding up each
    // get half the slider. With a range of 0 to 100 and limits 0.25 and 2.0, position 25 gives
    // 0.25 + 0.75 * 25 / 50 = 0.625 and position 75 gives 1.0 * 25 / 50 + 1.0 = 1.5.
    const int half = (m_speedSlider->maximum() - m_speedSlider->minimum()) / 2;
    // A range too small to have two halves would lead to a division by zero below.
    if (half <= 0)
        return 1.0;
    if (position >= half)
        return (m_maxSpeed - 1.0) * (position - half) / half + 1.0;
    return m_minSpeed + (1.0 - m_minSpeed) * position / half;
}

int SettingDialog::speedFactorToSlider(double factor) const
{
    // Inverse of sliderToSpeedFactor(), dropping fractions: with the range 0 to 100 and limits
    // 0.25 and 2.0, 0.625 gives 25 and 1.5 gives 50 + 25 = 75. A factor below the minimum yields a
    // negative position, which the slider's setValue() raises to its lower end.
    const int half = (m_speedSlider->maximum() - m_speedSlider->minimum()) / 2;
    if (factor < 1.0)
        return truncatedInt((factor - m_minSpeed) / (1.0 - m_minSpeed) * half);
    return half + truncatedInt((factor - 1.0) * half / (m_maxSpeed - 1.0));
}

int SettingDialog::pixelErrorToSlider(double pixelError) const
{
    // The right end stands for the smallest error. floor(x + 0.5) rounds to the nearest step. In
    // expert mode ten steps double the error, so with a maximum of 100 an error of 2.0 gives 100 -
    // 10 = 90. Otherwise a step is 0.025 above 1.5, so with a maximum of 160 an error of 2.5 gives
    // 160 - 40 = 120.
    const int top = imageQualitySlider->maximum();
    if (expertQuality()) {
        // No logarithm of a pixel error that is not positive: the left end.
        if (!(pixelError > 0.0))
            return imageQualitySlider->minimum();
        return truncatedInt(top - std::floor(10.0 * std::log2(pixelError) + 0.5));
    }
    return truncatedInt(top - std::floor((pixelError - 1.5) / 0.025 + 0.5));
}

double SettingDialog::sliderToPixelError(int position) const
{
    // Inverse of pixelErrorToSlider(): expert position 90 of 100 gives 2^1 = 2.0, and normal
    // position 120 of 160 gives 1.5 + 1.0 = 2.5. Both functions must change together.
    const int distance = imageQualitySlider->maximum() - position;
    if (expertQuality())
        return std::pow(2.0, 0.1 * distance);
    return 1.5 + 0.025 * distance;
}

// ---- filling ----

void SettingDialog::fillSystemCombos()
{
    // The number stored with each item is the code that settings use; the item's position is not,
    // because optional items shift it. Look items up with findData(), which returns -1 and so
    // clears the selection when a code is not offered. Refilling loses the selection, so a caller
    // that wants to keep it must restore it.
    coordinateSystemCB->clear();
    coordinateSystemCB->addItem(tr("Breiten- und Längengrad"), 1);
    coordinateSystemCB->addItem(tr("Breiten- und Längengrad (Dezimal)"), 5);
    coordinateSystemCB->addItem(tr("UTM"), 2);
    if (dialogSetting(sdUtmRefAvailable))
        coordinateSystemCB->addItem(tr("UTMREF"), 3);
    heightSystemCB->clear();
    if (dialogSetting(sdEllipsoidAvailable))
        heightSystemCB->addItem(tr("WGS 84 (ellipsoidisch)"), 1);
    heightSystemCB->addItem(tr("EGM 96 (orthometrisch)"), 3);
}

void SettingDialog::loadSaveMask()
{
    // Bit n belongs to box n: a mask of 5, binary 101, ticks boxes 0 and 2 and unticks the others.
    // The disabled camera box is passed over so that it stays unticked as reset() left it.
    const unsigned mask = static_cast<unsigned>(UserSettingsStore::instance().userSettingParams());
    const std::array<QCheckBox*, 12> boxes = maskBoxes(*this);
    for (int bit = 0; bit < 12; ++bit) {
        if (bit == kCameraPositionBit && !boxes[bit]->isEnabled())
            continue;
        boxes[bit]->setChecked((mask >> bit) & 1u);
    }
}

unsigned SettingDialog::saveMask() const
{
    // The mask is built from zero, so a disabled camera box drops its bit: a stored 33 (bits 0 and
    // 5) is saved as 1.
    const std::array<QCheckBox*, 12> boxes = maskBoxes(*this);
    unsigned mask = 0;
    for (int bit = 0; bit < 12; ++bit) {
        if (bit == kCameraPositionBit && !boxes[bit]->isEnabled())
            continue;
        if (boxes[bit]->isChecked())
            mask |= 1u << bit;
    }
    return mask;
}

// Returns the controls to the start record's values, and the save boxes and speed factors to the
// user store's. Nothing reaches the view from here; that waits for saveSettings().
void SettingDialog::reset()
{
    Q_EMIT resetAllSettings();

    m_settingTypeList->setRowHidden(0, true);
    // Read before anything else that depends on them: the flags choose the quality range and
    // formula and the stereo controls further down.
    m_expertFlags = (dialogSetting(sdExpertStereo) ? 1u : 0u) | (dialogSetting(sdExpertQuality) ? 2u : 0u);

    m_settingTypeList->setRowHidden(1, !m_start.userSettingsAdjustable);
    if (m_start.userSettingsAdjustable) {
        // Has to happen before loadSaveMask() below, which checks whether this box is enabled.
        m_saveCameraPostion->setEnabled(m_start.saveCameraPosition);
        if (!m_start.saveCameraPosition)
            m_saveCameraPostion->setChecked(false);
    }

    // The range precedes the value because pixelErrorToSlider() reads the slider's maximum and
    // setValue() clamps. From left to right, the expert range covers errors from 2^11 = 2048 down
    // to 1, the normal range from 5.5 down to 1.5.
    if (expertQuality()) {
        imageQualitySlider->setRange(-10, 100);
        imageQualitySlider->setTickInterval(10);
    } else {
        imageQualitySlider->setRange(0, 160);
        imageQualitySlider->setTickInterval(40);
    }
    imageQualitySlider->setPageStep(5);
    imageQualitySlider->setValue(pixelErrorToSlider(m_start.pixelError));

    stepwiseRefinementCheck->setEnabled(!dialogSetting(networkActiveKey));
    stepwiseRefinementCheck->setChecked(m_start.progressiveRendering);

    m_settingTypeList->setRowHidden(3, !m_start.stereoAvailable);
    for (std::size_t i = 0; i < 3; ++i) {
        // The present value serves as fallback, so a short list in the start record leaves the
        // remaining built-in presets in place. Entries with the same index in the two arrays form
        // one preset.
        m_eyePresets[i] = presetAt(m_start.eyeSeparationPresets, i, m_eyePresets[i]);
        m_focalPresets[i] = presetAt(m_start.focalLengthPresets, i, m_focalPresets[i]);
    }
    if (expertStereo()) {
        eyeseparationSlider->setValue(truncatedInt(m_start.eyeSeparation));
        eyeseparationSlider->setTickInterval(10);
        focalLengthSlider->setValue(truncatedInt(m_start.focalLength));
        focalLengthSlider->setTickInterval(100);
        simpleSettingsGB->hide();
        eyeSepGB->show();
        focalLengthGB->show();
    } else {
        focalLengthGB->hide();
        eyeSepGB->hide();
        simpleSettingsGB->show();
    }

    m_settingTypeList->setRowHidden(5, !m_start.gpxExportAvailable);
    const int gpxMaximum = dialogSetting(sdGpxMaximum);
    const int gpxMinimum = dialogSetting(sdGpxMinimum);
    // With a minimum above the maximum, Qt would raise the maximum to the minimum. Taking the
    // smaller one keeps the right end at the configured maximum, which saveSettings() compares
    // against: 3000 and 2000 give the range 2000 to 2000.
    wayPointSlider->setRange(std::min(gpxMinimum, gpxMaximum), gpxMaximum);
    wayPointSlider->setTickInterval(100);
    wayPointSlider->setPageStep(10);
    wayPointSlider->setValue(m_start.gpxExportMaxVertices);
    // Called directly because setValue() emits nothing when the value stays the same, while the
    // label also depends on the maximum, which may have changed.
    setGPXVertexCount(wayPointSlider->value());
    m_capturedGpx = wayPointSlider->value();

    coordinateSystemCB->setCurrentIndex(coordinateSystemCB->findData(m_start.osdFormat));
    heightSystemCB->setCurrentIndex(heightSystemCB->findData(m_start.osdHeightDatum));
    shownInfoCB->setCurrentIndex(m_start.osdInfoType >= 0 && m_start.osdInfoType <= 2 ? m_start.osdInfoType : -1);

    UserSettingsStore& store = UserSettingsStore::instance();
    loadSaveMask();
    m_capturedFormat = store.osdFormat();
    m_capturedHeightDatum = store.osdHeightDatum();
    // All seven factors are loaded, but updateSlider() and saveSettings() take slider values for
    // rows 0 to 5 only; the seventh goes back to the store as it came.
    for (int axis = 0; axis < 7; ++axis)
        m_speedFactors[static_cast<std::size_t>(axis)] = store.userSpeed(axis);
}

void SettingDialog::showSettings(bool show)
{
    // The list row and the page index are set together, as both count the pages alike.
    m_settingTypeList->setCurrentRow(2);
    widgetStack->setCurrentIndex(2);

    loadSaveMask();

    imageQualitySlider->setValue(pixelErrorToSlider(VIEW_ENTRY(pixelError)()));
    // The slider's own value is captured, not the view's pixel error. On the normal scale 2.51
    // lands on position 120, which means 2.5; comparing positions keeps an untouched slider from
    // pushing that rounded value into the view.
    m_capturedQuality = imageQualitySlider->value();
    m_capturedProgressive = VIEW_ENTRY(progressiveRendering)();
    stepwiseRefinementCheck->setChecked(m_capturedProgressive);

    const float eyeSeparation = VIEW_ENTRY(eyeSeparation)();
    const float focalLength = VIEW_ENTRY(focalLength)();
    if (expertStereo()) {
        eyeseparationSlider->setValue(truncatedInt(eyeSeparation));
        focalLengthSlider->setValue(truncatedInt(focalLength));
        m_capturedEyeSeparation = eyeseparationSlider->value();
        m_capturedFocalLength = focalLengthSlider->value();
    } else {
        // Both halves of a pair must match. Exact comparison works because small whole numbers are
        // represented exactly as float.
        for (int i = 0; i < 3; ++i) {
            if (eyeSeparation == static_cast<float>(m_eyePresets[static_cast<std::size_t>(i)])
                && focalLength == static_cast<float>(m_focalPresets[static_cast<std::size_t>(i)])) {
                stereoCombo->setCurrentIndex(i);
                break;
            }
        }
    }

    // The code itself is captured, not the combo's index, so that saveSettings() can keep a code
    // that has no item.
    m_capturedFormat = VIEW_ENTRY(osdFormat)();
    coordinateSystemCB->setCurrentIndex(coordinateSystemCB->findData(m_capturedFormat));
    m_capturedHeightDatum = VIEW_ENTRY(osdHeightDatum)();
    heightSystemCB->setCurrentIndex(heightSystemCB->findData(m_capturedHeightDatum));
    // The view counts the display types from 1 and the combo from 0, so type 2 selects index 1.
    // Types outside the combo clear the selection.
    const int infoIndex = VIEW_ENTRY(osdInfoType)() - 1;
    shownInfoCB->setCurrentIndex(infoIndex >= 0 && infoIndex < shownInfoCB->count() ? infoIndex : -1);
    m_capturedInfoIndex = shownInfoCB->currentIndex();

    if (dialogSetting(keys::exportToGpxFunction)) {
        // Without a stored entry the slider keeps its position. A stored "no limit" exceeds the
        // range and is clamped to the right end, where the label shows it as unlimited.
        if (INIFile::instance().hasKey(keys::gpxExportMaxVertices.key()))
            wayPointSlider->setValue(dialogSetting(keys::gpxExportMaxVertices));
        setGPXVertexCount(wayPointSlider->value());
    }
    m_capturedGpx = wayPointSlider->value();

    m_settingTypeList->setRowHidden(6, !dialogSetting(sdFollowPathAvailable));
    m_settingTypeList->setRowHidden(8, !dialogSetting(keys::gridAvailable));
    m_settingTypeList->setRowHidden(9, !dialogSetting(sdWeatherAvailable));
    m_settingTypeList->setRowHidden(7, !dialogSetting(sdFlyThroughAvailable));
    fieldOfViewWidget->setVisible(dialogSetting(keys::adjustableFov));

    if (show) {
        // The parameter show hides the method of the same name, so the call needs the class name.
        // raise() and activateWindow() bring forward a dialog that is already open behind other
        // windows.
        QDialog::show();
        raise();
        activateWindow();
    }
}

void SettingDialog::setCamController(QtCamController* controller)
{
    // The plain pointer is kept and used again by saveSettings(), so pass null before the
    // controller is destroyed.
    m_camController = controller;
    if (controller && controller->getCamera())
        m_fieldOfViewSlider->setValue(controller->getCamera()->getFieldOfView());
}

void SettingDialog::setCurrentPage(int row)
{
    m_settingTypeList->setCurrentRow(row);
}

void SettingDialog::showSettingsPage(int page)
{
    // This order matters: showSettings() selects row 2 itself and would override a page chosen
    // earlier.
    showSettings(true);
    setCurrentPage(page);
}

void SettingDialog::connectEngineWidget(QWidget* engineWidget)
{
    if (!engineWidget)
        return;
    // qOverload<>() picks the update() without arguments. Every call adds connections, so once per
    // engine widget is enough.
    connect(m_gridWidget, &GridOptionsWidget::needsUpdate, engineWidget, qOverload<>(&QWidget::update));
    connect(m_weatherWidget, &FogOptionsWidget::needsUpdate, engineWidget, qOverload<>(&QWidget::update));
}

// ---- slots ----

void SettingDialog::updateSlider(QListWidgetItem* current, QListWidgetItem* previous)
{
    // One slider serves all the axes. It still shows the previous axis's position here, so that
    // must be stored before the current axis's factor moves the slider. Either item may be null,
    // for instance previous at the first selection.
    if (previous) {
        const int row = m_speedParamList->row(previous);
        if (row >= 0 && row < 6)
            m_speedFactors[static_cast<std::size_t>(row)] = sliderToSpeedFactor(m_speedSlider->value());
    }
    if (current) {
        const int row = m_speedParamList->row(current);
        if (row >= 0 && row < 6)
            m_speedSlider->setValue(speedFactorToSlider(m_speedFactors[static_cast<std::size_t>(row)]));
    }
}

void SettingDialog::saveSettings()
{
    UserSettingsStore& store = UserSettingsStore::instance();
    // 1. What is remembered per user, on disk at once.
    store.setUserSettingParams(static_cast<int>(saveMask()));
    // A missing view entry makes the code below throw; the mask is already saved by then. Values
    // set in the store after this point are written by the second save().
    store.save();

    // 2. The speed factors, with the slider's value for the current axis.
    const int speedRow = m_speedParamList->currentRow();
    // updateSlider() stores a factor only when another row is selected, so the axis still selected
    // has to be read here.
    if (speedRow >= 0 && speedRow < 6)
        m_speedFactors[static_cast<std::size_t>(speedRow)] = sliderToSpeedFactor(m_speedSlider->value());
    for (int axis = 0; axis < 7; ++axis)
        store.setUserSpeed(axis, m_speedFactors[static_cast<std::size_t>(axis)]);

    // 3. Stereo: the expert sliders when moved, else the chosen preset pair.
    if (expertStereo()) {
        if (focalLengthSlider->value() != m_capturedFocalLength)
            VIEW_ENTRY(setFocalLength)(static_cast<float>(focalLengthSlider->value()));
        if (eyeseparationSlider->value() != m_capturedEyeSeparation)
            VIEW_ENTRY(setEyeSeparation)(static_cast<float>(eyeseparationSlider->value()));
        // Capturing again after applying means a further save without a refill does not send the
        // same values twice.
        m_capturedFocalLength = focalLengthSlider->value();
        m_capturedEyeSeparation = eyeseparationSlider->value();
    } else {
        const int preset = stereoCombo->currentIndex();
        // An index of -1 means that no preset is selected; the view's stereo values are then left
        // alone.
        if (preset >= 0 && preset < 3) {
            VIEW_ENTRY(setFocalLength)(static_cast<float>(m_focalPresets[static_cast<std::size_t>(preset)]));
            VIEW_ENTRY(setEyeSeparation)(static_cast<float>(m_eyePresets[static_cast<std::size_t>(preset)]));
        }
    }

    // 4., 5. Quality and progressive refinement.
    if (imageQualitySlider->value() != m_capturedQuality)
        VIEW_ENTRY(setPixelError)(static_cast<float>(sliderToPixelError(imageQualitySlider->value())));
    m_capturedQuality = imageQualitySlider->value();
    if (stepwiseRefinementCheck->isChecked() != m_capturedProgressive)
        VIEW_ENTRY(setProgressiveRendering)(stepwiseRefinementCheck->isChecked());
    m_capturedProgressive = stepwiseRefinementCheck->isChecked();

    // 6. What the position display shows.
    const int infoIndex = shownInfoCB->currentIndex();
    if (infoIndex != m_capturedInfoIndex) {
        // Reverses the subtraction in showSettings(): index 1 is sent as type 2, and is also the
        // one choice that reports the markers as visible.
        VIEW_ENTRY(setOsdInfoType)(infoIndex + 1);
        Q_EMIT poiMarkerSetVisible(infoIndex == 1);
    }
    m_capturedInfoIndex = infoIndex;

    // 7. Format and height system. A code the combos have no item for
    // (shown without selection) stays as it is.
    const int format
        = coordinateSystemCB->currentIndex() >= 0 ? coordinateSystemCB->currentData().toInt() : m_capturedFormat;
    const int heightDatum
        = heightSystemCB->currentIndex() >= 0 ? heightSystemCB->currentData().toInt() : m_capturedHeightDatum;
    // The store receives both codes even when they are unchanged, whereas the view is called only
    // for a difference.
    store.setOsdHeightDatum(heightDatum);
    store.setOsdFormat(format);
    if (heightDatum != m_capturedHeightDatum)
        VIEW_ENTRY(setOsdHeightDatum)(heightDatum);
    if (format != m_capturedFormat)
        VIEW_ENTRY(setOsdFormat)(format);
    m_capturedHeightDatum = heightDatum;
    m_capturedFormat = format;

    // 8. The GPX way-point limit; the slider's right end means none.
    if (wayPointSlider->value() != m_capturedGpx) {
        // With a maximum of 2000, position 500 is stored as 500 and position 2000 as 2147483647.
        const unsigned maximum = static_cast<unsigned>(dialogSetting(sdGpxMaximum));
        const int count
            = static_cast<unsigned>(wayPointSlider->value()) < maximum ? wayPointSlider->value() : kUnlimitedVertices;
        INIFile::instance().setString(keys::gpxExportMaxVertices.key(), std::to_string(count));
    }
    m_capturedGpx = wayPointSlider->value();

    // 9. The opening angle.
    const double fieldOfView = m_fieldOfViewSlider->value();
    if (m_camController && m_camController->getCamera())
        m_camController->getCamera()->setFieldOfView(fieldOfView);
    INIFile::instance().setString(keys::fieldOfView().key(), std::to_string(static_cast<float>(fieldOfView)));

    // 10. The other features' pages, the store again, the boxes' new state.
    m_flyThroughPage->applySettings();
    m_followPathPage->applySettings();
    store.save();
    // Makes the confirmed state the one that restoreState() returns to on a later cancel.
    m_gridWidget->saveState();
    m_weatherWidget->saveState();
}

void SettingDialog::resetAll()
{
    // Factor 1.0 is the middle of the slider. m_speedFactors itself is not changed here.
    m_speedSlider->setValue(speedFactorToSlider(1.0));
    m_gridWidget->restoreState();
    m_weatherWidget->restoreState();
}

void SettingDialog::reject()
{
    // Escape gets here without a button click, so the restoring must be done here too. After the
    // cancel button it runs a second time and restores the same saved state.
    resetAll();
    QDialog::reject();
}

void SettingDialog::setGPXVertexCount(int count)
{
    // The unsigned comparison also sends a negative count to the unlimited text. With a maximum of
    // 2000, 1999 is shown as a number and 2000 as unlimited.
    if (static_cast<unsigned>(count) < static_cast<unsigned>(wayPointSlider->maximum()))
        currentWayPoints->setText(QString::number(count));
    else
        currentWayPoints->setText(tr("Unbegrenzt", "gpx export vertices"));
}

void SettingDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        // The refilled combos keep the codes they showed (or no selection).
        const QVariant format = coordinateSystemCB->currentData();
        const QVariant heightDatum = heightSystemCB->currentData();
        // The codes are read above because fillSystemCombos() empties both combos.
        retranslateUi(this);
        translateBoxPages();
        fillSystemCombos();
        // Qt selects the first item added to an empty combo, so a combo that had no selection has
        // to be set back to -1 explicitly.
        coordinateSystemCB->setCurrentIndex(format.isValid() ? coordinateSystemCB->findData(format) : -1);
        heightSystemCB->setCurrentIndex(heightDatum.isValid() ? heightSystemCB->findData(heightDatum) : -1);
        // The unlimited text is translated too, so the label is written again.
        setGPXVertexCount(wayPointSlider->value());
    }
    QDialog::changeEvent(event);
}
