// kr508ctl on a system serial port: --port for the UART subcommands, the line settings the port
// takes, frames and register replies through kr508-board, the ports `list` shows, and the
// failures.
#include "ctltestsupport.h"
#include "serialsupport.h"

#include <QtTest>
#include <cerrno>
#include <cstring>

using ctltest::CtlSandbox;
using ctltest::Result;

namespace {
// The board is a process of its own: on a loaded machine it may answer late.
constexpr int kBoardWaitMs = 10000;
} // namespace

// Each test runs kr508ctl commands through CtlSandbox and compares exit status and text. What
// stands at the far end differs: a bare pseudo-terminal where only line settings matter, a
// kr508-board process where replies are needed, and a made-up port list for `list`.
class CtlPortsTest : public QObject
{
    Q_OBJECT

private slots:
    void lineAtEachSetting_data();
    void lineAtEachSetting();
    void sameRepliesAsOnABridge();
    void listShowsSystemPorts();
    void failures_data();
    void failures();
};

// Each row gives extra options, the expected exit status and the expected termios state. Rows with
// status 1 fill the remaining columns with zeros and false, which lineAtEachSetting() does not
// compare.
void CtlPortsTest::lineAtEachSetting_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<bool>("odd");
    QTest::addColumn<bool>("stick");

    // On a pseudo-terminal the kernel clears PARENB: parity shows in PARODD and CMSPAR only,
    // and even parity (which reads back as none) is refused; 1.5 stop bits exist nowhere in
    // termios.
    QTest::newRow("defaults") << QStringList {} << 0 << int(B115200) << false << false << false;
    // The one row that changes speed, parity and stop bits together, so a setting that overwrote
    // another would show: B9600, CSTOPB and PARODD must all be there at once.
    QTest::newRow("9600 odd 2") << QStringList { "--baud", "9600", "--parity", "odd", "--stop-bits",
        "2" } << 0 << int(B9600) << true
                                << true << false;
    // Mark and space both set CMSPAR and differ in PARODD: set for mark, clear for space.
    QTest::newRow("mark") << QStringList { "--parity", "mark" } << 0 << int(B115200) << false
                          << true << true;
    QTest::newRow("space") << QStringList { "--parity", "space" } << 0 << int(B115200) << false
                           << false << true;
    QTest::newRow("even refused") << QStringList { "--parity", "even" } << 1 << 0 << false << false
                                  << false;
    // The kernel keeps a pseudo-terminal at CS8 whatever is asked.
    QTest::newRow("7 data bits refused")
        << QStringList { "--data-bits", "7" } << 1 << 0 << false << false << false;
    QTest::newRow("1.5 refused") << QStringList { "--stop-bits", "1.5" } << 1 << 0 << false << false
                                 << false;
}

void CtlPortsTest::lineAtEachSetting()
{
    QFETCH(QStringList, line);
    QFETCH(int, status);
    QFETCH(int, speed);
    QFETCH(bool, twoStop);
    QFETCH(bool, odd);
    QFETCH(bool, stick);

    TestPty pty;
    QVERIFY(pty.isOpen());
    CtlSandbox box;
    box.firstByteWaitMs = kBoardWaitMs;
    // Read while the port is open: closing puts back the line the port had before.
    termios t {};
    bool seen = false;
    // The sweep sleeps during its dwell, while it still holds the port, so this callback is the
    // moment to read the line. Only the first sleep is captured; later ones leave t alone.
    box.onSleep = [&](unsigned) {
        if (!seen)
            t = pty.line();
        seen = true;
    };
    // Nothing answers on the master side, and the sweep still has to succeed. The row's options go
    // after the fixed ones.
    const Result r = box.run(QStringList { "sweep", "--port", pty.slavePath(), "--from", "0",
                                 "--to", "1", "--dwell", "5" }
        + line);
    QCOMPARE(r.status, status);
    // A refused setting must fail with this message. The test returns here because t may never
    // have been filled in.
    if (status != 0) {
        QVERIFY2(r.err.contains(QLatin1String("set uart para failed!")), qPrintable(r.err));
        return;
    }
    // Without this check, a run that never slept would compare the zeroed t and give a misleading
    // failure.
    QVERIFY(seen);
    QCOMPARE(int(cfgetospeed(&t)), speed);
    QCOMPARE(int(t.c_cflag & CSIZE), int(CS8));
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStop);
    QCOMPARE(bool(t.c_cflag & PARODD), odd);
    QCOMPARE(bool(t.c_cflag & CMSPAR), stick);
    // Recorded as on a bridge.
    QCOMPARE(box.recordingFiles().size(), 1);
}

void CtlPortsTest::sameRepliesAsOnABridge()
{
    const QStringList send { "send", "--value", "700", "--command", "same" };
    const QStringList regs { "regs", "--dac", "编号3", "--channel", "200", "--fbk-en", "1",
        "--read", "3" };
    // Declared outside the block so that the results outlive the bridge's sandbox, which is gone
    // before the second one is made.
    Result bridgeSend, bridgeRegs;
    {
        CtlSandbox box;
        box.firstByteWaitMs = kBoardWaitMs;
        box.firstByteWaitMs = kBoardWaitMs;
        bridgeSend = box.run(send);
        bridgeRegs = box.run(regs);
    }
    QCOMPARE(bridgeSend.status, 0);
    QCOMPARE(bridgeRegs.status, 0);

    BoardProcess board;
    QVERIFY(!board.path().isEmpty());
    CtlSandbox box;
    box.firstByteWaitMs = kBoardWaitMs;
    const QStringList port { "--port", board.path() };
    const Result portSend = box.run(send + port);
    const Result portRegs = box.run(regs + port);
    QCOMPARE(portSend.status, 0);
    QCOMPARE(portRegs.status, 0);
    QCOMPARE(portSend.out, bridgeSend.out);
    QCOMPARE(portRegs.out, bridgeRegs.out);

    // The counts are read from what the board prints up to its end, so it is stopped before they
    // are checked.
    const QString stats = board.stop();
    // The voltage command, the register configuration and the read request.
    QCOMPARE(BoardProcess::frames(stats, true), 3);
    QCOMPARE(BoardProcess::frames(stats, false), 0);
    // One "same" command with 700 must reach all 256 channels, and the register frames after it
    // must leave the codes unchanged.
    QCOMPARE(BoardProcess::codes(stats), QVector<int>(256, 700));
}

void CtlPortsTest::listShowsSystemPorts()
{
    CtlSandbox box;
    box.firstByteWaitMs = kBoardWaitMs;
    // A fixed list takes the place of the machine's ports, which makes the expected text exact.
    // The second entry has no description, so it must be printed without parentheses.
    box.ports = [] {
        return QVector<DRV_Uart::ListedPort> { { QStringLiteral("/dev/ttyUSB0"),
                                                   QStringLiteral("USB Serial Device") },
            { QStringLiteral("/dev/ttyS4"), QString() } };
    };
    const Result text = box.run({ "list" });
    QCOMPARE(text.status, 0);
    QVERIFY2(text.out.endsWith(QLatin1String(
                 "Serial ports:\n  /dev/ttyUSB0 (USB Serial Device)\n  /dev/ttyS4\n")),
        qPrintable(text.out));
    // Together with the check above this fixes the order: bridges come first, serial ports last.
    QVERIFY(text.out.startsWith(QLatin1String("UART bridges:\n  0: CH347 index 0, ")));
    const Result json = box.run({ "list", "--json" });
    QVERIFY2(json.out.contains(QLatin1String("{\"interface\":\"port\",\"port\":\"/dev/ttyUSB0\","
                                             "\"text\":\"/dev/ttyUSB0 (USB Serial Device)\"}\n")),
        qPrintable(json.out));

    // Ports alone are something found.
    ch347sim_reset();
    QCOMPARE(box.run({ "list" }).status, 0);
}

// Status 1 marks a port that could not be opened, status 2 a command line that is refused.
void CtlPortsTest::failures_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");

    const QString missing = QStringLiteral("/dev/kr508-no-such-port");
    // The system's own wording for ENOENT, taken at run time because it can differ between C
    // libraries.
    const QString noFile = QString::fromLocal8Bit(std::strerror(ENOENT));
    QTest::newRow("send, no such port") << QStringList { "send", "--port",
        missing } << 1 << QStringLiteral("cannot open %1: %2").arg(missing, noFile);
    QTest::newRow("regs, no such port")
        << QStringList { "regs", "--read", "1", "--port", missing } << 1 << noFile;
    QTest::newRow("sweep, no such port")
        << QStringList { "sweep", "--from", "0", "--to", "1", "--port", missing } << 1 << noFile;
    // The port named here does not exist either, so status 2 instead of 1 shows that the clash of
    // options is reported ahead of any failure to open.
    QTest::newRow("port and bridge") << QStringList { "send", "--port", missing, "--bridge", "0" }
                                     << 2 << QStringLiteral("--port and --bridge");
    QTest::newRow("empty port") << QStringList { "send", "--port", "" } << 2
                                << QStringLiteral("--port: empty path");
}

void CtlPortsTest::failures()
{
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, said);
    CtlSandbox box;
    box.firstByteWaitMs = kBoardWaitMs;
    const Result r = box.run(args);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.contains(said), qPrintable(r.err));
    // A command that fails this way must leave no recording behind, whether the port or the
    // command line was at fault.
    QCOMPARE(box.recordingFiles().size(), 0);
}

QTEST_GUILESS_MAIN(CtlPortsTest)
#include "tst_ctlports.moc"
