// The add operation of the panel "Projezierte Luftbilder": the add dialog,
// the readers of camera lists and camera files, and the images found for
// the photographs read.
#include "terrain/imagery/ProjectedTextureWidget.h"

#include "engine/dataset/GeoRefFactory.h"
#include "engine/dataset/LinkedTerrainDataset.h"
#include "engine/dataset/TerrainDataset.h"
#include "engine/dataset/TerrainQuadtreeHeader.h"
#include "engine/geo/trProjection.h"
#include "engine/imagery/CameraFactory.h"
#include "engine/imagery/ImageLocator.h"
#include "engine/imagery/Photograph.h"
#include "engine/render/Terrain.h"
#include "engine/render/TerrainEngine.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/widget/EngineView.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>

#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

QString localText(const std::string& text)
{
    return QString::fromLocal8Bit(text.c_str());
}

// The folder of a file name as typed ("." for a bare name).
std::string folderOf(const std::string& file)
{
    // "flight/cams.txt" gives "flight". path() does not make the folder absolute, so a relative
    // name still counts from the working directory.
    return QFile::encodeName(QFileInfo(QFile::decodeName(QByteArray::fromStdString(file))).path()).toStdString();
}

} // namespace

// A projection source, when set, is asked instead of the view, so no terrain is needed then.
// Otherwise the first terrain alone decides. Each missing piece throws, and addProjectedTexture
// shows the reason to the user.
std::string ProjectedTextureWidget::terrainProjection() const
{
    if (m_projectionSource)
        return m_projectionSource();
    if (!m_engineWidget || m_engineWidget->engine().getTerrains().empty()
        || !m_engineWidget->engine().getTerrains().front())
        throw std::runtime_error("no terrain is loaded, whose coordinate system the photographs could take");
    auto* dataset = dynamic_cast<TerrainDataset*>(m_engineWidget->engine().getTerrains().front()->dataset());
    if (!dataset)
        throw std::runtime_error("the dataset cannot be cast to the needed type");
    // A terrain read through a link file keeps its channels in the dataset
    // it links from.
    while (auto* linked = dynamic_cast<LinkedTerrainDataset*>(dataset)) {
        // The loop follows a chain of links to its end. A link without a default dataset stops it,
        // and that dataset's own header is read.
        if (!linked->defaultDataset())
            break;
        dataset = linked->defaultDataset();
    }
    // A copy of channel 0's header block, whose projection record is read.
    const TerrainQuadtreeHeader header = dataset->channelHeader(0);
    return projectionOf(header).toProj4();
}

// Runs in stages: find the terrain's projection, ask the user, read all photographs, then find
// their images and list them one by one. Without a projection it ends before the dialog opens, and
// a cancelled dialog leaves the panel unchanged.
void ProjectedTextureWidget::addProjectedTexture(AddProjectedTextureDialog::Mode mode)
{
    auto tell = [this](const QString& text, const QString& detail) {
        logging::warning(logging::Important)
            << "ProjectedTextureWidget: " << text.toStdString() << " " << detail.toStdString();
        QMessageBox box(QMessageBox::Information, tr("Meldung:"), text, QMessageBox::Ok, this);
        box.setInformativeText(detail);
        runDialog(box);
    };

    std::string projection;
    try {
        projection = terrainProjection();
    } catch (const std::exception& e) {
        tell(tr("Ohne das Koordinatensystem eines Geländes können keine Luftbilder hinzugefügt werden."),
            localText(e.what()));
        return;
    }

    AddProjectedTextureDialog dialog(this, mode);
    dialog.setProjection(localText(projection));
    if (runDialog(dialog) != QDialog::Accepted)
        return;

    const std::string definitionFile = dialog.innerParametersChecked() ? dialog.definitionFile() : std::string();
    photo::PhotographFactory factory(definitionFile, dialog.cameraType());
    photo::ImageLocator locator;
    locator.setImageExtensions(dialog.imageTypes());
    // The panel's search path is registered first. A camera list or camera file adds its own
    // folder below; a single definition line has no file and adds none.
    locator.addSearchDirectory(absolutePath(QFile::encodeName(m_searchPathEdit->text()).toStdString()));
    locator.setSearchDepth(1);
    // Read back from the dialog after acceptance; the terrain's projection only filled it in
    // beforehand.
    const std::string proj4 = dialog.projection();

    // Owned at once, so that an error leaves nothing behind.
    std::vector<std::shared_ptr<photo::Photograph>> photographs;
    // Takes ownership of a bare pointer from the factory. Each pointer may pass through here once,
    // since two separate shared_ptr to one photograph would delete it twice.
    auto take = [&photographs](photo::Photograph* photograph) {
        photographs.push_back(std::shared_ptr<photo::Photograph>(photograph));
    };
    try {
        switch (dialog.mode()) {
        case AddProjectedTextureDialog::CameraList: {
            const std::string list = dialog.cameraList();
            locator.addSearchDirectory(folderOf(list));
            std::vector<photo::Photograph*> read;
            bool readable = false;
            // An exception can come after some photographs were already put into read. They are
            // taken here so that they get freed, and the exception then goes on to the outer
            // handler.
            try {
                readable = factory.readCameraList(list, dialog.listType(), read);
            } catch (...) {
                for (photo::Photograph* photograph : read)
                    take(photograph);
                throw;
            }
            for (photo::Photograph* photograph : read)
                take(photograph);
            // A list that reports failure but yielded photographs is still used. The two messages
            // cover the empty cases: unreadable, or readable with nothing in it.
            if (!readable && photographs.empty()) {
                tell(tr("Die Kameraliste konnte nicht gelesen werden."), localText(list));
                break;
            }
            if (photographs.empty())
                tell(tr("Die Kameraliste enthält keine Luftbilder."), localText(list));
            break;
        }
        case AddProjectedTextureDialog::CameraFiles: {
            const std::string file = dialog.cameraFile();
            locator.addSearchDirectory(folderOf(file));
            // A null result means that the file could not be read; photographs then stays empty
            // and the loop below does nothing.
            if (photo::Photograph* photograph = factory.readParameterFile(file))
                take(photograph);
            else
                tell(tr("Die Kameradatei konnte nicht gelesen werden."), localText(file));
            break;
        }
        case AddProjectedTextureDialog::CameraDefinition: {
            const std::string line = dialog.definitionLine();
            if (photo::Photograph* photograph = factory.readBingoRecord(line))
                take(photograph);
            else
                tell(tr("Die Kameradefinition konnte nicht gelesen werden."), localText(line));
            break;
        }
        }
    } catch (const std::exception& e) {
        tell(tr("Die Luftbilder konnten nicht gelesen werden."), localText(e.what()));
        // After an exception none of the photographs is added, not even those read before it. This
        // differs from the loop below, where earlier ones stay.
        photographs.clear();
    }

    for (const std::shared_ptr<photo::Photograph>& photograph : photographs) {
        try {
            const std::string image = locator.findImage(*photograph);
            // By now the photograph is complete and its image found; an exception from either step
            // goes to the handler before anything of it is listed.
            addProjectedTexture(ProjectedTexture::create(photograph, image, proj4));
        } catch (const std::exception& e) {
            // The photographs added so far stay; the rest of the list waits
            // for the image to be provided.
            tell(tr("Das Luftbild %1 konnte nicht hinzugefügt werden.").arg(localText(photograph->name)),
                localText(photograph->name + ": " + e.what()));
            break;
        }
    }
    // Reached after a failure too, because photographs added before it are already in the list and
    // may be on the stage.
    updateProjectedTextureInterface();
    Q_EMIT needsUpdate();
}
