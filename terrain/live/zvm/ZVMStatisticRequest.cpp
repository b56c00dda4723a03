/*
 * Sends the query for a card's ski days and turns the answer into a statistic and a lift table.
 * request() lets buildUrl check the input, then either starts the download, shows a box or just
 * gives up. When the download ends, its callback runs finished(), which has two parsers read the
 * same text and stores both results or neither. The outcome is announced through answered, after
 * which the caller moves the results out with the take functions.
 */
#include "terrain/live/zvm/ZVMStatisticRequest.h"

#include "config/INIFile.h"
#include "foundation/Log.h"
#include "net/HttpDownloader.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/base/ServiceFailureText.h"
#include "terrain/live/zvm/ZVMAnswerDocument.h"
#include "terrain/live/zvm/ZVMLiftDataParserQt.h"
#include "terrain/live/zvm/ZVMLiftTable.h"
#include "terrain/live/zvm/ZVMSkiStatistic.h"
#include "terrain/live/zvm/ZVMStatisticDocumentParserQt.h"
#include "terrain/live/zvm/ZvmKeys.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QUrl>

#include <stdexcept>
#include <utility>
#include <vector>

namespace zvm {

namespace {

// Title and text are lookup keys for the translation. Callers must mark them with
// QT_TRANSLATE_NOOP under the same context, "zvm::ZVMWidget", or their translations are not found.
void warningBox(QWidget* parent, const char* title, const char* text)
{
    QMessageBox box(QMessageBox::Warning, QCoreApplication::translate("zvm::ZVMWidget", title),
        QCoreApplication::translate("zvm::ZVMWidget", text), QMessageBox::Ok, parent);
    runDialog(box);
}

} // namespace

ZVMStatisticRequest::ZVMStatisticRequest(QObject* parent)
    : QObject(parent)
    , m_download("ZVMStatisticRequest", kMaxAnswerBytes,
          [this](LatestAnswerDownload::Outcome outcome, const QByteArray& body, const std::string& url) {
              finished(outcome, body, url);
          })
{
    m_download.downloader().setRequestMode(0);
}

// Defined here, where the statistic and the lift table are complete types; the header only
// declares them, and a unique_ptr cannot delete an incomplete type.
ZVMStatisticRequest::~ZVMStatisticRequest() = default;

ZVMStatisticRequest::Check ZVMStatisticRequest::buildUrl(
    const std::optional<QString>& season, const QString& skipass, const QString& skicard, QUrl& url)
{
    const INIFile& store = INIFile::instance();
    std::vector<std::pair<QString, QString>> items;
    try {
        const std::vector<std::string> names
            = ini_parameters::getParameterList(store, keys::zvmStatisticRequestParam, std::size_t(0));
        // Asking for as many values as there are names keeps values[i] in range in the loop below;
        // too few end in the catch block.
        const std::vector<std::string> values
            = ini_parameters::getParameterList(store, keys::zvmStatisticRequestValue, names.size());
        for (std::size_t i = 0; i < names.size(); ++i)
            items.emplace_back(QString::fromStdString(names[i]), QString::fromStdString(values[i]));
    } catch (const std::exception& e) {
        logging::error() << "ZVMStatisticRequest: the fixed request items cannot be read: " << e.what();
        return BadConfiguration;
    }
    // The configuration and the season are checked before the numbers, so a call with neither
    // season nor number gives NoSeason, and request() shows no box.
    if (!season) {
        logging::error() << "no season selected: cannot send server request!";
        return NoSeason;
    }
    QString kassa, serie;
    const int slash = skipass.indexOf(QLatin1Char('/'));
    // "12/3456" has its slash at index 2 and splits into "12" and "3456". For a ski card the
    // ski-pass text is empty, indexOf gives -1 and both parts stay empty.
    if (slash > 0) {
        kassa = skipass.left(slash);
        serie = skipass.mid(slash + 1);
    }
    if (!skipass.isEmpty() && !skicard.isEmpty())
        return TooManyNumbers;
    if (skipass.isEmpty() && skicard.isEmpty())
        return NoNumber;
    items.emplace_back(QStringLiteral("NKASSANR"), kassa);
    items.emplace_back(QStringLiteral("NSERIENR"), serie);
    items.emplace_back(QStringLiteral("IDSEASON"), *season);
    items.emplace_back(QStringLiteral("NKARTENNR"), skicard);

    url = LatestAnswerDownload::withQueryItems(QUrl(QString::fromStdString(keys::zvmStatisticRequestUrl.get())), items);
    return Ready;
}

bool ZVMStatisticRequest::request(
    const std::optional<QString>& season, const QString& skipass, const QString& skicard, QWidget* boxParent)
{
    QUrl url;
    switch (buildUrl(season, skipass, skicard, url)) {
    case Ready:
        break;
    case TooManyNumbers:
        warningBox(boxParent, QT_TRANSLATE_NOOP("zvm::ZVMWidget", "Zu viele Parameter"),
            QT_TRANSLATE_NOOP("zvm::ZVMWidget", "Bitte geben Sie entweder die Skipassnummer oder die Skicardnummer an."));
        return false;
    case NoNumber:
        warningBox(boxParent, QT_TRANSLATE_NOOP("zvm::ZVMWidget", "Fehlende Angabe"),
            QT_TRANSLATE_NOOP("zvm::ZVMWidget", "Bitte geben Sie die Nummer des Skipasses oder der Skicard an."));
        return false;
    // NoSeason and BadConfiguration end here without a box, as buildUrl has already logged the
    // reason.
    default:
        return false;
    }
    // From here on the outcome comes through answered; the true returned below only says that the
    // request was started.
    m_download.start(url);
    return true;
}

void ZVMStatisticRequest::finished(LatestAnswerDownload::Outcome outcome, const QByteArray& bytes, const std::string& url)
{
    const std::string where = LatestAnswerDownload::loggable(url);
    if (outcome != LatestAnswerDownload::Outcome::Received) {
        // Set before the signal, because a directly connected slot may read failureText() while it
        // runs. Results of an earlier answer that were not yet taken stay in place.
        m_failureText = m_download.failure(outcome, url, "no statistic");
        Q_EMIT answered(false);
        return;
    }
    const QString text = answerText(bytes);
    ZVMSkiStatistic* statistic = nullptr;
    ZVMLiftTable* table = nullptr;
    const bool daysRead = ZVMStatisticDocumentParserQt().parse(text, &statistic);
    // Each raw pointer goes into a unique_ptr before the check below, so when just one parser
    // succeeds, its object is freed on the early return. The pointers start as null because a
    // failed statistic parse leaves its output untouched.
    std::unique_ptr<ZVMSkiStatistic> ownedStatistic(statistic);
    const bool liftsRead = ZVMLiftDataParserQt().parse(text, &table);
    std::unique_ptr<ZVMLiftTable> ownedTable(table);
    if (!daysRead || !liftsRead) {
        logging::warning(logging::Normal) << "ZVMStatisticRequest: the answer of " << where << " cannot be read; no statistic";
        m_failureText = serviceFailureText(ServiceFailure::BadAnswer, url);
        Q_EMIT answered(false);
        return;
    }
    m_failureText.clear();
    // Both results are replaced together, after both parsers have succeeded, so the statistic and
    // the lift table come from the same answer and are in place when the signal is sent.
    m_statistic = std::move(ownedStatistic);
    m_liftTable = std::move(ownedTable);
    Q_EMIT answered(true);
}

std::unique_ptr<ZVMSkiStatistic> ZVMStatisticRequest::takeStatistic()
{
    // Moving out leaves the member null, so a second call gives null until another answer has been
    // read.
    return std::move(m_statistic);
}

std::unique_ptr<ZVMLiftTable> ZVMStatisticRequest::takeLiftTable()
{
    return std::move(m_liftTable);
}

} // namespace zvm
