// The window as the instrument server: the switch "远程控制" (off by default, remembered), the
// clients in the status bar, and a client's command in the table, the log and on the board.
#include "ch347sim.h"
#include "channelguard.h"
#include "channelmap.h"
#include "mainwindow.h"
#include "remotecontrol.h"
#include "session.h"
#include "statusview.h"
#include "waitfor.h"
#include "windowfixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QScopeGuard>
#include <QSettings>
#include <QTableWidgetItem>
#include <QTcpSocket>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

using remotetest::waitFor;

class TestRemoteWindow : public QObject
{
    Q_OBJECT

private slots:
    void offByDefault();
    void aClientDrivesTheWindowsBoard();
    void theSwitchIsRemembered();
    void switchedOffMidRamp();
    void aClientClosedMidRamp();
    void aClientsRefusalIsCountedApart();
};

void TestRemoteWindow::offByDefault()
{
    WindowFixture fx;
    RemoteControl *remote = fx.window().mw_remoteControl();
    QVERIFY(remote->action());
    QVERIFY(remote->action()->isCheckable());
    QVERIFY(!remote->action()->isChecked());
    QVERIFY(!remote->isOn());
    QVERIFY(!fx.child<QLabel>("label_remoteClients")->isVisibleTo(&fx.window()));
    // Nothing remembered: restoring leaves it off.
    remote->restoreSwitch();
    QVERIFY(!remote->isOn());
}

void TestRemoteWindow::aClientDrivesTheWindowsBoard()
{
    WindowFixture fx;
    QVERIFY(fx.openUart());
    QSettings settings(fx.dir().filePath(QStringLiteral("kr508.ini")), QSettings::IniFormat);
    fx.window().mw_useSettings(&settings);
    // The settings go first: the window lets go of them, whatever the outcome.
    const auto release = qScopeGuard([&] { fx.window().mw_useSettings(nullptr); });
    RemoteControl *remote = fx.window().mw_remoteControl();
    remote->setPorts(0, 0);
    remote->action()->trigger(); // as the operator does
    QVERIFY2(remote->isOn(), qPrintable(remote->errorString()));
    QVERIFY(remote->action()->isChecked());
    QCOMPARE(settings.value(QStringLiteral("remote/enabled")).toBool(), true);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, remote->scpiPort());
    QVERIFY(waitFor([&] { return remote->clientCount() == 1; }));
    auto *label = fx.child<QLabel>("label_remoteClients");
    QVERIFY(label->isVisibleTo(&fx.window()));
    QCOMPARE(label->text(), QStringLiteral("远程客户端：1"));
    fx.takeLog();

    const int steps = fx.window().mw_tableUndoStack()->count();
    client.write("SOUR:CODE 5,700;*OPC?\n");
    QVERIFY(waitFor([&] { return client.canReadLine(); }));
    QCOMPARE(client.readLine(), QByteArray("1\n"));

    // On the board, in the recording, in the table as a step of its own, in the log.
    QCOMPARE(ch347sim_code(0, 5), 700);
    QCOMPARE(fx.cell(0, 4)->text(), QStringLiteral("700"));
    QCOMPARE(fx.cellCodes().count(0), 255);
    QCOMPARE(fx.window().mw_tableUndoStack()->count(), steps + 1);
    QVERIFY(
        fx.window().mw_tableUndoStack()->text(steps).contains(QStringLiteral("SOUR:CODE 5,700")));
    const QStringList log = fx.log();
    QVERIFY2(std::any_of(log.begin(), log.end(),
                 [](const QString &l) {
                     return l.contains(QStringLiteral("scpi: SOUR:CODE 5,700;*OPC?"));
                 }),
        qPrintable(log.join(QLatin1Char('\n'))));
    const QStringList recorded = fx.recordedLines(fx.recordingFiles().value(0));
    QCOMPARE(recorded.size(), 1);

    // A refused command changes nothing in the window either.
    client.write("SOUR:CODE 5,1024\nSYST:ERR?\n");
    QVERIFY(waitFor([&] { return client.canReadLine(); }));
    QVERIFY(client.readLine().startsWith("-222,"));
    QCOMPARE(fx.window().mw_tableUndoStack()->count(), steps + 1);
    QCOMPARE(fx.cell(0, 4)->text(), QStringLiteral("700"));

    // Off: the client is let go and the switch remembered off.
    remote->action()->trigger();
    QVERIFY(!remote->isOn());
    QVERIFY(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(!label->isVisibleTo(&fx.window()));
    QCOMPARE(settings.value(QStringLiteral("remote/enabled")).toBool(), false);
}

void TestRemoteWindow::theSwitchIsRemembered()
{
    WindowFixture fx;
    QSettings settings(fx.dir().filePath(QStringLiteral("kr508.ini")), QSettings::IniFormat);
    settings.setValue(QStringLiteral("remote/enabled"), true);
    fx.window().mw_useSettings(&settings);
    const auto release = qScopeGuard([&] { fx.window().mw_useSettings(nullptr); });
    RemoteControl *remote = fx.window().mw_remoteControl();
    remote->setPorts(0, 0);
    remote->restoreSwitch();
    QVERIFY(remote->isOn());
    QVERIFY(remote->action()->isChecked());
    // Without an open UART a command is refused, nothing reaches the table, the window lives on.
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, remote->scpiPort());
    client.write("SOUR:CODE 1,1\nSYST:ERR?\n");
    QVERIFY(waitFor([&] { return client.canReadLine(); }));
    const QByteArray error = client.readLine();
    QVERIFY2(error.startsWith("-240,") && error.contains("not open"), error.constData());
    QCOMPARE(fx.cellCodes().count(0), 256);
    client.write("*OPC?\n");
    QVERIFY(waitFor([&] { return client.canReadLine(); }));
    QCOMPARE(client.readLine(), QByteArray("1\n"));
}

void TestRemoteWindow::switchedOffMidRamp()
{
    WindowFixture fx;
    QVERIFY(fx.openUart());
    const kr508::ChannelMap::Result map = kr508::ChannelMap::parse(
        R"({"channels": {"1": {"max_step": 100, "step_ms": 20}}})", QStringLiteral("map.json"));
    QVERIFY2(map.ok, qPrintable(map.error));
    fx.window().mw_boardSession()->setChannelMap(map.map);
    RemoteControl *remote = fx.window().mw_remoteControl();
    remote->setPorts(0, 0);
    QVERIFY(remote->setOn(true));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, remote->scpiPort());
    client.write("SOUR:CODE 1,800\n"); // eight frames, 140 ms of waits
    QVERIFY(waitFor([] { return ch347sim_code(0, 1) >= 100; }));
    // The operator switches it off while the ramp runs: the client goes, the ramp goes on.
    remote->action()->trigger();
    QVERIFY(!remote->isOn());
    QVERIFY(waitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }));
    QVERIFY(waitFor([] { return ch347sim_code(0, 1) == 800; }));
    QVERIFY(waitFor([&] { return !fx.window().mw_boardSession()->queue().isBusy(); }));
    QCOMPARE(fx.cell(0, 0)->text(), QStringLiteral("800"));
    // And on again, on the same ports' kind: a new server.
    QVERIFY(remote->setOn(true));
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, remote->scpiPort());
    again.write("SOUR:CODE? 1\n");
    QVERIFY(waitFor([&] { return again.canReadLine(); }));
    QCOMPARE(again.readLine(), QByteArray("800\n"));
}

void TestRemoteWindow::aClientClosedMidRamp()
{
    WindowFixture fx;
    QVERIFY(fx.openUart());
    const kr508::ChannelMap::Result map = kr508::ChannelMap::parse(
        R"({"channels": {"1": {"max": 800, "max_step": 100, "step_ms": 20}}})",
        QStringLiteral("map.json"));
    QVERIFY2(map.ok, qPrintable(map.error));
    fx.window().mw_boardSession()->setChannelMap(map.map);
    RemoteControl *remote = fx.window().mw_remoteControl();
    remote->setPorts(0, 0);
    QVERIFY(remote->setOn(true));
    auto gone = std::make_unique<QTcpSocket>();
    gone->connectToHost(QHostAddress::LocalHost, remote->scpiPort());
    // Five frames to 500, then 900 is over the channel's max: refused once the ramp is done,
    // by which time its client has closed and gone.
    gone->write("SOUR:CODE 1,500;SOUR:CODE 1,900\n");
    QVERIFY(waitFor([] { return ch347sim_code(0, 1) >= 100; }));
    gone.reset();
    QVERIFY(waitFor([&] { return remote->clientCount() == 0; }));
    QTcpSocket other;
    other.connectToHost(QHostAddress::LocalHost, remote->scpiPort());
    other.write("*OPC?;SYST:ERR?\n");
    QVERIFY(waitFor([&] { return other.canReadLine(); }));
    QCOMPARE(other.readLine(), QByteArray("1;0,\"No error\"\n"));
    QCOMPARE(ch347sim_code(0, 1), 500);
    QCOMPARE(fx.cell(0, 0)->text(), QStringLiteral("500"));
}

// A command of a client refused at the gate is listed under that client and counted apart; the
// operator's own refusal after it is the operator's.
void TestRemoteWindow::aClientsRefusalIsCountedApart()
{
    WindowFixture fx;
    QVERIFY(fx.openUart());
    QFile map(fx.dir().filePath(QStringLiteral("map.json")));
    QVERIFY(map.open(QIODevice::WriteOnly));
    map.write(R"({"channels": {"5": {"max": 600}}})");
    map.close();
    QVERIFY(fx.window().mw_channelGuard()->loadMap(map.fileName()));
    RemoteControl *remote = fx.window().mw_remoteControl();
    remote->setPorts(0, 0);
    remote->action()->trigger();
    QVERIFY2(remote->isOn(), qPrintable(remote->errorString()));
    StatusView *status = fx.window().mw_statusView();
    auto *count = fx.child<QToolButton>("button_statusProblems");
    QCOMPARE(count->text(), QStringLiteral("问题: 0"));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, remote->scpiPort());
    QVERIFY(waitFor([&] { return remote->clientCount() == 1; }));
    client.write("SOUR:CODE 5,700\nSYST:ERR?\n");
    QVERIFY(waitFor([&] { return client.canReadLine(); }));
    QVERIFY(!client.readLine().startsWith("0,"));
    QCOMPARE(ch347sim_code(0, 5), 0);

    QCOMPARE(count->text(), QStringLiteral("问题: 0（远程客户端: 1）"));
    QVERIFY(!status->messageIsProblem());
    QCOMPARE(status->problems().size(), 1);
    const StatusView::Problem problem = status->problems().first();
    QVERIFY2(problem.client.startsWith(QStringLiteral("127.0.0.1")), qPrintable(problem.client));
    QVERIFY2(problem.kind.startsWith(QStringLiteral("远程客户端 ") + problem.client),
        qPrintable(problem.kind));
    QVERIFY(remote->activeClient().isEmpty());

    // The operator's own, with no client's command running.
    kr508::Codes codes {};
    codes[4] = 700;
    QVERIFY(fx.window().mw_boardSession()->setCodes(codes));
    QVERIFY(!fx.window().mw_boardSession()->sendVoltage(3, 0xAA, 0xAA));
    QCOMPARE(count->text(), QStringLiteral("问题: 1（远程客户端: 1）"));
    QVERIFY(status->messageIsProblem());
    QVERIFY(status->problems().last().client.isEmpty());
    fx.takeBoxes();
    remote->action()->trigger();
}

QTEST_MAIN(TestRemoteWindow)
#include "tst_remote_window.moc"
