// kr508ctl serve as a process on the stand-in: a client that closes while its line waits in a
// ramp. Run in the sanitizer build too, where a line run against its client's freed state is
// reported at once.
#include "waitfor.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

using remotetest::waitFor;

class TestRemoteServe : public QObject
{
    Q_OBJECT

private slots:
    void aClientClosedMidRampLeavesItsErrorsBehind();
};

void TestRemoteServe::aClientClosedMidRampLeavesItsErrorsBehind()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile map(dir.filePath(QStringLiteral("map.json")));
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write(R"({"channels": {"1": {"max": 800, "max_step": 100, "step_ms": 100}}})");
    map.close();
    QProcess serve;
    serve.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_STATE_HOME"), dir.filePath(QStringLiteral("state")));
    serve.setProcessEnvironment(env);
    serve.start(QStringLiteral(KR508CTL_PATH),
        { QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
            QStringLiteral("--json-listen"), QStringLiteral("127.0.0.1:0"),
            QStringLiteral("--channels"), QStringLiteral("map.json") });
    QVERIFY(serve.waitForStarted(remotetest::kWaitMs));
    const auto finish = qScopeGuard([&] {
        if (serve.state() != QProcess::NotRunning) {
            serve.kill();
            serve.waitForFinished(remotetest::kWaitMs);
        }
    });
    QVERIFY(waitFor([&] { return serve.canReadLine(); }));
    const QRegularExpressionMatch m
        = QRegularExpression(QStringLiteral("^listening scpi 127\\.0\\.0\\.1:(\\d+)\\n$"))
              .match(QString::fromLatin1(serve.readLine()));
    QVERIFY(m.hasMatch());
    const quint16 port = quint16(m.captured(1).toUInt());

    // Five frames to 500, 100 ms apart; then 900, over the channel's max, is refused when the
    // client that sent it has closed and gone.
    auto gone = std::make_unique<QTcpSocket>();
    gone->connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(gone->waitForConnected(remotetest::kWaitMs));
    gone->write("SOUR:CODE 1,500;SOUR:CODE 1,900\n");
    QVERIFY(gone->waitForBytesWritten(remotetest::kWaitMs));
    // The first frame is recorded: the ramp runs.
    QVERIFY(waitFor([&] {
        const QStringList files = QDir(dir.path()).entryList({ QStringLiteral("*.txt") });
        return !files.isEmpty() && QFileInfo(dir.filePath(files.first())).size() > 0;
    }));
    gone->disconnectFromHost();
    gone.reset();

    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(other.waitForConnected(remotetest::kWaitMs));
    other.write("*OPC?;SYST:ERR?;SOUR:CODE? 1\n");
    // A server that died of the line run against its client's freed state answers nothing.
    if (!waitFor([&] { return other.canReadLine(); }))
        QFAIL(serve.readAllStandardError().constData());
    QCOMPARE(other.readLine(), QByteArray("1;0,\"No error\";500\n"));

    serve.terminate();
    QVERIFY(serve.waitForFinished(remotetest::kWaitMs));
    const QByteArray err = serve.readAllStandardError();
    QCOMPARE(serve.exitStatus(), QProcess::NormalExit);
    QVERIFY2(serve.exitCode() == 0, err.constData());
    QVERIFY2(err.contains("closed by the client"), err.constData());
}

QTEST_GUILESS_MAIN(TestRemoteServe)
#include "tst_remote_serve.moc"
