/*
 * Handles a crash from a reporter call of the program. runCrashReporter turns the command line
 * into options, lets its own output continue in the crashed run's logs and creates a Qt
 * application for the questions. DefaultCrashHandler::handleCrash then secures the logs and the
 * report file, removes the lock files, offers a restart and, if an upload address is set and the
 * user agrees, posts the report with libcurl. Securing comes before any question, because a newly
 * started program may replace the files while a dialog waits.
 */
#include "terrain/shell/CrashHandler.h"

#include "terrain/base/DialogHooks.h"

#include "foundation/Log.h"
#include "net/AddressText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStringList>

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---- the upload ----

namespace {

// Drops the server's answer, which libcurl would otherwise write to standard output. The full byte
// count must be returned, since any other value makes libcurl abort the transfer with a write
// error.
size_t discardAnswer(char*, size_t size, size_t count, void*)
{
    return size * count;
}

} // namespace

// Posts the dump and the log texts as one multipart form. Returns 0 when sent, 1 without a curl
// handle, 2 when the dump cannot be read or the transfer fails, and 3 when the server answers
// outside 200 to 299. Each failure also sets message.
int CrashReportSenderCurl::send(const std::string& url, const std::map<std::string, std::string>& files,
    const std::string& dumpPath, std::string& message)
{
    curl_global_init(CURL_GLOBAL_ALL);
    CURL* handle = curl_easy_init();
    if (!handle) {
        message = "no transfer handle";
        return 1;
    }
    curl_mime* form = curl_mime_init(handle);
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, "upload_file_minidump");
    int code = 0;
    // Only the file name is attached here; libcurl reads the contents during the transfer, so the
    // file has to stay in place until then. A failure skips the transfer below, but the form and
    // the handle are still released.
    if (curl_mime_filedata(part, dumpPath.c_str()) != CURLE_OK) {
        message = "the report file '" + dumpPath + "' cannot be read";
        code = 2;
    }
    for (const auto& [name, text] : files) {
        part = curl_mime_addpart(form);
        curl_mime_name(part, name.c_str());
        // libcurl copies the bytes, and the explicit size means the text needs no terminator. The
        // map key becomes the name of the form part.
        curl_mime_data(part, text.data(), text.size());
    }
    part = curl_mime_addpart(form);
    curl_mime_name(part, "submit");
    curl_mime_data(part, "send", CURL_ZERO_TERMINATED);

    if (code == 0) {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt(handle, CURLOPT_MIMEPOST, form);
        curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeoutSeconds);
        // Connecting gets at most 20 seconds of the total: a limit of 60 gives 20, a limit of 10
        // stays 10.
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, std::min(timeoutSeconds, 20L));
        // Keeps libcurl from using signals for its timeouts.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
        // Any other scheme in the address, such as file or ftp, makes the transfer fail.
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, discardAnswer);
        char error[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
        const CURLcode result = curl_easy_perform(handle);
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK) {
            // libcurl does not fill the buffer for every error; the general text for the code then
            // takes its place.
            message = *error ? error : curl_easy_strerror(result);
            code = 2;
        } else if (status < 200 || status > 299) {
            // The transfer itself worked, but the answer is no success. Redirects are not followed
            // unless asked for, so a 302 also ends here.
            message = "the server answered " + std::to_string(status);
            code = 3;
        }
    }
    curl_mime_free(form);
    curl_easy_cleanup(handle);
    return code;
}

// ---- the reporter ----

bool readWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream bytes;
    // An empty file sets the fail bit on bytes, not on in, so it counts as read and gives an empty
    // text.
    bytes << in.rdbuf();
    if (in.bad())
        return false;
    text = bytes.str();
    // The text ends at the first NUL byte: "abc", NUL, "def" is returned as "abc".
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return true;
}

DefaultCrashHandler::DefaultCrashHandler(const CrashReporterOptions& options)
    : m_options(options)
{
}

// Returns succeeded unchanged: neither the answers nor a failed restart or upload alter it.
bool DefaultCrashHandler::handleCrash(bool succeeded, const std::string& dumpPath)
{
    logging::error() << "Entering Default Crashhandler";
    if (!m_options.cause.empty())
        logging::error() << "Cause: " << m_options.cause;
    // The logs and a report file outside the crash-report folder (the error
    // log after a fatal error) are taken first: a new run, started by the
    // restart or by the user while the questions wait, begins new logs.
    const std::map<std::string, std::string> files = readLogFile();
    // The original path stays in use unless a copy is made below and succeeds.
    std::string reportFile = dumpPath;
    const QFileInfo dump(QString::fromStdString(dumpPath));
    const QString folder = QString::fromStdString(m_options.crashReportDirectory);
    // Only the direct parent folder is compared, as text. A dump in a subfolder of the
    // crash-report folder therefore counts as outside and is copied.
    if (!dumpPath.empty() && !folder.isEmpty() && dump.exists()
        && dump.absolutePath() != QFileInfo(folder).absoluteFilePath()) {
        // A report path ending in "crash.7.txt" gives the folder "crash.7-files", as only the last
        // suffix is dropped. Without a report path, process 4711 uses "report-4711-files".
        const QString stem = m_options.reportPath.empty()
            ? QStringLiteral("report-%1").arg(::getpid())
            : QFileInfo(QString::fromStdString(m_options.reportPath)).completeBaseName();
        const QString copyFolder = folder + QLatin1Char('/') + stem + QStringLiteral("-files");
        const QString copy = copyFolder + QLatin1Char('/') + dump.fileName();
        QDir().mkpath(copyFolder);
        // QFile::copy does not overwrite, so a copy left under this name would make it fail.
        QFile::remove(copy);
        if (QFile::copy(dump.absoluteFilePath(), copy))
            reportFile = copy.toStdString();
    }
    // The crashed run is gone: a start while the questions wait is not
    // refused.
    releaseLocks();

    const QString title = tr("Ein Fehler ist aufgetreten.");
    const QString question
        = tr("Der 3D Velmarok Viewer hat ein Problem festgestellt und muss beendet werden. Möchten Sie ihn neustarten?");
    logging::error() << "Showing restart message";
    // The restart comes before the upload question, so the user need not wait for an upload to get
    // the program back.
    if (askQuestion(title.toStdString(), question.toStdString()))
        restartApplication();
    logging::error() << "Sending Crashreport";
    if (!m_options.reportPath.empty())
        logging::message() << "the crash report is kept in " << m_options.reportPath;
    if (m_options.uploadAddress.empty())
        return succeeded;
    // The question shows the address after withoutUserInfo, while sendReport uses the full one.
    const QString sendQuestion = tr("Möchten Sie den Fehlerbericht mit den Protokolldateien an %1 senden?")
                                     .arg(QString::fromStdString(voskletNet::withoutUserInfo(m_options.uploadAddress)));
    if (!askQuestion(title.toStdString(), sendQuestion.toStdString())) {
        logging::message() << "the crash report was not sent";
        return succeeded;
    }
    sendReport(files, reportFile);
    return succeeded;
}

// Both keys, "err" and "out", are present in the result even when a log cannot be read; its text
// is then empty, so the form keeps the same parts.
std::map<std::string, std::string> DefaultCrashHandler::readLogFile()
{
    std::map<std::string, std::string> files;
    for (const auto& [key, path] : { std::pair<std::string, std::string>("err", m_options.errorLog),
             std::pair<std::string, std::string>("out", m_options.outputLog) }) {
        std::string text;
        if (!readWholeFile(path, text)) {
            logging::error() << "Could not read Logfile: " << path;
            text.clear();
        }
        files[key] = text;
    }
    return files;
}

// Removes a lock only if its first line is exactly this process id in decimal. A missing or empty
// file gives an empty owner, which never matches. That makes a second call harmless to a lock that
// another process has taken meanwhile.
void DefaultCrashHandler::releaseLocks()
{
    // The crashed run's locks: only those that still name this process
    // (the crashed run had the same process id).
    const std::string self = std::to_string(static_cast<long long>(::getpid()));
    for (const std::string& path : m_options.lockFiles) {
        std::ifstream in(path);
        std::string owner;
        std::getline(in, owner);
        in.close();
        if (owner == self)
            std::remove(path.c_str());
    }
}

bool DefaultCrashHandler::restartApplication()
{
    // handleCrash has already done this; repeating it here lets the method work when called by
    // itself.
    releaseLocks();
    logging::error() << "Restarting application: " << m_options.program;
    QStringList arguments;
    for (const std::string& argument : m_options.arguments)
        arguments << QString::fromLocal8Bit(argument.c_str());
    // The new process is detached, so it lives on when the reporter ends. The result tells only
    // that it was started, not that it kept running.
    const bool started = QProcess::startDetached(QString::fromLocal8Bit(m_options.program.c_str()), arguments,
        QString::fromLocal8Bit(m_options.workingDirectory.c_str()));
    logging::error() << "Starting successful: " << (started ? 1 : 0);
    return started;
}

// The caller owns the returned object; sendReport puts it in a unique_ptr.
CrashReportSender* DefaultCrashHandler::createCrashReportSender()
{
    return new CrashReportSenderCurl;
}

int DefaultCrashHandler::sendReport(const std::map<std::string, std::string>& files, const std::string& dumpPath)
{
    std::unique_ptr<CrashReportSender> sender(createCrashReportSender());
    std::string message;
    const int code = sender->send(m_options.uploadAddress, files, dumpPath, message);
    if (!message.empty())
        logging::error() << "Error while sending Crashreport: " << message;
    if (code != 0)
        logging::error() << "Error while sending data: " << code;
    else
        logging::message() << "the crash report was sent";
    return code;
}

// Tries three sources in turn: a prepared answer from the environment, a plain no when nobody can
// answer a dialog, and finally the real message box, where No is the default button.
bool DefaultCrashHandler::askQuestion(const std::string& title, const std::string& text)
{
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
        QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    // The test answers, in order.
    static QStringList answers
        = QString::fromLocal8Bit(qgetenv("VELMAROK_CRASH_ANSWERS")).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The list is read once per process and each question uses up one entry. With "yes,no" the
    // restart is accepted and the upload declined; a further question finds the list empty and
    // takes the normal way.
    if (!answers.isEmpty()) {
        const QString answer = answers.takeFirst().trimmed().toLower();
        announceDialog(box);
        // A variable that is set but empty counts as not set.
        if (!std::getenv("VELMAROK_ANSWER_DIALOGS") || !*std::getenv("VELMAROK_ANSWER_DIALOGS")) {
            const std::string line = "dialog: " + title + ": " + text;
            std::fprintf(stdout, "%s\n", line.c_str());
            std::fflush(stdout);
        }
        logging::message() << "question answered by the test: " << answer.toStdString();
        // Any answer other than "yes", compared after trimming and lowering the case, means no.
        return answer == QLatin1String("yes");
    }
    if (!dialogsCanBeAnswered())
        return false;
    return runDialog(box) == QMessageBox::Yes;
}

// ---- the reporter's command line ----

// The upload address from the file the crashed program wrote for the
// reporter (its own, mode 0600); the file goes once read. Empty when there
// is none or it is not such a file.
static std::string readUploadAddressFile(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::string address;
    // O_NOFOLLOW makes the open fail if the path itself is a symbolic link. The checks then use
    // fstat on the open descriptor, so they concern the very file that is read, even if the path
    // is replaced meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat info {};
    // The mask 077 covers all group and other permissions: mode 0600 passes, while 0640 leaves 040
    // and is refused. The size limit bounds the buffer allocated next.
    if (fd >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid()
        && (info.st_mode & 077) == 0 && info.st_size < 8192) {
        address.resize(std::size_t(info.st_size));
        // A short read shortens the address and a failed one empties it. Nothing is trimmed, so
        // the file must hold the address alone.
        const ssize_t got = address.empty() ? 0 : ::read(fd, &address[0], address.size());
        address.resize(got > 0 ? std::size_t(got) : 0);
    } else {
        logging::error() << "the crash-upload address file " << path << " is refused";
    }
    // The file is removed whether it was accepted or refused.
    if (fd >= 0)
        ::close(fd);
    ::unlink(path.c_str());
    return address;
}

// The flag counts only as the very first argument, which is why runCrashReporter begins parsing at
// index 2.
bool isCrashReporterCall(int argc, char** argv)
{
    return argc > 1 && argv && argv[1] && std::strcmp(argv[1], "--crash-reporter") == 0;
}

int runCrashReporter(int argc, char** argv)
{
    CrashReporterOptions options;
    int i = 2;
    for (; i < argc; ++i) {
        const std::string flag = argv[i];
        // Everything after "--" belongs to the program to restart. From "--cwd /a -- --full x" the
        // working directory becomes "/a" and the arguments "--full" and "x", without being read as
        // reporter flags.
        if (flag == "--") {
            ++i;
            break;
        }
        if (i + 1 >= argc)
            break;
        // The value is taken before the flag is known, so an unknown flag is skipped together with
        // its value. "--release" may be repeated and collects lock files; for the other flags the
        // last value wins.
        const std::string value = argv[++i];
        if (flag == "--url")
            options.uploadAddress = value;
        else if (flag == "--url-file")
            options.uploadAddress = readUploadAddressFile(value);
        else if (flag == "--crash-dir")
            options.crashReportDirectory = value;
        else if (flag == "--err-log")
            options.errorLog = value;
        else if (flag == "--out-log")
            options.outputLog = value;
        else if (flag == "--cwd")
            options.workingDirectory = value;
        else if (flag == "--program")
            options.program = value;
        else if (flag == "--release")
            options.lockFiles.push_back(value);
        else if (flag == "--report")
            options.reportPath = value;
        else if (flag == "--dump")
            options.dumpPath = value;
        else if (flag == "--cause")
            options.cause = value;
    }
    for (; i < argc; ++i)
        options.arguments.emplace_back(argv[i]);

    logging::setLevels(100);
    // The reporter's lines go on in the crashed run's logs.
    static std::ofstream errorLog;
    // Both streams are static because std::cerr and std::cout keep using their buffers after this
    // function returns.
    static std::ofstream outputLog;
    if (!options.errorLog.empty()) {
        // Appending keeps the crashed run's lines. Unlike the output log below, a missing error
        // log is created here.
        errorLog.open(options.errorLog, std::ios::app);
        if (errorLog)
            std::cerr.rdbuf(errorLog.rdbuf());
    }
    // A missing output log stays missing (its part of the report is empty).
    if (!options.outputLog.empty() && QFileInfo::exists(QString::fromStdString(options.outputLog))) {
        outputLog.open(options.outputLog, std::ios::app);
        if (outputLog)
            std::cout.rdbuf(outputLog.rdbuf());
    }
    // Without a screen the questions are answered no.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt gets only the program name, so it does not interpret the reporter's flags. Count and
    // array must outlive the application object, and the platform variable has to be set before
    // that object is created.
    int qtArgc = 1;
    char* qtArgv[] = { argv[0], nullptr };
    QApplication application(qtArgc, qtArgv);
    DefaultCrashHandler handler(options);
    handler.handleCrash(true, options.dumpPath);
    std::cout.flush();
    std::cerr.flush();
    // The exit code is 1 whatever the user answered, since the run being reported did end in a
    // crash.
    return 1;
}
