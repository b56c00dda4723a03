/*
 * Turns a planned route into files the user picks: a GPX document and a PDF overview. Both flows
 * run in the same order: refuse an unnamed route, ask for a file, write it, and report a failure
 * in a message box, with the result returned as an ExportOutcome. Paths cross between two forms on
 * the way, QString for dialogs and messages and local 8-bit std::string for the writers. The GPX
 * side looks up each lift in the layer view and converts its vertices to geodetic points. The PDF
 * side passes its chart picture to the document builder through a temporary file.
 */
#include "terrain/live/rtg/RouteExport.h"

#include "terrain/analysis/DocumentWriter.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/FileDialogHook.h"
#include "terrain/gpx/GPXDocument.h"
#include "terrain/gpx/GPXWriterQt.h"
#include "terrain/live/rtg/RouteOverviewDocument.h"
#include "terrain/live/rtg/RtgKeys.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"

#include "foundation/Environment.h"
#include "foundation/Vector.h"
#include "foundation/FileOperationThread.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPObjectGeometryPort.h"
#include "shapelib/SHPShapefile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QUrl>

#include <ogr_feature.h>
#include <ogr_geometry.h>

#include <algorithm>
#include <exception>

namespace rtg {

namespace {

const char* const kRouteGpxCreator = "3DVelmarokViewer";

// The context must stay "rtg::RoutingWidget" for the catalogue entries to be found; without a
// match, translate returns the German source text.
QString exportTr(const char* text)
{
    return QCoreApplication::translate("rtg::RoutingWidget", text);
}

// fromStdString on a QByteArray keeps the bytes unchanged, so decodeName sees exactly the file
// system's 8-bit name. Going through QString::fromStdString would read it as UTF-8 instead.
QString exportDecodedName(const std::string& localName)
{
    return QFile::decodeName(QByteArray::fromStdString(localName));
}

// The vertex as (latitude, longitude, height), from the line's own double
// coordinates where the port has them (its vertices are single precision,
// a few decimetres off in projected coordinates).
Vector3d exportGeodeticVertex(const shp::SHPObjectGeometryPort& port, int index)
{
    const shp::SHPShapefile* file = port.getShapefile();
    const auto* line = dynamic_cast<const shp::SHPLinePersistentGeometryPort*>(&port);
    const OGRLineString* lineString = line ? line->getLineString() : nullptr;
    // The double coordinates need the file for its projection and height scale, and an index the
    // line really has; if one of these is absent, the port's own geodetic point below is used.
    if (file && lineString && index >= 0 && index < lineString->getNumPoints()) {
        // Only the height is scaled here, because toWGS84 gets x and y in the layer's own units.
        // With a heightScale of 0.1, a stored z of 15000 goes in as 1500.
        const Vector3d layer(
            lineString->getX(index), lineString->getY(index), lineString->getZ(index) * file->heightScale());
        return file->toWGS84(layer);
    }
    Vector3d geodetic;
    port.getGeodeticPoint(geodetic, index);
    return geodetic;
}

void showExportFailure(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    runDialog(box);
}

QString exportStartPath(const Route& route, const char* extension)
{
    return exportDecodedName(defaultExportFileName(route, exportDirectory(), extension));
}

} // namespace

// The three-character separators must go before the single characters. If spaces were replaced
// first, "Alpha / Beta" would become "Alpha_/_Beta" and then "Alpha___Beta" instead of
// "Alpha_Beta".
std::string defaultExportFileName(const Route& route, const std::string& directory, const std::string& extension)
{
    QString name = QString::fromStdWString(route.name());
    name.replace(QStringLiteral(" / "), QStringLiteral("_"));
    name.replace(QStringLiteral(" - "), QStringLiteral("_"));
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    // Only the route's name needs encoding; directory and extension are already byte strings and
    // are joined as they are.
    return joinPath(directory, DocumentWriter::localFileName(name) + extension);
}

std::string exportDirectory()
{
    return getHomeDirectory();
}

std::unique_ptr<GPXDocument> routeGpxDocument(const Route& route, shp::SHPListView* view)
{
    auto document = std::make_unique<GPXDocument>();
    document->creator = kRouteGpxCreator;
    std::vector<GPXTrack*> tracks;
    for (const Transit* transit : route.transits) {
        // A null transit is treated like CODE 0: no lookup takes place, the pointers below stay
        // null one after another, and the transit is skipped.
        const std::int32_t code = transit ? transit->identifier.CODE : 0;
        shp::SHPObject* object = code != 0 ? zvm::findLiftObject(view, std::uint32_t(code), false) : nullptr;
        const shp::SHPObjectDataPort* data = object ? object->dataPort() : nullptr;
        const shp::SHPObjectGeometryPort* geometry = data ? data->getGeometryPort() : nullptr;
        if (!geometry || geometry->getNumPoints() <= 0)
            continue;
        std::vector<GPXPoint*> points;
        for (int i = 0; i < geometry->getNumPoints(); ++i) {
            const Vector3d g = exportGeodeticVertex(*geometry, i);
            // exportGeodeticVertex puts latitude in x and longitude in y, so the arguments must
            // keep this order; swapping them would mirror the track on the map.
            auto* point = new GPXPoint(g.x, g.y);
            point->setElevation(g.z);
            points.push_back(point);
        }
        auto* segment = new GPXTrackSegment;
        segment->setPoints(points);
        auto* track = new GPXTrack;
        track->name = data->getName();
        track->setSegments({ segment });
        tracks.push_back(track);
    }
    // The list may be empty when no lift was found. The document is still returned and written, so
    // a successful export does not prove that the file holds a track.
    document->setTracks(tracks);
    return document;
}

// Success is the writer's result alone; a failure is logged here, and telling the user is left to
// exportRouteToGpx.
bool writeRouteGpx(const Route& route, shp::SHPListView* view, const std::string& file)
{
    const std::unique_ptr<GPXDocument> document = routeGpxDocument(route, view);
    GPXWriterQt writer;
    if (!writer.write(file, *document)) {
        logging::error() << "the route " << QString::fromStdWString(route.name()).toStdString()
                         << " could not be written to the GPX file " << file;
        return false;
    }
    return true;
}

ExportOutcome exportRouteToGpx(const Route& route, shp::SHPListView* view, QWidget* messageParent)
{
    // Checked before the dialog opens, since the proposed file name is made from the route's name.
    if (!route.isNamed())
        return ExportOutcome::NotStarted;
    const QString file = chooseFile(FileDialogKind::Save, nullptr, exportTr("Nach GPX exportieren..."),
        exportTr("*.gpx"), exportStartPath(route, ".gpx"));
    if (file.isEmpty())
        return ExportOutcome::Cancelled;
    // The dialog's QString is encoded for the writer, while the message below uses the original,
    // so the user sees the name as chosen.
    if (writeRouteGpx(route, view, DocumentWriter::localFileName(file)))
        return ExportOutcome::Written;
    showExportFailure(messageParent, exportTr("Fehler beim Schreiben der GPX-Datei"),
        exportTr("Die Datei %1 konnte nicht geschrieben werden.").arg(QDir::toNativeSeparators(file)));
    return ExportOutcome::Failed;
}

// Width and height are scaled independently, and only the width is capped, so a wide chart can
// change its proportions. With both factors at 1.5, a hint of 301 x 101 gives 451 x 151 unless the
// usable width is smaller.
QSize overviewProfileSize(const QSize& hint)
{
    const int width = std::min(
        RouteOverviewDocument::usableWidth(), int(float(hint.width()) * keys::rtgPdfProfileWidthScaling.get()));
    const int height = int(float(hint.height()) * keys::rtgPdfProfileHeightScaling.get());
    // An image with a zero side would be a null QImage that cannot be painted on, hence the lower
    // bound of 1.
    return QSize(std::max(width, 1), std::max(height, 1));
}

QImage overviewProfileImage(const QSize& hint, const std::function<void(QPainter&, const QRect&)>& paint)
{
    QImage picture(overviewProfileSize(hint), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has uninitialised pixels, so the fill must come before any painting.
    picture.fill(Qt::white);
    // Calling an empty std::function would throw; without a painter function the result is a plain
    // white picture. The inner scope ends the QPainter before the image is returned.
    if (paint) {
        QPainter painter(&picture);
        paint(painter, picture.rect());
    }
    return picture;
}

// The profile picture is optional: whatever goes wrong with it is logged, and the PDF is made
// without it. Only a failed build counts as Failed.
ExportOutcome createRouteOverviewPdf(const Route& route, shp::SHPListView* view, const QImage& profile,
    const std::map<int, QString>& routeTitles, const std::map<int, QString>& liftTitles, QWidget* messageParent)
{
    if (!route.isNamed())
        return ExportOutcome::NotStarted;
    const QString file = chooseFile(FileDialogKind::Save, nullptr, exportTr("Routeninformation speichern"),
        exportTr("PDF-Dokumente (*.pdf)"), exportStartPath(route, ".pdf"));
    if (file.isEmpty())
        return ExportOutcome::Cancelled;

    RouteOverviewDocument builder(view);
    // The picture goes to the document as a file of its own for the time of
    // the build.
    std::string picture;
    // An empty path in picture means "no picture" both to build and to the clean-up below. A null
    // profile therefore passes through without creating a file.
    if (!profile.isNull()) {
        try {
            picture = uniqueFileName(getUserDataSubdirectory("html"), "tmpimage", ".png");
            if (!profile.save(exportDecodedName(picture), "PNG")) {
                logging::warning(logging::Normal)
                    << "route overview: the profile picture could not be saved as " << picture;
                // A failed save may leave a partial file behind, so it is removed before its path
                // is forgotten.
                removeFile(picture);
                picture.clear();
            }
        } catch (const std::exception& e) {
            logging::warning(logging::Normal) << "route overview: no folder for the profile picture: " << e.what();
            picture.clear();
        }
    }
    builder.setTitles(routeTitles, liftTitles);
    const bool ok = builder.build(route, picture, DocumentWriter::localFileName(file));
    // This has to follow build, which reads the picture from disk. Build reports exceptions as
    // false instead of passing them on, so the file is removed after a failed build too.
    if (!picture.empty())
        removeFile(picture);

    if (ok) {
        // The file the user has just named and the program has written opens
        // without a further question.
        // Without a program for it the user is told where the file lies.
        openWrittenFile(file, messageParent);
        return ExportOutcome::Written;
    }
    QString text = exportTr("Die Routenbeschreibung konnte nicht erzeugt werden.");
    text += QStringLiteral("\n\n") + QDir::toNativeSeparators(file);
    // The reason can contain the file's name in local 8-bit encoding, so it is decoded as such and
    // not as UTF-8.
    if (!builder.lastError().empty())
        text += QStringLiteral("\n") + QString::fromLocal8Bit(builder.lastError().c_str());
    showExportFailure(messageParent, exportTr("Fehler beim Erzeugen der pdf-Datei"), text);
    return ExportOutcome::Failed;
}

} // namespace rtg
