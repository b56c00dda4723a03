#pragma once
// What the search tests share: the feeds of tests/search/data/feeds, a
// manager whose items are released with it, and the service fake
// (tools/servicefake) started on a free port of 127.0.0.1 over an answer
// folder below a temporary folder, stopped at the end of the test.

#include "terrain/search/MapItem.h"
#include "terrain/search/ShapeModelManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace searchtest {

inline std::string feed(const std::string& name)
{
    std::ifstream in(std::string(VELMAROK_TEST_DATA_DIR) + "/feeds/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// A manager that releases the items it kept.
class OwningManager : public GeoDataImport::ShapeModelManager {
public:
    ~OwningManager()
    {
        for (GeoDataImport::MapItem* item : allItems())
            delete item;
    }
    GeoDataImport::PointOfInterest* point(int index) const
    {
        return static_cast<GeoDataImport::PointOfInterest*>(items(GeoDataImport::Point).at(std::size_t(index)));
    }
    GeoDataImport::LineString* line(int index) const
    {
        return static_cast<GeoDataImport::LineString*>(items(GeoDataImport::Line).at(std::size_t(index)));
    }
};

class ServiceFakeProcess {
public:
    ServiceFakeProcess()
    {
        EXPECT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkpath("tourism");
        QDir(m_dir.path()).mkpath("images");
        QDir(m_dir.path()).mkpath("lines");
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

    std::string baseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/RSS.ashx"; }
    int port() const { return m_port; }
    // The fake's line-data service (answers lines/<localId>.xml).
    std::string lineServiceUrl() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/LineData.ashx"; }
    // Writes an answer file (e.g. "tourism/POI.xml").
    void answer(const std::string& name, const std::string& content)
    {
        QFile file(QDir(m_dir.path()).filePath(QString::fromStdString(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content.data(), qint64(content.size()));
    }
    // Takes an answer file away again.
    void drop(const std::string& name) { QFile::remove(QDir(m_dir.path()).filePath(QString::fromStdString(name))); }
    // The request targets the fake received, a line each.
    std::string requests() const
    {
        QFile file(QDir(m_dir.path()).filePath("requests.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    int m_port = 0;
};

inline std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

} // namespace searchtest
