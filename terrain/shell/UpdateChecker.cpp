/*
 * Asks an update server for its list of versions, downloads a pending update and hands over to a
 * separate launcher program. The work is a chain of network callbacks: requestUpdateList stores
 * the server's list in a file, downloadUpdateListFinished merges it into the user's update
 * settings and starts the download, and notifyUpdateReady checks the result. In the foreground
 * checkForUpdates holds its caller in an event loop until endCheck; in the background it returns
 * at once and a finished download is announced. m_current is the record that the running download
 * belongs to.
 */
#include "terrain/shell/UpdateChecker.h"

#include "terrain/base/DialogHooks.h"
#include "terrain/shell/UpdateList.h"

#include "net/HttpDownloader.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "config/LanguageManager.h"
#include "config/UserSettingsStore.h"
#include "config/UserUpdateSettingsQt.h"
#include "foundation/Environment.h"
#include "foundation/FileOperationThread.h"
#include "foundation/ImageLoader.h"
#include "foundation/Log.h"
#include "config/ConfigKeys.h"
#include "terrain/shell/ShellKeys.h"
#include "terrain/ui/UiKeys.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QUrl>

#include <algorithm>

namespace {

using ini_parameters::IniParameter;

const IniParameter<std::string> updateServerUrlKey("UPDATE_SERVER_URL", "");
const IniParameter<std::string> updateLauncherNameKey("UPDATE_LAUNCHER_NAME", "");
const IniParameter<std::string> updateAvailableIconKey("UPDATE_AVAILABLE_ICON", "");
const IniParameter<unsigned> updateMaxDownloadSpeedKey("UPDATE_MAX_DOWNLOAD_SPEED", 0u);

QString updateText(const char* text)
{
    return QCoreApplication::translate("UpdateChecker", text);
}

// Joins at most count items with semicolons: A, B, C with a count of 2 gives "A;B". A count beyond
// the list ends at its last item.
std::string updateJoined(const std::vector<std::string>& items, std::size_t count)
{
    std::string joined;
    for (std::size_t i = 0; i < count && i < items.size(); ++i) {
        if (i > 0)
            joined += ';';
        joined += items[i];
    }
    return joined;
}

// With plainOnly the one question is whether the scheme is http; validity and host are not looked
// at. Otherwise the address must be valid, name a host and use http or https, so a file address,
// say, is refused.
bool updateIsHttpAddress(const QUrl& url, bool plainOnly)
{
    const QString scheme = url.scheme().toLower();
    if (plainOnly)
        return scheme == QLatin1String("http");
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

UserUpdateSettings& updateSettings()
{
    return UserSettingsStore::instance().updateSettings();
}

// The checker of the background mode, kept for the rest of the run.
QPointer<UpdateChecker>& updateBackgroundChecker()
{
    static QPointer<UpdateChecker> checker;
    return checker;
}

// Where a finished background download is announced when the desktop has
// no tray: the receiver's window.
QPointer<QWidget>& updateAnnouncementWindow()
{
    static QPointer<QWidget> window;
    return window;
}

// The newest downloaded update that is newer than the running program;
// false, with a warning that starts with the context, when there is none.
bool findNewerDownloadedUpdate(UpdateRecord& installable, const char* context)
{
    if (updateSettings().findInstallableUpdate(installable))
        return true;
    logging::warning(logging::Normal) << context << ": no downloaded update is newer than the running program "
                                      << getFileVersion();
    return false;
}

} // namespace

UpdateChecker::UpdateChecker(const std::string& ids, const std::string& versions, bool background)
    : QWidget(nullptr)
    , m_trayIcon(new QSystemTrayIcon(this))
    , m_ids(ids)
    , m_versions(versions)
    , m_loop(std::make_unique<QEventLoop>())
    , m_network(new QNetworkAccessManager(this))
    , m_background(background)
    , m_downloader(std::make_unique<HttpDownloaderQt>(updateMaxDownloadSpeedKey.get()))
    , m_progress(new QProgressDialog(this))
{
    setObjectName(QStringLiteral("UpdateChecker"));
    HttpDownloaderQt::applyProxySettings(*m_network);

    const std::string iconName = keys::windowIcon.get();
    m_progress->setObjectName(QStringLiteral("updateProgress"));
    m_progress->setWindowTitle(QString::fromStdString(keys::windowTitle.get()));
    m_progress->setWindowIcon(QIcon(ImageLoader::loadPixmap(iconName)));
    m_progress->setLabelText(updateText("Downloadstatus:"));
    m_progress->setCancelButtonText(updateText("Abbrechen"));
    m_progress->setMinimum(0);
    // The dialog must not reset or hide itself when the value reaches the maximum;
    // notifyUpdateReady hides it.
    m_progress->setAutoReset(false);
    m_progress->setAutoClose(false);
    m_progress->setWindowModality(Qt::ApplicationModal);
    // Stops the timer by which a new QProgressDialog would show itself after its minimum duration.
    m_progress->reset();
    m_progress->hide();

    const INIFile& store = INIFile::instance();
    const std::string trayIconName
        = ini_parameters::has(store, updateAvailableIconKey) ? updateAvailableIconKey.get(store) : iconName;
    m_trayIcon->setIcon(ImageLoader::loadIcon(trayIconName));
    m_trayIcon->hide();

    m_downloader->finishedSignal.connect(this, &UpdateChecker::notifyUpdateReady);
    m_downloader->progressSignal.connect(this, &UpdateChecker::updateDownloadProgress);

    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &UpdateChecker::trayIconActivated);
    connect(m_trayIcon, &QSystemTrayIcon::messageClicked, this, &UpdateChecker::messageClicked);
    connect(m_progress, &QProgressDialog::canceled, this, &UpdateChecker::abortUpdateDownload);
}

// Cuts the callbacks before anything is torn down: abort makes a reply emit finished, and
// listReplyFinished must not run on an object that is being destroyed.
UpdateChecker::~UpdateChecker()
{
    m_downloader->finishedSignal.disconnect(this, &UpdateChecker::notifyUpdateReady);
    m_downloader->progressSignal.disconnect(this, &UpdateChecker::updateDownloadProgress);
    if (m_listReply) {
        m_listReply->disconnect(this);
        m_listReply->abort();
        m_listReply->deleteLater();
    }
}

std::string UpdateChecker::updatesFolder()
{
    return joinPath(getAppDataDirectory(), "updates");
}

// Returns false only when the launcher was started (code 1); a failure, a refusal or nothing to
// update gives true. In the background the answer is true before the server has replied.
bool UpdateChecker::checkForUpdates(const std::string& serverUrl)
{
    requestUpdateList(serverUrl);
    if (m_background)
        return true;
    // Every road of the check ends it, also one on which no request or
    // download could start: then it has ended already.
    if (!m_checkEnded)
        m_loop->exec();
    // Read from the member, not from exec, because the loop is skipped when the check ended inside
    // requestUpdateList.
    return m_checkResult != 1;
}

// Ends a foreground check, with 1 for a started launcher and 0 otherwise. exit has no effect on a
// loop that is not running yet, so m_checkEnded is what keeps checkForUpdates from entering a loop
// that nothing would leave. In the background no loop runs and the call does nothing.
void UpdateChecker::endCheck(int code)
{
    if (m_background)
        return;
    m_checkEnded = true;
    m_checkResult = code;
    m_loop->exit(code);
}

// Sends the request and returns; the rest happens in the reply's slots. Each early return calls
// endCheck(0), because a foreground caller would otherwise wait in its loop for a reply that never
// comes.
void UpdateChecker::requestUpdateList(const std::string& serverUrl)
{
    m_aborted = false;
    const QUrl server(QString::fromStdString(serverUrl), QUrl::StrictMode);
    if (!updateIsHttpAddress(server, false)) {
        logging::warning(logging::Normal)
            << "Update check: the update server address '" << updatelist::loggableUrl(serverUrl)
            << "' (UPDATE_SERVER_URL) is not an http or https address; nothing is asked";
        endCheck(0);
        return;
    }

    const std::string folder = updatesFolder();
    if (!ensureDirectory(folder) || !QFileInfo(QString::fromStdString(folder)).isDir()) {
        logging::warning(logging::Normal)
            << "Cannot create folder " << folder << "! Thus update functionality will not work.";
        endCheck(0);
        return;
    }
    m_listPath = joinPath(folder, "updates.xml");
    QFile::remove(QString::fromStdString(m_listPath));
    m_listFile = std::make_unique<QFile>(QString::fromStdString(m_listPath));
    if (!m_listFile->open(QIODevice::WriteOnly)) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("HTTP"),
            updateText("Unable to save the file %1: %2.")
                .arg(QString::fromStdString(m_listPath), m_listFile->errorString()));
        box.setObjectName(QStringLiteral("updateListNotWritable"));
        m_listFile.reset();
        runDialog(box);
        endCheck(0);
        return;
    }

    // The server's path with the products and their versions; a query the
    // configured address carries is not sent.
    QUrl request = server;
    // Both texts must go into one arg call: a plus sign is encoded as %2B, and a second, chained
    // arg would take its %2 for a place marker. The semicolon stays unencoded as the separator:
    // ids A and B with versions 1 and 2 give id=A;B&version=1;2.
    request.setQuery(QStringLiteral("id=%1&version=%2")
                         .arg(QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(m_ids), ";")),
                             QString::fromLatin1(QUrl::toPercentEncoding(QString::fromStdString(m_versions), ";"))),
        QUrl::StrictMode);
    request.setFragment(QString());
    QNetworkRequest networkRequest(request);
    // A redirect is not followed: its 3xx status lies outside 200 to 299 and counts as an error in
    // listReplyFinished.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    networkRequest.setTransferTimeout(m_downloader->transferTimeout());
    m_listBytes = 0;
    m_listFailed = false;
    ++m_listRequestId;
    logging::message() << "Update check: asking " << updatelist::loggableUrl(request.toString().toStdString());
    m_listReply = m_network->get(networkRequest);
    // The reply holds no more than this unread: a list beyond the limit is
    // refused as it arrives, not after it was held whole.
    m_listReply->setReadBufferSize(64 * 1024);
    // Refuses a list by its declared length. A reply without Content-Length passes here and is
    // stopped by the byte count in listReplyReadyRead.
    connect(m_listReply, &QNetworkReply::metaDataChanged, this, [this] {
        if (!m_listReply || m_listFailed)
            return;
        bool known = false;
        const qlonglong declared = m_listReply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known && declared > qlonglong(updatelist::kMaxListBytes)) {
            logging::error() << "Update check: the update list is larger than " << updatelist::kMaxListBytes
                             << " bytes";
            // Set before abort, which emits finished: listReplyFinished must already see the
            // failure, or it would report the abort as a network error.
            m_listFailed = true;
            m_listReply->abort();
        }
    });
    connect(m_listReply, &QNetworkReply::readyRead, this, &UpdateChecker::listReplyReadyRead);
    connect(m_listReply, &QNetworkReply::finished, this, &UpdateChecker::listReplyFinished);
}

// Moves what has arrived into the list file; the read buffer is bounded, so the transfer goes on
// only as this empties it. The total is checked before the write, so the file never holds more
// than kMaxListBytes; a list of exactly that size is accepted.
void UpdateChecker::listReplyReadyRead()
{
    if (!m_listReply || m_listFailed)
        return;
    const QByteArray bytes = m_listReply->readAll();
    m_listBytes += bytes.size();
    if (m_listBytes > updatelist::kMaxListBytes) {
        logging::error() << "Update check: the update list is larger than " << updatelist::kMaxListBytes
                         << " bytes";
        m_listFailed = true;
        m_listReply->abort();
        return;
    }
    // A short write, as on a full disk, is a failure: a cut-off list must not be parsed.
    if (m_listFile && m_listFile->write(bytes) != bytes.size()) {
        logging::error() << "Update check: cannot write " << m_listPath << ": "
                         << m_listFile->errorString().toStdString();
        m_listFailed = true;
        m_listReply->abort();
    }
}

// Ends the request on success, failure and abort alike. The outcome becomes one error flag, which
// updateListRequestFinished turns into m_aborted before downloadUpdateListFinished decides whether
// to parse; the two must run in that order.
void UpdateChecker::listReplyFinished()
{
    QNetworkReply* reply = m_listReply;
    if (!reply)
        return;
    // Fetches bytes left after the last readyRead. It needs m_listReply, so the pointer is cleared
    // only afterwards, and it may still set m_listFailed, so the flag is read after it.
    if (!m_listFailed && reply->error() == QNetworkReply::NoError)
        listReplyReadyRead();
    m_listReply = nullptr;
    reply->deleteLater();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const std::string address = updatelist::loggableUrl(reply->url().toString().toStdString());
    bool error = m_listFailed;
    // Status 0 means that no HTTP answer came, as when the host was not found; the reply's error
    // covers that. A 404 is reported here and not again below. After m_listFailed neither branch
    // logs, as the reason is already in the log.
    if (!error && status != 0 && (status < 200 || status > 299)) {
        logging::warning(logging::Normal) << "Update check: " << address << ": HTTP status " << status;
        error = true;
    } else if (!error && reply->error() != QNetworkReply::NoError) {
        // The toolkit's text may repeat the address with its user and password.
        logging::warning(logging::Normal) << "Update check: " << address << ": "
                                          << updatelist::withoutCredentials(reply->errorString().toStdString());
        error = true;
    }
    updateListRequestFinished(m_listRequestId, error);
    downloadUpdateListFinished(error);
}

// Closes the list file, which also writes out buffered bytes, and keeps it for parsing only on
// success. An error is passed on through m_aborted, since downloadUpdateListFinished ignores its
// own argument.
void UpdateChecker::updateListRequestFinished(int id, bool error)
{
    if (m_aborted) {
        if (m_listFile) {
            m_listFile->close();
            m_listFile->remove();
            m_listFile.reset();
        }
        return;
    }
    if (id != m_listRequestId || !m_listFile)
        return;
    m_listFile->close();
    if (error) {
        m_listFile->remove();
        logging::warning(logging::Normal)
            << "Update Fehler! Die updates.xml Datei konnte nicht heruntergeladen werden.";
        m_aborted = true;
        if (m_listReply)
            m_listReply->abort();
    }
    m_listFile.reset();
}

// Adds versions new to the settings, then acts on the pending update if there is one. In the
// background it is downloaded without a question. In the foreground a Yes that starts a download
// returns without endCheck and leaves that to notifyUpdateReady; a No, a download that cannot
// start and no pending update all reach endCheck(0).
void UpdateChecker::downloadUpdateListFinished(bool)
{
    if (m_aborted) {
        endCheck(0);
        return;
    }
    UserUpdateSettings& settings = updateSettings();
    const std::vector<UpdateRecord> listed = updatelist::parseUpdateList(m_listPath);
    for (const UpdateRecord& update : listed) {
        // Updates the user already knows of keep their records.
        if (!settings.hasVersion(update))
            settings.addUpdate(update);
    }
    UpdateRecord pending;
    if (settings.getPendingUpdate(pending)) {
        if (m_background) {
            downloadUpdate(pending);
            return;
        }
        QMessageBox question(QMessageBox::Question, updateText("Update-Benachrichtigung"),
            updateText("Beim letzten Start der Anwendung trat ein Problem auf. Es steht ein Update bereit.\n "
                       "Möchten Sie es herunterladen?"),
            QMessageBox::Yes | QMessageBox::No);
        question.setObjectName(QStringLiteral("updateDownloadQuestion"));
        if (runDialog(question) == QMessageBox::Yes) {
            if (downloadUpdate(pending))
                return;
        }
    }
    endCheck(0);
}

// Returns true once the download is handed to m_downloader; false means that nothing was started
// and a foreground caller must end the check itself.
bool UpdateChecker::downloadUpdate(const UpdateRecord& update)
{
    m_current = update;
    const std::string folder = updatesFolder();
    if (!ensureDirectory(folder) || !QFileInfo(QString::fromStdString(folder)).isDir()) {
        logging::warning(logging::Normal)
            << "Cannot create folder " << folder << "! Thus update functionality will not work.";
        return false;
    }
    const QUrl address(QString::fromStdString(update.url), QUrl::TolerantMode);
    if (!updateIsHttpAddress(address, false)) {
        logging::warning(logging::Normal)
            << "Update " << update.versionText() << ": '" << updatelist::loggableUrl(update.url)
            << "' is not an http or https address; it is not downloaded";
        return false;
    }
    // The address comes from the server's list, so updateFileName decides whether its name may
    // become a file in the updates folder; an empty result refuses the update.
    const std::string name = updatelist::updateFileName(update.url);
    if (name.empty()) {
        logging::warning(logging::Normal)
            << "Update " << update.versionText() << ": the address '" << updatelist::loggableUrl(update.url)
            << "' names no file that may be saved in the updates folder; it is not downloaded";
        return false;
    }
    // notifyUpdateReady compares the finished file's path with this one, so it must be set before
    // download is called.
    m_current.path = joinPath(folder, name);
    QFile::remove(QString::fromStdString(m_current.path));
    logging::message() << "Update " << update.versionText() << ": downloading "
                       << updatelist::loggableUrl(update.url) << " into " << m_current.path;
    m_downloader->download(update.url, m_current.path);
    if (!m_background) {
        // Minimum and maximum both 0 give a moving busy bar until a progress report brings a
        // total.
        m_progress->setMaximum(0);
        m_progress->setValue(0);
        m_progress->show();
    }
    return true;
}

// A total of 0 or less keeps the busy bar; 500 of 2000 sets maximum 2000 and value 500. As the
// dialog is modal, setValue also processes pending events, so other slots may run before it
// returns.
void UpdateChecker::updateDownloadProgress(int received, int total)
{
    if (m_background)
        return;
    m_progress->setMaximum(std::max(total, 0));
    m_progress->setValue(std::max(received, 0));
}

// Does not end the check here: once a download has started, only notifyUpdateReady calls endCheck,
// so the foreground loop runs until the downloader reports.
void UpdateChecker::abortUpdateDownload()
{
    m_aborted = true;
    m_downloader->abort();
}

// Compares the file's SHA-256 with the one in the record. toHex writes lower-case digits and the
// comparison is exact, so the record must hold lower case too. A file that differs or cannot be
// read is deleted; without a hash in the record the file is accepted unchecked.
bool UpdateChecker::verifyDownload(const std::string& localFile)
{
    if (m_current.sha256.empty())
        return true;
    QFile file(QString::fromStdString(localFile));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const bool read = file.open(QIODevice::ReadOnly) && hash.addData(&file);
    file.close();
    if (read && hash.result().toHex().toStdString() == m_current.sha256)
        return true;
    QFile::remove(QString::fromStdString(localFile));
    logging::error() << "Update " << m_current.versionText() << ": the downloaded file "
                     << (read ? "does not match the SHA-256 of the update list" : "cannot be read")
                     << "; it was deleted";
    return false;
}

// Reports for a path other than the current record's are ignored. A hash that does not match
// counts like a failed download. After a success the record is marked and stored before anything
// is offered, because findNewerDownloadedUpdate searches the settings and not m_current.
void UpdateChecker::notifyUpdateReady(bool success, std::string localFile, std::string)
{
    if (localFile != m_current.path)
        return;
    m_progress->hide();
    if (success && !verifyDownload(localFile))
        success = false;
    if (!success) {
        logging::warning(logging::Normal) << "Update " << m_current.versionText() << " was not downloaded";
        m_current = UpdateRecord();
        endCheck(0);
        return;
    }
    m_current.downloaded = true;
    UserUpdateSettings& settings = updateSettings();
    settings.addUpdate(m_current);
    logging::message() << "Update " << m_current.versionText() << " downloaded into " << m_current.path;
    if (m_background) {
        announceDownloadedUpdate();
        return;
    }
    // Saved before the question, since a Yes may start the launcher that replaces the program.
    UserSettingsStore::instance().save();
    endCheck(installWhenAgreed() ? 1 : 0);
}

// True only when a newer download exists, the user agreed and the launcher started. The record
// comes from the settings and may be another than the one just downloaded.
bool UpdateChecker::installWhenAgreed()
{
    UpdateRecord installable;
    if (!findNewerDownloadedUpdate(installable, "Update check"))
        return false;
    if (!askInstallDownloadedUpdate(&installable))
        return false;
    m_trayIcon->hide();
    return launchUpdater();
}

// Uses the first way open to it: a tray message, a box on the announcement window, or just a log
// line when that window is gone or was never set. Tray message and box both lead to
// messageClicked, which asks again before the launcher starts.
void UpdateChecker::announceDownloadedUpdate()
{
    UpdateRecord installable;
    if (!findNewerDownloadedUpdate(installable, "Update check"))
        return;
    const QString title = updateText("3D Velmarok-Viewer");
    const QString text = updateText("Ein neues Update wurde heruntergeladen und ist installationsbereit.");
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayIcon->show();
        m_trayIcon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
        return;
    }
    // No tray to show it in: the main window says it.
    QWidget* window = updateAnnouncementWindow();
    if (!window) {
        logging::message() << text.toStdString();
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::NoButton, window);
    box->setObjectName(QStringLiteral("updateAnnouncement"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    QPushButton* install = box->addButton(updateText("Installieren"), QMessageBox::AcceptRole);
    install->setObjectName(QStringLiteral("installButton"));
    QPushButton* later = box->addButton(updateText("Später"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("laterButton"));
    box->setEscapeButton(later);
    QPointer<UpdateChecker> self(this);
    // Queued, so that the click is finished and the box can close before messageClicked opens its
    // own question.
    connect(install, &QPushButton::clicked, this, [self] {
        if (self)
            QMetaObject::invokeMethod(self, &UpdateChecker::messageClicked, Qt::QueuedConnection);
    });
    box->show();
}

// Passes no record, so the stored one is looked up at the time of the click, which may come long
// after the announcement.
void UpdateChecker::messageClicked()
{
    if (!askInstallDownloadedUpdate())
        return;
    m_trayIcon->hide();
    // Only a launcher that runs takes over from the program.
    if (launchUpdater())
        QApplication::closeAllWindows();
}

void UpdateChecker::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        messageClicked();
}

// Starts the launcher without a question and, unlike messageClicked, leaves the windows open.
void UpdateChecker::startIndependentUpdateLauncher()
{
    m_trayIcon->hide();
    launchUpdater();
}

// Picks an executable from one folder: the plain name, or one with a number and one more character
// in front. The highest number wins, also over the plain name: of Start.exe, 2_Start.exe and
// 10_Start.exe it takes 10_Start.exe. Returns an absolute path, or an empty string when nothing
// fits or the name could lead out of the folder.
std::string UpdateChecker::findUpdateLauncherIn(const std::string& folder, const std::string& name)
{
    const QString wanted = QString::fromStdString(name);
    if (wanted.isEmpty() || wanted == QLatin1String(".") || wanted == QLatin1String("..")
        || wanted.contains(QLatin1Char('/')) || wanted.contains(QLatin1Char('\\')))
        return std::string();
    const QDir dir(QString::fromStdString(folder));
    if (!dir.exists())
        return std::string();
    // Entries in name order, so that among equal numbers the last one wins.
    QString plain;
    QString numbered;
    long best = 0;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || !entry.isExecutable())
            continue;
        const QString entryName = entry.fileName();
        if (entryName == wanted) {
            plain = entryName;
            continue;
        }
        // A number, one character, then the configured name.
        if (entryName.size() < wanted.size() + 2 || !entryName.endsWith(wanted))
            continue;
        // 12_Start.exe has 12 characters and Start.exe 9, so the first 12 - 9 - 1 = 2 are the
        // number; the character between may be anything.
        const QString number = entryName.left(entryName.size() - wanted.size() - 1);
        // Nine digits at most, so that the value fits a 32-bit long; signs and blanks are refused
        // as well.
        if (number.size() > 9
            || std::any_of(number.begin(), number.end(), [](QChar c) { return c < QLatin1Char('0') || c > QLatin1Char('9'); }))
            continue;
        const long value = number.toLong();
        if (value >= best) {
            best = value;
            numbered = entryName;
        }
    }
    const QString choice = numbered.isEmpty() ? plain : numbered;
    if (choice.isEmpty())
        return std::string();
    return dir.absoluteFilePath(choice).toStdString();
}

std::string UpdateChecker::findUpdateLauncher()
{
    const std::string configured = updateLauncherNameKey.get();
    const std::string programFolder = QCoreApplication::applicationDirPath().toStdString();
    const std::string name = fileNameOf(configured);
    const std::string folderPart = splitDirectory(configured);
    if (!folderPart.empty()) {
        // Canonical paths make two spellings of one folder equal, links included. For a folder
        // that does not exist the result is empty, so the warning comes then too.
        const QString named = QDir(QString::fromStdString(absolutePath(folderPart))).canonicalPath();
        if (named != QDir(QString::fromStdString(programFolder)).canonicalPath())
            logging::warning(logging::Normal) << "UPDATE_LAUNCHER_NAME names the folder " << folderPart
                                              << "; the update launcher is looked for in the program's own folder only";
    }
    const std::string launcher = findUpdateLauncherIn(programFolder, name);
    if (launcher.empty())
        logging::warning(logging::Verbose)
            << "No Update Launcher EXE found. Name to look for is defined in INI as " << configured;
    return launcher;
}

// Flags followed by their values, except the last, which stands alone. Each value is a list
// element of its own, so blanks in a path need no quotes. The language goes out as the number of
// its enum value: renumbering that enum changes what the launcher is told.
QStringList UpdateChecker::launcherArguments()
{
    const INIFile& store = INIFile::instance();
    QStringList arguments;
    arguments << QStringLiteral("-regvendor") << QString::fromStdString(keys::registryVendor.get(store))
              << QStringLiteral("-regappname") << QString::fromStdString(keys::registryAppName.get(store))
              << QStringLiteral("-viewerexec") << QCoreApplication::applicationFilePath()
              << QStringLiteral("-mutex") << QString::fromStdString(keys::appMutex.get(store))
              << QStringLiteral("-appPath") << QString::fromStdString(getAppDataDirectory())
              << QStringLiteral("-viewerworkingdir") << QString::fromStdString(applicationDirectory())
              << QStringLiteral("-viewerInifile") << QString::fromStdString(keys::currentConfigFile.get(store))
              << QStringLiteral("-language")
              << QString::number(static_cast<int>(LanguageManagement::LanguageManager::instance().currentLanguage()))
              << QStringLiteral("-installonly");
    return arguments;
}

// True means that the process started, not that an update was installed.
bool UpdateChecker::launchUpdater()
{
    const std::string launcher = findUpdateLauncher();
    if (launcher.empty())
        return false;
    const QString program = QString::fromStdString(launcher);
    const QString folder = QFileInfo(program).absolutePath();
    qint64 pid = 0;
    // A process of its own: it outlives the program, which it replaces.
    if (!QProcess::startDetached(program, launcherArguments(), folder, &pid)) {
        logging::error() << "The update launcher " << launcher << " could not be started";
        return false;
    }
    logging::message() << "Started the update launcher " << launcher << " (process " << pid << ")";
    return true;
}

// Decides whether the install question carries its warning. An address that is not plain http
// gives false at once. For http, a record with a SHA-256 gives false when UPDATE_SERVER_URL is
// https and true when it is http; a record without one gives true either way.
bool updateIsUnverified(const UpdateRecord& update)
{
    const QUrl address(QString::fromStdString(update.url), QUrl::TolerantMode);
    if (!updateIsHttpAddress(address, true))
        return false;
    // A SHA-256 proves the file only when the list that named it came over
    // a connection that the server proved itself on.
    const QUrl server(QString::fromStdString(updateServerUrlKey.get()), QUrl::TolerantMode);
    return update.sha256.empty() || server.scheme().toLower() != QLatin1String("https");
}

// The record decides only about the warning, and null means that the stored one is looked up. The
// question is asked even when none is found.
bool askInstallDownloadedUpdate(const UpdateRecord* update)
{
    UpdateRecord installable;
    if (!update && UserSettingsStore::instance().updateSettings().findInstallableUpdate(installable))
        update = &installable;
    QString text = updateText("Es steht ein Update bereit. Möchten Sie es jetzt installieren?");
    if (update && updateIsUnverified(*update))
        text += QStringLiteral("\n\n")
            + updateText("Achtung: Das Update wurde über eine unverschlüsselte Verbindung (http) geladen "
                         "und konnte nicht geprüft werden.");
    QMessageBox question(
        QMessageBox::Question, updateText("Update-Benachrichtigung"), text, QMessageBox::Yes | QMessageBox::No);
    question.setObjectName(QStringLiteral("updateInstallQuestion"));
    // Downloaded code runs only after a deliberate Yes: Enter alone says No.
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    return runDialog(question) == QMessageBox::Yes;
}

// False covers three cases: no newer download, a No, and a launcher that did not start.
bool installDownloadedUpdateWhenAgreed(QWidget* parent)
{
    UpdateRecord installable;
    if (!findNewerDownloadedUpdate(installable, "Update installation")) {
        QMessageBox none(QMessageBox::Information, updateText("Update-Benachrichtigung"),
            updateText("Es liegt kein heruntergeladenes Update vor, das neuer als dieses Programm ist."),
            QMessageBox::Ok, parent);
        none.setObjectName(QStringLiteral("noUpdateMessage"));
        runDialog(none);
        return false;
    }
    return askInstallDownloadedUpdate(&installable) && UpdateChecker::launchUpdater();
}

// Runs the check on the first call only; later calls return true at once, as does a missing
// product id. Only a started launcher gives false, and that only in the foreground.
bool startUpdateChecker(bool background, QWidget* window, std::function<void(bool)> updatesAvailable)
{
    static bool firstCall = true;
    if (!firstCall)
        return true;
    // Cleared when this call ends, whatever happened in it.
    struct ClearFirstCall {
        // A destructor does it on each way out, early returns and exceptions included, so a call
        // that finds no product id uses up the one check too.
        ~ClearFirstCall() { firstCall = false; }
    } clearFirstCall;

    const INIFile& store = INIFile::instance();
    const std::vector<std::string> ids = store.getList(keys::productId);
    if (ids.empty()) {
        logging::warning(logging::Verbose) << "Update function not available: Product ID not specified.";
        return true;
    }
    std::vector<std::string> versions = store.getList(keys::productVersion);
    const std::string own = getFileVersion();
    if (versions.empty())
        versions.push_back(own);
    else if (versions.front() == "0.0.0.0")
        versions.front() = own;
    // Ids and versions pair up by index, so the longer list is cut: three ids and two versions
    // send two pairs.
    const std::size_t count = std::max<std::size_t>(1, std::min(ids.size(), versions.size()));
    const std::string joinedIds = updateJoined(ids, count);
    const std::string joinedVersions = updateJoined(versions, count);
    const std::string serverUrl = updateServerUrlKey.get(store);

    if (background) {
        // Has no parent and outlives this call, because its network callbacks come later; the
        // announcement window is set before the request, as those callbacks read it.
        auto* checker = new UpdateChecker(joinedIds, joinedVersions, true);
        updateBackgroundChecker() = checker;
        updateAnnouncementWindow() = window;
        // The window is the connection's context, so the callback is dropped when the window is
        // destroyed.
        if (window && updatesAvailable)
            QObject::connect(checker, &UpdateChecker::UpdatesAvailable, window, std::move(updatesAvailable));
        return checker->checkForUpdates(serverUrl);
    }
    // Can live on the stack: in the foreground checkForUpdates returns only when the check has
    // ended.
    UpdateChecker checker(joinedIds, joinedVersions, false);
    return checker.checkForUpdates(serverUrl);
}
