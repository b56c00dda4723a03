#pragma once
// The explorer panel "Georeferenzierte Bilder": a list of georeferenced
// images (orthophotos, maps) added one by one ("+ Bild"), from a list file
// ("+ Liste": one path a line, relative paths taken from the list's folder)
// or from a folder ("+ Verzeichnis": every file of it that opens as an
// image). One image at a time is draped over the terrain through ortho slot
// 0 (OrthoProjectedTextureOptions); every display operation toggles: the
// display button, a double click on an entry, "<" and ">" (the entries
// above and below the draped one). Below the list: facts about the selected
// image, the draped image's name, its opacity and, with the scene switch
// PROJECTED_TEXTURE_MATTE, a colour made transparent (the matte).
//
//   auto* panel = new OrthoProjectedTextureWidget;
//   panel->connectToView(engineWidget);
//
// Images that do not open, have no georeference the engine can convert,
// lie wholly off the terrain or cannot be read when displayed are named in
// one message; the list and the draped image stay as they were.
// GUI thread only; the slot changes are made with the engine widget's GL
// context current.

#include "engine/imagery/OrthoProjectedTexture.h"
#include "foundation/GeodCoord.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
template <typename T> class ItemManagerWidget;

class OrthoProjectedTextureWidget : public QWidget {
    Q_OBJECT
public:
    explicit OrthoProjectedTextureWidget(QWidget* parent = nullptr);
    ~OrthoProjectedTextureWidget() override;

    // Wires the panel to the 3-D view: needsUpdate and flyToRequested go to
    // the view's requests role (ViewRequests, when it has it), the view's
    // closing() (an EngineView) hides the draped image. A GL view also
    // gives its GL context (made current for the slot changes) and a
    // terrain view its height query (images wholly off the terrain are
    // refused).
    void connectToView(QWidget* engineWidget);

    // Whether the terrain covers a geodetic position; empty: every position.
    using CoverageTest = std::function<bool(const GeodCoordd&)>;
    void setCoverageTest(CoverageTest test) { m_covers = std::move(test); }

    ItemManagerWidget<OrthoProjectedTexture>* itemManager() const { return m_manager; }
    const OrthoProjectedTexture::ptr& displayedImage() const { return m_displayed; }
    QLineEdit* nameEdit() const { return m_nameEdit; }
    QLineEdit* sizeEdit() const { return m_sizeEdit; }
    QLineEdit* storageEdit() const { return m_storageEdit; }
    QLineEdit* displayedEdit() const { return m_displayedEdit; }
    QPushButton* previousButton() const { return m_previousButton; }
    QPushButton* displayButton() const { return m_displayButton; }
    QPushButton* nextButton() const { return m_nextButton; }
    QSlider* opacitySlider() const { return m_opacitySlider; }
    // Null without PROJECTED_TEXTURE_MATTE.
    QGroupBox* matteBox() const { return m_matteBox; }
    QPushButton* matteButton() const { return m_matteButton; }
    const QString& lastFolder() const { return m_lastFolder; }
    // The note shown while the view draws its terrain without the shader,
    // which alone drapes the images.
    QLabel* shaderNote() const { return m_shaderNote; }
    // The list manager's button with the text, or null.
    QPushButton* managerButton(const QString& text) const;

Q_SIGNALS:
    void needsUpdate();
    void flyToRequested(GeodCoordd position);

public Q_SLOTS:
    void addImage();
    void addImageList();
    void addImageDir();
    void removeImage();
    void flyToSelected();
    void displaySelectedImage();
    void displayImage(int itemId);
    void displayImage(OrthoProjectedTexture::ptr image);
    void displayImage();
    void displayPrevImage();
    void displayNextImage();
    void matteEnabled(bool enabled);
    void matteColorClicked();
    void changeOpacity(int opacity);
    void updateUi();

private:
    // Creates the image of the path (in the file system's encoding) and
    // checks that it lies on the terrain; throws std::runtime_error.
    OrthoProjectedTexture::ptr createImage(const QString& path) const;
    int listImage(const OrthoProjectedTexture::ptr& image);
    // Reads the image and puts it into ortho slot 0; throws, the slot then
    // as before.
    void uploadImage(const OrthoProjectedTexture::ptr& image);
    void applyMatte(int colour);
    void setMatteButtonColour(const QColor& colour);
    void makeGLCurrent() const;
    void showMessage(const QString& text, const QStringList& details);

    ItemManagerWidget<OrthoProjectedTexture>* m_manager = nullptr;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_sizeEdit = nullptr;
    QLineEdit* m_storageEdit = nullptr;
    QLineEdit* m_displayedEdit = nullptr;
    QPushButton* m_previousButton = nullptr;
    QPushButton* m_displayButton = nullptr;
    QPushButton* m_nextButton = nullptr;
    QSlider* m_opacitySlider = nullptr;
    QGroupBox* m_matteBox = nullptr;
    QPushButton* m_matteButton = nullptr;
    QLabel* m_shaderNote = nullptr;
    bool m_onTerrainView = false;
    QString m_lastFolder;
    OrthoProjectedTexture::ptr m_displayed;
    CoverageTest m_covers;
    std::function<void()> m_makeCurrent;
};
