/*
 * Lays out a route as a PDF from top to bottom: optional logo, caption, summary table, lift table
 * and optional profile picture. Each part's position is computed from the measured height of those
 * before it, so the drawing order matters. Public build obtains a writer and turns exceptions into
 * lastError, while buildDocument does the drawing and saves at the very end. Titles are merged
 * with built-in defaults beforehand, and lift details come from the layer view where it has them,
 * else from the route's transits.
 */
#include "terrain/live/rtg/RouteOverviewDocument.h"

#include "terrain/analysis/DocumentTable.h"
#include "terrain/analysis/PdfWriterHaru.h"
#include "terrain/live/rtg/HourTranslator.h"
#include "terrain/live/rtg/RtgKeys.h"
#include "terrain/live/zvm/ZVMLiftObjects.h"
#include "terrain/live/zvm/ZVMObjectDataPort.h"

#include "foundation/FolderRegistry.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "shapelib/SHPObject.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <exception>
#include <vector>

namespace rtg {

namespace {

// Shared by usableWidth, the writer's margins and the caption's wrapping; the profile picture is
// sized from usableWidth, so these must change together.
constexpr int kOverviewLeftMargin = 60;
constexpr int kOverviewRightMargin = 60;
constexpr int kOverviewTopMargin = 10;
constexpr int kOverviewBottomMargin = 10;

QString overviewTr(const char* text)
{
    return QCoreApplication::translate("rtg::RoutingWidget", text);
}

// The input must be UTF-8, which is how fromStdString reads it.
std::wstring overviewWide(const std::string& text)
{
    return QString::fromStdString(text).toStdWString();
}

// Uses find so that a missing index gives an empty cell and leaves the map unchanged.
std::wstring overviewTitle(const std::map<int, QString>& titles, int index)
{
    const auto found = titles.find(index);
    return found != titles.end() ? found->second.toStdWString() : std::wstring();
}

} // namespace

RouteOverviewDocument::RouteOverviewDocument(shp::SHPListView* view)
    : m_view(view)
{
    // Installs the default titles, so build also works when setTitles is never called by the
    // owner.
    setTitles({}, {});
}

RouteOverviewDocument::~RouteOverviewDocument() = default;

int RouteOverviewDocument::usableWidth()
{
    // Opens a page in a temporary writer just to measure it; nothing is saved.
    PdfWriterHaru writer;
    writer.newPage();
    return writer.getPageWidth() - kOverviewLeftMargin - kOverviewRightMargin;
}

void RouteOverviewDocument::setTitles(
    const std::map<int, QString>& routeTitles, const std::map<int, QString>& liftTitles)
{
    // Starts from the defaults on each call, so overrides from an earlier call do not linger. A
    // given title replaces its default even when it is empty.
    m_routeTitles = { { 0, overviewTr("Routenname") }, { 1, overviewTr("Geschätzte Dauer") },
        { 2, overviewTr("Distanz (km)") }, { 3, overviewTr("Anzahl Aufstiegsanlagen") },
        { 4, overviewTr("Höhendifferenz (km)") } };
    m_liftTitles = { { 0, overviewTr("Nummer") }, { 1, overviewTr("Name") }, { 2, overviewTr("Typ") },
        { 3, overviewTr("Skigebiet") } };
    for (const auto& [index, text] : routeTitles)
        m_routeTitles[index] = text;
    for (const auto& [index, text] : liftTitles)
        m_liftTitles[index] = text;
}

std::unique_ptr<DocumentWriter> RouteOverviewDocument::createWriter()
{
    return std::make_unique<PdfWriterHaru>();
}

bool RouteOverviewDocument::build(const Route& route, const std::string& picturePath, const std::string& file)
{
    m_lastError.clear();
    try {
        std::unique_ptr<DocumentWriter> writer = createWriter();
        if (!writer) {
            m_lastError = "no document writer for " + file;
            return false;
        }
        // Exceptions from drawing end in the handlers below, so callers only have to check the
        // result. This lets createRouteOverviewPdf go on to delete its temporary picture.
        return buildDocument(*writer, route, picturePath, file);
    } catch (const std::exception& e) {
        m_lastError = "the route overview " + file + " could not be made: " + e.what();
    } catch (...) {
        m_lastError = "the route overview " + file + " could not be made";
    }
    logging::error() << m_lastError;
    return false;
}

bool RouteOverviewDocument::buildDocument(
    DocumentWriter& writer, const Route& route, const std::string& picturePath, const std::string& file)
{
    const std::string font = keys::rtgPdfFontName.get();
    const int captionSize = int(keys::rtgPdfCaptionFontSize.get());
    const int tableSize = int(keys::rtgPdfTableFontSize.get());

    writer.setFallbackFontName(keys::rtgPdfFallbackFontName.get());
    // The fonts are loaded before the first setFont below, which selects one by name.
    writer.loadFonts(getFontDirectories());
    writer.setMargins(kOverviewLeftMargin, kOverviewRightMargin, kOverviewTopMargin, kOverviewBottomMargin);
    writer.newPage();
    const int textAreaHeight = writer.pageHeight() - kOverviewTopMargin - kOverviewBottomMargin;

    // Top of the content without a logo. A logo 80 high moves it to 100; one that is not found, or
    // reports no height, leaves it at 10.
    int y = 10;
    const std::string logo = keys::rtgPdfLogo.get();
    if (!logo.empty()) {
        const std::string logoPath = ImageLoader::locateImage(logo);
        if (!logoPath.empty()) {
            int width = 0, height = 0;
            writer.drawImage(logoPath, 0, 20, 1, &width, &height);
            if (height > 0)
                y = height + 20;
        }
    }

    // The caption; a name that wraps pushes the tables down by its further
    // lines.
    writer.setFont(font, unsigned(captionSize));
    const std::wstring name = route.name();
    writer.drawCenteredText(y + captionSize + 25, name);
    // Wrapping depends on the font, so this count relies on the caption font set above and must
    // come before the switch to the table font.
    const std::size_t captionLines
        = writer.wrapText(name, unsigned(writer.pageWidth() - kOverviewLeftMargin - kOverviewRightMargin)).size();
    // With y = 10 and a caption size of 20, one line gives 10 + 40 + 75 = 125, and three lines add
    // 2 * 30 to make 185. The comparison also keeps an empty name's count of 0 from wrapping
    // around when 1 is subtracted.
    const int y2 = y + 2 * captionSize + 75 + int(captionLines > 1 ? captionLines - 1 : 0) * (captionSize + 10);

    writer.setFont(font, unsigned(tableSize));

    DocumentTable summary(2, 4);
    summary.setSpacing(10, 5);
    summary.setHeaderFlag(false);
    // Title 0, the route name, is left out because the caption already shows it; summary row 0
    // therefore takes title 1.
    for (int row = 0; row < 4; ++row)
        summary.setCellText(0, row, overviewTitle(m_routeTitles, row + 1));
    summary.setCellText(1, 0, overviewWide(HourTranslator::hoursText(route.totalDuration())));
    summary.setCellText(1, 1, overviewWide(formatKilometres(route.totalLength(), 2)));
    summary.setCellText(1, 2, std::to_wstring(route.size()));
    summary.setCellText(1, 3, overviewWide(formatKilometres(route.totalHeightDifference(), 4)));
    int summaryHeight = 0;
    writer.drawTable(summary, 0, y2, nullptr, &summaryHeight);
    const int y3 = y2 + summaryHeight + 30;

    // Row 0 holds the column titles, so transit i goes to row i + 1. A null transit leaves its row
    // blank, and the rows after it keep their places.
    DocumentTable lifts(4, int(route.size()) + 1);
    lifts.setSpacing(10, 5);
    lifts.setColumnWidths({ 50, 150, 150, 150 });
    lifts.setHeaderFlag(true);
    for (int column = 0; column < 4; ++column)
        lifts.setCellText(column, 0, overviewTitle(m_liftTitles, column));
    for (std::size_t i = 0; i < route.size(); ++i) {
        const Transit* transit = route.transits[i];
        if (!transit)
            continue;
        const int row = int(i) + 1;
        std::wstring type = transit->type.name;
        std::wstring region = transit->skiZoneName;
        const std::int32_t code = transit->identifier.CODE;
        // Passes true, whereas routeGpxDocument passes false to look lifts up without asking for
        // missing shape data.
        shp::SHPObject* object = code != 0 ? zvm::findLiftObject(m_view, std::uint32_t(code), true) : nullptr;
        if (object) {
            if (const std::unique_ptr<zvm::ZVMObjectDataPort> port = zvm::createObjectDataPort(object->dataPort())) {
                // A line without the text keeps the routing table's.
                if (const std::wstring t = port->getLiftType(); !t.empty())
                    type = t;
                if (const std::wstring r = port->getSkiingRegion(); !r.empty())
                    region = r;
            }
        }
        // The printed number is CODICE; CODE serves only to find the lift object.
        lifts.setCellText(0, row, std::to_wstring(transit->identifier.CODICE));
        lifts.setCellText(1, row, transit->name);
        lifts.setCellText(2, row, type);
        lifts.setCellText(3, row, region);
    }
    int liftsHeight = 0;
    writer.drawTable(lifts, 0, y3, nullptr, &liftsHeight);

    if (!picturePath.empty()) {
        // Gets the dimensions through the reader without loading the picture itself; an unreadable
        // file gives an invalid size and is skipped.
        const QSize size = QImageReader(QFile::decodeName(picturePath.c_str())).size();
        if (size.isValid()) {
            // With y3 = 400 and a lift table 200 high, the top is 640. A picture 200 high would
            // then end at 840, so a text area of 822 sends it to the top of a new page.
            int pictureTop = y3 + liftsHeight + 40;
            // Below the bottom margin it would leave the page.
            if (pictureTop + size.height() > textAreaHeight && pictureTop > 0) {
                writer.newPage();
                pictureTop = 0;
            }
            int width = 0, height = 0;
            writer.drawImage(picturePath, 0, pictureTop, 2, &width, &height);
        } else {
            logging::warning(logging::Normal) << "route overview: the profile picture " << picturePath
                                              << " does not load; the document is made without it";
        }
    }

    // The target path reaches the writer only here, so an exception during layout leaves an
    // existing file untouched.
    if (!writer.save(file)) {
        // Falls back to a general text when the writer gives no reason, so lastError is never
        // empty after a failed save.
        m_lastError = writer.lastError().empty() ? "the route overview " + file + " could not be written"
                                                 : writer.lastError();
        logging::error() << "route overview: " << m_lastError;
        return false;
    }
    return true;
}

} // namespace rtg
