// The system's serial ports end to end over real pseudo-terminals: the UART list with the switch
// off and on, the line settings the port takes at each panel setting, frames that kr508-board
// counts good and applies, register replies, a frame split across reads, a hang-up while open
// and the ports that do not open.
#include "ch347sim.h"
#include "drv_uart.h"
#include "mainwindow.h"
#include "serialsupport.h"
#include "session.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSerialPort>
#include <QTableWidgetItem>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kBoardWaitMs = 10000;

const QString kDefaultBridge = QStringLiteral("0# Simulated UART/SPI bridge");

bool hasLine(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix) || line.startsWith(QLatin1Char('"') + prefix))
            return true;
    }
    return false;
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The ports the next windows list instead of the system's; none set: the system's own.
std::optional<QVector<DRV_Uart::ListedPort>> &listedPorts()
{
    static std::optional<QVector<DRV_Uart::ListedPort>> ports;
    return ports;
}

void listPorts(const QVector<DRV_Uart::ListedPort> &ports)
{
    listedPorts() = ports;
}

class PortFixture : public WindowFixture
{
public:
    PortFixture()
        : WindowFixture(Pane::Skipped)
    {
        DRV_Uart *uart = window().mw_boardSession()->service()->icd_uart;
        // The board is a process of its own: on a loaded machine it may answer late.
        uart->Uart_setFirstByteWaitMs(kBoardWaitMs);
        uart->Uart_setPortLister(
            [] { return listedPorts() ? *listedPorts() : DRV_Uart::Uart_systemPorts(); });
        watchDevicesByHand();
    }

    // Refreshes with the system ports on and opens the entry whose text starts with location.
    bool openPort(const QString &location)
    {
        window().mw_setSystemPorts(true);
        click("pushButton_uartRefreshDev");
        const int at = items("comboBox_uartDevList")
                           .indexOf(QRegularExpression(QStringLiteral("^")
                               + QRegularExpression::escape(location) + QStringLiteral("( .*)?$")));
        if (at < 0)
            return false;
        combo("comboBox_uartDevList")->setCurrentIndex(at);
        click("pushButton_uartOpenDev");
        return serialPattern() == QLatin1String("0011");
    }
    void setLine(int bps, int stop, int parity, const QString &byteTimeout = QStringLiteral("0"))
    {
        combo("comboBox_uartBps")->setCurrentIndex(bps);
        combo("comboBox_uartStop")->setCurrentIndex(stop);
        combo("comboBox_uartVerify")->setCurrentIndex(parity);
        child<QLineEdit>("lineEdit_uartTimeOut")->setText(byteTimeout);
        click("pushButton_uartSetPara");
    }
    // Three codes typed, sent as a different-values command, a register set and a register read.
    QString session()
    {
        cell(0, 0)->setText(QStringLiteral("1023"));
        cell(7, 9)->setText(QStringLiteral("512"));
        cell(15, 15)->setText(QStringLiteral("1"));
        sendVoltage(2, 0, 0);
        click("pushButton_icdRegConfig");
        click("pushButton_icdRegRead");
        return child<QLabel>("label_icdRegRead")->text();
    }
};

} // namespace

class SystemPortsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { listedPorts().reset(); }

    void listWithSwitchOffIsTodaysList();
    void listWithoutBridges();
    void lineAtEachSetting_data();
    void lineAtEachSetting();
    void openedWithThePanelsLine();
    void oneAndAHalfStopBitsRefused();
    void closedPortNeverReachesABridge();
    void framesReachTheBoard();
    void frameSplitAcrossReads();
    void hangUpWhileOpen();
    void openFailures_data();
    void openFailures();
    void noPermission();
};

void SystemPortsTest::listWithSwitchOffIsTodaysList()
{
    PortFixture f;
    f.click("pushButton_uartRefreshDev");
    const QStringList today = f.items("comboBox_uartDevList");
    QCOMPARE(today, QStringList { kDefaultBridge });

    listPorts({ { QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USB Serial Device") },
        { QStringLiteral("/dev/ttyS4"), QString() } });
    // Named on the command line; one of them the system lists already.
    f.window().mw_addSerialPorts(
        { QStringLiteral("/tmp/kr508-port"), QStringLiteral("/dev/ttyS4") });
    f.click("pushButton_uartRefreshDev");
    QCOMPARE(f.items("comboBox_uartDevList"), today);

    f.window().mw_setSystemPorts(true);
    f.click("pushButton_uartRefreshDev");
    QCOMPARE(f.items("comboBox_uartDevList"),
        (QStringList {
            kDefaultBridge, "/dev/ttyUSB0 (USB Serial Device)", "/dev/ttyS4", "/tmp/kr508-port" }));
    QVERIFY(hasLine(f.log(), "UART:/dev/ttyUSB0 (USB Serial Device)."));
    QCOMPARE(f.combo("comboBox_uartDevList")->currentIndex(), 0);

    f.window().mw_setSystemPorts(false);
    f.click("pushButton_uartRefreshDev");
    QCOMPARE(f.items("comboBox_uartDevList"), today);
    QCOMPARE(f.takeBoxes().size(), 0);
}

void SystemPortsTest::listWithoutBridges()
{
    PortFixture f;
    ch347sim_reset();
    listPorts({ { QStringLiteral("/dev/ttyACM0"), QStringLiteral("Board") } });
    f.click("pushButton_uartRefreshDev");
    QList<ShownBox> boxes = f.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).title, QString("ERROR"));
    QCOMPARE(boxes.at(0).text, QString("not find uart device!"));

    f.window().mw_setSystemPorts(true);
    f.click("pushButton_uartRefreshDev");
    QCOMPARE(f.items("comboBox_uartDevList"), QStringList { "/dev/ttyACM0 (Board)" });
    QCOMPARE(f.takeBoxes().size(), 0);
}

void SystemPortsTest::lineAtEachSetting_data()
{
    QTest::addColumn<int>("bps");
    QTest::addColumn<int>("stop");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("twoStop");
    QTest::addColumn<bool>("odd");
    QTest::addColumn<bool>("stick");
    QTest::addColumn<QString>("logged");

    // A pseudo-terminal keeps no parity-enable bit (the kernel clears PARENB on it), so parity
    // shows in PARODD and CMSPAR only, and even parity, which reads back as none, is refused
    // there ("even" row).
    QTest::newRow("115200 8N1") << 0 << 0 << 0 << int(B115200) << false << false << false
                                << "Baudrate:115200,DataSize:8,Parity:0,StopBits:0,Timeout:0";
    QTest::newRow("9600") << 1 << 0 << 0 << int(B9600) << false << false << false
                          << "Baudrate:9600,DataSize:8,Parity:0,StopBits:0,Timeout:0";
    QTest::newRow("2 stop bits") << 0 << 2 << 0 << int(B115200) << true << false << false
                                 << "Baudrate:115200,DataSize:8,Parity:0,StopBits:2,Timeout:0";
    QTest::newRow("odd") << 0 << 0 << 1 << int(B115200) << false << true << false
                         << "Baudrate:115200,DataSize:8,Parity:1,StopBits:0,Timeout:0";
    QTest::newRow("even") << 0 << 0 << 2 << int(B115200) << false << false << false << "";
    QTest::newRow("mark") << 0 << 0 << 3 << int(B115200) << false << true << true
                          << "Baudrate:115200,DataSize:8,Parity:3,StopBits:0,Timeout:0";
    QTest::newRow("space") << 0 << 0 << 4 << int(B115200) << false << false << true
                           << "Baudrate:115200,DataSize:8,Parity:4,StopBits:0,Timeout:0";
    QTest::newRow("9600 2 stop odd") << 1 << 2 << 1 << int(B9600) << true << true << false
                                     << "Baudrate:9600,DataSize:8,Parity:1,StopBits:2,Timeout:0";
}

void SystemPortsTest::lineAtEachSetting()
{
    QFETCH(int, bps);
    QFETCH(int, stop);
    QFETCH(int, parity);
    QFETCH(int, speed);
    QFETCH(bool, twoStop);
    QFETCH(bool, odd);
    QFETCH(bool, stick);
    QFETCH(QString, logged);

    TestPty pty;
    QVERIFY(pty.isOpen());
    listPorts({ { pty.slavePath(), QString() } });
    PortFixture f;
    QVERIFY(f.openPort(pty.slavePath()));
    QVERIFY(hasLine(f.log(), QStringLiteral(">>%1#Open Device...Success").arg(pty.slavePath())));
    f.setLine(bps, stop, parity);
    const QList<ShownBox> boxes = f.takeBoxes();
    if (logged.isEmpty()) {
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).text, QString("set uart para failed!"));
        QVERIFY(hasLine(f.log(), "Uart_Set failure,"));
    } else {
        QCOMPARE(boxes.size(), 0);
        QVERIFY2(hasLine(f.log(), "Uart_Set succ," + logged), qPrintable(f.log().join('\n')));
    }

    const termios t = pty.line();
    QCOMPARE(int(cfgetospeed(&t)), speed);
    QCOMPARE(int(cfgetispeed(&t)), speed);
    QCOMPARE(int(t.c_cflag & CSIZE), int(CS8));
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStop);
    QCOMPARE(bool(t.c_cflag & PARODD), odd);
    QCOMPARE(bool(t.c_cflag & CMSPAR), stick);

    f.click("pushButton_uartCloseDev");
    QVERIFY(hasLine(f.log(), QStringLiteral(">>%1#Close device").arg(pty.slavePath())));
    QCOMPARE(f.serialPattern(), QString("1100"));
}

void SystemPortsTest::openedWithThePanelsLine()
{
    TestPty pty;
    QVERIFY(pty.isOpen());
    listPorts({ { pty.slavePath(), QString() } });
    {
        PortFixture f;
        f.combo("comboBox_uartBps")->setCurrentIndex(1);
        f.combo("comboBox_uartStop")->setCurrentIndex(2);
        QVERIFY(f.openPort(pty.slavePath()));
        // No press of the set-up button: the open itself set the line.
        const termios t = pty.line();
        QCOMPARE(int(cfgetospeed(&t)), int(B9600));
        QVERIFY(t.c_cflag & CSTOPB);
        QVERIFY(hasLine(
            f.log(), "Uart_Set succ,Baudrate:9600,DataSize:8,Parity:0,StopBits:2,Timeout:0"));
        QCOMPARE(f.takeBoxes().size(), 0);
    }
    {
        // A line the port refuses leaves it open, with the panel's box.
        TestPty other;
        listPorts({ { other.slavePath(), QString() } });
        PortFixture f;
        f.combo("comboBox_uartVerify")->setCurrentIndex(2);
        QVERIFY(f.openPort(other.slavePath()));
        const QList<ShownBox> boxes = f.takeBoxes();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes.at(0).title, QString("ERROR"));
        QCOMPARE(boxes.at(0).text, QString("set uart para failed!"));
        QCOMPARE(f.serialPattern(), QString("0011"));
        QCOMPARE(f.recordingFiles().size(), 1);
    }
}

void SystemPortsTest::oneAndAHalfStopBitsRefused()
{
    TestPty pty;
    QVERIFY(pty.isOpen());
    listPorts({ { pty.slavePath(), QString() } });
    PortFixture f;
    QVERIFY(f.openPort(pty.slavePath()));
    f.setLine(1, 0, 0);
    const termios before = pty.line();
    // A serial port of this system has no 1.5 stop bits: refused, the line left as it was.
    f.setLine(0, 1, 0);
    const QList<ShownBox> boxes = f.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).title, QString("ERROR"));
    QCOMPARE(boxes.at(0).text, QString("set uart para failed!"));
    QVERIFY(hasLine(f.log(), "Uart_Set failure,Baudrate:115200,DataSize:8,Parity:0,StopBits:1"));
    QCOMPARE(f.serialPattern(), QString("0011"));
    const termios after = pty.line();
    QCOMPARE(after.c_cflag, before.c_cflag);
    QCOMPARE(int(cfgetospeed(&after)), int(B9600));
}

void SystemPortsTest::closedPortNeverReachesABridge()
{
    TestPty pty;
    QVERIFY(pty.isOpen());
    listPorts({ { pty.slavePath(), QString() } });
    PortFixture f;
    QVERIFY(f.openPort(pty.slavePath()));
    f.click("pushButton_uartCloseDev");
    f.takeLog();
    // The register read writes and reads whatever the panel shows; bridge 0 is not the device
    // the operator had open.
    f.click("pushButton_icdRegRead");
    QCOMPARE(ch347sim_calls("CH347Uart_Write", -1), 0);
    QCOMPARE(ch347sim_calls("CH347Uart_Read", -1), 0);
    QVERIFY(hasLine(f.log(), "CH347Uart_Read 0B failure."));
    const QList<ShownBox> boxes = f.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).text, QString("read reg para failed!"));
    // Closing again: nothing to say.
    f.takeLog();
    f.invoke("on_pushButton_uartCloseDev_clicked");
    QVERIFY(!hasLine(f.log(), ">>"));
}

void SystemPortsTest::framesReachTheBoard()
{
    // The same session on the stand-in's bridge: the board model is the same code.
    QString bridgeReply;
    QVector<int> bridgeCodes;
    {
        PortFixture f;
        QVERIFY(f.openUart());
        f.setLine(0, 0, 0);
        bridgeReply = f.session();
        QCOMPARE(ch347sim_frames(0, 1), 3);
        for (int channel = 1; channel <= 256; ++channel)
            bridgeCodes << ch347sim_code(0, channel);
    }
    QCOMPARE(bridgeCodes.at(0), 1023);
    QCOMPARE(bridgeCodes.at(7 * 16 + 9), 512);
    QCOMPARE(bridgeReply.split(' ').size(), 7);

    BoardProcess board;
    QVERIFY(!board.path().isEmpty());
    listPorts({ { board.path(), QStringLiteral("kr508-board") } });
    PortFixture f;
    QVERIFY(f.openPort(board.path()));
    f.setLine(0, 0, 0);
    QCOMPARE(f.session(), bridgeReply);
    QCOMPARE(f.takeBoxes().size(), 0);
    QVERIFY(hasLine(f.log(), "frame:1,Uart_Write 340Bytes succ."));
    QVERIFY(hasLine(f.log(), "CH347Uart_Read 7B succ."));
    f.click("pushButton_uartCloseDev");

    const QString stats = board.stop();
    QCOMPARE(BoardProcess::frames(stats, true), 3);
    QCOMPARE(BoardProcess::frames(stats, false), 0);
    QCOMPARE(BoardProcess::codes(stats), bridgeCodes);
}

void SystemPortsTest::frameSplitAcrossReads()
{
    // A register read request as the program frames it, taken from the stand-in's bridge.
    QByteArray request;
    QByteArray bridgeReply;
    {
        PortFixture f;
        QVERIFY(f.openUart());
        f.click("pushButton_icdRegRead");
        request = WindowFixture::uartWritten(0);
        bridgeReply = QByteArray::fromHex(f.child<QLabel>("label_icdRegRead")->text().toLatin1());
    }
    QCOMPARE(request.size(), 340);
    QCOMPARE(bridgeReply.size(), 7);

    BoardProcess board;
    QVERIFY(!board.path().isEmpty());
    DRV_Uart uart;
    uart.Uart_setFirstByteWaitMs(kBoardWaitMs);
    QCOMPARE(uart.Uart_openPort(board.path()), 1);
    QVERIFY(uart.Uart_setPara(115200, 0, 0, 8, 0) != 0);

    QByteArray first = request.left(150);
    QByteArray rest = request.mid(150);
    QVERIFY(uart.Uart_Write(first) != 0);
    QByteArray got("untouched");
    // Half a frame has no reply: the read waits its time-out and brings nothing.
    uart.Uart_setFirstByteWaitMs(300);
    QCOMPARE(uart.Uart_Read(got), 1);
    uart.Uart_setFirstByteWaitMs(kBoardWaitMs);
    QCOMPARE(got, QByteArray());
    QVERIFY(uart.Uart_Write(rest) != 0);
    QCOMPARE(uart.Uart_Read(got), 1);
    QCOMPARE(got, bridgeReply);
    QCOMPARE(uart.Uart_closeDevice(), 1);

    const QString stats = board.stop();
    QCOMPARE(BoardProcess::frames(stats, true), 1);
    QCOMPARE(BoardProcess::frames(stats, false), 0);
}

void SystemPortsTest::hangUpWhileOpen()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("kr508-port"));
    std::unique_ptr<BoardProcess> board(new BoardProcess({ "--link", link }));
    QVERIFY(!board->path().isEmpty());
    listPorts({});
    PortFixture f;
    f.window().mw_addSerialPorts({ link });
    QVERIFY(f.openPort(link));
    // No parity: a pseudo-terminal reopened keeps the parity bits it had and refuses them again.
    f.setLine(1, 2, 0, QStringLiteral("20"));
    QCOMPARE(f.takeBoxes().size(), 0);
    f.sendVoltage(0, 0, 0);
    QCOMPARE(BoardProcess::frames(board->stop(), true), 1);
    board.reset();
    f.takeLog();

    // The board side is gone: the next send fails, and the check after it finds the port away.
    f.sendVoltage(0, 0, 0);
    QCoreApplication::sendPostedEvents();
    QStringList log = f.takeLog();
    QVERIFY2(hasLine(log, "frame:2,Uart_Write"), qPrintable(log.join('\n')));
    QVERIFY(log.join('\n').contains(QLatin1String("failure.")));
    QVERIFY2(hasLine(log, link + "#Device lost") || hasLine(log, ">>" + link + "#Device lost"),
        qPrintable(log.join('\n')));
    QCOMPARE(f.serialPattern(), QString("1100"));
    QCOMPARE(f.takeBoxes().size(), 0);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("1100"));

    // Back under the same name: reopened with the same line, nothing sent.
    board.reset(new BoardProcess({ "--link", link }));
    QVERIFY(!board->path().isEmpty());
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("0011"));
    log = f.takeLog();
    QVERIFY2(hasLine(log, ">>" + link + "#Reopen Device...Success"), qPrintable(log.join('\n')));
    QVERIFY2(hasLine(log, "Uart_Set succ,Baudrate:9600,DataSize:8,Parity:0,StopBits:2,Timeout:20"),
        qPrintable(log.join('\n')));
    QString stats = board->stop();
    QCOMPARE(BoardProcess::frames(stats, true), 0);
    QCOMPARE(BoardProcess::frames(stats, false), 0);
}

void SystemPortsTest::openFailures_data()
{
    QTest::addColumn<QString>("why");
    QTest::newRow("vanished") << "vanished";
    QTest::newRow("busy") << "busy";
}

void SystemPortsTest::openFailures()
{
    QFETCH(QString, why);
    TestPty pty;
    QVERIFY(pty.isOpen());
    QString location = pty.slavePath();
    QString reason;
    QSerialPort holder;
    if (why == QLatin1String("vanished")) {
        location = QStringLiteral("/dev/kr508-no-such-port");
        reason = systemReason(ENOENT);
    } else {
        holder.setPortName(location);
        QVERIFY(holder.open(QIODevice::ReadWrite));
        // What the system says to anyone else who tries it now.
        QSerialPort other(location);
        QVERIFY(!other.open(QIODevice::ReadWrite));
        reason = other.errorString();
    }
    QVERIFY(!reason.isEmpty());
    listPorts({ { location, QString() } });
    PortFixture f;
    QVERIFY(!f.openPort(location));
    QCOMPARE(f.serialPattern(), QString("1100"));
    QVERIFY(hasLine(f.log(), QStringLiteral(">>%1#Open Device...Failed").arg(location)));
    const QList<ShownBox> boxes = f.takeBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).title, QString("ERROR"));
    QCOMPARE(boxes.at(0).text, QStringLiteral("open uart port failed: %1").arg(reason));
    QVERIFY(boxes.at(0).yesNoButtons && boxes.at(0).yesIsDefault);

    // A later open refused for another reason (nothing listed) is not given that port's reason.
    ch347sim_detach(0);
    listPorts({});
    f.click("pushButton_uartRefreshDev");
    f.expectErrorBoxes(QStringList { "not find uart device!" });
    f.click("pushButton_uartOpenDev");
    f.expectErrorBoxes(QStringList());
    QVERIFY(hasLine(f.log(), "Failed to open the device. Please refresh device first!"));
}

void SystemPortsTest::noPermission()
{
    TestPty pty;
    QVERIFY(pty.isOpen());
    const QByteArray path = pty.slavePath().toLocal8Bit();
    int channel[2];
    QCOMPARE(pipe(channel), 0);
    // Root opens any port: the open is tried by a child that gave up root; a user who owns the
    // port tries it once its mode lets nobody in.
    const bool root = geteuid() == 0;
    if (!root)
        QCOMPARE(chmod(path.constData(), 0), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (root && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(3);
        DRV_Uart uart;
        const int opened = uart.Uart_openPort(QString::fromLocal8Bit(path));
        const QByteArray said = uart.Uart_openError().toUtf8();
        if (write(channel[1], said.constData(), size_t(said.size())) < 0)
            _exit(4);
        _exit(opened ? 1 : 0);
    }
    ::close(channel[1]);
    QByteArray said;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0)
        said.append(buffer, int(n));
    ::close(channel[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(QString::fromUtf8(said), systemReason(EACCES));
}

QTEST_MAIN(SystemPortsTest)
#include "tst_systemports.moc"
