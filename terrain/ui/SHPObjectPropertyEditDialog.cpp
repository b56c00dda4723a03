/*
 * Lets the user edit one object's name, link, picture and display values in a dialog. setObject
 * loads the stored values into the controls and then notes what the controls show; saveObject
 * later compares against those notes, so that a value the controls can show only roughly is not
 * overwritten by accident. Until OK is pressed, edits live only in the controls, in m_font and in
 * m_rotation. OK checks the name first, and only the accepted signal leads to saveObject; Cancel
 * writes nothing.
 */
#include "terrain/ui/SHPObjectPropertyEditDialog.h"

#include "foundation/FileOperationThread.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectPersistentDataPort.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/QImageButton.h"
#include "terrain/ui/ColorChooserWidget.h"
#include "terrain/ui/ObjectVisualizationWidget.h"
#include "terrain/userobjects/UserGeoObjectManager.h"
#include "terrain/userobjects/UserGeoShapeObject.h"
#include "terrain/userobjects/UserImagePOI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <QTransform>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The box clamps what it is given: a stored 1500 shows as 1000. This does no harm on saving,
// because the comparison is made with the shown 1000 and not with the stored value.
QSpinBox* numberBox(QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(0, 1000);
    return box;
}

// Drops the fourth component, which the colour choosers do not handle; saveObject writes 1.0 for
// it when a colour was changed.
Vector3f rgb(const Vector4f& color)
{
    return Vector3f(color.x, color.y, color.z);
}

// The stored font: FONT's family at FONT_SIZE cut to a whole number, normal
// weight, upright (a size the toolkit cannot show leaves its default).
QFont storedFont(const std::string& family, float size)
{
    QFont font(QString::fromStdString(family));
    if (size >= 1.0f)
        font.setPointSize(int(size));
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

} // namespace

// Builds the controls for all kinds of object at once. Which of them apply is known only when
// setObject is called, and loadControls then hides or removes the rest.
SHPObjectPropertyWidget::SHPObjectPropertyWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    head->addWidget(new QLabel(tr("Name:"), this), 0, 0);
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    head->addWidget(m_name, 0, 1, 1, 2);
    head->addWidget(new QLabel(tr("Link:"), this), 1, 0);
    m_link = new QLineEdit(this);
    m_link->setObjectName(QStringLiteral("linkEdit"));
    head->addWidget(m_link, 1, 1);
    m_testButton = new QPushButton(tr("Test"), this);
    head->addWidget(m_testButton, 1, 2);
    layout->addLayout(head);

    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    m_status = new QStatusBar(this);
    m_status->hide();
    layout->addWidget(m_status);

    // "Bild"
    auto* picture = new QGroupBox(m_tabs);
    picture->setFlat(true);
    m_pictureTab = picture;
    auto* pictureLayout = new QVBoxLayout(picture);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(tr("Datei:"), picture));
    m_fileLabel = new QLabel(picture);
    // The ignored width hint keeps a long path from widening the dialog. The layout alone sets the
    // label's width, and eventFilter shortens the text again when that width changes.
    m_fileLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    fileRow->addWidget(m_fileLabel, 1);
    m_fileButton = new QPushButton(tr("..."), picture);
    m_fileButton->setFixedSize(30, 20);
    fileRow->addWidget(m_fileButton);
    pictureLayout->addLayout(fileRow);
    auto* pictureGrid = new QGridLayout;
    pictureGrid->addWidget(new QLabel(tr("Größe:"), picture), 0, 0);
    m_imageWidth = numberBox(picture);
    pictureGrid->addWidget(m_imageWidth, 0, 1);
    pictureGrid->addWidget(new QLabel(tr("x"), picture), 0, 2);
    m_imageHeight = numberBox(picture);
    pictureGrid->addWidget(m_imageHeight, 0, 3);
    pictureGrid->addWidget(new QLabel(tr("Beschriftung:"), picture), 1, 0);
    m_label = new QComboBox(picture);
    m_label->setEditable(true);
    pictureGrid->addWidget(m_label, 1, 1, 1, 3);
    m_preview = new QLabel(picture);
    m_preview->setFixedSize(102, 102);
    m_preview->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pictureGrid->addWidget(m_preview, 0, 4, 2, 1);
    auto* turns = new QHBoxLayout;
    m_rotateLeft = new QImageButton(picture, "rotateLeft");
    m_rotateLeft->loadImagesFromIni(std::string("BUTTON_ROTATE_LEFT"));
    m_rotateLeft->setToolTip(tr("Bild nach links drehen"));
    m_rotateRight = new QImageButton(picture, "rotateRight");
    m_rotateRight->loadImagesFromIni(std::string("BUTTON_ROTATE_RIGHT"));
    m_rotateRight->setToolTip(tr("Bild nach rechts drehen"));
    // Without the configured images the buttons show arrows.
    if (m_rotateLeft->stateImage(0).isNull())
        m_rotateLeft->setButtonText(QStringLiteral("\u21ba"));
    if (m_rotateRight->stateImage(0).isNull())
        m_rotateRight->setButtonText(QStringLiteral("\u21bb"));
    turns->addWidget(m_rotateLeft);
    turns->addWidget(m_rotateRight);
    pictureGrid->addLayout(turns, 2, 4);
    pictureLayout->addLayout(pictureGrid);
    pictureLayout->addStretch();
    m_tabs->addTab(picture, tr("Bild"));

    // "Visualisierung"
    m_displayTab = new QWidget(m_tabs);
    auto* grid = new QGridLayout(m_displayTab);
    grid->addWidget(new QLabel(tr("Farbe:"), m_displayTab), 0, 0);
    m_color = new ColorChooserWidget(QString(), m_displayTab);
    grid->addWidget(m_color, 0, 1);
    grid->addWidget(new QLabel(tr("Selektionsfarbe:"), m_displayTab), 1, 0);
    m_selectionColor = new ColorChooserWidget(QString(), m_displayTab);
    grid->addWidget(m_selectionColor, 1, 1);
    // An empty flat group box, used here as a dividing line across the three columns.
    auto* separator = new QGroupBox(m_displayTab);
    separator->setFlat(true);
    grid->addWidget(separator, 2, 0, 1, 3);
    m_heightLabel = new QLabel(tr("Höhe:"), m_displayTab);
    grid->addWidget(m_heightLabel, 3, 0);
    m_height = numberBox(m_displayTab);
    grid->addWidget(m_height, 3, 1);
    m_fontLabel = new QLabel(tr("Schrift:"), m_displayTab);
    grid->addWidget(m_fontLabel, 4, 0);
    auto* fontRow = new QHBoxLayout;
    m_fontFamily = new QLabel(m_displayTab);
    m_fontSize = new QLabel(m_displayTab);
    fontRow->addWidget(m_fontFamily);
    fontRow->addWidget(m_fontSize);
    grid->addLayout(fontRow, 4, 1);
    m_fontButton = new QPushButton(tr("..."), m_displayTab);
    m_fontButton->setFixedSize(45, 25);
    grid->addWidget(m_fontButton, 4, 2);
    m_line = new QCheckBox(tr("Linie anzeigen"), m_displayTab);
    grid->addWidget(m_line, 5, 0, 1, 2);
    m_extrusionLabel = new QLabel(tr("Extrusionshöhe:"), m_displayTab);
    grid->addWidget(m_extrusionLabel, 6, 0);
    m_extrusion = numberBox(m_displayTab);
    grid->addWidget(m_extrusion, 6, 1);
    m_lineWidthLabel = new QLabel(tr("Linienbreite:"), m_displayTab);
    grid->addWidget(m_lineWidthLabel, 7, 0);
    m_lineWidth = numberBox(m_displayTab);
    grid->addWidget(m_lineWidth, 7, 1);
    m_tabs->addTab(m_displayTab, tr("Visualisierung"));

    // "Visualisierungsparameter"
    m_visualization = new ObjectVisualizationWidget(m_tabs);
    m_tabs->addTab(m_visualization, tr("Visualisierungsparameter"));

    connect(m_rotateLeft, &QPushButton::clicked, this, &SHPObjectPropertyWidget::rotateImageLeft);
    connect(m_rotateRight, &QPushButton::clicked, this, &SHPObjectPropertyWidget::rotateImageRight);
    // Width and height drive each other to keep the picture's proportions. The slots block the
    // other box's signals, which ends the exchange after one step. QOverload picks the int form of
    // the signal.
    connect(m_imageWidth, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &SHPObjectPropertyWidget::imageWidthChanged);
    connect(m_imageHeight, QOverload<int>::of(&QSpinBox::valueChanged), this,
        &SHPObjectPropertyWidget::imageHeightChanged);
    connect(m_fileButton, &QPushButton::clicked, this, &SHPObjectPropertyWidget::openIconImage);
    connect(m_fontButton, &QPushButton::clicked, this, &SHPObjectPropertyWidget::openFontDialog);
    connect(m_testButton, &QPushButton::clicked, this, &SHPObjectPropertyWidget::testLink);
    // eventFilter checks the name when this field loses the focus, and fits the path when the
    // label below is resized.
    m_name->installEventFilter(this);
    m_fileLabel->installEventFilter(this);
}

// A picture's file: one of the object's side files, else where the image
// loader finds it; empty when none.
std::string SHPObjectPropertyWidget::locatePicture(const std::string& name) const
{
    if (name.empty() || !m_object)
        return std::string();
    const std::string side = m_object->sideFilePath(name);
    // The side file wins only if it is really on the disk; otherwise the image loader's search
    // decides, and its result is returned as it comes.
    if (!side.empty() && QFileInfo::exists(QString::fromStdString(side)))
        return side;
    return ImageLoader::locateImage(name);
}

bool SHPObjectPropertyWidget::isPoint() const
{
    const int kind = m_object ? m_object->type() : 0;
    return kind == ugo::UserObject::POIKind || kind == ugo::UserObject::ImagePOIKind
        || kind == ugo::UserObject::LabelPOIKind;
}

bool SHPObjectPropertyWidget::isPicture() const
{
    return m_object && m_object->type() == ugo::UserObject::ImagePOIKind;
}

// The label's text may be shortened, so the tool tip holds the full path and is the only record of
// the picture chosen. An empty tool tip means no picture; changing it for display purposes would
// change what is saved.
QString SHPObjectPropertyWidget::imagePath() const
{
    return m_fileLabel->toolTip();
}

// The data port is kept as a plain pointer beside the object, so both must live as long as this
// widget uses them. An object without a port leaves the controls as they are, and saveObject then
// does nothing.
void SHPObjectPropertyWidget::setObject(ugo::UserGeoShapeObject* object)
{
    m_object = object;
    m_port = object && object->shapeObject() ? object->shapeObject()->dataPort() : nullptr;
    if (!m_port)
        return;
    loadControls();
    // Read back from the controls after loading, not from the port: rounding, clamping and the
    // size correction in loadImage have then happened and do not look like edits. A control added
    // to loadControls needs its note here too.
    m_shown.link = m_link->text();
    m_shown.color = m_color->getColor();
    m_shown.selection = m_selectionColor->getColor();
    m_shown.size = m_imageHeight->value();
    m_shown.height = m_height->value();
    m_shown.line = m_line->isChecked();
    m_shown.extrusion = m_extrusion->value();
    m_shown.lineWidth = m_lineWidth->value();
    m_shown.label = m_label->currentText();
}

void SHPObjectPropertyWidget::loadControls()
{
    // Must come first, as it sets m_loadedFont, which is copied into m_font further down.
    loadVisualization();
    m_name->setText(QString::fromStdWString(m_port->getName()));
    m_link->setText(QString::fromStdString(m_port->getLink()));
    // A file without a link field keeps no link: the field says so rather
    // than take a text that would be lost.
    auto* persistent = dynamic_cast<shp::SHPObjectPersistentDataPort*>(m_port);
    // Two things are needed for a link: a port of the persistent type and a LINK field in its
    // file. A field index below zero means there is none.
    const bool linkKept = persistent && persistent->getFieldIndex("LINK") >= 0;
    m_link->setEnabled(linkKept);
    m_link->setToolTip(linkKept ? QString() : tr("Für dieses Objekt kann kein Link gespeichert werden."));
    // The list offers the object's name as a ready label. A stored label that differs from it goes
    // into the edit field only and does not become an entry.
    m_label->clear();
    m_label->addItem(m_name->text());
    const QString label = QString::fromUtf8(m_port->getIconLabel().c_str());
    const int found = m_label->findText(label, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found >= 0)
        m_label->setCurrentIndex(found);
    else
        m_label->setEditText(label);
    m_color->setColor(rgb(m_port->getColor(0)));
    m_selectionColor->setColor(rgb(m_port->getColor(1)));
    // Lines, areas and other kinds that are not points end here. Their m_font is not loaded, so
    // saveObject must not compare it for them.
    if (!isPoint()) {
        m_heightLabel->hide();
        m_height->hide();
        m_tabs->removeTab(m_tabs->indexOf(m_pictureTab));
        m_line->hide();
        m_fontLabel->hide();
        m_fontFamily->hide();
        m_fontSize->hide();
        m_fontButton->hide();
        // Rounded to whole units for the box: 2.6 shows as 3, and 2.6 stays stored unless the user
        // changes the box.
        m_extrusion->setValue(int(std::lround(m_port->getExtrusion())));
        m_extrusionLabel->show();
        m_extrusion->show();
        m_lineWidth->setValue(int(std::lround(m_port->getLineWidth())));
        return;
    }
    m_height->setValue(int(std::lround(m_port->getIconHeight())));
    if (isPicture()) {
        // The hover image is preferred to the icon. saveObject looks up the current picture in the
        // same order; if the two differed, an untouched picture would count as changed.
        std::string name = m_port->getHoverImage();
        if (name.empty())
            name = m_port->getIcon();
        const std::string path = locatePicture(name);
        if (!path.empty()) {
            loadImage(QString::fromStdString(path), int(std::lround(m_port->getSize())));
        } else {
            // With no file found the path is empty, and saveObject then leaves the object's image
            // alone.
            m_fileLabel->clear();
            m_fileLabel->setToolTip(QString());
        }
    } else {
        m_tabs->removeTab(m_tabs->indexOf(m_pictureTab));
    }
    m_line->setChecked(m_port->isPoleLineVisible());
    m_line->show();
    // m_font is the copy the font dialog changes, while m_loadedFont stays as the reference for
    // saving.
    m_font = m_loadedFont;
    updateFontLabels();
    m_fontLabel->show();
    m_fontFamily->show();
    m_fontSize->show();
    m_fontButton->show();
    m_extrusionLabel->hide();
    m_extrusion->hide();
    m_lineWidthLabel->hide();
    m_lineWidth->hide();
}

void SHPObjectPropertyWidget::loadVisualization()
{
    m_visualization->setObjectColor(m_object->color());
    m_visualization->setSelectedObjectColor(m_object->selectionColor());
    // The stored family and size go through storedFont, which cuts the size to a whole number.
    m_storedFont = m_port->getFont();
    m_storedFontSize = m_port->getFontSize();
    m_loadedFont = storedFont(m_storedFont, m_storedFontSize);
    m_visualization->setFont(m_loadedFont);
    // Taken back from the widget, which may hold the font in a slightly different form than it was
    // given. The comparison on saving is then between two values from the same source. The
    // extrusion height and the distances below are handled alike.
    m_loadedVisualizationFont = m_visualization->getFont();
    m_visualization->setExtrusionHeight(m_port->getExtrusion());
    m_visualization->setMaximumDistance(m_port->getViewDistance());
    m_visualization->setMinimumDistance(m_port->getFadeOutDistance());
    m_shownExtrusion = m_visualization->getExtrusionHeight();
    m_shownMaximum = m_visualization->getMaximumDistance();
    m_shownMinimum = m_visualization->getMinimumDistance();
}

void SHPObjectPropertyWidget::updateFontLabels()
{
    m_fontFamily->setText(m_font.family());
    // The family's name is drawn in that family, at the default size, as a small sample.
    QFont shown(m_font.family());
    m_fontFamily->setFont(shown);
    // arg() fills the lowest-numbered place marker, so a lone %2 works.
    m_fontSize->setText(tr("Punktgröße: %2").arg(m_font.pointSize()));
}

void SHPObjectPropertyWidget::showFileLabel(const QString& path)
{
    // The lower limit leaves room for some text when the label has little or no width yet.
    const int width = std::max(20, m_fileLabel->width());
    m_fileLabel->setText(elidePath(width, path, m_fileLabel->fontMetrics()));
    m_fileLabel->setToolTip(path);
}

bool SHPObjectPropertyWidget::loadImage(const QString& path, int size)
{
    // Reads the file again on each call, so the rotation is applied to the original picture. On
    // failure it returns before any control is touched, which openIconImage relies on.
    QImage image = ImageLoader::loadImage(path.toStdString());
    if (image.isNull() || image.height() <= 0)
        return false;
    if (m_rotation != 0.0f)
        image = image.transformed(QTransform().rotate(m_rotation));
    // Measured after the rotation, since a quarter turn swaps the sides, and before the shrinking,
    // whose rounding would distort it.
    m_aspect = float(image.width()) / float(image.height());
    // The longer side becomes 100 pixels: 400 x 200 shrinks to 100 x 50 and is drawn at (0, 25),
    // centred on the white square.
    if (image.height() > 100)
        image = image.height() > image.width() ? image.scaledToHeight(100) : image.scaledToWidth(100);
    QPixmap preview(100, 100);
    preview.fill(Qt::white);
    {
        // The inner block ends the painter before the pixmap is handed to the label.
        QPainter painter(&preview);
        painter.drawImage((100 - image.width()) / 2, (100 - image.height()) / 2, image);
    }
    m_preview->setPixmap(preview);
    if (!preview.isNull()) {
        m_imageHeight->setValue(size);
        const int width = preview.width() / preview.height() * size;
        m_imageWidth->setValue(width);
        // The height follows the width also when the width box held it
        // already.
        imageWidthChanged(width);
        showFileLabel(path);
    }
    return true;
}

void SHPObjectPropertyWidget::imageWidthChanged(int width)
{
    // With an aspect of 1.5, a width of 100 gives 66.67 + 0.5, cut to a height of 67. Without the
    // blocker that height would in turn set the width to 101 and replace what the user typed.
    const QSignalBlocker blocker(m_imageHeight);
    m_imageHeight->setValue(int(float(width) / m_aspect + 0.5f));
}

void SHPObjectPropertyWidget::imageHeightChanged(int height)
{
    // The reverse step: with an aspect of 1.5 a height of 40 gives a width of 60. The box still
    // clamps the result to its range.
    const QSignalBlocker blocker(m_imageWidth);
    m_imageWidth->setValue(int(m_aspect * float(height) + 0.5f));
}

void SHPObjectPropertyWidget::openIconImage()
{
    const QString file = ugo::UserGeoObjectManagerUIAdapter::chooseImageFile();
    if (file.isEmpty() || !ugo::UserGeoObjectManagerUIAdapter::checkImageFile(file, tr("Bild hinzufügen...")))
        return;
    // A newly chosen picture starts unturned. If it cannot be loaded the old one is still on show,
    // so its rotation is put back.
    const float before = m_rotation;
    m_rotation = 0.0f;
    if (!loadImage(file, 50))
        m_rotation = before;
}

void SHPObjectPropertyWidget::rotateImageLeft()
{
    // Turns add up in m_rotation, negative to the left. Two left turns give -180, applied to the
    // file's picture in one step, and the file itself is not changed here.
    m_rotation -= 90.0f;
    if (!imagePath().isEmpty())
        loadImage(imagePath(), 50);
}

void SHPObjectPropertyWidget::rotateImageRight()
{
    m_rotation += 90.0f;
    if (!imagePath().isEmpty())
        loadImage(imagePath(), 50);
}

void SHPObjectPropertyWidget::openFontDialog()
{
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(&ok, m_font, this);
    // Cancelling keeps the previous font. An accepted one is held in m_font until saveObject
    // writes its family and point size.
    if (!ok)
        return;
    m_font = chosen;
    updateFontLabels();
}

void SHPObjectPropertyWidget::testLink()
{
    // Opens the text now in the field, saved or not.
    openExternalUrl(QUrl(m_link->text()), this);
}

bool SHPObjectPropertyWidget::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: it goes on to the base class and then to the watched widget, so
    // the label still resizes and the field still loses its focus.
    if (watched == m_fileLabel && event->type() == QEvent::Resize && !imagePath().isEmpty())
        showFileLabel(imagePath());
    if (watched == m_name && event->type() == QEvent::FocusOut)
        testName();
    return QWidget::eventFilter(watched, event);
}

// The name field takes the focus back with its text selected, once the
// focus change that is under way is over (the field's own focus-out would
// clear the selection).
void SHPObjectPropertyWidget::takeNameFocus()
{
    QPointer<QLineEdit> edit(m_name);
    QTimer::singleShot(0, m_name, [edit] {
        if (!edit)
            return;
        edit->setFocus(Qt::OtherFocusReason);
        edit->selectAll();
    });
}

// The name tried on the object and undone, so that the user sees at once
// whether saving would take it.
void SHPObjectPropertyWidget::testName()
{
    // Called whenever the name field loses the focus. It only reports, through the tool tip and by
    // taking the focus back; the object is not touched, and the OK button makes its own check.
    if (!m_object)
        return;
    const std::wstring current = m_object->name();
    const QString proposed = m_name->text();
    const QString forbidden = ugo::UserGeoObjectManagerUIAdapter::forbiddenCharacters();
    bool refused = false;
    // One forbidden character anywhere in the text is enough.
    for (QChar c : forbidden)
        refused = refused || proposed.contains(c);
    if (refused) {
        m_name->setToolTip(
            tr("Die Zeichen %2 dürfen in einem Namen nicht verwendet werden.").arg(forbidden));
        takeNameFocus();
        return;
    }
    // Looked up, not tried: a rename and its undoing would move the object
    // to the end of its group.
    const std::wstring wanted = proposed.toStdWString();
    const ugo::UserGroup* group = m_object->parent();
    const ugo::UserGeoObject* namesake = group ? group->objects().find(wanted) : nullptr;
    // Groups and objects share one set of names inside a group, so both are searched. Finding the
    // object itself is no clash, and neither is the name it already has. An object without a
    // parent group has nothing to clash with.
    if (wanted != current && group && (group->groups().find(wanted) || (namesake && namesake != m_object))) {
        m_tabs->setCurrentIndex(0);
        m_name->setToolTip(tr("Ein Objekt mit diesem Namen existiert bereits!"));
        takeNameFocus();
    } else {
        m_name->setToolTip(QString());
    }
}

void SHPObjectPropertyWidget::saveObject()
{
    if (!m_object || !m_port)
        return;
    const bool point = isPoint();
    const bool picture = isPicture();
    // Brackets all the writes below. No path between here and endUpdate may return early, or the
    // update would stay open.
    m_object->beginUpdate();
    // A refused name is only logged; the other edits are still saved.
    if (!m_object->rename(m_name->text().toStdWString()))
        logging::message(logging::Important)
            << "property editor: the name " << m_name->text().toStdString() << " was refused";
    // What the kind does not show, and what the user left as shown, keeps
    // its stored value.
    if (m_link->text() != m_shown.link)
        m_port->setLink(m_link->text().toStdString());
    const Vector3f color = m_color->getColor();
    const Vector3f selection = m_selectionColor->getColor();
    // Exact comparison works here because both values come from the same chooser.
    if (color != m_shown.color)
        m_port->setColor(shp::RGBA(color.x, color.y, color.z, 1.0f), 0);
    if (selection != m_shown.selection)
        m_port->setColor(shp::RGBA(selection.x, selection.y, selection.z, 1.0f), 1);
    if (picture && m_imageHeight->value() != m_shown.size)
        m_port->setSize(float(m_imageHeight->value()));
    // The guard matters: for other kinds m_font was never loaded and would differ from
    // m_loadedFont, so a font nobody chose would be written.
    if (point) {
        if (m_font != m_loadedFont)
            m_port->setFontSize(float(m_font.pointSize()));
        if (m_height->value() != m_shown.height)
            m_port->setIconHeight(float(m_height->value()));
    }
    if (auto* image = dynamic_cast<ugo::UserImagePOI*>(m_object)) {
        const QString path = imagePath();
        const std::string hover = m_port->getHoverImage();
        // The picture now stored, found in the same way as when loading, so that it can be
        // compared with the path in the label.
        const std::string current = locatePicture(hover.empty() ? m_port->getIcon() : hover);
        const bool changed = !path.isEmpty() && path.toStdString() != current;
        // A new file is set even when unturned. An unchanged one is set again only if it was
        // turned: two right turns pass the current file with 180. With neither, the image is left
        // alone.
        if (changed || (m_rotation != 0.0f && !path.isEmpty()))
            image->setImage(changed ? path.toStdString() : current, m_rotation);
        if (m_label->currentText() != m_shown.label)
            m_port->setIconLabel(m_label->currentText().toStdString());
    }
    if (point) {
        if (m_line->isChecked() != m_shown.line)
            m_port->setPoleLineVisible(m_line->isChecked());
        if (m_font != m_loadedFont)
            m_port->setFont(m_font.family().toStdString());
    } else {
        if (m_extrusion->value() != m_shown.extrusion)
            m_port->setExtrusion(float(m_extrusion->value()));
        if (m_lineWidth->value() != m_shown.lineWidth)
            m_port->setLineWidth(float(m_lineWidth->value()));
    }
    // Comes after the other tabs' values, so where the font or the extrusion height was changed in
    // both places, the value from this tab is written last.
    saveVisualization();
    m_object->endUpdate(true);
}

void SHPObjectPropertyWidget::saveVisualization()
{
    const Vector3f color = m_visualization->getObjectColor();
    const Vector3f selection = m_visualization->getSelectedObjectColor();
    m_object->setColor(color.x, color.y, color.z);
    m_object->setSelectionColor(selection);
    // The controls cannot show every stored value (a font size of 0, a
    // distance beyond the slider's range): what the user left as shown
    // stays as stored.
    const QFont font = m_visualization->getFont();
    if (font != m_loadedVisualizationFont) {
        m_port->setFont(font.family().toStdString());
        m_port->setFontSize(float(font.pointSize()));
    }
    if (m_visualization->getExtrusionHeight() != m_shownExtrusion)
        m_port->setExtrusion(float(m_visualization->getExtrusionHeight()));
    // The larger distance goes to the object as its cull distance and the smaller as its fade
    // distance, both cut to whole numbers; they were loaded from the port's view and fade-out
    // distances.
    if (m_visualization->getMaximumDistance() != m_shownMaximum)
        m_object->setCullDistance(int(m_visualization->getMaximumDistance()));
    if (m_visualization->getMinimumDistance() != m_shownMinimum)
        m_object->setFadeDistance(int(m_visualization->getMinimumDistance()));
}

// The widget is filled here, before the dialog is run, so the notes used for saving are taken
// before the user can change anything.
SHPObjectPropertyEditDialog::SHPObjectPropertyEditDialog(QWidget* parent, ugo::UserGeoShapeObject* object)
    : OkCancelDialog(parent)
{
    setWindowTitle(tr("Eigenschaften"));
    setObjectName(QStringLiteral("objectPropertyEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_widget = new SHPObjectPropertyWidget(this);
    layout->addWidget(m_widget);
    setContentWidget(layout);
    m_widget->setObject(object);
    // accept() emits this signal and reject() does not, so saving depends on the name check having
    // passed.
    connect(this, &QDialog::accepted, this, &SHPObjectPropertyEditDialog::saveEdits);
}

void SHPObjectPropertyEditDialog::saveEdits()
{
    m_widget->saveObject();
}

void SHPObjectPropertyEditDialog::connectButtons()
{
    // OK does not accept directly but goes through the name check, which may keep the dialog open.
    connect(m_okButton, &QPushButton::clicked, this, &SHPObjectPropertyEditDialog::acceptIfNameTaken);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Closes the dialog only if the name is allowed and free within the object's group. Otherwise it
// explains the refusal and puts the user back into the name field with the text selected, leaving
// all other edits in place.
void SHPObjectPropertyEditDialog::acceptIfNameTaken()
{
    ugo::UserGeoShapeObject* object = m_widget->object();
    QLineEdit* edit = m_widget->nameEdit();
    const QString name = edit->text();
    // An empty message means that the name is allowed; the same string then carries the result of
    // the second check.
    QString refusal = ugo::UserGeoObjectManagerUIAdapter::invalidNameMessage(name);
    QString caption = tr("Eigenschaften");
    QMessageBox::Icon icon = QMessageBox::Critical;
    const std::wstring wanted = name.toStdWString();
    // The lookup is skipped for a name already refused, without an object, and for the unchanged
    // name.
    if (refusal.isEmpty() && object && wanted != object->name()) {
        // Taken in the object's group by a group or another object (looked
        // up, not tried: a rename and its undoing would move the object to
        // the end of its group).
        const ugo::UserGroup* group = object->parent();
        const ugo::UserGeoObject* namesake = group ? group->objects().find(wanted) : nullptr;
        if (group && (group->groups().find(wanted) || (namesake && namesake != object))) {
            refusal = ugo::UserGeoObjectManagerUIAdapter::takenNameMessage(QString::fromStdWString(object->name()));
            icon = QMessageBox::Information;
        }
    }
    if (refusal.isEmpty()) {
        accept();
        return;
    }
    QMessageBox box(icon, caption, refusal, QMessageBox::Ok);
    // The icon also tells the two refusals apart: critical for a name that is not allowed,
    // information for one already taken.
    box.setObjectName(icon == QMessageBox::Critical ? QStringLiteral("invalidNameBox") : QStringLiteral("refusedNameBox"));
    runDialog(box);
    // The box has closed by now, so the focus can be set at once, without the delay that
    // takeNameFocus needs.
    edit->setFocus(Qt::OtherFocusReason);
    edit->selectAll();
}

void runObjectPropertyEditor(QWidget* parent, ugo::UserGeoShapeObject* object)
{
    if (!object)
        return;
    // The dialog lives on the stack and is gone when this function returns, so each call starts
    // with a fresh widget that has all its tabs.
    SHPObjectPropertyEditDialog dialog(parent, object);
    runDialog(dialog);
}
