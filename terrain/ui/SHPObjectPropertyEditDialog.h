#pragma once
// The property editor of one of the user's own objects: a modal dialog
// ("Eigenschaften") over a SHPObjectPropertyWidget with the object's name and
// link above three tabs: "Bild" (a picture's file, size, turning and
// label), "Visualisierung" (colours, height, font, line, extrusion, line
// width) and "Visualisierungsparameter" (ObjectVisualizationWidget). The
// widget reads the object when the dialog is built and writes it back when
// the dialog is accepted; "Abbrechen" changes nothing.
//
//   SHPObjectPropertyEditDialog dialog(view, object);
//   runDialog(dialog);               // OK saves, in one change of the object
//
// Only what the object's kind shows is written: a path keeps its size, icon
// height and line switch, a point its line width, a point or label its
// size; and a distance, extrusion or font the user left as it was shown
// stays as stored (the controls cannot show every stored value exactly:
// ranges, whole numbers, a picture's size shown by its proportions).
// GUI thread only.

#include "foundation/Vector.h"
#include "terrain/base/OkCancelDialog.h"

#include <QFont>
#include <QString>
#include <QWidget>

#include <string>

class ObjectVisualizationWidget;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QImageButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTabWidget;
namespace shp {
class SHPObjectDataPort;
}
namespace ugo {
class UserGeoShapeObject;
}

class SHPObjectPropertyWidget : public QWidget {
    Q_OBJECT
public:
    explicit SHPObjectPropertyWidget(QWidget* parent = nullptr);

    // Reads the object (not owned) into the controls.
    void setObject(ugo::UserGeoShapeObject* object);
    ugo::UserGeoShapeObject* object() const { return m_object; }
    // Writes the controls back into the object (one change of it).
    void saveObject();

    float rotation() const { return m_rotation; }
    float aspect() const { return m_aspect; }
    QFont chosenFont() const { return m_font; }
    // The path of the picture shown (the file label's tool tip).
    QString imagePath() const;

    QLineEdit* nameEdit() const { return m_name; }
    QLineEdit* linkEdit() const { return m_link; }
    QTabWidget* tabs() const { return m_tabs; }
    QWidget* pictureTab() const { return m_pictureTab; }
    QWidget* displayTab() const { return m_displayTab; }
    ObjectVisualizationWidget* visualization() const { return m_visualization; }
    QSpinBox* heightBox() const { return m_height; }
    QSpinBox* extrusionBox() const { return m_extrusion; }
    QSpinBox* lineWidthBox() const { return m_lineWidth; }
    QSpinBox* widthBox() const { return m_imageWidth; }
    QSpinBox* imageHeightBox() const { return m_imageHeight; }
    QCheckBox* lineBox() const { return m_line; }
    QLabel* fileLabel() const { return m_fileLabel; }
    QLabel* preview() const { return m_preview; }
    QComboBox* labelChoice() const { return m_label; }
    QImageButton* rotateLeftButton() const { return m_rotateLeft; }
    QImageButton* rotateRightButton() const { return m_rotateRight; }
    QPushButton* fileButton() const { return m_fileButton; }
    QLabel* fontFamilyLabel() const { return m_fontFamily; }
    QLabel* fontSizeLabel() const { return m_fontSize; }

    // Loads the picture into the preview at the size (see the .cpp); false,
    // and nothing changed, when it is no picture.
    bool loadImage(const QString& path, int size);

public Q_SLOTS:
    void rotateImageLeft();
    void rotateImageRight();
    void imageWidthChanged(int width);
    void imageHeightChanged(int height);
    void openIconImage();
    void openFontDialog();
    void testLink();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void loadControls();
    void loadVisualization();
    void saveVisualization();
    void updateFontLabels();
    void showFileLabel(const QString& path);
    void testName();
    void takeNameFocus();
    std::string locatePicture(const std::string& name) const;
    bool isPoint() const;
    bool isPicture() const;

    ugo::UserGeoShapeObject* m_object = nullptr;
    shp::SHPObjectDataPort* m_port = nullptr;
    float m_rotation = 0.0f;
    float m_aspect = 1.0f;
    QFont m_font;
    // What loading showed, to tell what the user changed.
    QFont m_loadedFont;
    QFont m_loadedVisualizationFont;
    std::string m_storedFont;
    float m_storedFontSize = 0.0f;
    struct Shown {
        QString link;
        Vector3f color;
        Vector3f selection;
        int size = 0;
        int height = 0;
        bool line = false;
        int extrusion = 0;
        int lineWidth = 0;
        QString label;
    } m_shown;
    double m_shownMinimum = 0.0;
    double m_shownMaximum = 0.0;
    double m_shownExtrusion = 0.0;

    QLineEdit* m_name;
    QLineEdit* m_link;
    QPushButton* m_testButton;
    QTabWidget* m_tabs;
    QStatusBar* m_status;
    QWidget* m_pictureTab;
    QWidget* m_displayTab;
    ObjectVisualizationWidget* m_visualization;
    class ColorChooserWidget* m_color;
    class ColorChooserWidget* m_selectionColor;
    QLabel* m_heightLabel;
    QSpinBox* m_height;
    QLabel* m_fontLabel;
    QLabel* m_fontFamily;
    QLabel* m_fontSize;
    QPushButton* m_fontButton;
    QCheckBox* m_line;
    QLabel* m_extrusionLabel;
    QSpinBox* m_extrusion;
    QLabel* m_lineWidthLabel;
    QSpinBox* m_lineWidth;
    QLabel* m_fileLabel;
    QPushButton* m_fileButton;
    QSpinBox* m_imageWidth;
    QSpinBox* m_imageHeight;
    QComboBox* m_label;
    QLabel* m_preview;
    QImageButton* m_rotateLeft;
    QImageButton* m_rotateRight;
};

class SHPObjectPropertyEditDialog : public OkCancelDialog {
    Q_OBJECT
public:
    SHPObjectPropertyEditDialog(QWidget* parent, ugo::UserGeoShapeObject* object);

    SHPObjectPropertyWidget* propertyWidget() const { return m_widget; }

public Q_SLOTS:
    void saveEdits();
    // OK: the edits are taken only with a name that "Umbenennen" would
    // take; otherwise the user is told why, as there, and the dialog stays
    // open with the name field in focus.
    void acceptIfNameTaken();

protected:
    void connectButtons() override;

private:
    SHPObjectPropertyWidget* m_widget;
};

// Runs the editor for the object, modally; the user-object list's
// "Eigenschaften" calls it (installed with the program's parts).
void runObjectPropertyEditor(QWidget* parent, ugo::UserGeoShapeObject* object);
