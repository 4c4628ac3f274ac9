// The server on loopback sockets, against a board that lists what it was asked: both framings,
// clients at once, the limits that close one connection only, and who may connect.
#include "commandtable.h"
#include "fakeboard.h"
#include "platform_clock.h"
#include "server.h"
#include "waitfor.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>
#include <memory>

using namespace kr508::remote;

namespace {

using remotetest::kWaitMs;
using remotetest::waitFor;

// A client socket in the same thread as the server under test. Its waits have to keep the event
// loop turning, since a blocking wait would also stop the server from accepting, reading and
// replying.
struct Connection
{
    std::unique_ptr<QTcpSocket> socket = std::make_unique<QTcpSocket>();
    bool connected = false;

    // True once connected, even when the server closes the connection at once.
    bool open(quint16 port, const QHostAddress &from = QHostAddress())
    {
        // Binding to another loopback address makes the server see a different peer; port 0 leaves
        // the source port to the system.
        if (!from.isNull() && !socket->bind(from, 0))
            return false;
        // Hooked up before connecting and kept as a flag, because the socket may be unconnected
        // again by the time waitFor() looks at its state. The lambda holds this, so a Connection
        // must not be moved once opened.
        QObject::connect(socket.get(), &QTcpSocket::connected, [this] { connected = true; });
        socket->connectToHost(QHostAddress::LocalHost, port);
        return waitFor([this] { return connected; });
    }
    void send(const QByteArray &bytes)
    {
        // flush() writes what the system takes at once; the rest of a large payload goes out as
        // the event loop runs.
        socket->write(bytes);
        socket->flush();
    }
    // The next reply line, or a null array when none came in time.
    QByteArray line()
    {
        // Tries for about kWaitMs in steps of 10 ms. A line already buffered ends the loop before
        // the state is looked at, so a reply that came just ahead of a close is still returned.
        for (int i = 0; i < kWaitMs / 10 && !socket->canReadLine(); ++i) {
            if (socket->state() != QAbstractSocket::ConnectedState && !socket->canReadLine())
                return {};
            QTest::qWait(10);
        }
        if (!socket->canReadLine())
            return {};
        // Drops the newline that ends the line.
        return socket->readLine().chopped(1);
    }
    bool closedByServer()
    {
        // Sees only that the socket is unconnected, so it tells of the server's doing only where
        // the test has not closed the socket itself.
        return waitFor([this] { return socket->state() == QAbstractSocket::UnconnectedState; });
    }
};

} // namespace

// Each test gets a new board, command table and server from init() and talks to them through real
// loopback sockets. Two things are under the test's control: the server's clock, which stands
// still until m_now is changed, and the board's whileSending, which holds a command in progress
// while other clients connect, send or leave. What ran is then read from the board's calls, and
// what was closed, refused or dropped from the server's signals and counts. Waits for socket
// events still take real time, up to kWaitMs.
class TestRemoteServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void bothFramings();
    void fourClientsAtOnce();
    void limitsCloseOneConnection_data();
    void limitsCloseOneConnection();
    void tooManyClients();
    void idleClientClosed();
    void aClientWithALineRunningIsNotIdle();
    void linesOfAClientGoneStillRun();
    void aClientClosedMidLine_data();
    void aClientClosedMidLine();
    void aClosedClientKeepsAFewLines();
    void reconnectingFloodStaysInBudget();
    void allowList();
    void nonLoopbackNeedsAllowList();

private:
    std::unique_ptr<FakeBoard> m_board;
    std::unique_ptr<CommandTable> m_table;
    std::unique_ptr<Server> m_server;
    quint16 m_scpi = 0;
    quint16 m_json = 0;
    qint64 m_now = 0; // the server's clock, advanced by the tests
};

void TestRemoteServer::init()
{
    m_now = 0;
    // Installed before the server is built, so that its times start from m_now at 0.
    platform::setMonotonicClock([this] { return m_now; });
    m_board = std::make_unique<FakeBoard>();
    m_table = std::make_unique<CommandTable>(*m_board, QStringLiteral("9.9"));
    m_server = std::make_unique<Server>(*m_table);
    // Port 0 lets the system pick a free port, so runs side by side do not collide; port() then
    // tells which one it was.
    QVERIFY(m_server->listen(Framing::Scpi, QHostAddress::LocalHost, 0));
    QVERIFY(m_server->listen(Framing::Json, QHostAddress::LocalHost, 0));
    m_scpi = m_server->port(Framing::Scpi);
    m_json = m_server->port(Framing::Json);
    QVERIFY(m_scpi != 0 && m_json != 0 && m_scpi != m_json);
}

void TestRemoteServer::cleanup()
{
    // Taken down in the reverse order of init(), since the server refers to the table and the
    // table to the board.
    m_server.reset();
    m_table.reset();
    m_board.reset();
    // The installed clock holds this, so it is taken out again after each test.
    platform::setMonotonicClock({});
}

void TestRemoteServer::bothFramings()
{
    Connection scpi, json;
    QVERIFY(scpi.open(m_scpi));
    QVERIFY(json.open(m_json));
    // Setting a code sends no reply, so the first line to come back belongs to the query.
    scpi.send("SOUR:CODE 3,77\nSOUR:CODE? 3\n");
    QCOMPARE(scpi.line(), QByteArray("77"));
    json.send(R"({"id": 1, "command": "SOURce:CODE?", "params": [3]})"
              "\n");
    QCOMPARE(json.line(), QByteArray(R"({"id":1,"result":[77]})"));
    json.send("not json\n");
    QCOMPARE(json.line(),
        QByteArray(
            R"({"error":{"code":-102,"message":"Syntax error; not a JSON object"},"id":null})"));
    // One call in all: both queries were answered from the held codes, and the malformed line
    // never reached the board.
    QCOMPARE(m_board->calls, QStringList { "codes 3=77" });
}

void TestRemoteServer::fourClientsAtOnce()
{
    constexpr int kClients = 4;
    constexpr int kLines = 50;
    Connection clients[kClients];
    for (Connection &c : clients)
        QVERIFY(c.open(m_scpi));
    QCOMPARE(m_server->clientCount(), kClients);
    // Every client sets its own channels and reads each back on the same line; all at once.
    for (int i = 0; i < kLines; ++i) {
        for (int k = 0; k < kClients; ++k) {
            const int channel = k * 64 + i + 1;
            clients[k].send(QStringLiteral("SOUR:CODE %1,%2;CODE? %1\n")
                                .arg(channel)
                                .arg(i * 10 + k + 1)
                                .toLatin1());
        }
    }
    // Replies are read only after everything is sent, so each client's 50 must come back in the
    // order of its lines and with no other client's among them.
    for (int k = 0; k < kClients; ++k) {
        for (int i = 0; i < kLines; ++i)
            QCOMPARE(clients[k].line(), QByteArray::number(i * 10 + k + 1));
    }
    // One call for each line, each naming one channel. Two clients' settings merged or lost would
    // change this number or the counts below.
    QCOMPARE(m_board->calls.size(), kClients * kLines);
    for (int k = 0; k < kClients; ++k) {
        for (int i = 0; i < kLines; ++i) {
            const QString call
                = QStringLiteral("codes %1=%2").arg(k * 64 + i + 1).arg(i * 10 + k + 1);
            QCOMPARE(m_board->calls.count(call), 1);
            QCOMPARE(m_board->held[static_cast<std::size_t>(k * 64 + i)], i * 10 + k + 1);
        }
    }
}

void TestRemoteServer::limitsCloseOneConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("closes");
    // Over the limit even though the line does end; the empty call list checked at the end of the
    // test shows that it was not run.
    QTest::newRow("a 100 KiB line")
        << QByteArray("SOUR:CODE:ALL " + QByteArray(100 * 1024, '1') + "\n") << true;
    // One byte over 64 KiB: the server must give up without waiting for a line end that may never
    // come.
    QTest::newRow("64 KiB without a line end") << QByteArray(64 * 1024 + 1, 'x') << true;
    // The length is given because the data starts with a zero byte, where a plain C string would
    // end. The two 0x0a bytes make it two whole lines, so the *OPC? sent after it starts on a line
    // of its own.
    QTest::newRow("binary garbage") << QByteArray("\x00\xff\x13\x80\x0a\xfe\xfe\x0a", 8) << false;
    // "*OPC? " is 6 bytes, so with the padding the line is exactly 65536 bytes before its newline,
    // the longest that must still pass.
    QTest::newRow("a line of 64 KiB is whole")
        << QByteArray("*OPC? " + QByteArray(64 * 1024 - 6, ' ') + "\n") << false;
}

void TestRemoteServer::limitsCloseOneConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, closes);
    Connection bad, good;
    QVERIFY(bad.open(m_scpi));
    QVERIFY(good.open(m_scpi));
    QSignalSpy closed(m_server.get(), &Server::clientClosed);
    bad.send(bytes);
    if (closes) {
        QVERIFY(bad.closedByServer());
        QCOMPARE(closed.count(), 1);
    } else {
        bad.send("*OPC?\n");
        // For the padded row this is the reply to the long line itself; for the garbage it is the
        // reply to the *OPC? just sent.
        QCOMPARE(bad.line(), QByteArray("1"));
    }
    // The second connection shows that the limit costs only the client that broke it.
    good.send("*OPC?\n");
    QCOMPARE(good.line(), QByteArray("1"));
    QVERIFY(m_board->calls.isEmpty());
}

void TestRemoteServer::tooManyClients()
{
    Limits limits;
    limits.maxClients = 3;
    m_server->setLimits(limits);
    QSignalSpy refused(m_server.get(), &Server::peerRefused);
    Connection clients[3];
    for (Connection &c : clients)
        QVERIFY(c.open(m_scpi));
    // A client counts as connected once the system has completed the handshake, which can be
    // before the server has accepted it, so the server's own count is awaited.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 3, kWaitMs);
    Connection extra;
    QVERIFY(extra.open(m_json)); // the count is over both listeners
    QVERIFY(extra.closedByServer());
    QCOMPARE(refused.count(), 1);
    clients[0].send("*OPC?\n");
    QCOMPARE(clients[0].line(), QByteArray("1"));
    // One leaves: another may come.
    clients[1].socket->disconnectFromHost();
    // The place is free only when the server has noticed the close; connecting earlier could be
    // refused.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 2, kWaitMs);
    Connection next;
    QVERIFY(next.open(m_scpi));
    next.send("*OPC?\n");
    QCOMPARE(next.line(), QByteArray("1"));
}

void TestRemoteServer::idleClientClosed()
{
    Limits limits;
    limits.idleTimeoutMs = 300;
    m_server->setLimits(limits);
    QSignalSpy closed(m_server.get(), &Server::clientClosed);
    Connection quiet, talking;
    QVERIFY(quiet.open(m_scpi));
    QVERIFY(talking.open(m_scpi));
    // Both are accepted while the clock stands at 0, so both silences are counted from there.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 2, kWaitMs);
    for (int i = 0; i < 8; ++i) { // 800 ms of a command every 100 ms
        talking.send("*OPC?\n");
        QCOMPARE(talking.line(), QByteArray("1"));
        // The clock reads 0, 100 and 200 for the first three commands and 300 for the fourth, by
        // whose reply the quiet client must be gone. The talking one is never silent for more than
        // 100 ms.
        QCOMPARE(m_server->clientCount(), i < 3 ? 2 : 1); // its 300 ms up at the fourth
        m_now += 100;
    }
    QVERIFY(quiet.closedByServer());
    QCOMPARE(closed.size(), 1);
    // The second argument of the signal is the reason for the close.
    QVERIFY(closed.at(0).at(1).toString().startsWith(QLatin1String("silent")));
    QCOMPARE(talking.socket->state(), QAbstractSocket::ConnectedState);
}

// Silent while its line waits in a ramp: the wait is the server's, not the client's.
void TestRemoteServer::aClientWithALineRunningIsNotIdle()
{
    Limits limits;
    limits.idleTimeoutMs = 300;
    m_server->setLimits(limits);
    Connection busy, other;
    QVERIFY(busy.open(m_scpi));
    QVERIFY(other.open(m_scpi));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 2, kWaitMs);
    bool otherRead = false;
    m_board->whileSending = [&] {
        // Well past the 300 ms limit while the line of busy is still running.
        m_now += 1000;
        other.send("*OPC?\n"); // read while the ramp runs: it looks at every client
        // Two pending: the line being run, which counts as well, and the one from other waiting
        // behind it.
        otherRead = waitFor([&] { return m_server->pendingCount() == 2; });
    };
    busy.send("SOUR:CODE 1,5\n");
    QCOMPARE(other.line(), QByteArray("1"));
    QVERIFY(otherRead);
    QCOMPARE(m_board->calls, QStringList { "codes 1=5" });
    QCOMPARE(m_server->clientCount(), 2);
    // Its line done, its silence counts from then.
    m_board->whileSending = {};
    // The line ended with the clock at 1000. At 1299 busy is one millisecond short of its limit
    // and stays; at 1300 it is closed. The commands from other keep that client from falling
    // silent.
    m_now += 299;
    other.send("*OPC?\n");
    QCOMPARE(other.line(), QByteArray("1"));
    QCOMPARE(busy.socket->state(), QAbstractSocket::ConnectedState);
    m_now += 1;
    other.send("*OPC?\n");
    QCOMPARE(other.line(), QByteArray("1"));
    QVERIFY(busy.closedByServer());
}

void TestRemoteServer::linesOfAClientGoneStillRun()
{
    Connection gone, other;
    QVERIFY(gone.open(m_scpi));
    QVERIFY(other.open(m_scpi));
    // Whole lines then a close: they run. A last line without its end does not.
    gone.send("SOUR:CODE 1,11\nSOUR:CODE 2,22\nSOUR:CODE 3,33");
    // disconnectFromHost() sends what is still buffered before it closes, so all three pieces
    // reach the server.
    gone.socket->disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 1, kWaitMs);
    // Sent once the other client is gone and so queued behind its lines; the reply means that
    // those are done.
    other.send("*OPC?\n");
    QCOMPARE(other.line(), QByteArray("1"));
    QCOMPARE(m_board->calls, (QStringList { "codes 1=11", "codes 2=22" }));
}

void TestRemoteServer::aClientClosedMidLine_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("closed") << false;
    QTest::newRow("reset") << true;
}

void TestRemoteServer::aClientClosedMidLine()
{
    QFETCH(bool, reset);
    Connection gone;
    QVERIFY(gone.open(m_scpi));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->clientCount(), 1, kWaitMs);
    int sends = 0;
    bool goneWhileSending = false;
    // The first send waits, as a ramp does, while its client closes and is deleted; then it
    // fails, so an error goes to the queue of a client that is no more.
    m_board->whileSending = [&] {
        // Only the first send is held up and made to fail; the send from the client's second line
        // passes straight through.
        if (sends++ > 0)
            return;
        // abort() drops the connection at once, while disconnectFromHost() closes it in order; the
        // server must cope with both in the middle of a line.
        if (reset)
            gone.socket->abort();
        else
            gone.socket->disconnectFromHost();
        goneWhileSending = waitFor([&] { return m_server->clientCount() == 0; });
        // Its deferred deletion, here and now rather than after a while of the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Set from inside the send, this fails that same send, because the board takes failNext
        // after the callback returns.
        m_board->failNext = kr508::Fault { kr508::Fault::Kind::WriteFailed, QStringLiteral("cut") };
    };
    gone.send("SOUR:CODE:ALL 500;SOUR:CODE:ALL 900\nSOUR:CODE:ALL 7\n");
    // Two calls are expected from three commands: 500 fails, 900 on the same line is skipped, and
    // 7 on the next line runs. isRunning() is checked too, as a call is listed before its send has
    // finished.
    QVERIFY(waitFor([&] { return m_board->calls.size() == 2 && !m_server->isRunning(); }));
    QVERIFY(goneWhileSending);
    // The rest of the line stopped at the failure; the next line of the client gone still ran.
    QCOMPARE(m_board->calls, (QStringList { "same 500", "same 7" }));
    Connection other;
    QVERIFY(other.open(m_scpi));
    // A new client starts with an empty error queue: the failure of the client gone must not turn
    // up here.
    other.send("SYST:ERR:COUN?;SYST:ERR?\n");
    QCOMPARE(other.line(), QByteArray(R"(0;0,"No error")"));
}

void TestRemoteServer::aClosedClientKeepsAFewLines()
{
    Limits limits;
    limits.maxClosedLines = 3;
    m_server->setLimits(limits);
    QSignalSpy dropped(m_server.get(), &Server::linesDropped);
    Connection gone, other;
    QVERIFY(gone.open(m_scpi));
    QVERIFY(other.open(m_scpi));
    // Held in the first send while the client closes with nine more lines waiting.
    int sends = 0;
    m_board->whileSending = [&] {
        if (sends++ > 0)
            return;
        // The other client's line may be in already: at least the ten.
        waitFor([&] { return m_server->pendingCount() >= 10; });
        gone.socket->disconnectFromHost();
        // Only other is left, so the server has dealt with the close before the first send goes
        // on.
        waitFor([&] { return m_server->clientCount() == 1; });
    };
    QByteArray lines;
    for (int code = 1; code <= 10; ++code)
        lines += "SOUR:CODE:ALL " + QByteArray::number(code) + '\n';
    gone.send(lines);
    other.send("*OPC?\n");
    QCOMPARE(other.line(), QByteArray("1"));
    // Of the ten lines the first was running. Of the nine waiting, three are kept by the limit and
    // six dropped, so codes 1 to 4 are sent.
    QCOMPARE(m_board->calls, (QStringList { "same 1", "same 2", "same 3", "same 4" }));
    QCOMPARE(dropped.count(), 1);
    // The second argument of linesDropped is the number of lines, reported once for the whole
    // close.
    QCOMPARE(dropped.at(0).at(1).toInt(), 6);
}

void TestRemoteServer::reconnectingFloodStaysInBudget()
{
    Limits limits;
    // Three budgets, each wider than the last: one connection, one peer address, the whole queue.
    // The lines that outlive a closed connection still count, or reconnecting would get round the
    // first.
    limits.maxPendingBytes = 64 * 1024;
    limits.maxPeerBytes = 160 * 1024;
    limits.maxQueuedBytes = 256 * 1024;
    limits.maxClosedLines = 4;
    m_server->setLimits(limits);
    QSignalSpy dropped(m_server.get(), &Server::linesDropped);
    // *WAI makes no board call, so the flood cannot set off whileSending again. A line is 4005
    // bytes, so the 17th takes a connection past its 64 KiB.
    const QByteArray line = "*WAI" + QByteArray(4000, ' ') + '\n';
    QByteArray flood;
    for (int i = 0; i < 40; ++i) // 160 KiB: more than a connection may have waiting
        flood += line;
    qint64 most = 0;
    int floods = 0;
    bool fresh = false;
    Connection holder, other;
    QVERIFY(holder.open(m_scpi));
    // While one line runs, connection after connection floods the queue from 127.0.0.2 and is
    // closed; one from 127.0.0.3 and one from 127.0.0.2 after them still get their lines in.
    m_board->whileSending = [&] {
        for (int k = 0; k < 24; ++k) {
            Connection c;
            if (!c.open(m_scpi, QHostAddress("127.0.0.2")))
                return;
            c.send(flood);
            // The server closes the flooding connection itself for going over its limit. An early
            // return leaves floods below 24, which the check after the run reports.
            if (!c.closedByServer())
                return;
            ++floods;
            // Four kept lines are about 16 KB a connection, so 24 connections would leave some 384
            // KB, more than the peer's and the whole queue's budgets, if nothing else were
            // dropped.
            most = std::max(most, m_server->queuedBytes());
        }
        QVERIFY(other.open(m_scpi, QHostAddress("127.0.0.3")));
        // Eight lines of 4018 bytes are about 32 KB, within the connection's own limit and the
        // room that the flooding address must leave to others.
        for (int i = 0; i < 8; ++i)
            other.send("SOUR:CODE? 1;" + line);
        QVERIFY(waitFor([&] { return m_server->pendingCount() >= 9; }));
        most = std::max(most, m_server->queuedBytes());
        // holder and other: none of the flooding connections is still counted as a client.
        fresh = m_server->clientCount() == 2;
    };
    holder.send("SOUR:CODE:ALL 5\n");
    // The board's call is awaited as well, because nothing is pending before the holder's line has
    // arrived either.
    QVERIFY(waitFor([&] { return !m_board->calls.isEmpty() && m_server->pendingCount() == 0; }));
    QCOMPARE(floods, 24);
    QVERIFY(fresh);
    QVERIFY2(most <= limits.maxQueuedBytes, QByteArray::number(most).constData());
    QVERIFY(dropped.count() > 0);
    // The queries waited behind the holder's send, so they read the 5 that it left on channel 1.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(other.line(), QByteArray("5"));
    Connection late;
    // The flooding address is served again once its lines have run: its budget is given back, not
    // used up for good.
    QVERIFY(late.open(m_scpi, QHostAddress("127.0.0.2")));
    late.send("*OPC?\n");
    QCOMPARE(late.line(), QByteArray("1"));
    // Back to exactly zero, so each byte counted in was counted out again, whether its line ran or
    // was dropped.
    QCOMPARE(m_server->queuedBytes(), 0);
}

void TestRemoteServer::allowList()
{
    // Loopback peers only by default: 127.0.0.2 is loopback.
    Connection second;
    QVERIFY(second.open(m_scpi, QHostAddress("127.0.0.2")));
    second.send("*OPC?\n");
    QCOMPARE(second.line(), QByteArray("1"));

    Subnet one;
    QVERIFY(parseSubnet(QStringLiteral("127.0.0.1/32"), &one));
    m_server->setAllowed({ one });
    QSignalSpy refused(m_server.get(), &Server::peerRefused);
    Connection outside, inside;
    // The handshake succeeds even for a refused peer; the refusal shows as the close that follows.
    QVERIFY(outside.open(m_scpi, QHostAddress("127.0.0.2")));
    QVERIFY(outside.closedByServer());
    QCOMPARE(refused.count(), 1);
    // The peer is given as address and port; the port is the system's choice, so only the start is
    // compared.
    QVERIFY(refused.at(0).at(0).toString().startsWith(QLatin1String("127.0.0.2:")));
    QVERIFY(inside.open(m_json, QHostAddress("127.0.0.1")));
    inside.send(R"({"id":1,"command":"*OPC?"})"
                "\n");
    QCOMPARE(inside.line(), QByteArray(R"({"id":1,"result":[1]})"));
}

void TestRemoteServer::nonLoopbackNeedsAllowList()
{
    // A second server on the same table, with no allow list set; the one from init() keeps
    // listening.
    Server server(*m_table);
    // AnyIPv4 would take connections from other machines, so listen() fails and the error text has
    // to point to the allow list.
    QVERIFY(!server.listen(Framing::Scpi, QHostAddress::AnyIPv4, 0));
    QVERIFY(server.errorString().contains(QLatin1String("allow")));
    QVERIFY(!server.isListening());

    Subnet s;
    // An IPv4 prefix has at most 32 bits.
    QVERIFY(!parseSubnet(QStringLiteral("127.0.0.1/33"), &s));
    QVERIFY(!parseSubnet(QStringLiteral("nowhere"), &s));
    QHostAddress a;
    quint16 port = 0;
    QVERIFY(parseListenAddress(QStringLiteral("127.0.0.1:5025"), &a, &port));
    QCOMPARE(a, QHostAddress(QHostAddress::LocalHost));
    QCOMPARE(port, quint16(5025));
    // The brackets set the colons of an IPv6 address apart from the one before the port; port 0 is
    // accepted.
    QVERIFY(parseListenAddress(QStringLiteral("[::1]:0"), &a, &port));
    QCOMPARE(a, QHostAddress(QHostAddress::LocalHostIPv6));
    // One more than 16 bits can hold; simply narrowed to quint16 it would become port 0 and pass
    // for a valid one.
    QVERIFY(!parseListenAddress(QStringLiteral("127.0.0.1:65536"), &a, &port));
    QVERIFY(!parseListenAddress(QStringLiteral("127.0.0.1"), &a, &port));
}

QTEST_GUILESS_MAIN(TestRemoteServer)
#include "tst_remote_server.moc"
