#pragma once
// The service fake (tools/servicefake) on a free port of 127.0.0.1 over an
// answer folder of its own, for the tests of the web-service clients. The
// fake is ended and the folder removed with the object. Test programs that
// use it define VELMAROK_SERVICEFAKE (the fake's path).

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <initializer_list>
#include <string>

namespace servicefaketest {

// The port a started fake listens on: the number at the end of the first
// line it writes ("...:PORT"), once that line is whole (a read may bring
// part of it only); 0 when the fake does not start or writes no whole line
// in time.
inline int listeningPort(QProcess& process, int timeoutMs = 10000)
{
    if (!process.waitForStarted(timeoutMs))
        return 0;
    QElapsedTimer clock;
    clock.start();
    while (!process.canReadLine()) {
        const int left = timeoutMs - int(clock.elapsed());
        if (left <= 0 || !process.waitForReadyRead(left))
            return 0;
    }
    const QByteArray line = process.readLine().trimmed();
    return line.mid(line.lastIndexOf(':') + 1).toInt();
}

class ServiceFakeProcess {
public:
    // folders: the answer folder's subfolders the fake's services read;
    // arguments: further options of the fake (--tls-cert, --tls-key).
    explicit ServiceFakeProcess(std::initializer_list<const char*> folders, const QStringList& arguments = {})
    {
        EXPECT_TRUE(m_dir.isValid());
        for (const char* folder : folders)
            QDir(m_dir.path()).mkpath(QString::fromUtf8(folder));
        m_process.setProgram(VELMAROK_SERVICEFAKE);
        m_process.setArguments(QStringList({ "--answers", m_dir.path() }) + arguments);
        m_process.start();
        m_port = listeningPort(m_process);
        EXPECT_GT(m_port, 0) << "servicefake did not start";
    }
    ~ServiceFakeProcess()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    ServiceFakeProcess(const ServiceFakeProcess&) = delete;
    ServiceFakeProcess& operator=(const ServiceFakeProcess&) = delete;

    int port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    // Writes an answer file (e.g. "tourism/POI.xml").
    void answer(const QString& name, const QByteArray& content)
    {
        QFile file(QDir(m_dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // Takes an answer file away again.
    void drop(const QString& name) { QFile::remove(QDir(m_dir.path()).filePath(name)); }
    // A file of the answer folder (the fake's logs), empty when it is not there.
    std::string readFile(const QString& name) const
    {
        QFile file(QDir(m_dir.path()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace servicefaketest
