/*
 * Holds back a second start of the program and runs the check of the machine before a scene opens.
 * Two locks are taken through acquireInitializationLock and acquireApplicationLock: each hands the
 * caller a lock it then owns, or ends the process through endRefusedStart without returning. The
 * copy that holds the application lock also listens on a local socket whose path comes from the
 * lock name, and a refused copy connects to that path to have the window raised. The system check
 * runs a separate program, reads INI text back from shared memory into an INIFile, and
 * makeCheckResult turns that into the start report.
 */
#include "terrain/shell/DidedezEzavazApplicationLinux.h"

#include "terrain/shell/ApplicationSingleton.h"
#include "terrain/shell/DidedezEzavazCrashManager.h"
#include "terrain/shell/DisplayLoss.h"
#include "terrain/base/LogRerouting.h"
#include "terrain/base/DialogHooks.h"
#include "terrain/ui/SplashScreenManager.h"

#include "config/INIFile.h"
#include "config/IniParameter.h"
#include "engine/dataset/SystemMemoryStatus.h"
#include "foundation/Log.h"
#include "config/NetworkSettings.h"
#include "terrain/shell/ShellKeys.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSharedMemory>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>
#include <cstring>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using ini_parameters::IniParameter;

// The second argument of each key is its default, so a store without these entries still gets an
// initialization lock, raises the running window and refuses a second copy.
const IniParameter<std::string> initMutexKey("INITMUTEX", "TQ_INIT");
const IniParameter<std::string> appMutexBehaviourKey("APPMUTEX_BEHAVIOUR", "BRING_TO_FRONT");
const IniParameter<bool> allowMultipleKey("APPMUTEX_ALLOW_MULTIPLE_INSTANCES", false);
const IniParameter<std::string> checkApplicationKey("SYSTEMCHECK/APPLICATION_FILE", "");
const IniParameter<std::string> checkConfigurationKey("SYSTEMCHECK/CONFIGURATION_FILE", "");

const IniParameter<std::string> gpuNameKey("SYSTEMCHECK/GPU_NAME", "");
const IniParameter<std::string> gpuDriverDateKey("SYSTEMCHECK/GPU_DRIVER_DATE", "");
const IniParameter<unsigned> gpuCheckStateKey("SYSTEMCHECK/GPU_CHECK_STATE", 0u);
const IniParameter<std::string> gpuGlVersionKey("SYSTEMCHECK/GPU_GL_VERSION", "");
const IniParameter<unsigned> ramAmountKey("SYSTEMCHECK/RAM_AMOUNT", 0u);
const IniParameter<std::string> osNameKey("SYSTEMCHECK/OS_NAME", "");
const IniParameter<std::string> checkLanguageKey("SYSTEMCHECK/LANGUAGE", "");
const IniParameter<std::string> countryKey("SYSTEMCHECK/COUNTRY", "");
// Unlike the keys above, this one is written by runExternalSystemCheck itself. When the check is
// skipped it stays unset, and makeCheckResult then reports the default 0, the same value as a
// check that passed with 0.
const IniParameter<unsigned> checkExitCodeKey("SYSTEM_CHECK/EXIT_CODE", 0u);

constexpr int kSegmentSize = 10000;

// The listening copy and the refused copy both build the path here; they find each other only
// while both derive it from the same lock name.
QString raiseServerPath(const QString& lockName)
{
    return namedLockPath(lockName) + QStringLiteral(".raise");
}

// A value that does not read gives the default: the result comes from
// another program.
template <typename T> T resultValue(const INIFile& result, const IniParameter<T>& key)
{
    // The catch is per value, so one unreadable entry costs only its own field and the rest of the
    // report is still filled.
    try {
        return ini_parameters::get(result, key);
    } catch (const std::exception& e) {
        logging::warning(logging::Important) << "system check result: " << e.what();
        return key.defaultValue();
    }
}

// Ends the process at once with exit code 1. Callers must finish whatever needs a destructor
// before the call, because no object on the stack or in static storage is destroyed.
[[noreturn]] void endRefusedStart()
{
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    // A copy refused beside a running one logged into files of its own
    // ("out_<process id>.log"); they tell nothing the terminal and the
    // dialog did not, and would pile up with every refused start.
    if (logOutputRerouted()) {
        // Only a log whose name ends in this process id is removed: for process 4711 the ending is
        // "_4711.log", so "out_4711.log" goes and a plain "out.log" stays. The size test keeps the
        // subtraction in the compare from wrapping around.
        const std::string own = "_" + std::to_string(::getpid()) + ".log";
        for (const std::string& path : { currentOutputLogPath(), currentErrorLogPath() })
            if (path.size() > own.size() && path.compare(path.size() - own.size(), own.size(), own) == 0)
                ::unlink(path.c_str());
    }
    // std::_Exit skips exit handlers and static destructors and need not flush streams, hence the
    // explicit flushes above.
    std::_Exit(1);
}

} // namespace

// ---- the dialog of a waiting second copy ----

InitPendingWidget::InitPendingWidget(QWidget* parent, int intervalSeconds)
    : OkCancelDialog(parent)
    , m_timer(new QTimer(this))
{
    setWindowTitle(tr("Mehrfacher Start der Anwendung"));
    auto* layout = new QVBoxLayout;
    layout->addWidget(new QLabel(tr("Die Anwendung wurde bereits gestart. U. U. dauert der Startprozess aufgrund "
                                    "einer langsamen Netzwerkverbindung etwas länger.")
        + QLatin1Char('\n')
        + tr("Sofern die Anwendung nach längerer Zeit nicht startet, beenden Sie den Prozess und starten Sie die "
             "Anwendung erneut.")));
    setContentWidget(layout);
    setLayout(layout);
    // The accept button carries the ending of the other copy, since acquireInitializationLock
    // calls terminateOtherInstances only for an accepted dialog. Closing by hand and the automatic
    // close in canClose both count as a rejection.
    okButton()->setText(tr("Prozess beenden"));
    cancelButton()->setText(tr("Schließen"));
    connect(m_timer, &QTimer::timeout, this, &InitPendingWidget::canClose);
    // QTimer counts milliseconds, so 5 seconds become 5000. The first poll comes only after one
    // full interval, and polling needs the event loop that exec() runs.
    m_timer->start(intervalSeconds * 1000);
}

void InitPendingWidget::canClose()
{
    // The answer comes back through the reference while the signal is being emitted. With no
    // receiver connected it stays false and the dialog stays open.
    bool free = false;
    Q_EMIT checkInitState(free);
    if (free)
        reject();
}

// ---- the refused second copy ----

ExitBehavior::ExitBehavior(const QString& message, const QString& windowTitle, bool bringToFront, const QString& lockName)
    : m_message(message)
    , m_windowTitle(windowTitle)
    , m_bringToFront(bringToFront)
    , m_lockName(lockName)
{
}

// The message blocks until it is dismissed, and only then does the request to raise the other
// window go out. Whether that request succeeds makes no difference to the ending.
void ExitBehavior::execute()
{
    logging::error() << "Only one instance of this application is allowed.";
    QMessageBox box(QMessageBox::Critical, m_windowTitle, m_message, QMessageBox::Ok);
    runDialog(box);
    if (m_bringToFront)
        bringExistingWindowToFront();
    endRefusedStart();
}

// The asking side of the exchange that listenForRaiseRequests answers. It uses blocking waits with
// time limits, so a running copy that hangs delays the end of this one but cannot hold it for good
// by staying silent.
bool ExitBehavior::bringExistingWindowToFront()
{
    QLocalSocket socket;
    socket.connectToServer(raiseServerPath(m_lockName));
    QByteArray answer;
    if (socket.waitForConnected(3000)) {
        // The line break is part of the request: the listener does nothing until it can read a
        // whole line.
        socket.write("raise " + m_windowTitle.toUtf8() + '\n');
        socket.waitForBytesWritten(3000);
        // The answer may arrive in pieces, so reading goes on until its line break. The 5 seconds
        // apply to each wait, not to the whole answer.
        while (!answer.contains('\n') && socket.waitForReadyRead(5000))
            answer += socket.readAll();
    }
    // No connection, a time-out and "notfound" all end up below as a failure, because none of them
    // gives an answer that starts with "raised".
    if (answer.startsWith("raised"))
        return true;
    logging::error() << "Could not find window with title: " << m_windowTitle.toStdString();
    return false;
}

int terminateOtherInstances(const QString& programFile)
{
    const QString target = QFileInfo(programFile).canonicalFilePath();
    // A path that cannot be resolved gives an empty string. Without this return it would equal the
    // empty result of each process link that cannot be resolved below, and unrelated processes of
    // the user would be signalled.
    if (target.isEmpty())
        return 0;
    int ended = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        // /proc also holds entries that are not processes, such as "self" and "sys"; they do not
        // read as numbers. This process has to be left out, as its own program file matches the
        // target.
        if (!number || pid == ::getpid())
            continue;
        const QByteArray folder = QByteArray("/proc/") + entry.toLatin1();
        struct stat info;
        if (::stat(folder.constData(), &info) != 0 || info.st_uid != ::getuid())
            continue;
        // Both sides are canonical paths, so a copy started through a symbolic link is recognised
        // too.
        if (QFileInfo(QString::fromLatin1(folder + "/exe")).canonicalFilePath() != target)
            continue;
        // A process that ended since the listing makes kill fail and is not counted. The call does
        // not wait, so a counted process may still be shutting down when the function returns.
        if (::kill(pid, SIGTERM) == 0) {
            logging::message() << "ended the other copy " << pid << " of " << target.toStdString();
            ++ended;
        }
    }
    return ended;
}

// ---- the application ----

DidedezEzavazApplicationLinux::DidedezEzavazApplicationLinux(int& argc, char** argv)
    : DidedezEzavazApplication(argc, argv)
{
    installDisplayLossHandling();
}

DidedezEzavazApplicationLinux::~DidedezEzavazApplicationLinux() = default;

void DidedezEzavazApplicationLinux::initPlatform()
{
    DidedezEzavazApplication::initPlatform();
}

// Returns only when the lock was free at the first try, and the caller then owns it. In the other
// case the function waits in the dialog and ends the process, even if the lock becomes free
// meanwhile.
ApplicationLock* DidedezEzavazApplicationLinux::acquireInitializationLock()
{
    auto lock = std::make_unique<ApplicationSingleton>(QString::fromStdString(initMutexKey.get()));
    if (lock->tryAcquire(false))
        return lock.release();
    // The lock object moves into the member because checkInitializationMutex retries on it while
    // the dialog runs.
    m_pendingInitializationLock = std::move(lock);
    logging::message() << "another copy of the program is starting: waiting for it";
    {
        InitPendingWidget dialog(nullptr, 5);
        // The connection has to be direct: the slot writes into a local variable of canClose,
        // which reads it as soon as the emit returns.
        connect(&dialog, &InitPendingWidget::checkInitState, this,
            &DidedezEzavazApplicationLinux::checkInitializationMutex, Qt::DirectConnection);
        // The dialog closes itself once the lock is free: it waits also
        // where no one can answer it.
        announceDialog(dialog);
        if (dialog.exec() == QDialog::Accepted)
            terminateOtherInstances(applicationFilePath());
    }
    // The poll that closed the dialog has itself taken the lock. It is destroyed here explicitly
    // because endRefusedStart runs no destructors.
    m_pendingInitializationLock.reset();
    settleLogOutput();
    endRefusedStart();
}

// The test is a real attempt to take the lock, so once it reports true this copy holds the lock
// until the pending object is reset. Without a pending lock the cast gives null and the answer is
// false.
void DidedezEzavazApplicationLinux::checkInitializationMutex(bool& free)
{
    auto* lock = dynamic_cast<ApplicationSingleton*>(m_pendingInitializationLock.get());
    free = lock && lock->tryAcquire(false);
}

ApplicationLock* DidedezEzavazApplicationLinux::acquireApplicationLock()
{
    const INIFile& store = INIFile::instance();
    const QString name = QString::fromStdString(keys::appMutex.get(store));
    // Null here means that the scene asks for no lock, not that taking it failed. No raise
    // requests are listened for in that case either.
    if (name.isEmpty())
        return nullptr;
    const QString title = QString::fromStdString(ini_parameters::getLocalized(store, keys::windowTitle));
    // Only "QUIT", in upper or lower case, turns the raising off; any other text, a misspelt one
    // included, leaves it on.
    const bool bringToFront = QString::fromStdString(appMutexBehaviourKey.get(store)).compare(
                                  QLatin1String("QUIT"), Qt::CaseInsensitive)
        != 0;
    std::unique_ptr<ApplicationSingleton> lock;
    QString message;
    if (networkActiveKey.get(store)) {
        lock = std::make_unique<OnlineApplicationSingleton>(name,
            QString::fromStdString(networkDiskCachePathKey.get(store)), QString::fromStdString(networkDatasetPersistentsKey.get(store)));
        message = QCoreApplication::translate("DidedezEzavazApplicationWin32",
            "%1 kann nicht angezeigt werden, da es bereits geöffnet ist.")
                      .arg(title);
    } else {
        lock = std::make_unique<ApplicationSingleton>(name);
        message = QCoreApplication::translate("DidedezEzavazApplicationWin32",
            "Der 3D Velmarok-Viewer läuft bereits. Bitte beenden Sie ihn bevor Sie eine andere 3D Karte öffnen.");
    }
    ExitBehavior behaviour(message, title, bringToFront, name);
    // execute() does not return, so the lines below run only when the lock was taken or several
    // copies are allowed.
    if (!lock->tryAcquire(allowMultipleKey.get(store)))
        behaviour.execute();
    // With several copies allowed, this one may go on without holding the lock. It must not listen
    // then, because listenForRaiseRequests removes the socket at that path, which may be the one
    // the holder is using.
    if (lock->held())
        listenForRaiseRequests(name);
    return lock.release();
}

void DidedezEzavazApplicationLinux::listenForRaiseRequests(const QString& lockName)
{
    const QString path = raiseServerPath(lockName);
    // This copy holds the lock: a socket left there belongs to a dead copy.
    QLocalServer::removeServer(path);
    m_raiseServer = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket with these access rights;
    // connections are then limited to the same user.
    m_raiseServer->setSocketOptions(QLocalServer::UserAccessOption);
    // A failure here is not fatal: the program runs on, and a later second start merely finds
    // nobody to raise the window.
    if (!m_raiseServer->listen(path)) {
        logging::warning(logging::Important)
            << "a second start cannot raise this window: " << m_raiseServer->errorString().toStdString();
        return;
    }
    connect(m_raiseServer, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_raiseServer->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            // The socket is also the context object, so the handler is disconnected when the
            // socket is deleted after its disconnect.
            connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                // One short line; anything longer is no request of ours.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > 4096)
                        socket->abort();
                    // An incomplete line stays in the buffer, and the next readyRead looks at it
                    // again.
                    return;
                }
                const QByteArray line = socket->readLine(4096).trimmed();
                if (!line.startsWith("raise ")) {
                    socket->abort();
                    return;
                }
                // The prefix "raise " has six characters, so "raise Karte" gives the title
                // "Karte".
                const QString title = QString::fromUtf8(line.mid(6));
                // The first visible window with exactly this title is raised and ends the search.
                // Hidden windows are passed over even if their title matches.
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (!window->isVisible() || window->windowTitle() != title)
                        continue;
                    if (window->isMinimized())
                        window->showNormal();
                    window->raise();
                    window->activateWindow();
                    logging::message() << "a second start raised the window '" << title.toStdString() << "'";
                    socket->write("raised\n");
                    socket->flush();
                    return;
                }
                socket->write("notfound\n");
                socket->flush();
            });
        }
    });
}

bool DidedezEzavazApplicationLinux::runSystemCheck()
{
    showSplashMessage(QCoreApplication::translate("QSplashScreen", "Überprüfe System..."),
        Qt::AlignHCenter | Qt::AlignVCenter, Qt::black);
    INIFile result;
    const INIFile& store = INIFile::instance();
    bool ok = true;
    // A skipped check counts as passed and leaves the result empty; in network mode the report
    // still goes out, filled with the keys' defaults.
    if (options().skipSystemTest)
        logging::message() << "the system check is skipped (command line)";
    else
        ok = runExternalSystemCheck(checkApplicationKey.get(store), checkConfigurationKey.get(store), result);
    // Stands before the test of the outcome so that a failed check is reported as well.
    if (networkActiveKey.get(store))
        sendSystemCheckReport(result, networkServerCollectionIdKey.get(store));
    if (!ok) {
        logging::error() << "the system check did not pass: start-up stops";
        // The report goes out before the program ends (or gives up).
        SessionLogging::instance().waitUntilIdle(10000);
    }
    return ok;
}

// ---- the system check ----

bool runExternalSystemCheck(
    const std::string& applicationFile, const std::string& configurationFile, INIFile& result, int timeoutSeconds)
{
    // A small machine gets small caches before the first dataset loads.
    SystemMemoryStatus::instance()->adjustMemorySettings(INIFile::instance());
    if (applicationFile.empty() || configurationFile.empty())
        return true;
    const QDir programFolder(QCoreApplication::applicationDirPath());
    // The two names are resolved differently: a relative program name against the program's
    // folder, a relative configuration name against the current working directory.
    const QFileInfo application(programFolder, QString::fromStdString(applicationFile));
    const QFileInfo configuration(QString::fromStdString(configurationFile));
    if (!application.exists() || !configuration.exists()) {
        logging::warning(logging::Verbose)
            << "Skipping system check, application and / or configuration file don't exist.";
        return true;
    }
    // A scene file can come from anywhere: it may only name a program that
    // lies in the program's own folder.
    const QString canonical = application.canonicalFilePath();
    const QString folder = programFolder.canonicalPath();
    // The canonical path has links resolved, so a link in the folder that points elsewhere is
    // refused, and so is a program in a subfolder: for the folder /opt/viewer, /opt/viewer/check
    // passes and /opt/viewer/tools/check does not.
    if (QFileInfo(canonical).absolutePath() != folder || !application.isExecutable()) {
        logging::error() << "the system check program '" << applicationFile
                         << "' is refused: it must be a program in the folder '" << folder.toStdString() << "'";
        return false;
    }

    QSharedMemory segment(QStringLiteral("TQSMem"));
    // Made before the program starts, since the findings are read from it afterwards. If it cannot
    // be made the check still runs and its exit code alone decides.
    if (!segment.create(kSegmentSize, QSharedMemory::ReadWrite)) {
        logging::warning(logging::Important)
            << "the system check's shared memory could not be made: " << segment.errorString().toStdString()
            << "; its findings are not read";
    } else {
        segment.lock();
        // Zeroed so that a program that writes nothing leaves an empty text, and a short text ends
        // at a zero byte.
        std::memset(segment.data(), 0, std::size_t(segment.size()));
        segment.unlock();
    }

    QProcess check;
    check.setProcessChannelMode(QProcess::ForwardedChannels);
    check.start(canonical, QStringList { configuration.absoluteFilePath() });
    // Stays -2 when the program does not start or does not end in time; a crash gives -1. Neither
    // is an accepted code, so all three cases fail the check.
    int exitCode = -2;
    if (!check.waitForStarted(10000)) {
        logging::error() << "the system check program '" << canonical.toStdString() << "' did not start";
    } else if (!check.waitForFinished(timeoutSeconds * 1000)) {
        logging::error() << "the system check program did not end within " << timeoutSeconds
                         << " seconds and was ended";
        check.kill();
        // Waits for the killed process to be gone before the QProcess object is destroyed.
        check.waitForFinished(5000);
    } else if (check.exitStatus() != QProcess::NormalExit) {
        logging::error() << "the system check program crashed";
        exitCode = -1;
    } else {
        exitCode = check.exitCode();
    }
    logging::message() << "Running system check...";

    std::string text;
    if (segment.isAttached()) {
        segment.lock();
        const char* data = static_cast<const char*>(segment.constData());
        // At most the segment, whether or not it holds a zero byte.
        text.assign(data, qstrnlen(data, uint(segment.size())));
        segment.unlock();
        segment.detach();
    }
    logging::message() << "System check result:\n" << text;

    INIFile parsed;
    std::istringstream in(text);
    parsed.loadFromStream(in);
    // Set after parsing, so it replaces an entry of the same name in the program's text. The key
    // is read back as unsigned, so -1 is stored as 4294967295 and -2 as 4294967294.
    parsed.setString(checkExitCodeKey.key(), std::to_string(unsigned(exitCode)));
    result = parsed;
    return exitCode == 0 || exitCode == 23;
}

// Splits at the dots and swaps the outer parts: "15.3.2021" becomes "2021.3.15". A date that
// already begins with the year, such as "2021.3.15", ends in 15 and comes back unchanged, as does
// text without exactly three parts. Day and month are not checked.
std::string reorderDriverDate(const std::string& date)
{
    std::vector<std::string> parts;
    std::size_t begin = 0;
    while (true) {
        const std::size_t dot = date.find('.', begin);
        parts.push_back(date.substr(begin, dot == std::string::npos ? std::string::npos : dot - begin));
        if (dot == std::string::npos)
            break;
        begin = dot + 1;
    }
    if (parts.size() != 3)
        return date;
    const std::string& year = parts[2];
    // Leaves only one to nine digits, so std::stol below can neither throw nor overflow.
    if (year.empty() || year.find_first_not_of("0123456789") != std::string::npos || year.size() > 9)
        return date;
    if (std::stol(year) <= 1000)
        return date;
    return parts[2] + "." + parts[1] + "." + parts[0];
}

// Each field is read on its own through resultValue, so an empty result, as after a skipped check,
// still gives a complete record of defaults.
CheckResult makeCheckResult(const INIFile& result, const std::string& collection)
{
    CheckResult record;
    record.ver = "RELEASE_1_2_1_1";
    record.col = collection;
    record.chk = resultValue(result, checkExitCodeKey);
    record.gpu_name = resultValue(result, gpuNameKey);
    record.gpu_driver_date = reorderDriverDate(resultValue(result, gpuDriverDateKey));
    record.os_name = resultValue(result, osNameKey);
    record.language = resultValue(result, checkLanguageKey);
    record.country = resultValue(result, countryKey);
    record.gl_version = resultValue(result, gpuGlVersionKey);
    record.gpu_state = resultValue(result, gpuCheckStateKey);
    record.ram_amount = resultValue(result, ramAmountKey);
    return record;
}

void sendSystemCheckReport(const INIFile& result, const std::string& collection)
{
    const CheckResult r = makeCheckResult(result, collection);
    logging::message() << "start report: ver=" << r.ver << " col=" << r.col << " chk=" << r.chk
                       << " gpu_name=" << r.gpu_name << " gpu_driver_date=" << r.gpu_driver_date
                       << " os_name=" << r.os_name << " language=" << r.language << " country=" << r.country
                       << " gl_version=" << r.gl_version << " gpu_state=" << r.gpu_state
                       << " ram_amount=" << r.ram_amount;
    SessionLogging::instance().sendCheckResult(r);
}
