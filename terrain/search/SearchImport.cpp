/*
 * Runs a search as a chain of steps around one manager, whose presence is the state they share:
 * start makes it, the import calls fill it, writePages reads it and takeItems gives its items away
 * and drops it. Each step does nothing without a manager, so the calls after a failed start are
 * harmless. Exceptions end inside the steps and become a log line, the status text and an entry of
 * the message list, while m_failed marks the problems that spoil the search.
 */
#include "terrain/search/SearchImport.h"

#include "terrain/base/ServiceFailureText.h"
#include "terrain/base/ThreadSafeMessages.h"
#include "terrain/search/FeedNetAccessor.h"
#include "terrain/search/HtmlDescriptionWriter.h"
#include "terrain/search/MapItem.h"
#include "terrain/search/RssImporter.h"
#include "terrain/search/ShapeModelManager.h"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>
#include <stdexcept>

namespace GeoDataImport {

namespace {

QString tr(const char* text)
{
    // The translation context is given by hand because SearchImport is no QObject.
    return QCoreApplication::translate("SearchImport", text);
}

QString local(const std::string& text)
{
    return QString::fromLocal8Bit(text.data(), int(text.size()));
}

} // namespace

SearchImport::SearchImport(std::ostream* log)
    : m_log(log ? log : &std::cout)
{
}

SearchImport::~SearchImport()
{
    dropItems();
}

void SearchImport::dropItems()
{
    if (!m_manager)
        return;
    // The manager holds plain pointers and deletes no item, so the items go first, while its lists
    // can still be read.
    for (MapItem* item : m_manager->allItems())
        delete item;
    m_manager.reset();
}

void SearchImport::report(const QString& message)
{
    *m_log << message.toStdString() << std::endl;
    m_status = message;
    m_messages << message;
    // Escaped for the posted message only, as paths and error texts may hold "<" or "&"; the log
    // and the status keep the plain text.
    ThreadSafeMessages::postInformation(tr("Suche"), message.toHtmlEscaped());
}

bool SearchImport::start(HeightQuery* heights)
{
    dropItems();
    try {
        m_manager = std::make_unique<ShapeModelManager>(m_log);
    } catch (const SideFileError& error) {
        // The manager stays null after the throw, so the later steps find nothing to work on.
        m_failed = true;
        report(tr("Suche abgebrochen: %1 (%2): %3").arg(local(error.what()), local(error.path()), local(error.detail())));
        return false;
    } catch (const std::exception& error) {
        m_failed = true;
        report(tr("Suche abgebrochen: %1").arg(local(error.what())));
        return false;
    }
    m_manager->setHeightQuery(heights);
    // Reported without setting m_failed: the search goes on with the side files it has.
    for (const std::string& problem : m_manager->sideFileProblems())
        report(tr("Suche ohne Zusatzdatei: %1").arg(local(problem)));
    return true;
}

void SearchImport::importRequests(const std::vector<Request*>& requests)
{
    if (!m_manager)
        return;
    try {
        RssImporter importer(m_manager.get());
        importer.setLog(m_log);
        importer.importRequests(requests);
        noteServiceFailure(importer);
    } catch (const std::exception& error) {
        // Items taken in before the exception stay in the manager and can still get pages and be
        // taken.
        m_failed = true;
        report(tr("Suche abgebrochen: %1").arg(local(error.what())));
    }
}

void SearchImport::noteServiceFailure(const RssImporter& importer)
{
    // Preset for the Unreachable case, which only breaks out of the switch.
    ServiceFailure kind = ServiceFailure::Unreachable;
    switch (importer.failure()) {
    case RssImporter::FeedFailure::None:
        return;
    case RssImporter::FeedFailure::TimedOut:
        kind = ServiceFailure::TimedOut;
        break;
    case RssImporter::FeedFailure::Malformed:
        kind = ServiceFailure::BadAnswer;
        break;
    case RssImporter::FeedFailure::Unreachable:
        break;
    }
    // Said in the search's panel, not in a box of its own: the results of
    // the search before stay.
    m_failed = true;
    m_status = serviceFailureText(kind, importer.failedUrl(), FeedNetAccessor::timeoutSeconds());
    m_messages << m_status;
    *m_log << m_status.toStdString() << std::endl;
}

void SearchImport::importDocuments(const std::vector<std::pair<std::string, std::string>>& documents)
{
    if (!m_manager)
        return;
    try {
        RssImporter importer(m_manager.get());
        importer.setLog(m_log);
        importer.importDocuments(documents);
    } catch (const std::exception& error) {
        m_failed = true;
        report(tr("Suche abgebrochen: %1").arg(local(error.what())));
    }
}

bool SearchImport::writePages(
    const std::string& folder, const std::string& linkBase, const std::string& styleSheet, bool overwrite)
{
    if (!m_manager)
        return false;
    std::unique_ptr<HtmlDescriptionWriter> writer;
    try {
        writer = std::make_unique<HtmlDescriptionWriter>(folder, linkBase, styleSheet, overwrite);
    } catch (const std::exception& error) {
        QString text = local(error.what()).trimmed();
        report(tr("Keine Beschreibungsseiten im Ordner %1: %2").arg(local(folder), text));
        return false;
    }
    // Points and lines get a page; multi-lines are passed over.
    for (MapItem* item : m_manager->allItems()) {
        if (item->type == Point || item->type == Line)
            writer->writePage(item);
    }
    return true;
}

std::vector<MapItem*> SearchImport::takeItems()
{
    if (!m_manager)
        return {};
    std::vector<MapItem*> items = m_manager->allItems();
    // Drops the manager but not the items, so the destructor has nothing left to delete. Pages
    // must be written before this, as writePages then returns false.
    m_manager.reset();
    return items;
}

} // namespace GeoDataImport
