#pragma once
// The update checker: it asks the update server for its list of updates,
// remembers every update it hears of in the per-user settings (group
// "Updates"), downloads the newest one into "<per-user data>/updates/" and,
// when the user says yes, hands it to the update launcher, a separate
// program that this one only starts.
//
// Three roads lead here: at start-up a downloaded update that is newer than
// the running program is offered first (askInstallDownloadedUpdate,
// launchUpdater); after a session that did not end cleanly the check runs
// in the foreground, with its own event loop and questions, before the
// start-up goes on; later it runs in the background and announces a
// finished download (the tray icon, or the main window where the desktop
// has no tray).
//
// The list request: GET <server path>?id=<ids>&version=<versions> on the
// server of UPDATE_SERVER_URL (http or https; a user name and password in
// the address answer the server's challenge and are never logged). The
// list is saved as "updates.xml" in the updates folder; the update file
// beside it under the last segment of its address (updatelist::
// updateFileName; a name that could leave the folder is refused). Where the
// list names a SHA-256 for the update, a file that does not match it is
// deleted and never offered.
//
// Downloaded code runs only after the user's Yes: the launcher is looked
// for in the program's own folder alone, and the question says when the
// update came over plain http without a SHA-256 to check it.
//
// GUI thread only: the requests, the downloader and the dialogs deliver
// their signals there; the foreground mode waits in nested event loops.

#include "config/UserUpdateSettings.h"

#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class HttpDownloaderQt;
class QEventLoop;
class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QProgressDialog;

class UpdateChecker : public QWidget {
    Q_OBJECT
public:
    // ids and versions: the product identifiers and their versions, each
    // joined by ";". The checker is never shown itself.
    UpdateChecker(const std::string& ids, const std::string& versions, bool background);
    ~UpdateChecker() override;

    // Starts the check. Background: true at once. Foreground: returns when
    // the check is over; false only when the update launcher was started
    // (the caller then ends the program), true in every other case.
    bool checkForUpdates(const std::string& serverUrl);

    // Starts the update launcher (findUpdateLauncher) as a process of its
    // own with its command line; false when there is none or it did not
    // start (logged).
    static bool launchUpdater();
    // The launcher's path: the newest of the configured name
    // UPDATE_LAUNCHER_NAME in the program's own folder; empty when there is
    // none.
    static std::string findUpdateLauncher();
    // The choice in the given folder: among the executable files named
    // exactly as configured or as a number, one character and the configured
    // name ("12_launcher", "9_launcher", "launcher"), the one with the
    // highest number wins (the plain name counts 0; among equal numbers the
    // last in name order). Empty when there is none.
    static std::string findUpdateLauncherIn(const std::string& folder, const std::string& name);
    // The launcher's arguments, in order.
    static QStringList launcherArguments();

    // The record of the update being downloaded (or just downloaded).
    const UpdateRecord& currentUpdate() const { return m_current; }

Q_SIGNALS:
    void UpdatesAvailable(bool available);

public Q_SLOTS:
    void startIndependentUpdateLauncher();
    void downloadUpdateListFinished(bool error);
    void abortUpdateDownload();
    void updateListRequestFinished(int id, bool error);
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);
    void messageClicked();

private:
    void requestUpdateList(const std::string& serverUrl);
    void listReplyReadyRead();
    void listReplyFinished();
    bool downloadUpdate(const UpdateRecord& update);
    void updateDownloadProgress(int received, int total);
    void notifyUpdateReady(bool success, std::string localFile, std::string url);
    // Whether the downloaded file matches the SHA-256 the list named (true
    // when it named none); a file that does not is deleted.
    bool verifyDownload(const std::string& localFile);
    void announceDownloadedUpdate();
    // Ends the foreground check with the given code (0 go on, 1 the
    // launcher was started); nothing in the background mode.
    void endCheck(int code);
    // The question, then the launcher; true when it was started.
    bool installWhenAgreed();
    static std::string updatesFolder();

    QSystemTrayIcon* m_trayIcon;
    std::string m_listPath;
    std::string m_ids;
    std::string m_versions;
    std::unique_ptr<QEventLoop> m_loop;
    QNetworkAccessManager* m_network;
    QNetworkReply* m_listReply = nullptr;
    std::unique_ptr<QFile> m_listFile;
    long long m_listBytes = 0;
    bool m_listFailed = false;
    int m_listRequestId = 0;
    bool m_aborted = false;
    bool m_background;
    bool m_checkEnded = false;
    int m_checkResult = 0;
    UpdateRecord m_current;
    std::unique_ptr<HttpDownloaderQt> m_downloader;
    QProgressDialog* m_progress;
};

// Runs the update check once per process (later calls return true at once):
// reads ID, VERSION and UPDATE_SERVER_URL, makes the checker and starts it.
// Background: the checker stays for the rest of the run, the window (the
// main window) announces a downloaded update and its UpdatesAvailable(bool)
// goes to updatesAvailable while the window lives.
// Foreground: waits for the check; false when the update launcher was
// started and the caller shall end the program, true to go on.
bool startUpdateChecker(bool background, QWidget* window, std::function<void(bool)> updatesAvailable = {});

// The install question ("Es steht ein Update bereit. ..."), with the note
// on an unverified download over plain http when the update (the installable
// one when none is given) came that way; true for Yes.
bool askInstallDownloadedUpdate(const UpdateRecord* update = nullptr);

// The installation the version window starts: the newest downloaded update
// that is newer than the running program, the install question, then the
// launcher. True when the launcher was started; a message says when no
// update is waiting.
bool installDownloadedUpdateWhenAgreed(QWidget* parent);

// Whether the update came over plain http with no SHA-256 to check it.
bool updateIsUnverified(const UpdateRecord& update);
