/*
 * Manages photographs that are projected onto the terrain from their camera positions, with a cone
 * for each. Two states are kept apart: m_selected follows the list's current entry and feeds the
 * cone, preview and camera controls, while m_displayed is the photograph being projected. The list
 * manager reports through Boost signals to entryChanged, currentChanged, entryDoubleClicked and
 * entryRemoved. Projecting takes two steps: a display or level request on the photograph, then
 * serveSlots, which carries it out with the GL context current and returns the reason of a
 * failure. Adopting a photograph moves the view's camera to it and suspends navigation.
 */
#include "terrain/imagery/ProjectedTextureWidget.h"

#include "engine/geo/Datum.h"
#include "engine/gl/Camera.h"
#include "engine/gl/ProjectedTextureOptions.h"
#include "engine/imagery/ProjectedTextureImage.h"
#include "engine/imagery/ProjectedTextureRenderStage.h"
#include "engine/render/TerrainEngine.h"
#include "engine/render/TextureBlendSettings.h"
#include "foundation/DataSizeConverter.h"
#include "foundation/Log.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/imagery/ImageryWidgets.h"
#include "terrain/navigation/EmptyControlMode.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/ItemManagerWidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include <boost/signals2/connection.hpp>

#include <algorithm>
#include <exception>
#include <vector>

// A scoped_connection disconnects when it is destroyed, so resetting m_connections cuts the
// manager's notifications all at once.
struct ProjectedTextureWidget::Connections {
    std::vector<boost::signals2::scoped_connection> list;
};

namespace {

// "4000 x 3000".
QString imageSizeText(int width, int height)
{
    return QStringLiteral("%1 x %2").arg(width).arg(height);
}

} // namespace

// m_connections must exist before buildControls, which stores the manager's connections in it. The
// view and the render stage may both be null; the methods test for them before use.
ProjectedTextureWidget::ProjectedTextureWidget(
    EngineView* engineWidget, ProjectedTextureRenderStage* renderStage, QWidget* parent)
    : QWidget(parent)
    , m_engineWidget(engineWidget)
    , m_renderStage(renderStage)
    , m_connections(std::make_unique<Connections>())
{
    buildControls();
    updateProjectedTextureInterface();
}

ProjectedTextureWidget::~ProjectedTextureWidget()
{
    // The list goes with the child widgets, after this object's members:
    // its notifications no longer reach the panel.
    m_connections.reset();
    // Adopting a camera pushed an EmptyControlMode onto the view. Without the matching pop the
    // view would keep it after the panel is gone. The catch is needed because an exception leaving
    // a destructor ends the program.
    if (m_navigationSuspended && m_engineWidget) {
        try {
            EmptyControlMode::pop(m_engineWidget.data());
        } catch (const std::exception& e) {
            logging::warning(logging::Normal) << "ProjectedTextureWidget: " << e.what();
        }
    }
    // The photographs leave the stage and the slots with their panel.
    if (m_renderStage)
        for (const ProjectedTexture::ptr& texture : m_manager->allItems())
            m_renderStage->removeProjectedTexture(texture);
    if (m_displayed)
        m_displayed->display(false);
    m_displayed.reset();
    m_selected.reset();
}

// Builds the panel from top to bottom. Start values are mostly set before the signals are
// connected, so that filling the controls does not count as a user's change.
void ProjectedTextureWidget::buildControls()
{
    QVBoxLayout* layout = imagery::scrollingContent(this, QStringLiteral("projectedPhotographsScroll"));

    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(new QLabel(QStringLiteral("Desired Texture Size:")));
    m_textureSizeBox = new QSpinBox;
    m_textureSizeBox->setRange(1, 1048576);
    m_textureSizeBox->setValue(ProjectedTextureImage::desiredTextureSize);
    sizeRow->addWidget(m_textureSizeBox);
    sizeRow->addStretch(1);
    layout->addLayout(sizeRow);
    // A row of its own: beside the size it would widen the panel beyond the
    // explorer's default width, and the list's buttons would go past its
    // right edge. Left-aligned at its own width, so that it is the box and
    // its text that take a click, not the empty rest of the row.
    m_filteringBox = new QCheckBox(QStringLiteral("Bilinear Filtering"));
    m_filteringBox->setChecked(ProjectedTextureImage::bilinearFiltering);
    layout->addWidget(m_filteringBox, 0, Qt::AlignLeft);
    connect(m_textureSizeBox, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &ProjectedTextureWidget::changeDesiredTextureSize);
    connect(m_filteringBox, &QCheckBox::toggled, this, &ProjectedTextureWidget::changeBilinearFiltering);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("Search Path:")));
    // The search path starts at the parent of the working directory. At a root folder cdUp fails
    // and leaves the path as it is.
    QDir parentFolder = QDir::current();
    parentFolder.cdUp();
    m_searchPathEdit = new QLineEdit(QDir::toNativeSeparators(parentFolder.absolutePath()));
    m_searchPathEdit->setMinimumWidth(40);
    pathRow->addWidget(m_searchPathEdit, 1);
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setMaximumWidth(browse->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 20);
    pathRow->addWidget(browse);
    layout->addLayout(pathRow);
    connect(browse, &QPushButton::clicked, this, &ProjectedTextureWidget::browseTextureSearchPath);

    ItemManagerConfig config;
    // The check box of an entry stands for its cone's visibility, which entryChanged applies; it
    // does not say whether the photograph is projected.
    config.checkable = true;
    config.placement = 2;
    config.addButton(tr("+ Bild"), false, this, &ProjectedTextureWidget::addProjectedTexture);
    config.addButton(tr("+ Liste"), false, this, &ProjectedTextureWidget::addProjectedTextureList);
    config.addButton(tr("+ Verzeichnis"), false, nullptr, nullptr);
    config.addSpacing(20);
    config.addButton(tr("- Bild"), true, this, &ProjectedTextureWidget::removeProjectedTexture);
    config.addSpacing(20);
    config.addButton(tr("Hinfliegen"), true, this, &ProjectedTextureWidget::flyToSelected);
    config.addSpacing(20);
    config.addButton(tr("Alle aus"), false, this, &ProjectedTextureWidget::switchAllOff);
    config.addStretch(1);
    m_manager = new ItemManagerWidget<ProjectedTexture>;
    m_manager->init(config);
    // Nothing reads a folder of photographs: its button is not offered.
    if (QPushButton* folder = managerButton(tr("+ Verzeichnis")))
        folder->hide();
    layout->addWidget(m_manager);

    auto& connections = m_connections->list;
    // These lambdas hold this. Storing the connections in m_connections lets the destructor end
    // them before the manager, a child widget, is destroyed.
    connections.emplace_back(m_manager->onItemChanged.connect([this](const ProjectedTexture::ptr& texture) {
        entryChanged(texture);
    }));
    connections.emplace_back(m_manager->onCurrentItemChanged.connect(
        [this](const ProjectedTexture::ptr& current, const ProjectedTexture::ptr& previous) {
            currentChanged(current, previous);
        }));
    connections.emplace_back(m_manager->onItemDoubleClicked.connect([this](const ProjectedTexture::ptr& texture) {
        entryDoubleClicked(texture);
    }));
    connections.emplace_back(m_manager->onItemRemoved.connect([this](const ProjectedTexture::ptr& texture) {
        entryRemoved(texture);
    }));

    // The projection onto the terrain.
    auto* projection = new QGroupBox(tr("Projektion"));
    auto* projectionForm = new QFormLayout(projection);
    m_levelBox = new QComboBox;
    // The text shows the divisor and the item's data holds the level: level 0 reads "1:1", level 3
    // "1:8" and level 5 "1:32". chosenLevel reads the data, so the texts can change without
    // touching the logic.
    for (int level = 0; level <= 5; ++level)
        m_levelBox->addItem(QStringLiteral("1:%1").arg(1 << level), level);
    projectionForm->addRow(tr("Skalierung:"), m_levelBox);
    m_nameEdit = new QLineEdit;
    m_nameEdit->setReadOnly(true);
    m_nameEdit->setMinimumWidth(40);
    projectionForm->addRow(tr("Name:"), m_nameEdit);
    m_sizeEdit = new QLineEdit;
    m_sizeEdit->setReadOnly(true);
    m_sizeEdit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_sizeEdit->setMinimumWidth(40);
    projectionForm->addRow(tr("Größe:"), m_sizeEdit);
    m_projectedOpacitySlider = new QSlider(Qt::Horizontal);
    m_projectedOpacitySlider->setRange(0, 100);
    m_projectedOpacitySlider->setPageStep(25);
    m_projectedOpacitySlider->setValue(0);
    m_projectedOpacitySlider->setMinimumWidth(40);
    projectionForm->addRow(tr("Opazität:"), m_projectedOpacitySlider);
    auto* steps = new QHBoxLayout;
    m_previousButton = new QPushButton(QStringLiteral("<<"));
    // Left without text here; updateProjectedTextureInterface writes "Anzeigen" or "Ausblenden" at
    // the end of the constructor.
    m_displayButton = new QPushButton;
    m_nextButton = new QPushButton(QStringLiteral(">>"));
    // Narrow enough for the explorer's width; the view keeps its room.
    for (QPushButton* button : { m_previousButton, m_displayButton, m_nextButton }) {
        button->setMinimumWidth(30);
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    steps->addWidget(m_previousButton, 1);
    steps->addWidget(m_displayButton, 2);
    steps->addWidget(m_nextButton, 1);
    projectionForm->addRow(steps);
    layout->addWidget(projection);
    m_shaderNote = new QLabel(tr("Die Ansicht projiziert Luftbilder nur mit der Shader-Darstellung des Geländes "
                                 "(GLSL_ENABLED = 1 in der Szene)."));
    m_shaderNote->setObjectName(QStringLiteral("shaderUnavailable"));
    m_shaderNote->setWordWrap(true);
    m_shaderNote->hide();
    layout->addWidget(m_shaderNote);
    connect(m_levelBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
        &ProjectedTextureWidget::changeProjectedTextureScale);
    // sliderMoved fires when the user drags the slider, not on setValue, so showing a photograph's
    // opacity does not write it back.
    connect(m_projectedOpacitySlider, &QSlider::sliderMoved, this, &ProjectedTextureWidget::changeProjectedOpacity);
    connect(m_previousButton, &QPushButton::clicked, this, &ProjectedTextureWidget::prevTexture);
    connect(m_displayButton, &QPushButton::clicked, this, &ProjectedTextureWidget::displayTexture);
    connect(m_nextButton, &QPushButton::clicked, this, &ProjectedTextureWidget::nextTexture);

    // The selected photograph's preview.
    m_previewGroup = new QGroupBox(tr("Luftbild"));
    auto* previewRow = new QHBoxLayout(m_previewGroup);
    m_previewButton = new QPushButton(tr("Laden"));
    previewRow->addWidget(m_previewButton);
    m_originalSizeLabel = new QLabel;
    previewRow->addWidget(m_originalSizeLabel, 1);
    m_currentSizeLabel = new QLabel;
    previewRow->addWidget(m_currentSizeLabel, 1);
    m_previewGroup->setEnabled(false);
    layout->addWidget(m_previewGroup);
    // currentChanged emits this with true or false, so the preview and properties groups are
    // usable just while a photograph is selected.
    connect(this, &ProjectedTextureWidget::projectedTextureSelected, m_previewGroup, &QWidget::setEnabled);
    connect(m_previewButton, &QPushButton::clicked, this, &ProjectedTextureWidget::loadFreeTextureImage);

    // The selected photograph's cone and camera.
    m_propertiesGroup = new QGroupBox(QStringLiteral("Projected Texture Properties"));
    auto* properties = new QFormLayout(m_propertiesGroup);
    auto* distanceRow = new QHBoxLayout;
    m_distanceSlider = new QSlider(Qt::Horizontal);
    m_distanceSlider->setRange(0, 5000);
    m_distanceSlider->setValue(0);
    m_distanceSlider->setTickInterval(500);
    m_distanceSlider->setMinimumWidth(40);
    distanceRow->addWidget(m_distanceSlider, 1);
    m_distanceBox = new QDoubleSpinBox;
    m_distanceBox->setRange(0, 5000);
    m_distanceBox->setSingleStep(0.25);
    m_distanceBox->setDecimals(2);
    m_distanceBox->setValue(0);
    m_distanceBox->setSuffix(QStringLiteral("m"));
    m_distanceBox->setAlignment(Qt::AlignRight);
    distanceRow->addWidget(m_distanceBox);
    properties->addRow(QStringLiteral("Distance:"), distanceRow);
    m_coneOpacitySlider = new QSlider(Qt::Horizontal);
    m_coneOpacitySlider->setRange(0, 100);
    m_coneOpacitySlider->setValue(0);
    m_coneOpacitySlider->setPageStep(25);
    m_coneOpacitySlider->setTickInterval(25);
    m_coneOpacitySlider->setMinimumWidth(40);
    properties->addRow(QStringLiteral("Opacity:"), m_coneOpacitySlider);
    m_adoptButton = new QPushButton(QStringLiteral("Adopt to Camera"));
    m_adoptButton->setCheckable(true);
    m_adoptButton->setChecked(false);
    properties->addRow(m_adoptButton);
    m_propertiesGroup->setEnabled(false);
    layout->addWidget(m_propertiesGroup);
    // sliderMoved is essential here. The slider holds whole metres and the box hundredths; with
    // valueChanged, entering 12.75 in the box would set the slider to 12, which would in turn set
    // the box back to 12.
    connect(m_distanceSlider, &QSlider::sliderMoved, this, &ProjectedTextureWidget::changeDistanceSlider);
    connect(m_distanceBox, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &ProjectedTextureWidget::changeDistance);
    connect(m_coneOpacitySlider, &QSlider::valueChanged, this, &ProjectedTextureWidget::changeOpacity);
    // toggled also fires on setChecked, and currentChanged and removeProjectedTexture rely on that
    // to end or renew the adoption from code.
    connect(m_adoptButton, &QPushButton::toggled, this, &ProjectedTextureWidget::adoptToCamera);
    connect(this, &ProjectedTextureWidget::projectedTextureSelected, m_propertiesGroup, &QWidget::setEnabled);

    // Called after m_adoptButton is made, because building the camera group already runs
    // updateCamera, which asks for its state.
    layout->addWidget(buildCameraGroup());
    layout->addStretch(1);
}

QGroupBox* ProjectedTextureWidget::buildCameraGroup()
{
    m_cameraGroup = new QGroupBox(QStringLiteral("Camera"));
    m_cameraGroup->setEnabled(false);
    connect(this, &ProjectedTextureWidget::adoptToCameraEnabled, m_cameraGroup, &QWidget::setEnabled);
    auto* form = new QFormLayout(m_cameraGroup);
    auto* grid = new QGridLayout;
    m_zoomSlider = new QSlider(Qt::Horizontal);
    // Ending at 99 keeps 100 - zoom at 1 or more, so the division in setCameraLabels cannot be by
    // zero and the visible section keeps a width.
    m_zoomSlider->setRange(0, 99);
    m_zoomSlider->setValue(0);
    m_deltaXSlider = new QSlider(Qt::Horizontal);
    m_deltaYSlider = new QSlider(Qt::Horizontal);
    m_zoomLabel = new QLabel;
    m_deltaXLabel = new QLabel;
    m_deltaYLabel = new QLabel;
    const struct {
        const char* text;
        QSlider* slider;
        QLabel* label;
    } rows[] = { { "Zoom:", m_zoomSlider, m_zoomLabel }, { "Delta X:", m_deltaXSlider, m_deltaXLabel },
        { "Delta Y:", m_deltaYSlider, m_deltaYLabel } };
    for (int row = 0; row < 3; ++row) {
        rows[row].slider->setMinimumWidth(40);
        // The labels keep their width as the values change.
        rows[row].label->setMinimumWidth(rows[row].label->fontMetrics().horizontalAdvance(QStringLiteral("x 100.000")));
        grid->addWidget(new QLabel(QString::fromLatin1(rows[row].text)), row, 0);
        grid->addWidget(rows[row].slider, row, 1);
        grid->addWidget(rows[row].label, row, 2);
    }
    form->addRow(grid);
    // Gives the delta sliders their range, which at zoom 0 is a single position, and writes the
    // labels. It also reaches updateCamera, so building the panel sets the view to the full
    // frustum.
    adjustCameraDeltaSliders();
    connect(m_zoomSlider, &QSlider::valueChanged, this, &ProjectedTextureWidget::cameraSizeUpdate);
    connect(m_deltaXSlider, &QSlider::valueChanged, this, &ProjectedTextureWidget::cameraDeltaUpdate);
    connect(m_deltaYSlider, &QSlider::valueChanged, this, &ProjectedTextureWidget::cameraDeltaUpdate);
    return m_cameraGroup;
}

void ProjectedTextureWidget::showEvent(QShowEvent* event)
{
    // Run before the panel appears, so that the shader note and the image facts are current and
    // not those of the last time it was visible.
    updateProjectedTextureInterface();
    QWidget::showEvent(event);
}

QPushButton* ProjectedTextureWidget::managerButton(const QString& text) const
{
    return imagery::buttonWithText(m_manager, text);
}

void ProjectedTextureWidget::makeGLCurrent() const
{
    // A view not shown yet has no context; nothing of the slots is on the
    // graphics card then.
    if (m_engineWidget && m_engineWidget->isValid())
        m_engineWidget->makeCurrent();
}

// The name precedes the reason when a photograph is given; a null one leaves the reason alone. The
// box shows both text and detail, while the log gets the detail.
void ProjectedTextureWidget::showFailure(
    const QString& text, const ProjectedTexture::ptr& texture, const std::string& reason)
{
    const QString detail = (texture ? imagery::fileText(texture->getName()) + QStringLiteral(": ") : QString())
        + QString::fromLocal8Bit(reason.c_str());
    logging::warning(logging::Important) << "ProjectedTextureWidget: " << detail.toStdString();
    QMessageBox box(QMessageBox::Information, tr("Meldung:"), text, QMessageBox::Ok, this);
    box.setInformativeText(detail);
    runDialog(box);
}

// ---- the preview settings ----

void ProjectedTextureWidget::changeDesiredTextureSize(int size)
{
    // A static setting, shared by all panels and photographs. It is just stored here: a preview
    // already loaded is not read again by this method.
    ProjectedTextureImage::desiredTextureSize = size;
}

void ProjectedTextureWidget::changeBilinearFiltering(bool on)
{
    ProjectedTextureImage::bilinearFiltering = on;
}

void ProjectedTextureWidget::browseTextureSearchPath()
{
    const QString chosen = chooseFile(
        FileDialogKind::Directory, this, QStringLiteral("Set Texture Search Path"), QString(), m_searchPathEdit->text());
    // A cancelled dialog gives an empty path, which must not wipe the one already entered.
    if (!chosen.isEmpty())
        m_searchPathEdit->setText(QDir::toNativeSeparators(chosen));
}

// ---- the list ----

void ProjectedTextureWidget::addProjectedTexture()
{
    // Passes the mode the dialog opens with. What is read afterwards goes by dialog.mode() at the
    // time it is accepted.
    addProjectedTexture(AddProjectedTextureDialog::CameraDefinition);
}

void ProjectedTextureWidget::addProjectedTextureList()
{
    addProjectedTexture(AddProjectedTextureDialog::CameraList);
}

// Null and photographs already listed are ignored, so a photograph gets one entry and is handed to
// the render stage once. entryRemoved is the counterpart that takes it off the stage.
void ProjectedTextureWidget::addProjectedTexture(ProjectedTexture::ptr texture)
{
    if (!texture || m_manager->findId(texture) >= 0)
        return;
    m_manager->addItem(texture, texture->getName());
    if (m_renderStage)
        m_renderStage->addProjectedTexture(texture);
}

void ProjectedTextureWidget::removeProjectedTexture()
{
    // Ends the adoption while m_selected still names the photograph. setChecked runs
    // adoptToCamera(false), which gives navigation back to the view.
    if (m_adoptButton->isChecked())
        m_adoptButton->setChecked(false);
    if (!m_selected)
        return;
    // The id is fetched first because the notifications during the removal can change or empty
    // m_selected. The stage and the slots are cleaned up in entryRemoved, not here.
    const int id = m_manager->getId(m_selected);
    m_manager->removeItemById(id);
    m_manager->eraseId(id);
    updateProjectedTextureInterface();
}

void ProjectedTextureWidget::flyToSelected()
{
    flyTo(m_selected);
}

void ProjectedTextureWidget::flyTo(ProjectedTexture::ptr texture)
{
    if (!texture)
        return;
    double latitude = 0.0, longitude = 0.0, height = 0.0;
    Datum::defaultDatum().cartesianToGeodetic(texture->getPosition(), latitude, longitude, height);
    // The last value is the viewing distance, twice the length of the cone: a cone of 250 m asks
    // for 500 m. Latitude, longitude and height come from the photograph's cartesian position.
    Q_EMIT flyToRequested(GeodCoordd(latitude, longitude), height, 2.0 * double(texture->getConeDistance()));
}

void ProjectedTextureWidget::switchAllOff()
{
    for (const ProjectedTexture::ptr& texture : m_manager->allItems()) {
        const int id = m_manager->getId(texture);
        // Unchecking notifies entryChanged, which hides the cone. Entries already off are skipped
        // to spare the notification. The projected photograph is not touched, as the check boxes
        // concern the cones.
        if (m_manager->isChecked(id))
            m_manager->setChecked(id, false);
    }
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::currentChanged(const ProjectedTexture::ptr& current, const ProjectedTexture::ptr& previous)
{
    if (previous)
        previous->setConeColour(ProjectedTexture::defaultConeColour);
    // An adoption moves along with the selection. The button is released before m_selected changes
    // and pressed again after it, because setChecked(true) on a pressed button emits nothing and
    // the camera would stay at the former photograph. With no new selection it remains released
    // and navigation returns.
    const bool adopting = m_adoptButton->isChecked();
    if (adopting)
        m_adoptButton->setChecked(false);
    m_selected = current;
    // Emitted after m_selected is set, so that receivers asking the panel see the new photograph.
    Q_EMIT projectedTextureSelected(static_cast<bool>(current));
    if (current) {
        setPropertyWidgets(current);
        current->setConeColour(ProjectedTexture::selectedConeColour);
        if (adopting)
            m_adoptButton->setChecked(true);
    }
    updateProjectedTextureInterface();
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::entryChanged(const ProjectedTexture::ptr& texture)
{
    if (!texture)
        return;
    // Applies the check state as it is instead of flipping it, so a notification for some other
    // change of the entry does no harm.
    texture->setConeVisible(m_manager->isChecked(m_manager->getId(texture)));
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::entryDoubleClicked(const ProjectedTexture::ptr& texture)
{
    if (!texture)
        return;
    // A double click on the projected photograph flies to it; on another one it projects that.
    // Unlike the display button it does not switch the projection off.
    if (texture == m_displayed) {
        flyTo(texture);
        return;
    }
    setDisplayedTexture(texture);
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::entryRemoved(const ProjectedTexture::ptr& texture)
{
    if (!texture)
        return;
    if (texture == m_displayed) {
        // Its entry is on its way out: only the slots and the fields change.
        m_displayed->display(false);
        // Null means that no photograph is expected in the slots: the call just carries out the
        // removal asked for above. m_displayed is emptied next, before the update, so that the
        // fields are cleared.
        serveSlots(ProjectedTexture::ptr());
        m_displayed.reset();
        updateProjectedTextureInterface();
    }
    if (m_renderStage)
        m_renderStage->removeProjectedTexture(texture);
    // The selection may already have moved to a neighbouring entry during the removal; it is
    // emptied just when it still names the removed photograph.
    if (texture == m_selected)
        m_selected.reset();
    Q_EMIT needsUpdate();
}

// ---- the projection ----

int ProjectedTextureWidget::chosenLevel() const
{
    // Without a current entry the data is invalid, and level 0, the full scale 1:1, is used.
    const QVariant level = m_levelBox->currentData();
    return level.isValid() ? level.toInt() : 0;
}

// Carries out the pending slot changes and returns an empty string for success, otherwise the
// reason. With null there is nothing to check, so the result is empty. The substitute text
// matters: callers take an empty string as success, so a failure without a recorded error must not
// return one.
std::string ProjectedTextureWidget::serveSlots(const ProjectedTexture::ptr& wanted)
{
    makeGLCurrent();
    ProjectedTextureOptions& table = ProjectedTextureOptions::instance();
    table.swapPending();
    if (!wanted || wanted->isDisplayed())
        return std::string();
    return table.lastLoadError().empty() ? std::string("the image cannot be read") : table.lastLoadError();
}

// Projects the photograph, or nothing when it is null. The new one is tried first, and m_displayed
// and the bold entry change after it has worked, so on failure they still name the former
// photograph. Passing the one already projected skips the loading and returns true.
bool ProjectedTextureWidget::setDisplayedTexture(const ProjectedTexture::ptr& texture)
{
    if (texture && texture != m_displayed) {
        // Remembered for the way back, since setTextureLevel below overwrites it before it is
        // known whether the image can be read.
        const int formerLevel = texture->getTextureLevel();
        std::string failure;
        try {
            // The level comes before the display request, so that the image is first read at the
            // chosen scale.
            texture->setTextureLevel(chosenLevel());
            texture->display(true);
            failure = serveSlots(texture);
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (!failure.empty()) {
            // The former photograph back into the slots, its tiles read as before.
            ProjectedTextureOptions::instance().requestRemoval(texture);
            try {
                texture->setTextureLevel(formerLevel);
            } catch (const std::exception&) {
                // The level as it was asked: the image cannot be read anyway.
            }
            // The attempt may have pushed the former photograph out of the slots, so it asks for
            // its place again.
            if (m_displayed) {
                try {
                    m_displayed->display(true);
                } catch (const std::exception&) {
                    // Served below; its failure is logged there.
                }
            }
            // Called even when there was no former photograph, so that the removal requested above
            // is carried out. The result is not used: the user is told about the photograph that
            // was asked for.
            serveSlots(m_displayed);
            showFailure(tr("Das Luftbild konnte nicht angezeigt werden."), texture, failure);
            updateProjectedTextureInterface();
            return false;
        }
    }
    if (m_displayed && m_displayed != texture) {
        // When another photograph follows, the slots have changed over in serveSlots above. An
        // explicit display(false) is needed just when nothing takes its place.
        if (!texture) {
            m_displayed->display(false);
            serveSlots(ProjectedTexture::ptr());
        }
        m_manager->setItemBold(m_displayed, false);
    }
    m_displayed = texture;
    if (m_displayed)
        m_manager->setItemBold(m_displayed, true);
    updateProjectedTextureInterface();
    return true;
}

void ProjectedTextureWidget::displayTexture()
{
    if (!m_selected)
        return;
    // The same button switches on and off: the photograph already projected is replaced by null,
    // which ends the projection.
    setDisplayedTexture(m_selected != m_displayed ? m_selected : ProjectedTexture::ptr());
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::prevTexture()
{
    // An empty result would end the projection. The button does not lead there, as
    // updateProjectedTextureInterface disables it when the projected photograph has no
    // predecessor.
    setDisplayedTexture(m_manager->previousItem(m_displayed));
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::nextTexture()
{
    setDisplayedTexture(m_manager->nextItem(m_displayed));
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::changeProjectedTextureScale()
{
    // With nothing projected the new scale just stays in the box, where setDisplayedTexture picks
    // it up for the next photograph.
    if (!m_displayed)
        return;
    const int formerLevel = m_displayed->getTextureLevel();
    std::string failure;
    try {
        m_displayed->setTextureLevel(chosenLevel());
        // setTextureLevel changes what is to be shown; the new tiles reach the slots in this call,
        // whose text decides whether the way back below is taken.
        failure = serveSlots(m_displayed);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (!failure.empty()) {
        // The tiles of the former level again.
        try {
            m_displayed->setTextureLevel(formerLevel);
            m_displayed->display(true);
        } catch (const std::exception&) {
            // Served below; its failure is logged there.
        }
        // Served a second time for the former level. When this fails as well, m_displayed is
        // emptied so that the panel does not name a photograph the slots do not hold.
        if (!serveSlots(m_displayed).empty()) {
            // Not even those: nothing is projected any more.
            m_manager->setItemBold(m_displayed, false);
            m_displayed.reset();
        }
        showFailure(tr("Das Luftbild konnte nicht angezeigt werden."), m_displayed, failure);
    }
    // Also puts the scale box back to the level in use when the chosen one could not be loaded.
    updateProjectedTextureInterface();
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::changeProjectedOpacity()
{
    if (!m_displayed)
        return;
    // The slider's 0 to 100 become 0 to 1, so 40 gives 0.4. This needs no new tiles, therefore
    // serveSlots is not called.
    m_displayed->setOpacity(static_cast<float>(m_projectedOpacitySlider->value()) / 100.0f);
    Q_EMIT needsUpdate();
}

// Derives the projection controls from m_selected and m_displayed. The display button depends on
// the selection, whereas the name, the size and the step buttons belong to the projected
// photograph, which can be a different one.
void ProjectedTextureWidget::updateProjectedTextureInterface()
{
    // Without the terrain's shader nothing is projected: the panel says so.
    m_shaderNote->setVisible(m_engineWidget && !isGLSLSupported());
    const bool showsSelected = m_displayed && m_displayed == m_selected;
    m_displayButton->setText(showsSelected ? tr("Ausblenden") : tr("Anzeigen"));
    m_displayButton->setEnabled(static_cast<bool>(m_selected));
    m_projectedOpacitySlider->setEnabled(static_cast<bool>(m_selected));
    if (!m_displayed) {
        m_nameEdit->clear();
        m_sizeEdit->clear();
        m_previousButton->setEnabled(false);
        m_nextButton->setEnabled(false);
        // The scale box is left alone, so the user's choice survives until the next photograph is
        // projected.
        return;
    }
    m_nameEdit->setText(imagery::fileText(m_displayed->getName()));
    int width = 0, height = 0;
    m_displayed->getDisplayImageSize(width, height);
    QString size = imageSizeText(width, height);
    try {
        // Three bytes are counted for each pixel: 4000 x 3000 gives 36,000,000 bytes, about 34.3
        // MiB. The double factors avoid an int overflow with large images.
        const double bytes = double(width) * double(height) * 3.0;
        size += QStringLiteral(" (%1)").arg(
            QString::fromStdString(DataSizeConverter(DataSizeConverter::Binary).toString(bytes)));
    } catch (const std::exception&) {
        // A size without its bytes.
    }
    m_sizeEdit->setText(size);
    m_projectedOpacitySlider->setValue(static_cast<int>(double(m_displayed->getOpacity()) * 100.0));
    m_previousButton->setEnabled(static_cast<bool>(m_manager->previousItem(m_displayed)));
    m_nextButton->setEnabled(static_cast<bool>(m_manager->nextItem(m_displayed)));
    // A level the box does not offer gives -1, and the box keeps its entry.
    const int index = m_levelBox->findData(m_displayed->getTextureLevel());
    if (index >= 0) {
        // Without the block setCurrentIndex would call changeProjectedTextureScale, which loads
        // tiles and then calls this method again. The former blocking state is restored, not
        // simply false, so that a caller's own block stays in force.
        const bool blocked = m_levelBox->blockSignals(true);
        m_levelBox->setCurrentIndex(index);
        m_levelBox->blockSignals(blocked);
    }
}

// ---- the selected photograph ----

void ProjectedTextureWidget::setPropertyWidgets(ProjectedTexture::ptr texture)
{
    if (!texture)
        return;
    int width = 0, height = 0;
    texture->getImageSize(width, height);
    m_originalSizeLabel->setText(QStringLiteral("Original: ") + imageSizeText(width, height));
    // The button names what the next click does, the opposite of the present state:
    // loadFreeTextureImage releases a loaded preview and loads a missing one.
    if (texture->hasPreview()) {
        m_previewButton->setText(tr("Freigeben"));
        texture->getCurrentImageSize(width, height);
        m_currentSizeLabel->setText(QStringLiteral("Current: ") + imageSizeText(width, height));
    } else {
        m_previewButton->setText(tr("Laden"));
        m_currentSizeLabel->clear();
    }
    // Shown, not written back: the box rounds to hundredths and the slider
    // to whole percent, and looking at a photograph must not change it.
    const bool boxBlocked = m_distanceBox->blockSignals(true);
    // A cone of 123.456 m is shown as 123.46, and one beyond the range as 5000. The block keeps
    // changeDistance from storing that shown value in the photograph.
    m_distanceBox->setValue(double(texture->getConeDistance()));
    m_distanceBox->blockSignals(boxBlocked);
    // Needs no block, as just sliderMoved is connected and setValue does not emit it. Taking the
    // box's value gives both controls the same limits.
    m_distanceSlider->setValue(static_cast<int>(m_distanceBox->value()));
    const bool sliderBlocked = m_coneOpacitySlider->blockSignals(true);
    m_coneOpacitySlider->setValue(static_cast<int>(double(texture->getConeOpacity()) * 100.0));
    m_coneOpacitySlider->blockSignals(sliderBlocked);
}

void ProjectedTextureWidget::loadFreeTextureImage()
{
    if (!m_selected)
        return;
    // A copy of the pointer, because the failure message runs a dialog during which the selection
    // could change. The rest of the method stays with the photograph that was clicked.
    const ProjectedTexture::ptr texture = m_selected;
    makeGLCurrent();
    try {
        if (texture->hasPreview())
            texture->releasePreview();
        else
            texture->loadPreview();
    } catch (const std::exception& e) {
        showFailure(tr("Das Vorschaubild konnte nicht geladen werden."), texture, e.what());
    }
    // Also after a failure, so that the button and the size shown match what is really loaded.
    setPropertyWidgets(texture);
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::changeDistance(double distance)
{
    // Moves the slider to the whole metres, 12 for 12.75. This does not come back to the box,
    // since the slider reports drags alone. It runs before the test for a selection, so the two
    // controls agree in any case.
    m_distanceSlider->setValue(static_cast<int>(distance));
    if (!m_selected)
        return;
    m_selected->setConeDistance(static_cast<float>(distance));
    Q_EMIT needsUpdate();
}

void ProjectedTextureWidget::changeDistanceSlider(int distance)
{
    // Goes through the box, whose valueChanged calls changeDistance. The photograph's cone
    // distance is thus written in one place for both controls.
    m_distanceBox->setValue(distance);
}

void ProjectedTextureWidget::changeOpacity(int opacity)
{
    if (!m_selected)
        return;
    // This is the opacity of the cone in the view; that of the projected picture is set in
    // changeProjectedOpacity.
    m_selected->setConeOpacity(static_cast<float>(opacity) / 100.0f);
    Q_EMIT needsUpdate();
}

// ---- the photograph's camera ----

void ProjectedTextureWidget::adoptToCamera(bool adopt)
{
    EngineView* view = m_engineWidget.data();
    if (adopt) {
        // The flag pairs one push with one pop. Navigation is suspended so that the user's mouse
        // cannot move the camera away from the photograph's position while the adoption lasts.
        if (view && view->camController() && !m_navigationSuspended) {
            EmptyControlMode::push(view);
            m_navigationSuspended = true;
        }
        if (m_selected && view) {
            // Works on a copy of the view's camera, so that whatever is not set here keeps its
            // values, and hands it to the engine as a whole.
            Camera camera(*view->getCamera());
            camera.setPosition(m_selected->getPosition());
            Vector3d right, up, forward;
            m_selected->getAxes(right, up, forward);
            // The rows of the orientation are the camera's x, y and z axes. An OpenGL camera looks
            // along its negative z axis, hence the reversed forward vector. Row and column give
            // the index 3 * row + column, so up.y lands at 4.
            const Vector3d rows[3] = { right, up, -forward };
            double orientation[9];
            for (int row = 0; row < 3; ++row) {
                orientation[3 * row] = double(float(rows[row].x));
                orientation[3 * row + 1] = double(float(rows[row].y));
                orientation[3 * row + 2] = double(float(rows[row].z));
            }
            camera.setOrientation(orientation);
            view->engine().setCameraTo(camera);
            Q_EMIT needsUpdate();
        }
    } else {
        if (view && m_navigationSuspended) {
            // Cleared before the pop, so that an exception from it does not lead to a second pop
            // in the destructor.
            m_navigationSuspended = false;
            EmptyControlMode::pop(view);
        }
        Q_EMIT needsUpdate();
    }
    Q_EMIT adoptToCameraEnabled(adopt);
    // The button already has its new state here. When adopting, the section set by zoom and delta
    // is applied; when releasing, the full frustum returns, while the camera's position and
    // orientation are not put back by this method.
    updateCamera();
}

void ProjectedTextureWidget::cameraSizeUpdate()
{
    adjustCameraDeltaSliders();
}

void ProjectedTextureWidget::cameraDeltaUpdate()
{
    setCameraLabels();
    updateCamera();
}

void ProjectedTextureWidget::adjustCameraDeltaSliders()
{
    const int zoom = m_zoomSlider->value();
    // The reach keeps the section inside the picture. At zoom 50 it is half as wide as the
    // picture, so its centre may move by a quarter either way: (1 - 0.5) * 0.5 * 1000 = 250
    // thousandths. At zoom 0 the reach is 0.
    const int reach = static_cast<int>((1.0 - (100.0 - zoom) / 100.0) * 0.5 * 1000.0);
    m_deltaXSlider->setRange(-reach, reach);
    m_deltaYSlider->setRange(-reach, reach);
    // Narrowing the range can shift a delta value and so trigger cameraDeltaUpdate, but not when
    // the values still fit. The labels and the camera therefore get updated here in any case.
    setCameraLabels();
    updateCamera();
}

void ProjectedTextureWidget::setCameraLabels()
{
    const int zoom = m_zoomSlider->value();
    // The factor is the inverse of the visible share: zoom 50 shows half the width and reads
    // 2.000, zoom 75 reads 4.000. The delta labels turn thousandths into fractions of the picture,
    // 125 into +0.125.
    m_zoomLabel->setText(QString::asprintf("x %7.3f", 100.0 / (100.0 - zoom)));
    m_deltaXLabel->setText(QString::asprintf("%+5.3f", m_deltaXSlider->value() / 1000.0));
    m_deltaYLabel->setText(QString::asprintf("%+5.3f", m_deltaYSlider->value() / 1000.0));
}

// Sets the part of the frustum that is drawn, in fractions from 0 to 1. Unless a photograph's
// camera is adopted this is the whole, whatever the sliders say, so releasing the button undoes
// the zoom.
void ProjectedTextureWidget::updateCamera()
{
    double left = 0.0, right = 1.0, top = 1.0, bottom = 0.0;
    if (m_adoptButton && m_adoptButton->isChecked()) {
        // With zoom 50, delta X 100 and delta Y 0, half is 0.25 and the centre (0.6, 0.5), so left
        // is 0.35, right 0.85, bottom 0.25 and top 0.75. The limits below also catch a bound that
        // rounding carries past the edge.
        const double half = (100.0 - m_zoomSlider->value()) / 100.0 * 0.5;
        const double cx = m_deltaXSlider->value() / 1000.0 + 0.5;
        const double cy = m_deltaYSlider->value() / 1000.0 + 0.5;
        left = std::max(0.0, cx - half);
        right = std::min(1.0, cx + half);
        top = std::min(1.0, cy + half);
        bottom = std::max(0.0, cy - half);
    }
    if (EngineView* view = m_engineWidget.data()) {
        Camera camera(*view->getCamera());
        // Just the section changes on the copied camera; position and orientation stay as
        // adoptToCamera or the navigation left them.
        camera.setSubFrustum(left, right, top, bottom);
        view->engine().setCameraTo(camera);
    }
    Q_EMIT needsUpdate();
}
