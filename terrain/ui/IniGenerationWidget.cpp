/*
 * Turns the state of the layer tree and two icon parameters into INI text, for display or for a
 * file. generate() and saveFile() both go through buildText(), which reads the controls at that
 * moment; saveFile() also collects the keys and headings written, which writeTarget() needs to
 * merge the text into an existing scene. The path label doubles as the memory of the chosen file.
 * A change in an icon box also goes straight to the shp icon settings and asks for a redraw.
 */
#include "terrain/ui/IniGenerationWidget.h"

#include "config/FormatedIniWriter.h"
#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/WholeFileWriter.h"
#include "engine/render/AbstractCamController.h"
#include "foundation/Log.h"
#include "shapelib/SHPColor.h"
#include "shapelib/SHPListView.h"
#include "shapelib/SHPMultiIcon.h"
#include "shapelib/ShapeKeys.h"
#include "shapelib/ShapeListViewDesignWriter.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/ui/SceneEntryMerge.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <exception>
#include <sstream>

namespace {

using ini_parameters::IniParameter;


// Both headings are written by buildText() and also listed in the keys for the merge, so one
// constant keeps the two uses identical.
const char kIniIconScaleHeading[] = "Icon scale factor:";
const char kIniSnapDistanceHeading[] = "Icon snap distance. Allowed interval [1,inf]:";

// The order here is the slot order: m_sectionBoxes, m_indexBases and the labels in the constructor
// are indexed the same way, so a change must be made in all of them.
constexpr unsigned kIniSections[3] = { ShapeListViewDesignWriter::CheckedItems, ShapeListViewDesignWriter::OpenItems,
    ShapeListViewDesignWriter::ItemOrder };

// Maps a section to its slot in the control arrays; -1, for a combined or unknown value, becomes a
// null box in the accessors.
int iniSlotOf(unsigned section)
{
    for (int i = 0; i < 3; ++i)
        if (kIniSections[i] == section)
            return i;
    return -1;
}

// A setting of the scene; its default when the value does not read as a number.
double iniSettingOr(const IniParameter<double>& parameter, double fallback)
{
    // A setting that cannot be parsed throws; caught here, it costs only a log line and the panel
    // still opens.
    try {
        return parameter.get();
    } catch (const std::exception& e) {
        logging::error() << e.what() << "; the panel starts at " << fallback;
        return fallback;
    }
}

// The standard stream's text of a double: six significant digits, 1.0 as "1".
std::string iniNumberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

} // namespace

IniGenerationWidget::IniGenerationWidget(QWidget* parent, shp::SHPListView* listView, AbstractCamController* controller)
    : QWidget(parent)
    , m_listView(listView)
    , m_controller(controller)
{
    // In a low explorer panel the controls scroll rather than squeeze.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setWidgetResizable(true);
    outer->addWidget(m_scrollArea);
    auto* page = new QWidget(m_scrollArea);
    m_scrollArea->setWidget(page);
    auto* layout = new QVBoxLayout(page);

    // The tree's design: one check box and first index per section.
    auto* design = new QGroupBox(QStringLiteral("Legenden-Ansicht-Parameter"), page);
    auto* designGrid = new QGridLayout(design);
    const QString labels[3] = { tr("Selektierte Knoten"), tr("Offene Knoten"), tr("Knotenreihenfolge") };
    const char* sectionKeys[3] = { "SHAPE_ITEM_CHECKED", "SHAPE_ITEM_OPEN", "SHAPE_TREE_ORDER" };
    // Row i of the grid belongs to kIniSections[i]; the spin box sets the number at which that
    // section's entries start, so with 20 the first key ends in _20.
    for (int i = 0; i < 3; ++i) {
        m_sectionBoxes[i] = new QCheckBox(labels[i], design);
        m_sectionBoxes[i]->setToolTip(tr("Erzeugt Einträge für: %1").arg(QLatin1String(sectionKeys[i])));
        m_indexBases[i] = new QSpinBox(design);
        m_indexBases[i]->setRange(0, 10000);
        m_indexBases[i]->setSingleStep(20);
        m_indexBases[i]->setValue(0);
        designGrid->addWidget(m_sectionBoxes[i], i, 0);
        designGrid->addWidget(m_indexBases[i], i, 1);
    }
    layout->addWidget(design);

    // The icon parameters, acting on the view at once. The boxes reach up
    // to a million (the toolkit's default 99.99 would cut a scene's larger
    // value and write that instead); a scale below 0 and a snap distance
    // below 1 are refused.
    m_iconGroup = new QGroupBox(tr("Icon Parameter"), page);
    m_iconGroup->setCheckable(true);
    m_iconGroup->setChecked(true);
    auto* iconGrid = new QGridLayout(m_iconGroup);
    m_iconScale = new QDoubleSpinBox(m_iconGroup);
    m_iconScale->setRange(0.0, 1.0e6);
    m_iconScale->setValue(iniSettingOr(keys::iconRescaleFactor, 1.0));
    m_snapDistance = new QDoubleSpinBox(m_iconGroup);
    m_snapDistance->setRange(1.0, 1.0e6);
    m_snapDistance->setValue(iniSettingOr(keys::iconSnapDistance, 1.0));
    iconGrid->addWidget(new QLabel(tr("Skalierung: "), m_iconGroup), 0, 0);
    iconGrid->addWidget(m_iconScale, 0, 1);
    iconGrid->addWidget(new QLabel(tr("Maximale Snap-Distanz"), m_iconGroup), 1, 0);
    iconGrid->addWidget(m_snapDistance, 1, 1);
    layout->addWidget(m_iconGroup);

    m_generate = new QPushButton(tr("Erzeugen"), page);
    layout->addWidget(m_generate, 0, Qt::AlignHCenter);
    layout->addSpacing(10);

    m_text = new QPlainTextEdit(page);
    m_text->setObjectName(QStringLiteral("iniText"));
    // The generated lines are read here: a dozen of them at least, and the
    // box takes the height the panel has left.
    m_text->setMinimumHeight(m_text->fontMetrics().lineSpacing() * 12 + 2 * m_text->frameWidth() + 8);
    layout->addWidget(m_text, 1);

    auto* fileRow = new QHBoxLayout;
    m_fileLabel = new QLabel(page);
    // A long path must not widen the explorer panel (and narrow the view):
    // the label takes the room there is, its tooltip the whole path.
    m_fileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_choose = new QPushButton(tr("..."), page);
    m_save = new QPushButton(tr("Speichern"), page);
    fileRow->addWidget(m_fileLabel);
    fileRow->addWidget(m_choose, 0, Qt::AlignRight);
    fileRow->addWidget(m_save, 0, Qt::AlignRight);
    layout->addLayout(fileRow);

    connect(m_save, &QPushButton::clicked, this, &IniGenerationWidget::saveFile);
    connect(m_choose, &QPushButton::clicked, this, &IniGenerationWidget::selectFile);
    connect(m_generate, &QPushButton::clicked, this, &IniGenerationWidget::generate);
    // Connected only after the starting values were set, so building the panel neither changes the
    // icon settings nor asks for a frame.
    connect(m_iconScale, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &IniGenerationWidget::iconScaleChanged);
    connect(m_snapDistance, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this,
        &IniGenerationWidget::iconMergeDistanceChanged);
}

IniGenerationWidget::~IniGenerationWidget() = default;

QCheckBox* IniGenerationWidget::sectionBox(unsigned section) const
{
    const int i = iniSlotOf(section);
    return i < 0 ? nullptr : m_sectionBoxes[i];
}

QSpinBox* IniGenerationWidget::indexBaseBox(unsigned section) const
{
    const int i = iniSlotOf(section);
    return i < 0 ? nullptr : m_indexBases[i];
}

// Rules fix the layout of the text and entries holds the values, so each chosen part has to supply
// both. When keys is given, it receives what the text contains: lists for numbered keys, singles
// for plain ones and headings for the comment lines.
std::string IniGenerationWidget::buildText(SceneEntryKeys* keys) const
{
    FormatedIniWriter writer(1);
    // A separate store, so that the values set below do not touch the program's own settings.
    INIFile entries;
    ShapeListViewDesignWriter design(m_listView);
    // Bit mask of the ticked sections: ticking those with values 1 and 4 gives 5, and with none
    // ticked it stays 0.
    unsigned sections = 0;
    for (int i = 0; i < 3; ++i) {
        if (!m_sectionBoxes[i]->isChecked())
            continue;
        sections |= kIniSections[i];
        design.setIndexBase(kIniSections[i], unsigned(m_indexBases[i]->value()));
        if (keys) {
            keys->lists.emplace_back(
                ShapeListViewDesignWriter::sectionKey(kIniSections[i]), unsigned(m_indexBases[i]->value()));
            keys->headings.push_back(ShapeListViewDesignWriter::sectionHeading(kIniSections[i]));
        }
    }
    design.setSections(sections);
    design.appendRules(writer);
    // The values come from the spin boxes, not from the loaded settings; an unchecked group leaves
    // rules, entries and keys without them.
    if (m_iconGroup->isChecked()) {
        writer.addRule(new CommentIniRule(kIniIconScaleHeading));
        writer.addRule(new SingleEntryIniRule("ICON_RESCALE_FACTOR"));
        writer.addRule(new CommentIniRule(kIniSnapDistanceHeading));
        writer.addRule(new SingleEntryIniRule("ICON_SNAP_DISTANCE"));
        entries.setString("ICON_RESCALE_FACTOR", iniNumberText(m_iconScale->value()));
        entries.setString("ICON_SNAP_DISTANCE", iniNumberText(m_snapDistance->value()));
        if (keys) {
            keys->singles = { "ICON_RESCALE_FACTOR", "ICON_SNAP_DISTANCE" };
            keys->headings.insert(keys->headings.end(), { kIniIconScaleHeading, kIniSnapDistanceHeading });
        }
    }
    // entries must be complete before writeToString() reads it; the rules were added above, tree
    // sections first, then icons.
    design.write(INIFile::instance(), entries);
    std::string text;
    writer.writeToString(entries, text);
    return text;
}

void IniGenerationWidget::generate()
{
    m_text->setPlainText(QString::fromStdString(buildText()));
}

void IniGenerationWidget::selectFile()
{
    const QString path = chooseFile(FileDialogKind::Save, this, QString(), tr("Konfigurationsdatei (*.ini)"));
    // An empty path, as from a cancelled dialog, keeps the file chosen before.
    if (!path.isEmpty()) {
        m_fileLabel->setText(path);
        m_fileLabel->setToolTip(path);
    }
}

void IniGenerationWidget::saveFile()
{
    // The first save asks for a file; if none is chosen, the method ends without writing and
    // without a message.
    if (m_fileLabel->text().isEmpty()) {
        selectFile();
        if (m_fileLabel->text().isEmpty())
            return;
    }
    const QString path = m_fileLabel->text();
    SceneEntryKeys keys;
    // Built afresh from the controls, so the file gets their present state and not the text
    // field's content.
    const std::string text = buildText(&keys);
    QString reason;
    if (writeTarget(path, text, keys, reason))
        return;
    logging::error() << "IniGenerationWidget: cannot write " << path.toStdString() << ": " << reason.toStdString();
    // Nothing is lost: the text stands in the field for copying.
    m_text->setPlainText(QString::fromStdString(text));
    QMessageBox box(QMessageBox::Warning, tr("Ini-Generierung"),
        tr("Die Datei \"%1\" konnte nicht geschrieben werden:\n%2").arg(path, reason), QMessageBox::Ok, this);
    runDialog(box);
}

// Prepares the bytes in memory and hands them over in one call; a failure before that returns with
// a reason and the file not yet touched.
bool IniGenerationWidget::writeTarget(
    const QString& path, const std::string& text, const SceneEntryKeys& keys, QString& reason) const
{
    std::string bytes = text;
    // Only an existing scene is merged, and the suffix test ignores case; a new .tq3d file or any
    // other name receives just the text.
    if (path.endsWith(QLatin1String(".tq3d"), Qt::CaseInsensitive) && QFile::exists(path)) {
        // A scene keeps what else it holds.
        QFile scene(path);
        if (!scene.open(QIODevice::ReadOnly)) {
            reason = scene.errorString();
            return false;
        }
        const QByteArray old = scene.readAll();
        // readAll() returns what it could read even on an error, so without this check a truncated
        // scene would be merged and written back, losing the rest.
        if (scene.error() != QFileDevice::NoError) {
            reason = scene.errorString();
            return false;
        }
        const std::string oldText(old.constData(), std::size_t(old.size()));
        if (!isPlainSceneText(oldText)) {
            reason = tr("Die Szene ist keine Textdatei und bleibt unverändert.");
            return false;
        }
        bytes = mergeSceneEntries(oldText, text, keys);
    }
    std::string error;
    if (replaceFileContents(path.toStdString(), bytes, &error))
        return true;
    reason = QString::fromStdString(error);
    return false;
}

void IniGenerationWidget::iconScaleChanged(double value)
{
    // Takes effect on the icons at once, while the text field keeps its old number until the next
    // generate().
    shp::setIconRescaleFactor(value);
    redraw();
}

void IniGenerationWidget::iconMergeDistanceChanged(double value)
{
    shp::setIconSnapDistance(shp::snapDistanceFromSetting(value));
    redraw();
}

void IniGenerationWidget::redraw()
{
    // The controller may be null; the new setting then stands but no frame is requested.
    if (m_controller)
        m_controller->requestRedraw();
}
