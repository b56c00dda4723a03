#pragma once
// A planned ski route saved as a GPX file (one track per lift, the lift
// lines as the vector layer holds them) and as a one-page PDF overview
// (RouteOverviewDocument) that opens once it is written. Both start from a
// save dialog that proposes a name made from the route's name in the user's
// home folder.
//
// The route panel's two buttons call one function each:
//
//   void RoutingWidget::exportToGPX()
//   {
//       if (m_table) rtg::exportRouteToGpx(m_route, m_listView);
//   }
//   void RoutingWidget::createOverviewPdf()
//   {
//       rtg::createRouteOverviewPdf(m_route, m_listView,
//           rtg::overviewProfileImage(m_profile->sizeHint(),
//               [this](QPainter& p, const QRect& r) { m_profile->paintProfile(&p, r); }),
//           m_routeTitles, m_liftTitles, this);
//   }
//
// Each does nothing for a route that is not named, and nothing when the
// dialog is cancelled. A file that cannot be written is told in a critical
// message box that names it, and is left as it was (missing, or the old
// file): nothing half-written stays behind. File names travel in the local
// 8-bit encoding of the file system (DocumentWriter::localFileName).
// Dialogs go through the file dialog hook and runDialog, the finished PDF
// through the dialog hooks' openUrl, so that tests answer all of them.
//
// GUI thread only.

#include "terrain/live/rtg/RoutingTable.h"

#include <QSize>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>

class GPXDocument;
class QImage;
class QPainter;
class QRect;
class QWidget;

namespace shp {
class SHPListView;
} // namespace shp

namespace rtg {

// directory joined with the route's name and the extension (with its dot):
// " / ", then " - ", then " " become "_" ("Alpha / Beta - Gamma Valley" gives
// "Alpha_Beta_Gamma_Valley"), and so do "/" and "\" left in the name, so
// that a place name never leads out of the folder. The name is in the local
// 8-bit encoding of the file system.
std::string defaultExportFileName(const Route& route, const std::string& directory, const std::string& extension);

// The user's home folder (HOME, else the account's home) in the local 8-bit
// encoding.
std::string exportDirectory();

// The GPX document of the route, creator "3DVelmarokViewer": for each
// transit in order whose lift object the layer tree has (looked up by its
// CODE without asking for missing shape data) a track named like the
// object, one segment, one point per vertex in vertex order with its
// latitude, longitude and height as elevation. A transit whose lift the
// layer does not have gives no track.
std::unique_ptr<GPXDocument> routeGpxDocument(const Route& route, shp::SHPListView* view);

// Writes routeGpxDocument to the file (local 8-bit encoding); false, with
// the file left as it was, when it cannot be written.
bool writeRouteGpx(const Route& route, shp::SHPListView* view, const std::string& file);

// What an export flow came to.
enum class ExportOutcome {
    NotStarted, // the route is not named
    Cancelled, // the dialog was cancelled
    Written, // the file was written (the PDF then opened)
    Failed, // the file could not be written; the user was told
};

// The GPX button: the save dialog "Nach GPX exportieren..." with the filter
// "*.gpx", starting at defaultExportFileName (route, home, ".gpx"), then
// writeRouteGpx; a failure shows "Fehler beim Schreiben der GPX-Datei" with
// the file's name.
ExportOutcome exportRouteToGpx(const Route& route, shp::SHPListView* view, QWidget* messageParent = nullptr);

// The size of the profile picture for a profile chart of that size hint:
// RTG/PDF_PROFILE_WITDH_SCALING times its width, at most the overview's
// usable width, by RTG/PDF_PROFILE_HEIGHT_SCALING times its height (both
// truncated, at least 1).
QSize overviewProfileSize(const QSize& hint);
// A picture of overviewProfileSize (hint), white, with paint run into its
// rectangle (0, 0) to (w - 1, h - 1).
QImage overviewProfileImage(const QSize& hint, const std::function<void(QPainter&, const QRect&)>& paint);

// The PDF button: the save dialog "Routeninformation speichern" with the
// filter "PDF-Dokumente (*.pdf)", starting at defaultExportFileName (route,
// home, ".pdf"); the picture saved as a temporary PNG (tmpimage_N.png in the
// per-user folder "html", deleted afterwards); RouteOverviewDocument::build
// with the panel's titles (index -> text; see RouteOverviewDocument); the
// finished file opened with the desktop's application for PDF. A failure
// shows "Fehler beim Erzeugen der pdf-Datei" / "Die Routenbeschreibung
// konnte nicht erzeugt werden." with the file's name and the reason.
ExportOutcome createRouteOverviewPdf(const Route& route, shp::SHPListView* view, const QImage& profile,
    const std::map<int, QString>& routeTitles, const std::map<int, QString>& liftTitles,
    QWidget* messageParent = nullptr);

} // namespace rtg
