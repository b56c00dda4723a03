#pragma once
// The request for the ski-pass statistics of one card and season, and its
// answer. The address comes from ZVM/STATISTIC_REQUEST_URL; its query items
// are the fixed ones (ZVM/STATISTIC_REQUEST_PARAM and _VALUE, in list
// order), then always these four:
//
//   NKASSANR   the ski-pass number's part before the "/" (empty for a ski card)
//   NSERIENR   the part after it
//   IDSEASON   the season's id
//   NKARTENNR  the ski-card code
//
// sent as a form (HTTP POST, the query as the body) through the downloader.
// Nothing is sent without a season (an error line), or with both numbers
// or none (a warning box each, through runDialog). The answer is read by
// both parsers; answered(true) says that the statistic and the lift table
// are ready to be taken, answered(false) that the request failed or the
// answer could not be read (a warning says why; nothing is kept).
//
// Every request writes into an empty buffer of its own, and only the answer
// of the newest request is read: a request sent while an earlier one is
// still outstanding ends the earlier one, whose answer is dropped without
// an answered call. So a short answer never carries bytes of a longer one
// before it, and an old answer arriving late never replaces a newer one.
//
// GUI thread only.

#include "terrain/live/LatestAnswerDownload.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class HttpDownloaderQt;
class QUrl;
class QWidget;

namespace zvm {

class ZVMLiftTable;
class ZVMSkiStatistic;

class ZVMStatisticRequest : public QObject {
    Q_OBJECT
public:
    // BadConfiguration: the fixed items have fewer values than names (an
    // error line; nothing is sent).
    enum Check { Ready, NoSeason, TooManyNumbers, NoNumber, BadConfiguration };

    explicit ZVMStatisticRequest(QObject* parent = nullptr);
    ~ZVMStatisticRequest() override;

    // The request's address for the season (none: no season chosen), the
    // ski-pass text ("12/3456") and the ski-card text ("ABC-DE-FG"); url is
    // set only when the result is Ready. Reads the configuration.
    static Check buildUrl(const std::optional<QString>& season, const QString& skipass, const QString& skicard,
        QUrl& url);

    // Checks and sends, as described above; true when the request went out.
    // The boxes are shown over boxParent.
    bool request(const std::optional<QString>& season, const QString& skipass, const QString& skicard,
        QWidget* boxParent = nullptr);

    // The results of the last successful answer, handed to the caller.
    std::unique_ptr<ZVMSkiStatistic> takeStatistic();
    std::unique_ptr<ZVMLiftTable> takeLiftTable();

    HttpDownloaderQt& downloader() { return m_download.downloader(); }
    // Requests sent whose finished call has not come yet.
    std::size_t outstanding() const { return m_download.outstanding(); }
    // After answered(false): what the user reads about it (the service's
    // address and why); empty after answered(true).
    const QString& failureText() const { return m_failureText; }

Q_SIGNALS:
    void answered(bool success);

private:
    void finished(LatestAnswerDownload::Outcome outcome, const QByteArray& bytes, const std::string& url);

    LatestAnswerDownload m_download;
    std::unique_ptr<ZVMSkiStatistic> m_statistic;
    std::unique_ptr<ZVMLiftTable> m_liftTable;
    QString m_failureText;
};

} // namespace zvm
