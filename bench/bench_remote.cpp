// The instrument server on loopback: the round trip of a query, commands a second, and what a
// command costs over the same frame sent straight through the session, against the frame's own
// wire time. The server and its session run in a thread of their own, as in kr508ctl serve;
// the client is a blocking socket in this thread. On the stand-in, whose writes take no time,
// so what is measured is the server and the session alone.
#include "commandtable.h"
#include "server.h"
#include "session.h"
#include "sessionboard.h"

#include <QCoreApplication>
#include <QDir>
#include <QSemaphore>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

namespace {

using namespace kr508;

// Commands a batch of BM_RemoteCommandsPerSecond.
constexpr int kBatch = 200;

// 340 bytes of 10 bits (8N1) at 115200 baud: a frame's time on the wire.
constexpr double kFrameWireSeconds = 340.0 * 10.0 / 115200.0;

class ServerThread : public QThread
{
public:
    quint16 port = 0;
    QSemaphore ready;

protected:
    void run() override
    {
        Session session;
        if (!session.open(Endpoint {}, LineParams {}))
            qFatal("cannot open the stand-in's bridge: %s", qPrintable(session.lastFault().text));
        remote::SessionBoard board(session);
        remote::CommandTable table(board, QStringLiteral("bench"));
        remote::Server server(table);
        if (!server.listen(remote::Framing::Scpi, QHostAddress::LocalHost, 0))
            qFatal("%s", qPrintable(server.errorString()));
        port = server.port(remote::Framing::Scpi);
        ready.release();
        exec();
        server.close();
        session.close();
    }
};

ServerThread *server()
{
    static ServerThread *thread = [] {
        auto *t = new ServerThread;
        t->start();
        t->ready.acquire();
        return t;
    }();
    return thread;
}

struct Client
{
    QTcpSocket socket;
    Client()
    {
        socket.connectToHost(QHostAddress::LocalHost, server()->port);
        if (!socket.waitForConnected(5000))
            qFatal("cannot connect");
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    QByteArray ask(const QByteArray &line)
    {
        socket.write(line);
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(5000))
                qFatal("no answer to %s", line.constData());
        }
        return socket.readLine();
    }
};

void BM_RemoteRoundTripCodeAll(benchmark::State &state)
{
    Client c;
    for (auto _ : state) {
        const QByteArray reply = c.ask("SOURce:CODE:ALL?\n");
        if (reply.count(',') != 255)
            state.SkipWithError("not 256 codes");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoteRoundTripCodeAll)->UseRealTime();

// One channel set and the whole line answered: a frame written and recorded each time.
void BM_RemoteSetCode(benchmark::State &state)
{
    Client c;
    int n = 0;
    for (auto _ : state) {
        const QByteArray line = "SOUR:CODE " + QByteArray::number(n % 256 + 1) + ','
            + QByteArray::number(n % 1024) + ";*OPC?\n";
        if (c.ask(line) != "1\n")
            state.SkipWithError("refused");
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RemoteSetCode)->UseRealTime();

// Commands sent back to back, one *OPC? after each batch: the server's rate.
void BM_RemoteCommandsPerSecond(benchmark::State &state)
{
    Client c;
    QByteArray batch;
    for (int i = 0; i < kBatch; ++i)
        batch += "SOUR:CODE " + QByteArray::number(i + 1 > 256 ? i - 255 : i + 1) + ','
            + QByteArray::number((i * 5) % 1024) + '\n';
    batch += "*OPC?\n";
    for (auto _ : state) {
        if (c.ask(batch) != "1\n")
            state.SkipWithError("refused");
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RemoteCommandsPerSecond)->UseRealTime();

// The same frame straight through a session of this thread: what a command costs without the
// server.
void BM_SessionSetCode(benchmark::State &state)
{
    Session session;
    if (!session.open(Endpoint {}, LineParams {}))
        state.SkipWithError("cannot open");
    Codes codes {};
    int n = 0;
    for (auto _ : state) {
        codes[std::size_t(n % 256)] = n % 1024;
        session.setCodes(codes);
        if (!session.sendVoltage(icd::kTypeDifferentValue, icd::kSelectAll, icd::kSelectAll))
            state.SkipWithError("not sent");
        ++n;
    }
    session.close();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SessionSetCode)->UseRealTime();

class Reporter : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> secondsPerItem;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // With repetitions, their median; else the one run.
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if ((r.run_type != Run::RT_Iteration && !median) || r.iterations <= 0)
                continue;
            // "BM_Name/real_time_median": the case's own name.
            const std::string name = r.benchmark_name();
            const std::string base = name.substr(0, name.find('/'));
            const double items = base == "BM_RemoteCommandsPerSecond" ? kBatch : 1.0;
            secondsPerItem[base] = r.GetAdjustedRealTime() * 1e-9 / items;
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    // Recording files go to the current directory.
    QTemporaryDir workDir;
    if (!workDir.isValid() || !QDir::setCurrent(workDir.path()))
        return 1;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (server()->isRunning()) {
        server()->quit();
        server()->wait();
    }

    const auto at = [&](const char *name) {
        const auto it = reporter.secondsPerItem.find(name);
        return it == reporter.secondsPerItem.end() ? -1.0 : it->second;
    };
    const double served = at("BM_RemoteCommandsPerSecond");
    const double direct = at("BM_SessionSetCode");
    const double roundTrip = at("BM_RemoteRoundTripCodeAll");
    bool met = true;
    if (roundTrip > 0)
        std::printf("\nround trip of SOURce:CODE:ALL? on loopback: %.1f us\n", roundTrip * 1e6);
    if (served > 0)
        std::printf("commands a second (pipelined, each a frame written and recorded): %.0f\n",
            1.0 / served);
    if (served > 0 && direct > 0) {
        const double overhead = served - direct;
        const double share = overhead / kFrameWireSeconds * 100.0;
        met = share < 1.0;
        std::printf("a command's overhead over the session's own send: %.1f us, %.3f %% of a "
                    "frame's %.1f ms on the wire (target under 1 %%): %s\n",
            overhead * 1e6, share, kFrameWireSeconds * 1e3, met ? "met" : "NOT MET");
    }
    QDir::setCurrent(QDir::tempPath());
    return met ? 0 : 2;
}
