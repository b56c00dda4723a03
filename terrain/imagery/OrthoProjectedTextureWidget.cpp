/*
 * Lists georeferenced images and drapes one of them through slot 0 of
 * OrthoProjectedTextureOptions. Paths from the add buttons pass through createImage, which opens
 * the file and tests it against the terrain, and then through listImage into the list manager.
 * Display requests meet in displayImage(ptr), which fills or clears the slot, records the result
 * in m_displayed and asks for a redraw. updateUi derives the fields and buttons from the selection
 * and m_displayed, so handlers change state first and call it last. Until connectToView supplies a
 * coverage test and a GL context, images are listed untested and makeGLCurrent does nothing.
 */
#include "terrain/imagery/OrthoProjectedTextureWidget.h"

#include "config/IniParameter.h"
#include "engine/gl/OrthoProjectedTextureOptions.h"
#include "engine/heights/HeightQuery.h"
#include "engine/render/TextureBlendSettings.h"
#include "foundation/DataSizeConverter.h"
#include "foundation/Log.h"
#include "terrain-support/ImageBuffer.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/imagery/ImageryWidgets.h"
#include "terrain/widget/AbstractTerrainEngineWidget.h"
#include "terrain/widget/EngineView.h"
#include "terrain/widget/ItemManagerWidget.h"

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTextStream>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace {

// Read in the constructor, so a later change of the switch affects just the panels built after it.
// When it is off, the matte box and button stay null, which is why the matte methods test
// m_matteButton.
const ini_parameters::IniParameter<bool> matteAvailable("PROJECTED_TEXTURE_MATTE", false);

// The field comes back without a parent. It gets one once its form is part of the panel's layout,
// so a field that is not put into a layout would have no owner.
QLineEdit* readOnlyField()
{
    auto* field = new QLineEdit;
    field->setReadOnly(true);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return field;
}

} // namespace

OrthoProjectedTextureWidget::OrthoProjectedTextureWidget(QWidget* parent)
    : QWidget(parent)
{
    QVBoxLayout* layout = imagery::scrollingContent(this, QStringLiteral("orthoImagesScroll"));

    ItemManagerConfig config;
    // No check boxes: m_displayed, not a mark on each entry, records which image is draped.
    config.checkable = false;
    config.placement = 2;
    config.addButton(tr("+ Bild"), false, this, &OrthoProjectedTextureWidget::addImage);
    config.addButton(tr("+ Liste"), false, this, &OrthoProjectedTextureWidget::addImageList);
    config.addButton(tr("+ Verzeichnis"), false, this, &OrthoProjectedTextureWidget::addImageDir);
    config.addSpacing(20);
    config.addButton(tr("- Bild"), true, this, &OrthoProjectedTextureWidget::removeImage);
    config.addSpacing(20);
    config.addButton(tr("Hinfliegen"), true, this, &OrthoProjectedTextureWidget::flyToSelected);
    config.addStretch(1);
    m_manager = new ItemManagerWidget<OrthoProjectedTexture>;
    m_manager->init(config);
    // Room for a few entries, and for the buttons beside the list.
    m_manager->list()->setMinimumHeight(m_manager->list()->fontMetrics().lineSpacing() * 6);
    layout->addWidget(m_manager);

    auto* hint = new QLabel(tr("(Doppelklick zum Ein/Ausblenden)"));
    hint->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(hint);

    // updateUi uses fields, buttons and a slider that are created further down, so nothing between
    // here and there may change the list's selection or order. The order matters to it because the
    // step buttons depend on the draped image's neighbours.
    connect(m_manager, &AbstractItemManagerWidget::itemSelectionChanged, this, &OrthoProjectedTextureWidget::updateUi);
    connect(m_manager, &AbstractItemManagerWidget::orderChanged, this, &OrthoProjectedTextureWidget::updateUi);
    connect(m_manager, &AbstractItemManagerWidget::itemDoubleClicked, this,
        QOverload<int>::of(&OrthoProjectedTextureWidget::displayImage));

    if (matteAvailable.get()) {
        m_matteBox = new QGroupBox(tr("Transparente Farbe"));
        m_matteBox->setCheckable(true);
        // Set before toggled is connected, so building the panel does not run applyMatte and
        // leaves the matte in the options as it is.
        m_matteBox->setChecked(false);
        auto* box = new QVBoxLayout(m_matteBox);
        m_matteButton = new QPushButton;
        setMatteButtonColour(Qt::black);
        box->addWidget(m_matteButton);
        layout->addWidget(m_matteBox);
        connect(m_matteBox, &QGroupBox::toggled, this, &OrthoProjectedTextureWidget::matteEnabled);
        connect(m_matteButton, &QPushButton::clicked, this, &OrthoProjectedTextureWidget::matteColorClicked);
    }

    auto* form = new QFormLayout;
    m_nameEdit = readOnlyField();
    m_sizeEdit = readOnlyField();
    m_storageEdit = readOnlyField();
    m_displayedEdit = readOnlyField();
    form->addRow(tr("Name:"), m_nameEdit);
    form->addRow(tr("Bildgröße:"), m_sizeEdit);
    form->addRow(tr("Speicherplatz:"), m_storageEdit);
    auto* steps = new QHBoxLayout;
    m_previousButton = new QPushButton(tr("<"));
    m_displayButton = new QPushButton(tr("Anzeigen"));
    m_displayButton->setCheckable(true);
    m_nextButton = new QPushButton(tr(">"));
    // The step buttons as narrow as their arrows: the panel shares the
    // explorer's width with the other tabs and leaves the view its room.
    for (QPushButton* step : { m_previousButton, m_nextButton }) {
        step->setMaximumWidth(step->fontMetrics().horizontalAdvance(QStringLiteral("<<")) + 20);
        step->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    m_displayButton->setMinimumWidth(40);
    // Ignored drops the text's width hint, so the change between "Anzeigen" and "Ausblenden"
    // cannot widen the panel. The stretch of 1 below gives the button whatever the two step
    // buttons leave.
    m_displayButton->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    for (QLineEdit* field : { m_nameEdit, m_sizeEdit, m_storageEdit, m_displayedEdit })
        field->setMinimumWidth(40);
    steps->addWidget(m_previousButton);
    steps->addWidget(m_displayButton, 1);
    steps->addWidget(m_nextButton);
    form->addRow(steps);
    form->addRow(tr("Angezeigt:"), m_displayedEdit);
    m_opacitySlider = new QSlider(Qt::Horizontal);
    m_opacitySlider->setRange(0, 100);
    m_opacitySlider->setPageStep(20);
    // Set before valueChanged is connected, so building the panel does not write the slot's
    // opacity.
    m_opacitySlider->setValue(100);
    m_opacitySlider->setMinimumWidth(40);
    form->addRow(tr("Opazität:"), m_opacitySlider);
    layout->addLayout(form);
    m_shaderNote = new QLabel(tr("Die Ansicht zeigt georeferenzierte Bilder nur mit der Shader-Darstellung des "
                                 "Geländes (GLSL_ENABLED = 1 in der Szene)."));
    m_shaderNote->setObjectName(QStringLiteral("shaderUnavailable"));
    m_shaderNote->setWordWrap(true);
    m_shaderNote->hide();
    layout->addWidget(m_shaderNote);

    connect(m_previousButton, &QPushButton::clicked, this, &OrthoProjectedTextureWidget::displayPrevImage);
    // clicked and not toggled: updateUi sets the checked state itself, and toggled would then fire
    // without a user's click and drape or hide an image.
    connect(m_displayButton, &QPushButton::clicked, this, &OrthoProjectedTextureWidget::displaySelectedImage);
    connect(m_nextButton, &QPushButton::clicked, this, &OrthoProjectedTextureWidget::displayNextImage);
    connect(m_opacitySlider, &QSlider::valueChanged, this, &OrthoProjectedTextureWidget::changeOpacity);

    // With an empty list this gives the starting state: empty fields, disabled buttons and slider,
    // "<kein Bild>" as the draped image, and no shader note because m_onTerrainView is still
    // false.
    updateUi();
}

OrthoProjectedTextureWidget::~OrthoProjectedTextureWidget()
{
    // The draped image goes with its panel.
    if (m_displayed) {
        // When the view was destroyed first, the QPointer held by m_makeCurrent is null and this
        // does nothing; the slot is cleared all the same.
        makeGLCurrent();
        OrthoProjectedTextureOptions::instance().clearTexture(0);
    }
}

// Looks for each role of the widget with a cast of its own, so a widget is wired just for the
// interfaces it has, and null leaves the panel unconnected. Meant to be called once: a second call
// with the same view adds a second set of connections, and one needsUpdate would then redraw
// twice.
void OrthoProjectedTextureWidget::connectToView(QWidget* engineWidget)
{
    if (!engineWidget)
        return;
    if (auto* requests = dynamic_cast<ViewRequests*>(engineWidget)) {
        // The lambda holds a bare pointer. Naming engineWidget as the context object makes Qt drop
        // the connection when the view is destroyed, so the pointer is not used after that.
        connect(this, &OrthoProjectedTextureWidget::needsUpdate, engineWidget, [requests] { requests->redraw(); });
        connect(this, &OrthoProjectedTextureWidget::flyToRequested, engineWidget,
            [requests](const GeodCoordd& coordinates) { requests->flyToCoordinates(coordinates); });
    }
    // The draped image's texture goes while the view's GL context is still there.
    if (auto* view = qobject_cast<EngineView*>(engineWidget))
        connect(view, &EngineView::closing, this, qOverload<>(&OrthoProjectedTextureWidget::displayImage));
    if (auto* gl = qobject_cast<QGLWidget*>(engineWidget)) {
        // The panel can outlive the view. The QPointer turns null with the view's destruction,
        // where a plain pointer would dangle.
        QPointer<QGLWidget> view(gl);
        m_makeCurrent = [view] {
            if (view)
                view->makeCurrent();
        };
    }
    if (auto* view = qobject_cast<AbstractTerrainEngineWidget*>(engineWidget)) {
        m_onTerrainView = true;
        QPointer<AbstractTerrainEngineWidget> guarded(view);
        // This replaces a test given earlier through setCoverageTest, so a caller who wants its
        // own must set it after connectToView. The height query is fetched on each call, not
        // stored, so the test follows whatever heights the view has at that moment.
        m_covers = [guarded](const GeodCoordd& position) {
            HeightQuery* heights = guarded ? guarded->heightQuery() : nullptr;
            // Without a height file the terrain's extent is not known here.
            if (!heights || heights->levelCount() == 0)
                return true;
            return heights->covers(
                GeodCoordf(static_cast<float>(position.lat), static_cast<float>(position.lon)));
        };
    }
    // m_onTerrainView may just have become true, and the shader note changes its visibility in
    // updateUi alone.
    updateUi();
}

QPushButton* OrthoProjectedTextureWidget::managerButton(const QString& text) const
{
    return imagery::buttonWithText(m_manager, text);
}

void OrthoProjectedTextureWidget::makeGLCurrent() const
{
    if (m_makeCurrent)
        m_makeCurrent();
}

void OrthoProjectedTextureWidget::showMessage(const QString& text, const QStringList& details)
{
    // Each detail becomes a log line of its own, while the box shows them joined by line breaks.
    // Without details nothing is logged and the box shows the text alone.
    for (const QString& line : details)
        logging::warning(logging::Important) << "OrthoProjectedTextureWidget: " << line.toStdString();
    QMessageBox box(QMessageBox::Information, tr("Meldung:"), text, QMessageBox::Ok, this);
    if (!details.isEmpty())
        box.setInformativeText(details.join(QLatin1Char('\n')));
    runDialog(box);
}

// Without a coverage test an image that opens is accepted as it is. With one, the first grid point
// on the terrain settles the matter and the remaining points are not converted.
OrthoProjectedTexture::ptr OrthoProjectedTextureWidget::createImage(const QString& path) const
{
    const std::string fileName = QFile::encodeName(path).toStdString();
    OrthoProjectedTexture::ptr image = OrthoProjectedTexture::create(fileName);
    if (!m_covers)
        return image;
    // A 3 x 3 grid over the image: one point on the terrain is enough.
    const OrthoProjectedTexture::MetaData meta = image->getMetaData();
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) {
            // Using width - 1 and height - 1 keeps the outer points on the last pixels. An image
            // of 1001 x 501 is tested at columns 0, 500 and 1000 and at rows 0, 250 and 500.
            const Vector2d p = meta.pixelToProjected(i * (meta.width - 1) / 2, j * (meta.height - 1) / 2);
            // The try sits inside the loops so that one failing point does not decide for the
            // image. If none of the nine points converts, the image ends at the throw below like
            // one off the terrain.
            try {
                if (m_covers(meta.projectedToGeodetic(p)))
                    return image;
            } catch (const std::exception&) {
                // A point the projection cannot convert: the next one.
            }
        }
    throw std::runtime_error("'" + fileName + "' lies off the terrain");
}

int OrthoProjectedTextureWidget::listImage(const OrthoProjectedTexture::ptr& image)
{
    return m_manager->addItem(image, image->getFileName());
}

void OrthoProjectedTextureWidget::addImage()
{
    const QString path = chooseFile(FileDialogKind::Open, this, tr("Georeferenziertes Bild auswählen"),
        tr("Alle Dateien (*.*);;Georeferenzierte Tifs (*.tif *.tiff);;MrSID Bilder (*.jp2)"));
    if (path.isEmpty())
        return;
    try {
        listImage(createImage(path));
    } catch (const std::exception& e) {
        // The text of the exception can hold the file name that createImage encoded for the file
        // system, so it is decoded as local 8-bit text and not as UTF-8.
        showMessage(tr("Das Bild konnte nicht geöffnet werden."),
            { QDir::toNativeSeparators(path) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()) });
    }
    updateUi();
}

void OrthoProjectedTextureWidget::addImageList()
{
    const QString path = chooseFile(FileDialogKind::Open, this, tr("Liste mit georeferenzierten Bildern auswählen"),
        tr("Listen (*.txt *.list)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        showMessage(tr("Die angegebene Datei konnte nicht geöffnet werden."), { QDir::toNativeSeparators(path) });
        return;
    }
    // A list is a short text: one that is not (a raster chosen by mistake)
    // is refused rather than read whole.
    constexpr qint64 largestList = 1 << 20;
    // The limit is 1,048,576 bytes; a file of exactly that size is still read.
    if (file.size() > largestList) {
        showMessage(tr("Die angegebene Datei konnte nicht geöffnet werden."),
            { QDir::toNativeSeparators(path) + QStringLiteral(": ") + tr("keine Bildliste") });
        return;
    }
    const QDir folder = QFileInfo(path).absoluteDir();
    QTextStream in(&file);
    // Set before the first read, as QTextStream would otherwise decode with the system's locale,
    // and non-ASCII characters in the paths could come out wrong.
    in.setCodec("UTF-8");
    QStringList failed;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        // For a list in D:/maps, the line "north/a.tif" becomes "D:/maps/north/a.tif", while an
        // absolute line is used as it stands. The working directory plays no part.
        const QString image = QDir::isAbsolutePath(line) ? line : folder.filePath(line);
        // Caught line by line, so that a bad entry is noted in failed and the lines after it are
        // still read.
        try {
            listImage(createImage(image));
        } catch (const std::exception& e) {
            failed << QDir::toNativeSeparators(image) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what());
        }
    }
    if (!failed.isEmpty())
        showMessage(tr("Nicht alle Bilder der Liste konnten geöffnet werden."), failed);
    updateUi();
}

void OrthoProjectedTextureWidget::addImageDir()
{
    const QString chosen = chooseFile(FileDialogKind::Directory, this,
        tr("Verzeichnis mit georeferenzierten Bildern angeben"), QString(), m_lastFolder);
    if (chosen.isEmpty())
        return;
    const QDir folder(chosen);
    // Subfolders are not entered. The sorting by name also fixes the order in which the images
    // reach the list.
    for (const QString& entry : folder.entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        try {
            listImage(createImage(folder.filePath(entry)));
        } catch (const std::exception& e) {
            // Not an image (a world file, a note): passed over.
            logging::warning(logging::Verbose) << "OrthoProjectedTextureWidget: " << e.what();
        }
    }
    // Kept after a completed choice, so the next folder dialog starts there; a cancelled dialog
    // returned earlier and leaves the former folder.
    m_lastFolder = chosen;
    updateUi();
}

void OrthoProjectedTextureWidget::removeImage()
{
    if (!m_manager->hasSelection())
        return;
    const int id = m_manager->getSelectedItemId();
    m_manager->removeItemById(id);
    m_manager->eraseId(id);
    // The draped image is missing from the list exactly when it was the one removed, as listing it
    // is not a condition checked elsewhere here. Without this step it would stay on the terrain
    // with no entry to hide it by.
    if (m_displayed && m_manager->findId(m_displayed) < 0)
        displayImage();
    updateUi();
}

void OrthoProjectedTextureWidget::flyToSelected()
{
    if (!m_manager->hasSelection())
        return;
    const OrthoProjectedTexture::ptr image = m_manager->selectedItem();
    try {
        // getCenter is evaluated before the signal goes out, so if it throws, no flight is
        // requested and the message below appears.
        Q_EMIT flyToRequested(image->getCenter());
    } catch (const std::exception& e) {
        showMessage(tr("Das Bild konnte nicht angeflogen werden."),
            { imagery::fileText(image->getFileName()) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()) });
    }
}

void OrthoProjectedTextureWidget::displaySelectedImage()
{
    // A click has already flipped the checkable button by the time this runs. Without a selection
    // nothing is displayed, and updateUi puts the button back to the true state.
    if (m_manager->hasSelection())
        displayImage(m_manager->selectedItem());
    else
        updateUi();
}

void OrthoProjectedTextureWidget::displayImage(int itemId)
{
    if (m_manager->hasId(itemId))
        displayImage(m_manager->getItem(itemId));
}

// Everything that reads the file comes before uploadTexture, so an exception from reading leaves
// the slot untouched. The pixels are moved into the call and must not be used afterwards.
void OrthoProjectedTextureWidget::uploadImage(const OrthoProjectedTexture::ptr& image)
{
    const OrthoProjectedTexture::MetaData meta = image->getMetaData();
    const std::array<Vector2d, 4> corners = meta.corners();
    makeGLCurrent();
    std::unique_ptr<ImageBuffer> pixels = image->loadImage(OrthoProjectedTexture::textureSizeLimit());
    OrthoProjectedTextureOptions::instance().uploadTexture(0, corners, meta.transform, std::move(pixels));
}

// Another image than the draped one is uploaded; null or the draped image itself takes the second
// branch and clears the slot, which is what makes display requests toggle. m_displayed is assigned
// after a successful upload, so it keeps naming what the slot really holds.
void OrthoProjectedTextureWidget::displayImage(OrthoProjectedTexture::ptr image)
{
    if (image && image != m_displayed) {
        try {
            uploadImage(image);
        } catch (const std::exception& e) {
            // The slot keeps what it showed.
            showMessage(tr("Das Bild konnte nicht angezeigt werden."),
                { imagery::fileText(image->getFileName()) + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()) });
            updateUi();
            return;
        }
        m_displayed = image;
        const int id = m_manager->findId(image);
        // Moves the selection to the draped entry, so that the facts shown belong to it after a
        // step with "<" or ">". An image that is not in the list is draped without touching the
        // selection.
        if (QListWidgetItem* entry = id >= 0 ? m_manager->itemById(id) : nullptr)
            m_manager->list()->setCurrentItem(entry);
    } else {
        makeGLCurrent();
        OrthoProjectedTextureOptions::instance().clearTexture(0);
        m_displayed.reset();
    }
    Q_EMIT needsUpdate();
    updateUi();
}

void OrthoProjectedTextureWidget::displayImage()
{
    displayImage(OrthoProjectedTexture::ptr());
}

void OrthoProjectedTextureWidget::displayPrevImage()
{
    // At the top of the list the result is empty and nothing happens. Passed on, the null would be
    // taken as a request to hide the image.
    if (const OrthoProjectedTexture::ptr previous = m_manager->previousItem(m_displayed))
        displayImage(previous);
}

void OrthoProjectedTextureWidget::displayNextImage()
{
    if (const OrthoProjectedTexture::ptr next = m_manager->nextItem(m_displayed))
        displayImage(next);
}

// The button's text also stores the colour: name() writes orange (255, 128, 0) as "#ff8000", and
// matteEnabled and the colour dialog read it back with QColor(text). Any other text on the button
// would lose the colour.
void OrthoProjectedTextureWidget::setMatteButtonColour(const QColor& colour)
{
    if (!m_matteButton)
        return;
    m_matteButton->setText(colour.name());
    QPixmap swatch(16, 16);
    swatch.fill(colour);
    m_matteButton->setIcon(QIcon(swatch));
}

// Takes 0xRRGGBB, or -1 for no matte. The value goes into the options even when nothing is draped,
// so that it is in place for the next upload.
void OrthoProjectedTextureWidget::applyMatte(int colour)
{
    OrthoProjectedTextureOptions::instance().setMatteColour(colour);
    // The draped image again with the new matte (not the selected one,
    // which need not be the draped one).
    if (!m_displayed)
        return;
    try {
        // Calls uploadImage directly because displayImage with the draped image would hide it. If
        // the upload fails, the slot keeps its picture.
        uploadImage(m_displayed);
    } catch (const std::exception& e) {
        showMessage(tr("Das Bild konnte nicht angezeigt werden."),
            { imagery::fileText(m_displayed->getFileName()) + QStringLiteral(": ")
                + QString::fromLocal8Bit(e.what()) });
    }
    Q_EMIT needsUpdate();
}

void OrthoProjectedTextureWidget::matteEnabled(bool enabled)
{
    int colour = -1;
    // rgb() carries the opaque alpha in its top byte. The mask turns 0xFFFF8000 into 0xFF8000;
    // without it white would be 0xFFFFFFFF, which as an int is -1, the value for no matte.
    if (enabled && m_matteButton)
        colour = static_cast<int>(QColor(m_matteButton->text()).rgb() & 0xFFFFFFu);
    applyMatte(colour);
}

void OrthoProjectedTextureWidget::matteColorClicked()
{
    if (!m_matteButton)
        return;
    QColorDialog dialog(QColor(m_matteButton->text()), this);
    if (runDialog(dialog) != QDialog::Accepted)
        return;
    const QColor chosen = dialog.currentColor();
    setMatteButtonColour(chosen);
    // Applied without asking whether the matte is on: the button lies in the checkable box, and Qt
    // disables the contents of an unchecked one, so a click implies that it is.
    applyMatte(static_cast<int>(chosen.rgb() & 0xFFFFFFu));
}

void OrthoProjectedTextureWidget::changeOpacity(int opacity)
{
    // Written straight into the slot as a fraction, 35 becoming 0.35. The pixels are not uploaded
    // again; the redraw is enough.
    OrthoProjectedTextureOptions::instance().getTexture(0).opacity = static_cast<float>(opacity) / 100.0f;
    Q_EMIT needsUpdate();
}

void OrthoProjectedTextureWidget::updateUi()
{
    OrthoProjectedTexture::ptr selected;
    // Facts are shown for exactly one selected entry; with none or several the fields are cleared.
    // An entry whose id the manager does not know counts as not selected.
    if (m_manager->selectedItems().size() == 1) {
        const int id = AbstractItemManagerWidget::itemId(m_manager->selectedItems().front());
        if (m_manager->hasId(id))
            selected = m_manager->getItem(id);
    }
    if (selected) {
        const OrthoProjectedTexture::MetaData meta = selected->getMetaData();
        m_nameEdit->setText(imagery::fileText(selected->getFileName()));
        m_sizeEdit->setText(
            QStringLiteral("%1 x %2 x %3").arg(meta.width).arg(meta.height).arg(meta.bandCount));
        // Counts one byte per band and pixel: 10000 x 8000 x 3 gives 240,000,000 bytes, about 229
        // MiB. The factors are converted first, because 40000 x 40000 x 3 is already beyond a
        // 32-bit int.
        const double bytes = double(meta.width) * double(meta.height) * double(meta.bandCount);
        try {
            m_storageEdit->setText(QString::fromStdString(DataSizeConverter(DataSizeConverter::Binary).toString(bytes)));
        } catch (const std::exception&) {
            m_storageEdit->clear();
        }
    } else {
        m_nameEdit->clear();
        m_sizeEdit->clear();
        m_storageEdit->clear();
    }
    // The steps start from the draped image, not from the selected one, so with nothing draped
    // both buttons are off.
    m_previousButton->setEnabled(m_displayed && m_manager->previousItem(m_displayed));
    m_nextButton->setEnabled(m_displayed && m_manager->nextItem(m_displayed));
    m_displayButton->setEnabled(static_cast<bool>(selected));
    const bool showsSelected = selected && selected == m_displayed;
    m_displayButton->setChecked(showsSelected);
    m_displayButton->setText(showsSelected ? tr("Ausblenden") : tr("Anzeigen"));
    m_displayedEdit->setText(m_displayed ? imagery::fileText(m_displayed->getFileName()) : tr("<kein Bild>"));
    m_opacitySlider->setEnabled(static_cast<bool>(m_displayed));
    m_shaderNote->setVisible(m_onTerrainView && !isGLSLSupported());
}
