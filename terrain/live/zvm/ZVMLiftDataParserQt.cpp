/*
 * Turns the XML text of an answer into a newly created lift table. parseFile only loads the text
 * and hands it to parse, which checks the document, creates the table and inserts one record per
 * lift element, reading the attributes through the two number helpers.
 */
#include "terrain/live/zvm/ZVMLiftDataParserQt.h"

#include "foundation/Log.h"
#include "terrain/live/zvm/ZVMAnswerDocument.h"
#include "terrain/live/zvm/ZVMLiftTable.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>

namespace zvm {

namespace {

std::int32_t signedOf(const QDomElement& element, const char* name)
{
    bool ok = false;
    const int value = element.attribute(QLatin1String(name)).toInt(&ok, 10);
    return ok ? value : 0;
}

std::uint32_t unsignedOf(const QDomElement& element, const char* name)
{
    // A minus sign makes toUInt fail, so len="-5" reads as 0 rather than wrapping to a huge
    // length.
    bool ok = false;
    const unsigned value = element.attribute(QLatin1String(name)).toUInt(&ok, 10);
    return ok ? value : 0u;
}

} // namespace

bool ZVMLiftDataParserQt::parseFile(const QString& path, ZVMLiftTable** out)
{
    QString text;
    return readAnswerFile(path, text, "ZVMLiftDataParserQt::parseFile") && parse(text, out);
}

bool ZVMLiftDataParserQt::parse(const QString& content, ZVMLiftTable** out)
{
    QDomDocument document;
    // Both checks come before the allocation, so a false result leaves *out untouched and the
    // caller has nothing to delete.
    if (!out || !readAnswerDocument(content, document, "ZVMLiftDataParserQt::parse"))
        return false;
    auto* table = new ZVMLiftTable;
    *out = table;

    // elementsByTagName searches at every depth, so a "lifts" element nested deeper counts towards
    // the one allowed.
    const QDomNodeList containers = document.documentElement().elementsByTagName(QStringLiteral("lifts"));
    if (containers.size() != 1) {
        logging::warning(logging::Verbose) << "Wrong amount of \"lifts\" elements (!= 1)!";
        return true;
    }
    const QDomNodeList lifts = containers.item(0).toElement().elementsByTagName(QStringLiteral("lift"));
    for (int i = 0; i < lifts.size(); ++i) {
        const QDomElement lift = lifts.item(i).toElement();
        ZVMLiftRecord record;
        record.id = signedOf(lift, "idl");
        record.type = unsignedOf(lift, "type");
        record.hstart = signedOf(lift, "hstart");
        record.hend = signedOf(lift, "hend");
        record.len = unsignedOf(lift, "len");
        record.time = unsignedOf(lift, "time");
        // The id is read as signed so that this test can work; cast unchecked, -1 would become the
        // key 4294967295.
        if (record.id < 0) {
            logging::warning(logging::Verbose) << "Invalid lift id found (must be unsigned int): " << record.id;
            continue;
        }
        table->insert(std::uint32_t(record.id), record);
    }
    return true;
}

} // namespace zvm
