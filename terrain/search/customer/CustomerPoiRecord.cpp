/*
 * Turns the service's answer text into records and back, and reads numbers out of field texts. The
 * device overload of parseAnswer reads the bytes and passes them to the other overload, which cuts
 * them into lines for parseRecordLine. poiId adds a range check to decimalNumber.
 */
#include "terrain/search/customer/CustomerPoiRecord.h"

#include <QBuffer>
#include <QIODevice>

#include <limits>

namespace customerpoi {

CustomerPoiRecord parseRecordLine(const QString& line)
{
    CustomerPoiRecord record;
    for (const QString& part : line.split(QLatin1Char(';'))) {
        const int colon = part.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        const int second = part.indexOf(QLatin1Char(':'), colon + 1);
        // For "Web:host:80" colon is 3 and second is 8, so mid(4, 4) takes "host"; without a
        // second colon the rest of the piece is taken.
        const QString text = second < 0 ? part.mid(colon + 1) : part.mid(colon + 1, second - colon - 1);
        record.insert(part.left(colon), text);
    }
    return record;
}

QList<CustomerPoiRecord> parseAnswer(const QByteArray& text)
{
    QList<CustomerPoiRecord> records;
    for (const QByteArray& raw : text.split('\n')) {
        QByteArray line = raw;
        // Splitting at "\n" leaves the "\r" of a CRLF line end, which would otherwise stick to the
        // last field's text.
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        records.append(parseRecordLine(QString::fromUtf8(line)));
    }
    return records;
}

QList<CustomerPoiRecord> parseAnswer(QIODevice& device)
{
    if (!device.isOpen() && !device.open(QIODevice::ReadOnly))
        return {};
    if (!device.isReadable())
        return {};
    // A device that came in open may stand anywhere, so reading starts over from the beginning.
    device.seek(0);
    return parseAnswer(device.readAll());
}

QByteArray recordText(const CustomerPoiRecord& record)
{
    QByteArray text;
    for (auto it = record.constBegin(); it != record.constEnd(); ++it) {
        if (it != record.constBegin())
            text += ';';
        text += it.key().toUtf8() + ':' + it.value().toUtf8();
    }
    return text;
}

bool decimalNumber(const QString& text, qint64& number)
{
    bool ok = false;
    number = text.trimmed().toLongLong(&ok, 10);
    if (!ok)
        number = 0;
    return ok;
}

bool poiId(const QString& text, qint32& id)
{
    qint64 number = 0;
    id = 0;
    // The range is checked in 64 bits before the cast: 2147483648 is refused and leaves id at 0
    // instead of wrapping to a negative id.
    if (!decimalNumber(text, number) || number < std::numeric_limits<qint32>::min()
        || number > std::numeric_limits<qint32>::max())
        return false;
    id = qint32(number);
    return true;
}

} // namespace customerpoi
