#pragma once
// What the ski-pass statistics tests share: the answers of
// tests/live/data/answers, and the service fake (tools/servicefake) started
// on a free port of 127.0.0.1 over an answer folder below a temporary
// folder, stopped at the end of the test.

#include "tests/ServiceFakeProcess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QString>

#include <string>

namespace zvmtest {

inline QString answer(const char* name)
{
    QFile file(QStringLiteral(VELMAROK_TEST_DATA_DIR "/answers/%1").arg(QLatin1String(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

class ServiceFakeProcess : public servicefaketest::ServiceFakeProcess {
public:
    ServiceFakeProcess()
        : servicefaketest::ServiceFakeProcess({ "zvm" })
    {
    }
    std::string statisticUrl() const { return url("/jsp/flash/tarvesk.get"); }
    // The form bodies the statistics service received, a line each.
    std::string bodies() const { return readFile("zvm/bodies.log"); }
};

} // namespace zvmtest
