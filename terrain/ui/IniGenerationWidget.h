#pragma once
// The explorer tab "Ini-Generierung", for people who prepare scenes: the
// layer tree's design (groups switched on, open groups, the order of the
// groups) and the icon parameters, tuned live in the 3-D view, written as
// the scene entries that reproduce them, into the text field ("Erzeugen")
// or into a file ("Speichern", the file chosen with "...").
//
//   auto* tab = new IniGenerationWidget(tabs, &layerTree, &camController);
//   tab->sectionBox(ShapeListViewDesignWriter::CheckedItems)->setChecked(true);
//   tab->generate();   // "# Selected items:\n\nSHAPE_ITEM_CHECKED_0 = /Hütten\n\n..."
//
// The two icon spin boxes act on the view at once: the scale sets the
// vector layer's icon rescale factor (icons scaled by distance,
// ICON_RESCALE_MODE 1), the snap distance the grid of merged icons (as a
// whole number); both ask the camera controller for a frame.
//
// A file is replaced as a whole (a failed write leaves it as it was) and
// holds exactly the text; a scene file (".tq3d") keeps everything else it
// holds: its own entries of the written keys give way to the new ones. A
// file that cannot be written is named in a message box; the text then
// stands in the text field.
//
// GUI thread only.

#include <QWidget>

#include <string>

class AbstractCamController;
class INIFile;
class QCheckBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
struct SceneEntryKeys;

namespace shp {
class SHPListView;
}

class IniGenerationWidget : public QWidget {
    Q_OBJECT
public:
    // Neither the tree nor the controller is owned; either may be null.
    IniGenerationWidget(QWidget* parent, shp::SHPListView* listView, AbstractCamController* controller);
    ~IniGenerationWidget() override;

    // The check box and the first-index spin box of a section (1, 2 or 4);
    // null for another number.
    QCheckBox* sectionBox(unsigned section) const;
    QSpinBox* indexBaseBox(unsigned section) const;
    QGroupBox* iconGroup() const { return m_iconGroup; }
    QDoubleSpinBox* iconScaleBox() const { return m_iconScale; }
    QDoubleSpinBox* snapDistanceBox() const { return m_snapDistance; }
    QPushButton* generateButton() const { return m_generate; }
    QPushButton* chooseFileButton() const { return m_choose; }
    QPushButton* saveButton() const { return m_save; }
    QPlainTextEdit* textField() const { return m_text; }
    QLabel* fileLabel() const { return m_fileLabel; }
    // The controls scroll in it when the panel is low.
    QScrollArea* scrollArea() const { return m_scrollArea; }

    // The entries as the controls choose them; the keys they replace in a
    // scene file into keys (when given).
    std::string buildText(SceneEntryKeys* keys = nullptr) const;

public Q_SLOTS:
    void generate();
    void selectFile();
    void saveFile();
    void iconScaleChanged(double value);
    void iconMergeDistanceChanged(double value);

private:
    // Writes the text into the file (a scene file merged); false with the
    // reason.
    bool writeTarget(const QString& path, const std::string& text, const SceneEntryKeys& keys, QString& reason) const;
    void redraw();

    shp::SHPListView* m_listView;
    AbstractCamController* m_controller;
    QScrollArea* m_scrollArea;
    QCheckBox* m_sectionBoxes[3];
    QSpinBox* m_indexBases[3];
    QGroupBox* m_iconGroup;
    QDoubleSpinBox* m_iconScale;
    QDoubleSpinBox* m_snapDistance;
    QPushButton* m_generate;
    QPlainTextEdit* m_text;
    QLabel* m_fileLabel;
    QPushButton* m_choose;
    QPushButton* m_save;
};
