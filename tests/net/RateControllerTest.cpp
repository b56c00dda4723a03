// The rate controller and the rate-limited socket on a clock the test sets,
// over a real connection on 127.0.0.1.

#include "net/RateController.h"
#include "net/RcTcpSocket.h"

#include "HttpTestServer.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <memory>

namespace {

using httptest::waitFor;

// A connected pair: the server's end and an RcTcpSocket under a controller
// whose clock the test moves.
struct Connection : ::testing::Test {
    QTcpServer listener;
    QTcpSocket* serverEnd = nullptr;
    RateController controller;
    RcTcpSocket* socket = nullptr;
    qint64 now = 0;

    void SetUp() override
    {
        httptest::application();
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        controller.setClock([this] { return now; });
        controller.setDownloadLimit(1000);
        controller.setUploadLimit(1000);
        socket = new RcTcpSocket(&listener);
        controller.addSocket(socket);
        socket->connectToHost(QStringLiteral("127.0.0.1"), listener.serverPort());
        ASSERT_TRUE(waitFor([&] { return listener.hasPendingConnections() || serverEnd; }));
        serverEnd = listener.nextPendingConnection();
        ASSERT_NE(serverEnd, nullptr);
        ASSERT_TRUE(waitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    }
    void TearDown() override { controller.removeSocket(socket); }

    // Sends bytes from the server's end and waits until the client's side of
    // the connection holds them all (or the controller took some).
    void serverSends(int count)
    {
        serverEnd->write(QByteArray(count, 'x'));
        ASSERT_TRUE(serverEnd->waitForBytesWritten(5000));
        const qint64 expected = socket->networkBytesAvailable() + socket->incomingSize() + count;
        waitFor([&] { return socket->networkBytesAvailable() + socket->incomingSize() >= expected; }, 2000);
    }
};

TEST_F(Connection, BudgetsFollowTheClock)
{
    // The first run after construction has a full second (here started by
    // the arriving bytes themselves).
    serverSends(3000);
    controller.transfer();
    const qint64 first = socket->incomingSize();
    EXPECT_GT(first, 0);
    EXPECT_LE(first, 1000);
    EXPECT_TRUE(controller.transferScheduled());

    // 50 ms later: 50 bytes.
    now += 50;
    controller.transfer();
    EXPECT_EQ(socket->incomingSize(), first + 50);

    // Again within the same millisecond: both budgets 0, it only schedules.
    controller.transfer();
    EXPECT_EQ(socket->incomingSize(), first + 50);
    EXPECT_TRUE(controller.transferScheduled());

    // After a silent while: one second's worth, no more.
    now += 5000;
    controller.transfer();
    EXPECT_EQ(socket->incomingSize(), first + 1050);

    // The user reads from the incoming bytes only.
    EXPECT_EQ(socket->bytesAvailable(), first + 1050);
    EXPECT_EQ(socket->read(100).size(), 100);
    EXPECT_EQ(socket->incomingSize(), first + 950);
    EXPECT_FALSE(socket->canReadLine());
}

TEST_F(Connection, AClosingServerHandsOverTheRest)
{
    serverSends(2000);
    serverEnd->write("last line\n");
    serverEnd->disconnectFromHost();
    controller.transfer();
    EXPECT_LE(socket->incomingSize(), 1000);
    // Nothing more will come: reading takes everything regardless of the limit.
    ASSERT_TRUE(waitFor([&] { return socket->bytesAvailable() == 2010; }, 5000)) << socket->bytesAvailable();
    EXPECT_TRUE(socket->canReadLine());
    const QByteArray all = socket->readAll();
    EXPECT_EQ(all.size(), 2010);
    EXPECT_TRUE(all.endsWith("last line\n"));
}

TEST_F(Connection, WritesNeverWaitAndLeaveAtThePace)
{
    // The write returns at once; its first run (a full second) sends 1000.
    const QByteArray data(2500, 'w');
    EXPECT_EQ(socket->write(data), 2500);
    const qint64 before = socket->outgoingSize();
    EXPECT_GE(before, 1500);
    now += 100;
    controller.transfer();
    EXPECT_EQ(before - socket->outgoingSize(), 100);
    for (int i = 0; i < 40 && socket->outgoingSize() > 0; ++i) {
        now += 1000;
        controller.transfer();
        socket->waitForBytesWritten(100);
    }
    EXPECT_EQ(socket->outgoingSize(), 0);
    QByteArray received;
    ASSERT_TRUE(waitFor([&] {
        received += serverEnd->readAll();
        return received.size() >= 2500;
    }));
    EXPECT_EQ(received, data);
}

TEST_F(Connection, LimitsSetTheReadBufferAndDoNotOverflow)
{
    controller.setDownloadLimit(5000);
    EXPECT_EQ(socket->readBufferSize(), 10000);
    // Far above 2147483 bytes per second: one run takes everything there is.
    controller.setDownloadLimit(qint64(3) << 30);
    EXPECT_EQ(socket->readBufferSize(), qint64(6) << 30);
    serverSends(3000);
    controller.transfer();
    EXPECT_EQ(socket->incomingSize(), 3000);
}

// A channel without a network: the controller's arithmetic alone.
struct FakeChannel : QObject, RateControlledChannel {
    qint64 held = 0;
    qint64 taken = 0;
    qint64 networkBytesAvailable() const override { return held; }
    qint64 readFromSocket(qint64 maximum) override
    {
        const qint64 n = std::min(maximum, held);
        held -= n;
        taken += n;
        return n;
    }
    qint64 networkBytesToWrite() const override { return 0; }
    qint64 writeToSocket(qint64) override { return 0; }
    bool canTransferMore() const override { return held > 0; }
    void setNetworkReadBufferSize(qint64) override {}
    QObject* transferNotifier() override { return this; }
};

TEST(RateController, BudgetsAreSharedAndIdleWithoutWork)
{
    httptest::application();
    RateController controller;
    qint64 now = 0;
    controller.setClock([&] { return now; });
    controller.setDownloadLimit(1000);
    FakeChannel a, b, idle;
    a.held = 10000;
    b.held = 100;
    controller.addSocket(&a);
    controller.addSocket(&b);
    controller.addSocket(&idle);
    controller.transfer();
    // b's share it could not use goes to a.
    EXPECT_EQ(b.taken, 100);
    EXPECT_EQ(a.taken, 900);
    EXPECT_TRUE(controller.transferScheduled());
    now += 250;
    controller.transfer();
    EXPECT_EQ(a.taken, 1150);
    // Nothing to move: no run is scheduled.
    a.held = 0;
    now += 1000;
    controller.transfer();
    controller.transfer();
    httptest::spin(120);
    EXPECT_FALSE(controller.transferScheduled());
    EXPECT_EQ(a.taken, 1150);
    controller.removeSocket(&a);
    controller.removeSocket(&b);
    controller.removeSocket(&idle);
}

} // namespace
