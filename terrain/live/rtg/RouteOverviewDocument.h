#pragma once
// The route overview in PDF: the route's name as a caption, a summary table
// (duration, distance, number of lifts, height difference), a table of the
// lifts (number, name, type, ski region) and the picture of the height
// profile, between margins of 60 points left and right and 10 at top and
// bottom.
//
//   rtg::RouteOverviewDocument overview(listView);
//   overview.setTitles(routeTitles, liftTitles);   // the panel's, translated
//   if (!overview.build(route, "/tmp/profile.png", DocumentWriter::localFileName(path)))
//       ... overview.lastError()
//
// Titles: routeTitles 1 to 4 name the summary's rows, liftTitles 0 to 3 the
// lift table's columns; a title not given keeps the panel's German text
// (translated). A lift the layer tree has (by its CODE) shows the type and
// ski region of its line ("LIFT", "TVB"); otherwise, or where the line has
// no such text, the routing table's. A lift table too long for the page
// continues on the next one with its header row; a picture that does not
// fit below it goes to a new page; a picture that does not load is left
// out.
//
// Read when built: RTG/PDF_FONT_NAME, RTG/PDF_FALLBACK_FONT_NAME,
// RTG/PDF_CAPTION_FONT_SIZE, RTG/PDF_TABLE_FONT_SIZE and RTG/PDF_LOGO.
//
// GUI thread only.

#include "terrain/live/rtg/RoutingTable.h"

#include <QString>

#include <map>
#include <memory>
#include <string>

class DocumentWriter;

namespace shp {
class SHPListView;
} // namespace shp

namespace rtg {

class RouteOverviewDocument {
public:
    explicit RouteOverviewDocument(shp::SHPListView* view);
    virtual ~RouteOverviewDocument();
    RouteOverviewDocument(const RouteOverviewDocument&) = delete;
    RouteOverviewDocument& operator=(const RouteOverviewDocument&) = delete;

    // The width between the margins of a new page.
    static int usableWidth();

    void setTitles(const std::map<int, QString>& routeTitles, const std::map<int, QString>& liftTitles);

    // Writes the document to the file (local 8-bit encoding) with the
    // picture (a PNG file; empty: none); false, with lastError, when the
    // document could not be written whole. The file is then left as it was.
    bool build(const Route& route, const std::string& picturePath, const std::string& file);

    // Why the last build failed; empty after one that succeeded.
    const std::string& lastError() const { return m_lastError; }

protected:
    // The writer of the document (a PdfWriterHaru); tests substitute one.
    virtual std::unique_ptr<DocumentWriter> createWriter();

private:
    bool buildDocument(DocumentWriter& writer, const Route& route, const std::string& picturePath,
        const std::string& file);

    shp::SHPListView* m_view;
    std::map<int, QString> m_routeTitles;
    std::map<int, QString> m_liftTitles;
    std::string m_lastError;
};

} // namespace rtg
