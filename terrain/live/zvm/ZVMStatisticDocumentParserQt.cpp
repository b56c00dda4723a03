/*
 * Turns the XML text of an answer into a ski statistic. parseFile reads the text and passes it to
 * parse, which walks from the "days" element through its "day" elements to their "lift" elements
 * and adds one ride for each lift. An unreadable date costs that day's rides, while an unreadable
 * id or time becomes zero and the ride is kept, so one damaged entry does not lose the rest.
 */
#include "terrain/live/zvm/ZVMStatisticDocumentParserQt.h"

#include "foundation/Log.h"
#include "terrain/live/zvm/ZVMAnswerDocument.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <stdexcept>

namespace zvm {

namespace {

constexpr const char* kCaller = "ZVMStatisticDocumentParserQt::parse";

double numberOrZero(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? value : 0.0;
}

// The "g" date: year, month and day, separated by any of ",-./ ". Throws
// (std::out_of_range from the date library, std::invalid_argument for a
// part that is no number or a missing part).
ZVMSkiStatistic::Day dayOf(const QString& text)
{
    static const QRegularExpression separators(QStringLiteral("[,\\-./ ]"));
    // Parts after the third are ignored, so "2013-01-19 00:00" reads as 2013, 1 and 19. Empty
    // parts are skipped, which lets two separators stand side by side.
    const QStringList parts = text.split(separators, Qt::SkipEmptyParts);
    if (parts.size() < 3)
        throw std::invalid_argument("not year, month and day");
    unsigned short values[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // The fixed base 10 keeps a leading zero harmless: with base 0, "08" would be taken as
        // octal and fail.
        values[i] = parts[i].toUShort(&ok, 10);
        if (!ok)
            throw std::invalid_argument("\"" + parts[i].left(32).toStdString() + "\" is no number");
    }
    // The date library checks the ranges and throws for a day such as February 30, which parse
    // catches like the other date errors.
    return ZVMSkiStatistic::Day(values[0], values[1], values[2]);
}

} // namespace

float ZVMStatisticDocumentParserQt::hourOf(const QString& time)
{
    // Empty parts are kept so that ":30" still has two parts and gives 0.5; "9:30:00" has three
    // and gives 0.
    const QStringList parts = time.split(QLatin1Char(':'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return 0.0f;
    const double hour = numberOrZero(parts[0]) + numberOrZero(parts[1]) / 60.0;
    const float stored = float(hour);
    // Tested after the narrowing, since a value can be finite as a double and infinite as a float.
    // A NaN hour would also break the ordering that ridesOfDay sorts by.
    return std::isfinite(stored) ? stored : 0.0f;
}

bool ZVMStatisticDocumentParserQt::parseFile(const QString& path, ZVMSkiStatistic** out)
{
    QString text;
    return readAnswerFile(path, text, "ZVMStatisticDocumentParserQt::parseFile") && parse(text, out);
}

bool ZVMStatisticDocumentParserQt::parse(const QString& content, ZVMSkiStatistic** out)
{
    QDomDocument document;
    if (!out || !readAnswerDocument(content, document, kCaller))
        return false;
    // Handed out before it is filled, so each later return of true leaves the caller with a valid,
    // possibly empty, statistic to delete.
    auto* statistic = new ZVMSkiStatistic;
    *out = statistic;

    // The search covers all descendants, not just direct children, so a "days" element nested
    // deeper counts too.
    const QDomNodeList days = document.documentElement().elementsByTagName(QStringLiteral("days"));
    if (days.size() != 1) {
        logging::warning(logging::Verbose) << "Wrong amount of \"days\" elements (!= 1)!";
        return true;
    }
    const QDomNodeList dayElements = days.item(0).toElement().elementsByTagName(QStringLiteral("day"));
    for (int d = 0; d < dayElements.size(); ++d) {
        const QDomElement dayElement = dayElements.item(d).toElement();
        const QString date = dayElement.attribute(QStringLiteral("g"));
        ZVMSkiStatistic::Day day;
        try {
            day = dayOf(date);
        } catch (const std::exception& e) {
            logging::warning(logging::Verbose) << kCaller << ": skipping the ski day \"" << date.left(64).toStdString()
                                               << "\", its date cannot be read (" << e.what() << ")";
            continue;
        }
        const QDomNodeList lifts = dayElement.elementsByTagName(QStringLiteral("lift"));
        for (int l = 0; l < lifts.size(); ++l) {
            const QDomElement lift = lifts.item(l).toElement();
            bool ok = false;
            std::uint32_t id = lift.attribute(QStringLiteral("id")).toUInt(&ok, 10);
            if (!ok)
                id = 0;
            // Rides are stored by date, so two "day" elements with the same date add up to one ski
            // day.
            statistic->addRide(day, ZVMLiftRide(hourOf(lift.attribute(QStringLiteral("t"))), id));
        }
    }
    return true;
}

} // namespace zvm
