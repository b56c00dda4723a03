#pragma once
// What the ski-pass statistics tests share: the answers of
// tests/live/data/answers, and the service fake (tools/servicefake) started
// on a free port of 127.0.0.1 over an answer folder below a temporary
// folder, stopped at the end of the test.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <string>

namespace zvmtest {

inline QString answer(const char* name)
{
    QFile file(QStringLiteral(VELMAROK_TEST_DATA_DIR "/answers/%1").arg(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

class ServiceFakeProcess {
public:
    ServiceFakeProcess()
    {
        EXPECT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("zvm");
        m_process.setProgram(VELMAROK_SERVICEFAKE);
        m_process.setArguments({ "--answers", m_dir.path() });
        m_process.start();
        if (!m_process.waitForStarted(10000) || !m_process.waitForReadyRead(10000)) {
            ADD_FAILURE() << "servicefake did not start";
            return;
        }
        const QByteArray line = m_process.readLine().trimmed();
        m_port = line.mid(line.lastIndexOf(':') + 1).toInt();
        EXPECT_GT(m_port, 0) << line.constData();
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

    std::string statisticUrl() const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/jsp/flash/tarvesk.get";
    }
    // Writes an answer file (e.g. "zvm/statistic.xml").
    void answer(const QString& name, const QByteArray& content)
    {
        QFile file(QDir(m_dir.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }
    // The form bodies the statistics service received, a line each.
    std::string bodies() const
    {
        QFile file(QDir(m_dir.path()).filePath("zvm/bodies.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

} // namespace zvmtest
