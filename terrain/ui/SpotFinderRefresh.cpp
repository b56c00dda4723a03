// The tracker panel's refresh: a finished download turned into positions,
// map objects, day lines, pages, tree entries and chart samples.

#include "terrain/ui/SpotFinderWidget.h"

#include "config/INIFile.h"
#include "engine/heights/HeightQuery.h"
#include "foundation/Environment.h"
#include "foundation/Log.h"
#include "shapelib/SHPLineString.h"
#include "shapelib/SHPObject.h"
#include "shapelib/SHPObjectDataPort.h"
#include "shapelib/SHPPoint.h"
#include "shapelib/SHPWidget.h"
#include "terrain/analysis/AbstractProfileWidget.h"
#include "terrain/analysis/DateTimeTranslator.h"
#include "terrain/base/ServiceFailureText.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/tracker/SHPSpotFile.h"
#include "terrain/search/tracker/SHPSpotPorts.h"
#include "terrain/search/tracker/SimpleDomainTranslator.h"
#include "terrain/search/tracker/SpotFinderKeys.h"
#include "terrain/search/tracker/SpotMessageListXml.h"
#include "terrain/widget/EngineView.h"

#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTreeWidget>

namespace {

// Fixes the pointer type before it becomes void*: clear casts the stored value back to SHPObject*,
// so an SHPPoint* has to be converted to its base here, not stored under its own type.
void* asData(shp::SHPObject* object)
{
    return static_cast<void*>(object);
}

} // namespace

// An assigned m_heightSource takes precedence, and its answer stands even when it is empty.
// Otherwise the engine's height query is asked, and there is no height without an engine, without
// a query or outside the covered area. The refresh turns a missing height into 0.0.
std::optional<double> SpotFinderWidget::terrainHeight(double latitude, double longitude) const
{
    if (m_heightSource)
        return m_heightSource(latitude, longitude);
    HeightQuery* heights = m_engine ? m_engine->heightQuery() : nullptr;
    if (!heights || !heights->covers(GeodCoordf(float(latitude), float(longitude))))
        return std::nullopt;
    return double(heights->getHeight(float(latitude), float(longitude)));
}

Datum SpotFinderWidget::datum() const
{
    // Without a view the engine's sphere.
    return m_engine ? m_engine->getDatum() : Datum::defaultDatum();
}

void SpotFinderWidget::finished(bool ok, std::string, std::string url)
{
    // m_pending holds one buffer per request, oldest first, and each completion takes the front
    // one, so requests have to complete in the order they were queued. With two queued, the first
    // completion drops its buffer and returns because one remains; the second finds the queue
    // empty and is shown.
    if (m_pending.empty())
        return;
    std::unique_ptr<QBuffer> buffer = std::move(m_pending.front());
    m_pending.pop_front();
    if (!m_pending.empty())
        return; // a newer request follows (this one was aborted)
    const QString name = m_trackerBox->currentText();
    // Stored before either outcome, because both the failure text here and the status texts in
    // refresh append it.
    m_answeredBy = serviceAddress(url);
    if (!ok) {
        logging::warning(logging::Normal)
            << "SpotFinderWidget: the message list of " << name.toStdString() << " could not be fetched from " << url;
        showStatus(tr("Die Daten von %1 konnten nicht abgerufen werden: keine Antwort oder ein Fehler des Dienstes.")
                           .arg(name)
                + QStringLiteral(" (%1)").arg(m_answeredBy),
            false);
        return;
    }
    refresh(buffer->data());
}

// Works in a fixed order: parse the feed, decide whether the old display may be replaced, clear
// it, thin out the positions, build the map objects and lines from earliest to latest, then fill
// the tree and chart in reverse. Parsing comes before clear so that an unusable answer can still
// leave the display untouched.
void SpotFinderWidget::refresh(const QByteArray& feed)
{
    const std::string positionIcon = spotfinder::POSITION_ICON.get();
    const std::string currentIcon = spotfinder::CURRENT_POSITION_ICON.get();
    const float positionSize = spotfinder::POSITION_ICON_SIZE.get();
    const float currentSize = spotfinder::CURRENT_POSITION_ICON_SIZE.get();
    const Vector2<int> shift = spotfinder::TIME_SHIFT.get();
    const double filterDistance = double(spotfinder::RECORD_FILTER_DISTANCE.get());
    const std::string styleSheet = spotfinder::MESSAGE_CSS_URL.get();
    const std::string heading = ini_parameters::getLocalized(INIFile::instance(), spotfinder::MESSAGE_HEADING);

    const int trackerIndex = m_trackerBox->currentIndex();
    const SpotTrackerEntry descriptor = tracker(trackerIndex);
    SpotRecordSet loaded;
    const SpotMessageListXml::Merge merged = SpotMessageListXml::merge(
        loaded, descriptor.identifier, std::string(feed.constData(), std::size_t(feed.size())));
    const bool whole = merged.whole;
    const bool grew = merged.grew;
    const QString address = m_answeredBy.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(m_answeredBy);
    // The old positions stay only if they belong to the tracker now selected. After a change of
    // tracker, or with nothing shown yet, even a partly read feed goes on to replace the display.
    if (!whole && !m_positions.empty() && m_shownTracker == trackerIndex) {
        // A broken answer never takes the positions shown away.
        showStatus(tr("Die Daten von %1 sind fehlerhaft; die bisher gezeigten Positionen bleiben.")
                           .arg(m_trackerBox->currentText())
                + address,
            false);
        return;
    }
    // Also resets the height and time translators, so the ranges widened below cover this feed
    // alone.
    clear();
    m_shownTracker = trackerIndex;
    if (!whole)
        showStatus(tr("Die Daten von %1 sind fehlerhaft; gezeigt wird, was gelesen werden konnte.")
                           .arg(m_trackerBox->currentText())
                + address,
            false);
    else
        showStatus(grew ? tr("Daten erfolgreich empfangen.") : tr("Daten sind auf dem aktuellen Stand."));

    // Which positions are shown: earliest first, each compared with the
    // last one accepted before it (shifted time, terrain height); one on the
    // same day within the filter distance widens that one's time range.
    const Datum frame = datum();
    std::vector<Position> accepted;
    // The shift is hours in x and minutes in y: (2, 30) gives 9000 seconds. Each part carries its
    // own sign, so an hour and a half back is (-1, -30), or -5400 seconds.
    const qint64 shiftSeconds = qint64(shift.x) * 3600 + qint64(shift.y) * 60;
    for (const SpotRecord& record : loaded) {
        Position c;
        c.record = record;
        // An unknown height counts as 0.0 in the distance test below and later leaves the position
        // without a map object.
        c.altitude = terrainHeight(record.latitude, record.longitude).value_or(0.0);
        // Shifting date and time together lets the day roll over: 23:30 on 5 May plus one hour
        // becomes 00:30 on 6 May. The skip filter, the day lines and the tree all work with this
        // shifted date.
        const QDateTime shifted = QDateTime(record.date, record.firstTime, Qt::LocalTime).addSecs(shiftSeconds);
        c.record.date = shifted.date();
        c.record.firstTime = shifted.time();
        c.record.lastTime = shifted.time();
        if (!m_skipFilter.accepts(c.record, trackerIndex))
            continue;
        if (!accepted.empty()) {
            Position& reference = accepted.back();
            Vector3d a, b;
            frame.geodeticToCartesian(c.record.latitude, c.record.longitude, c.altitude, a);
            frame.geodeticToCartesian(reference.record.latitude, reference.record.longitude, reference.altitude, b);
            // The distance is the straight line between the two points, height included, and one
            // equal to the limit still merges. The reference keeps its own coordinates: with a
            // limit of 100, a position 60 away is absorbed, and a later one 110 from the reference
            // is accepted even if it lies only 50 from the absorbed one.
            if (!((a - b).length() > filterDistance) && c.record.date == reference.record.date) {
                if (c.record.firstTime < reference.record.firstTime)
                    reference.record.firstTime = c.record.firstTime;
                if (c.record.lastTime > reference.record.lastTime)
                    reference.record.lastTime = c.record.lastTime;
                continue;
            }
        }
        accepted.push_back(std::move(c));
    }

    // Objects, day lines and pages, earliest first.
    const int total = int(loaded.size());
    QDate currentDay;
    SHPPointSpotGeometryPort* previous = nullptr;
    for (std::size_t a = 0; a < accepted.size(); ++a) {
        Position& c = accepted[a];
        const bool latest = a + 1 == accepted.size();
        const QString label = c.start().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        shp::SHPPoint* object = createPositionObject(label, c, total - int(a), latest ? currentIcon : positionIcon,
            latest ? currentSize : positionSize, descriptor.color);
        // A position without an object adds nothing to the lines, the track, the ranges or the
        // pages, and is dropped after the loop.
        if (object) {
            // The cast holds because createPositionObject gives its objects exactly this port
            // type.
            auto* port = static_cast<SHPObjectSpotDataPort*>(object->dataPort());
            SHPPointSpotGeometryPort* point = port->pointPort();
            if (!currentDay.isValid()) {
                m_dayLines.push_back(createLine(descriptor.color));
                m_dayLines.back().second->append(point);
                m_layer->addObject(m_dayLines.back().first);
                currentDay = c.record.date;
            } else if (c.record.date != currentDay) {
                // A change of day adds two lines: a connector between the new point and the
                // previous one, then the new day's own line. Points A and B on one day and C on
                // the next give the lines [A, B], [C, B] and [C].
                auto connector = createLine(descriptor.color);
                connector.second->append(point);
                if (previous)
                    connector.second->append(previous);
                m_dayLines.push_back(connector);
                m_layer->addObject(connector.first);
                m_dayLines.push_back(createLine(descriptor.color));
                m_dayLines.back().second->append(point);
                m_layer->addObject(m_dayLines.back().first);
                currentDay = c.record.date;
            } else {
                m_dayLines.back().second->append(point);
            }
            m_heightTranslator->widen(float(c.altitude));
            m_timeTranslator->include(c.start());
            // The track gets one vertex per object, in the order m_positions is filled below, so
            // an index means the same position in both.
            m_trackPort->append(point);
            // A record without message detail yields no page of its own, and its object then shows
            // the tracker's page.
            std::string page = writePositionPage(c.record, heading, styleSheet);
            if (page.empty())
                page = descriptor.page;
            port->setHtml(page);
            previous = point;
        }
        c.object = object;
        // The day's own line is the last one at this point, since its connector went in before it.
        // In the example above A and B get index 0 and C gets index 2.
        c.dayLine = int(m_dayLines.size()) - 1;
    }
    // Only positions with an object stay (one per track vertex).
    for (Position& c : accepted) {
        if (c.object)
            m_positions.push_back(std::move(c));
    }

    // The tree and the chart, latest first.
    std::vector<AbstractProfileWidget::Sample> samples;
    samples.reserve(m_positions.size());
    for (auto it = m_positions.rbegin(); it != m_positions.rend(); ++it) {
        // The time is converted only now, when the translator has taken in the start of every
        // position.
        samples.emplace_back(m_timeTranslator->toValue(it->start()), float(it->altitude));
        QTreeWidgetItem* item = addTreeEntry(*it);
        // Entries of one day share a day line, so the repeated writes store the same index.
        m_dayIndices[item->parent()] = it->dayLine;
        m_positionItems[it->object] = item;
    }
    for (int column = 0; column < m_tree->columnCount(); ++column)
        m_tree->resizeColumnToContents(column);
    m_chart->setSamples(std::move(samples));
    m_chart->update();

    // Unlike the day lines, the track line survives clear; a refresh replaces its vertices, name
    // and colour.
    auto* trackData = static_cast<SHPLineSpotDataPort*>(m_trackLine->dataPort());
    trackData->setName(m_trackerBox->currentText().toStdWString());
    trackData->setColor(shp::RGBA(descriptor.color.x, descriptor.color.y, descriptor.color.z, 1.0f), 0);

    QTreeWidgetItem* first = m_tree->topLevelItem(0);
    if (first && first->childCount() > 0) {
        m_tree->setCurrentItem(first->child(0));
        // The latest day is open now: its entries count for the widths.
        for (int column = 0; column < m_tree->columnCount(); ++column)
            m_tree->resizeColumnToContents(column);
    }
    if (!descriptor.page.empty() && m_host.showPage)
        m_host.showPage(QString::fromStdString(descriptor.page));
    requestRedraw();
    m_chart->setVisible(!m_positions.empty());
}

shp::SHPPoint* SpotFinderWidget::createPositionObject(const QString& label, const Position& position, int number,
    const std::string& icon, float size, const Vector3f& color)
{
    // Exactly 0.0 stands for "no terrain height", the value the refresh puts in when none is
    // found.
    if (position.altitude == 0.0)
        return nullptr;
    // The port receives raw pointers to this item and to the coordinate array. Both are allocated
    // singly, so their addresses stay valid while the vectors grow, and clear frees them only
    // after the objects are deleted.
    m_items.push_back(std::make_unique<GeoDataImport::MapItem>());
    m_items.back()->setTitle(label.toStdString());
    // The order is longitude, latitude, altitude, whereas terrainHeight and the datum conversion
    // take the latitude first.
    m_coordinates.push_back(std::make_unique<std::array<float, 3>>(std::array<float, 3> {
        float(position.record.longitude), float(position.record.latitude), float(position.altitude) }));
    auto port = std::make_unique<SHPObjectSpotDataPort>(
        m_layer, m_items.back().get(), m_coordinates.back()->data(), std::int32_t(number));
    port->setColor(shp::RGBA(color.x, color.y, color.z, 1.0f), 0);
    port->setIcon(icon);
    port->setSize(size);
    port->setIconLabel(QStringLiteral("%1.").arg(number).toStdString());
    auto* object = new shp::SHPPoint(m_layer, port.get());
    // The object is constructed with the bare pointer and then takes ownership of the same port.
    // The object itself is deleted by clear, after its removal from the layer.
    object->takePort(std::move(port));
    m_layer->addObject(object);
    object->setVisible(true);
    return object;
}

// The returned line is in neither the layer nor m_dayLines; the caller has to add it to both,
// since clear deletes just the lines it finds in m_dayLines. The geometry pointer belongs to the
// line's port and must not be used once the line is deleted.
std::pair<shp::SHPLineString*, SHPLineSpotGeometryPort*> SpotFinderWidget::createLine(const Vector3f& color)
{
    auto port = std::make_unique<SHPLineSpotDataPort>(m_layer, m_engine ? &m_engine->engine() : nullptr);
    port->setColor(shp::RGBA(color.x, color.y, color.z, 1.0f), 0);
    SHPLineSpotGeometryPort* geometry = port->linePort();
    geometry->setOffset(spotfinder::POSITION_LINE_OFFSET.get());
    auto* line = new shp::SHPLineString(m_layer, port.get());
    line->takePort(std::move(port));
    line->setVisible(spotfinder::SHOW_LINE.get());
    return { line, geometry };
}

QString SpotFinderWidget::pageFileName(const SpotRecord& record)
{
    // The position set's name is empty.
    const QDateTime start(record.date, record.firstTime, Qt::LocalTime);
    // The name comes from the record's start, to the second, so refreshing with the same feed and
    // settings writes the same files again instead of adding new ones.
    return QStringLiteral("spot_%1_%2.html").arg(QString(), start.toString(QStringLiteral("yyy_MM_dd_hh_mm_ss")));
}

std::string SpotFinderWidget::positionPage(
    const SpotRecord& record, const std::string& heading, const std::string& styleSheet)
{
    // The empty result tells writePositionPage to create no file.
    if (record.messageDetail.empty())
        return std::string();
    // The detail comes from the service: text, never markup of its own.
    const QString detail = QString::fromStdString(record.messageDetail).toHtmlEscaped();
    // Escaping covers double quotes too, so the address cannot end the href attribute early.
    const QString css = QString::fromStdString(styleSheet).toHtmlEscaped();
    // The heading is inserted unescaped and may carry markup. The three-argument arg replaces all
    // the places in one pass, so a "%2" inside the detail stays text; chained calls would
    // substitute into it.
    return QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%2\"></head><body>%3%1</body> "
                          "</html>")
        .arg(detail, css, QString::fromStdString(heading))
        .toStdString();
}

std::string SpotFinderWidget::writePositionPage(
    const SpotRecord& record, const std::string& heading, const std::string& styleSheet)
{
    const std::string page = positionPage(record, heading, styleSheet);
    if (page.empty())
        return std::string();
    const QString folder = QString::fromStdString(joinPath(getAppDataDirectory(), "html"));
    QDir().mkpath(folder);
    const QString path = QDir(folder).filePath(pageFileName(record));
    QFile file(path);
    // Truncating matters when a shorter page replaces a longer one of the same name, which would
    // otherwise leave its tail behind.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        logging::warning(logging::Normal) << "SpotFinderWidget: the position page " << path.toStdString()
                                          << " could not be written: " << file.errorString().toStdString();
    } else {
        file.write(page.data(), qint64(page.size()));
    }
    // The view finds the page by its full path.
    return path.toStdString();
}

QString SpotFinderWidget::timeText(const SpotRecord& record)
{
    QString text = record.firstTime.toString(QStringLiteral("HH:mm"));
    // A position that absorbed others shows its range, such as "09:00 - 09:10"; a single report
    // shows "09:00".
    if (record.lastTime != record.firstTime)
        text += QStringLiteral(" - ") + record.lastTime.toString(QStringLiteral("HH:mm"));
    return text;
}

QTreeWidgetItem* SpotFinderWidget::addTreeEntry(const Position& position)
{
    const QString dayText = position.record.date.toString(QStringLiteral("dd.MM.yyyy"));
    QTreeWidgetItem* day = nullptr;
    // Day nodes are found by their text, so positions of one date gather under one node. The
    // parent test accepts a top-level item only, never a position entry.
    const QList<QTreeWidgetItem*> found = m_tree->findItems(dayText, Qt::MatchFixedString, 0);
    for (QTreeWidgetItem* candidate : found) {
        if (!candidate->parent()) {
            day = candidate;
            break;
        }
    }
    if (!day) {
        day = new QTreeWidgetItem;
        day->setText(0, dayText);
        day->setFlags(day->flags() | Qt::ItemIsUserCheckable);
        day->setCheckState(0, Qt::Checked);
        m_tree->addTopLevelItem(day);
    }
    auto* item = new QTreeWidgetItem;
    item->setText(0, timeText(position.record));
    // This pointer is how clear finds the object to delete, so an entry removed from the tree by
    // other means would leave its object behind.
    item->setData(0, Qt::UserRole, QVariant::fromValue(asData(position.object)));
    item->setIcon(0, position.object ? m_insideMapIcon : m_outsideMapIcon);
    // Heights to the metre, degrees to six places: one precision per
    // column, one decimal sign for the panel.
    const QLocale numbers = programLocale();
    item->setText(1, numbers.toString(position.altitude, 'f', 0) + QStringLiteral("m"));
    item->setText(2, numbers.toString(position.record.latitude, 'f', 6));
    item->setText(3, numbers.toString(position.record.longitude, 'f', 6));
    // The data roles keep the start and the unrounded altitude beside the formatted texts.
    item->setData(1, Qt::UserRole, position.start());
    item->setData(2, Qt::UserRole, position.altitude);
    day->addChild(item);
    return item;
}

// Dispatches a null object in place of the one about to be deleted. An object whose state is not 1
// leaves the current selection alone.
void SpotFinderWidget::clearSelectionOf(shp::SHPObject* object)
{
    if (object && object->getSelectionState() == 1)
        shp::SHPSelectionEventDispatcher::instance().dispatch(nullptr, this, false);
}

// Takes things down from user to used: the track and hover first, then the day lines, then the
// point objects whose ports those lines were given, and last the items and coordinates the ports
// were built on. Tree signals are blocked meanwhile, so no handler runs on an entry whose object
// is already gone, and the earlier blocking state is restored afterwards.
void SpotFinderWidget::clear()
{
    const bool blocked = m_tree->blockSignals(true);
    m_positionItems.clear();
    m_trackPort->clear();
    m_heightTranslator->reset();
    m_timeTranslator->reset();
    m_positions.clear();
    m_dayIndices.clear();
    shp::SHPWidget* shapes = m_engine ? m_engine->shapeWidget() : nullptr;
    if (shapes)
        shapes->hoverObject(nullptr);
    for (auto& [line, port] : m_dayLines) {
        (void)port;
        m_layer->removeObject(line);
        // Has to precede the delete, as it reads the line's selection state.
        clearSelectionOf(line);
        delete line;
    }
    m_dayLines.clear();
    // The objects are reached through the tree, so it may be emptied only after this loop. Day
    // nodes carry no object pointer, read as null and are skipped.
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        auto* object = static_cast<shp::SHPObject*>((*it)->data(0, Qt::UserRole).value<void*>());
        if (!object)
            continue;
        clearSelectionOf(object);
        m_layer->removeObject(object);
        delete object;
    }
    m_tree->clear();
    m_tree->blockSignals(blocked);
    // Freed after the loop above, because the deleted objects' ports were given pointers into both
    // containers.
    m_items.clear();
    m_coordinates.clear();
}
