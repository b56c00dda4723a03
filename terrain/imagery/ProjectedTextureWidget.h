#pragma once
// The explorer panel "Projezierte Luftbilder": the aerial photographs thrown
// onto the terrain from where they were taken (ProjectedTexture).
//
//   auto* panel = new ProjectedTextureWidget(view, &ProjectedTextureRenderStage::instance());
//   connect(panel, &ProjectedTextureWidget::needsUpdate, view, QOverload<>::of(&QWidget::update));
//   connect(panel, &ProjectedTextureWidget::flyToRequested, view, &View::flyTo);
//   panel->addProjectedTexture(photograph);   // listed, checked, its cone drawn
//
// The list's check marks switch the photographs' view cones; the current
// entry is the selected photograph (its cone white, the others grey), whose
// preview, cone distance and cone opacity the groups below the list edit.
// One photograph at a time is displayed: its image projected onto the
// terrain through the projected slots (ProjectedTextureOptions), at the
// level and the opacity of the group "Projektion"; its entry is bold. The
// display button, a double click on an entry and "<<" / ">>" (the entries
// above and below the displayed one) choose it.
//
// "Adopt to Camera" hands the view's camera to the selected photograph's
// camera (position and axes) and suspends navigation (EmptyControlMode);
// the group "Camera" then narrows the view to a zoomed, shifted sub-window
// (Camera::setSubFrustum). Unchecking, or selecting nothing, gives the
// camera and the navigation mode back.
//
// A displayed photograph's tiles are read when it is chosen, not at the
// next frame: an image that vanished or cannot be read is named in a
// message, and the list, the projection and the preview stay as they were.
// "+ Bild" and "+ Liste" open the add dialog (AddProjectedTextureDialog)
// with "Kameradefinition" or "Kameraliste" checked and the first terrain's
// coordinate system filled in; its answer is read into photographs
// (photo::PhotographFactory), each image is looked up by the photograph's
// name in the search path, then in the camera list's (or camera file's)
// folder, and every photograph is listed. An error (no terrain, a list or
// file that cannot be read, an image missing or unreadable) is told in a
// message naming the photograph or the file; the photographs added before
// it stay.
//
// GUI thread only; the slot and preview changes are made with the view's
// GL context current.

#include "engine/imagery/ProjectedTexture.h"
#include "foundation/GeodCoord.h"
#include "terrain/imagery/AddProjectedTextureDialog.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class ProjectedTextureRenderStage;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class EngineView;
template <typename T> class ItemManagerWidget;

class ProjectedTextureWidget : public QWidget {
    Q_OBJECT
public:
    // Without an engine widget the panel manages its list and the slots but
    // moves no camera.
    ProjectedTextureWidget(
        EngineView* engineWidget, ProjectedTextureRenderStage* renderStage, QWidget* parent = nullptr);
    ~ProjectedTextureWidget() override;

    const ProjectedTexture::ptr& selectedTexture() const { return m_selected; }
    const ProjectedTexture::ptr& displayedTexture() const { return m_displayed; }

    ItemManagerWidget<ProjectedTexture>* itemManager() const { return m_manager; }
    // The list manager's button with the text, or null.
    QPushButton* managerButton(const QString& text) const;
    QSpinBox* textureSizeBox() const { return m_textureSizeBox; }
    QCheckBox* filteringBox() const { return m_filteringBox; }
    QLineEdit* searchPathEdit() const { return m_searchPathEdit; }
    QComboBox* levelBox() const { return m_levelBox; }
    QLineEdit* nameEdit() const { return m_nameEdit; }
    QLineEdit* sizeEdit() const { return m_sizeEdit; }
    QSlider* projectedOpacitySlider() const { return m_projectedOpacitySlider; }
    QPushButton* previousButton() const { return m_previousButton; }
    QPushButton* displayButton() const { return m_displayButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QGroupBox* previewGroup() const { return m_previewGroup; }
    QPushButton* previewButton() const { return m_previewButton; }
    QLabel* originalSizeLabel() const { return m_originalSizeLabel; }
    QLabel* currentSizeLabel() const { return m_currentSizeLabel; }
    QGroupBox* propertiesGroup() const { return m_propertiesGroup; }
    QSlider* distanceSlider() const { return m_distanceSlider; }
    QDoubleSpinBox* distanceBox() const { return m_distanceBox; }
    QSlider* coneOpacitySlider() const { return m_coneOpacitySlider; }
    QPushButton* adoptButton() const { return m_adoptButton; }
    QGroupBox* cameraGroup() const { return m_cameraGroup; }
    QSlider* zoomSlider() const { return m_zoomSlider; }
    QSlider* deltaXSlider() const { return m_deltaXSlider; }
    QSlider* deltaYSlider() const { return m_deltaYSlider; }
    QLabel* zoomLabel() const { return m_zoomLabel; }
    QLabel* deltaXLabel() const { return m_deltaXLabel; }
    QLabel* deltaYLabel() const { return m_deltaYLabel; }
    // The note shown while the view draws its terrain without the shader,
    // which alone projects the photographs.
    QLabel* shaderNote() const { return m_shaderNote; }

    // Where the add dialog's coordinate system comes from: by default the
    // projection of channel 0 of the first terrain's dataset as a PROJ text
    // (throws std::runtime_error without a terrain or when it has none).
    // Tests without terrain set their own; an empty function restores it.
    void setProjectionSource(std::function<std::string()> source) { m_projectionSource = std::move(source); }
    std::string terrainProjection() const;

Q_SIGNALS:
    void needsUpdate();
    void flyToRequested(GeodCoordd position, double height, double distance);
    void projectedTextureSelected(bool selected);
    void adoptToCameraEnabled(bool enabled);

public Q_SLOTS:
    void changeDesiredTextureSize(int size);
    void changeBilinearFiltering(bool on);
    void browseTextureSearchPath();
    // The add dialog with "Kameradefinition" ("+ Bild") or "Kameraliste"
    // ("+ Liste") preselected.
    void addProjectedTexture();
    void addProjectedTextureList();
    // Runs the add dialog with the mode preselected and adds what it names.
    void addProjectedTexture(AddProjectedTextureDialog::Mode mode);
    // Lists the photograph (checked: its cone drawn) and hands it to the
    // render stage; an empty pointer or one listed already changes nothing.
    void addProjectedTexture(ProjectedTexture::ptr texture);
    void removeProjectedTexture();
    void flyToSelected();
    // Asks the view to fly to the photograph's projection centre from twice
    // its cone distance; nothing for an empty pointer.
    void flyTo(ProjectedTexture::ptr texture);
    void switchAllOff();
    void updateProjectedTextureInterface();
    void prevTexture();
    void displayTexture();
    void nextTexture();
    void changeProjectedOpacity();
    void changeProjectedTextureScale();
    void loadFreeTextureImage();
    void setPropertyWidgets(ProjectedTexture::ptr texture);
    void changeDistance(double distance);
    void changeDistanceSlider(int distance);
    void changeOpacity(int opacity);
    void adoptToCamera(bool adopt);
    void cameraSizeUpdate();
    void cameraDeltaUpdate();
    void updateCamera();
    void setCameraLabels();
    void adjustCameraDeltaSliders();

protected:
    // Refreshes the controls: the view's shader is known once it is shown.
    void showEvent(QShowEvent* event) override;

private:
    struct Connections;

    void buildControls();
    QGroupBox* buildCameraGroup();
    void currentChanged(const ProjectedTexture::ptr& current, const ProjectedTexture::ptr& previous);
    void entryChanged(const ProjectedTexture::ptr& texture);
    void entryDoubleClicked(const ProjectedTexture::ptr& texture);
    void entryRemoved(const ProjectedTexture::ptr& texture);
    // Makes the photograph (or nothing) the displayed one and reads its
    // tiles into the slots at once; false, with a message, when they cannot
    // be read: the slots and the panel then as before.
    bool setDisplayedTexture(const ProjectedTexture::ptr& texture);
    // Serves the slots' pending request; the load's error, empty on success.
    std::string serveSlots(const ProjectedTexture::ptr& wanted);
    int chosenLevel() const;
    void makeGLCurrent() const;
    void showFailure(const QString& text, const ProjectedTexture::ptr& texture, const std::string& reason);

    QPointer<EngineView> m_engineWidget;
    ProjectedTextureRenderStage* m_renderStage = nullptr;
    ProjectedTexture::ptr m_selected;
    ProjectedTexture::ptr m_displayed;
    // EmptyControlMode was pushed for the adoption and waits for its pop.
    bool m_navigationSuspended = false;

    QSpinBox* m_textureSizeBox = nullptr;
    QCheckBox* m_filteringBox = nullptr;
    QLineEdit* m_searchPathEdit = nullptr;
    ItemManagerWidget<ProjectedTexture>* m_manager = nullptr;
    QComboBox* m_levelBox = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_sizeEdit = nullptr;
    QSlider* m_projectedOpacitySlider = nullptr;
    QPushButton* m_previousButton = nullptr;
    QPushButton* m_displayButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QGroupBox* m_previewGroup = nullptr;
    QPushButton* m_previewButton = nullptr;
    QLabel* m_originalSizeLabel = nullptr;
    QLabel* m_currentSizeLabel = nullptr;
    QGroupBox* m_propertiesGroup = nullptr;
    QSlider* m_distanceSlider = nullptr;
    QDoubleSpinBox* m_distanceBox = nullptr;
    QSlider* m_coneOpacitySlider = nullptr;
    QPushButton* m_adoptButton = nullptr;
    QGroupBox* m_cameraGroup = nullptr;
    QSlider* m_zoomSlider = nullptr;
    QSlider* m_deltaXSlider = nullptr;
    QSlider* m_deltaYSlider = nullptr;
    QLabel* m_zoomLabel = nullptr;
    QLabel* m_deltaXLabel = nullptr;
    QLabel* m_deltaYLabel = nullptr;
    QLabel* m_shaderNote = nullptr;

    std::function<std::string()> m_projectionSource;
    std::unique_ptr<Connections> m_connections;
};
