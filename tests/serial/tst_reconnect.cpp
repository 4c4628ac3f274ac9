// A bridge unplugged and plugged in again while the window has it open: the panel shows the
// closed pattern while it is away and the open one when it is back, with the same line (SPI)
// parameters, and the reconnect itself sends nothing to the board.
#include "ch347sim.h"
#include "failinghugeallocation.h"
#include "mainwindow.h"
#include "windowfixture.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <array>

namespace {

struct UartLine
{
    unsigned long baud = 0;
    int dataBits = 0, parity = 0, stopBits = 0, byteTimeout = 0;
    bool operator==(const UartLine &o) const
    {
        return baud == o.baud && dataBits == o.dataBits && parity == o.parity
            && stopBits == o.stopBits && byteTimeout == o.byteTimeout;
    }
};

UartLine storedLine(int index)
{
    UartLine line;
    ch347sim_uart_config(
        index, &line.baud, &line.dataBits, &line.parity, &line.stopBits, &line.byteTimeout);
    return line;
}

std::array<unsigned char, 20> storedSpiRecord(int index)
{
    std::array<unsigned char, 20> record {};
    ch347sim_spi_config(index, record.data());
    return record;
}

bool hasLine(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix) || line.startsWith(QLatin1Char('"') + prefix))
            return true;
    }
    return false;
}

class ReconnectFixture : public WindowFixture
{
public:
    ReconnectFixture()
        : WindowFixture(Pane::Skipped)
    {
        watchDevicesByHand();
    }

    QString spiPattern() const
    {
        return enabled(
            { "comboBox_spiDevList", "pushButton_spiOpenDev", "pushButton_spiCloseDev" });
    }
    bool openSpi()
    {
        click("pushButton_spiRefreshDev");
        click("pushButton_spiOpenDev");
        return spiPattern() == QLatin1String("001");
    }
    // 9600 baud, 2 stop bits, even parity, byte time-out 7: nothing like the bridge's power-on
    // line.
    void setLine()
    {
        combo("comboBox_uartBps")->setCurrentIndex(1);
        combo("comboBox_uartStop")->setCurrentIndex(2);
        combo("comboBox_uartVerify")->setCurrentIndex(2);
        child<QLineEdit>("lineEdit_uartTimeOut")->setText(QStringLiteral("7"));
        click("pushButton_uartSetPara");
    }
    // SPI mode 3, clock selector 5, MSB first.
    void initSpi()
    {
        combo("comboBox_spiMode")->setCurrentIndex(3);
        combo("comboBox_spiFreq")->setCurrentIndex(5);
        combo("comboBox_spiDataOrder")->setCurrentIndex(1);
        click("pushButton_spiInit");
    }
    QAction *action(const char *name) const
    {
        return window().findChild<QAction *>(QString::fromLatin1(name));
    }
};

const UartLine kSetLine { 9600, 8, 2, 2, 7 };

} // namespace

class ReconnectTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menuHoldsBothSwitches();
    void switchesRemembered();
    void undecodableSwitchesKeepTheirDefaults();
    void uartReopenedWithItsLine();
    void uartLostOnFailedWrite();
    void watchTickRunsTheCheck();
    void spiReopenedWithItsParameters();
    void bothSidesOfOneBridge();
    void otherBridgeIsNotTakenForIt();
    void reconnectSwitchedOff();
    void operatorCloseEndsReconnecting();

private:
    QTemporaryDir m_settingsDir;
};

void ReconnectTest::initTestCase()
{
    // The operator's switches are saved as they change: never into the real settings.
    QVERIFY(m_settingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsDir.path());
}

void ReconnectTest::switchesRemembered()
{
    // The window's one settings store, as main() gives it.
    QSettings settings(
        m_settingsDir.filePath(QStringLiteral("switches.ini")), QSettings::IniFormat);
    {
        ReconnectFixture f;
        f.window().mw_useSettings(&settings);
        f.window().mw_restoreSerialSwitches(false);
        QVERIFY(!f.action("action_systemPorts")->isChecked());
        QVERIFY(f.action("action_reconnect")->isChecked());
        f.action("action_systemPorts")->trigger();
        f.action("action_reconnect")->trigger();
    }
    {
        ReconnectFixture f;
        f.window().mw_useSettings(&settings);
        // Built without the restore, as here: the defaults.
        QVERIFY(!f.action("action_systemPorts")->isChecked());
        f.window().mw_restoreSerialSwitches(false);
        QVERIFY(f.action("action_systemPorts")->isChecked());
        QVERIFY(!f.action("action_reconnect")->isChecked());
        f.action("action_systemPorts")->trigger();
        f.action("action_reconnect")->trigger();
    }
    {
        ReconnectFixture f;
        f.window().mw_useSettings(&settings);
        // The command-line flag turns the ports on whatever was saved.
        f.window().mw_restoreSerialSwitches(true);
        QVERIFY(f.action("action_systemPorts")->isChecked());
        QVERIFY(f.action("action_reconnect")->isChecked());
    }
}

// QSettings throws on the first read of a value it cannot decode, and on writing the file back:
// the switches keep their defaults, switching them ends nothing, and the file stays as it was.
void ReconnectTest::undecodableSwitchesKeepTheirDefaults()
{
    // Where a program that named no organisation keeps them.
    const QString path = m_settingsDir.filePath(QStringLiteral("KR508/KR508.conf"));
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    const QByteArray content = "[serial]\nsystemPorts=true\nreconnect=false\nx=@Variant("
                               "\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)\n";
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    {
        ReconnectFixture f;
        f.window().mw_restoreSerialSwitches(false);
        QVERIFY(!f.action("action_systemPorts")->isChecked());
        QVERIFY(f.action("action_reconnect")->isChecked());
        f.action("action_systemPorts")->trigger();
        f.action("action_reconnect")->trigger();
        QVERIFY(f.action("action_systemPorts")->isChecked());
        QVERIFY(!f.action("action_reconnect")->isChecked());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    QVERIFY(QFile::remove(path));
}

void ReconnectTest::menuHoldsBothSwitches()
{
    ReconnectFixture f;
    QMenu *menu = f.window().menuBar()->actions().at(0)->menu();
    QAction *ports = f.action("action_systemPorts");
    QAction *reconnect = f.action("action_reconnect");
    QVERIFY(ports && reconnect);
    QVERIFY(menu->actions().contains(ports) && menu->actions().contains(reconnect));
    QVERIFY(ports->isCheckable() && !ports->isChecked());
    QVERIFY(reconnect->isCheckable() && reconnect->isChecked());
    QTimer *watch = f.window().findChild<QTimer *>(QStringLiteral("mw_deviceWatch"));
    QCOMPARE(watch->interval(), 1000);
    f.window().mw_setDeviceWatch(true);
    QVERIFY(watch->isActive());
    f.window().mw_setDeviceWatch(false);
    QVERIFY(!watch->isActive());
}

void ReconnectTest::uartReopenedWithItsLine()
{
    ReconnectFixture f;
    QVERIFY(f.openUart());
    f.setLine();
    QCOMPARE(storedLine(0), kSetLine);
    f.sendVoltage(0, 0, 0);
    QCOMPARE(ch347sim_frames(0, 1), 1);
    f.takeLog();

    // Present: the check changes nothing.
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("0011"));
    QVERIFY(!hasLine(f.takeLog(), ">>0#Device lost"));

    QCOMPARE(ch347sim_detach(0), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("1100"));
    QVERIFY(hasLine(f.takeLog(), ">>0#Device lost"));
    // Still away: it stays closed.
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("1100"));

    const int writesBefore = ch347sim_calls("CH347Uart_Write", -1);
    QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("0011"));
    const QStringList log = f.takeLog();
    QVERIFY2(hasLine(log, ">>0#Reopen Device...Success"), qPrintable(log.join('\n')));
    QVERIFY2(hasLine(log, "Uart_Set succ,Baudrate:9600,DataSize:8,Parity:2,StopBits:2,Timeout:7"),
        qPrintable(log.join('\n')));
    QCOMPARE(storedLine(0), kSetLine);
    QCOMPARE(ch347sim_uart_is_open(0), 1);
    // Nothing sent by the reconnect.
    QCOMPARE(ch347sim_calls("CH347Uart_Write", -1), writesBefore);
    QCOMPARE(ch347sim_uart_written(0, nullptr, 0), 0L);
    QCOMPARE(f.takeBoxes().size(), 0);

    // The operator's next send reaches the board again.
    f.sendVoltage(0, 0, 0);
    QCOMPARE(ch347sim_frames(0, 1), 1);
    QCOMPARE(ch347sim_frames(0, 0), 0);
}

void ReconnectTest::uartLostOnFailedWrite()
{
    ReconnectFixture f;
    QVERIFY(f.openUart());
    QCOMPARE(ch347sim_detach(0), 1);
    f.sendVoltage(0, 0, 0);
    // The check runs once the handler is done.
    QCOMPARE(f.serialPattern(), QString("0011"));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(f.serialPattern(), QString("1100"));
    const QStringList log = f.takeLog();
    QVERIFY(hasLine(log, "frame:1,Uart_Write 0Bytes failure."));
    QVERIFY(hasLine(log, ">>0#Device lost"));

    // A fault that leaves the bridge in place is no loss.
    QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("0011"));
    QCOMPARE(ch347sim_fail("CH347Uart_Write", 1), 1);
    f.sendVoltage(0, 0, 0);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(f.serialPattern(), QString("0011"));
}

void ReconnectTest::watchTickRunsTheCheck()
{
    ReconnectFixture f;
    QVERIFY(f.openUart());
    QTimer *watch = f.window().findChild<QTimer *>(QStringLiteral("mw_deviceWatch"));
    QCOMPARE(ch347sim_detach(0), 1);
    // One tick, as the second runs out.
    QVERIFY(QMetaObject::invokeMethod(watch, "timeout", Qt::DirectConnection));
    QCOMPARE(f.serialPattern(), QString("1100"));
    QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
    QVERIFY(QMetaObject::invokeMethod(watch, "timeout", Qt::DirectConnection));
    QCOMPARE(f.serialPattern(), QString("0011"));
}

void ReconnectTest::spiReopenedWithItsParameters()
{
    ReconnectFixture f;
    QVERIFY(f.openSpi());
    f.initSpi();
    const auto record = storedSpiRecord(0);
    QCOMPARE(int(record[0]), 3);
    QCOMPARE(int(record[1]), 5);
    QCOMPARE(int(record[2]), 1);
    f.takeLog();

    QCOMPARE(ch347sim_detach(0), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.spiPattern(), QString("110"));
    QVERIFY(hasLine(f.takeLog(), "0#SPI device lost"));

    QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
    QVERIFY(storedSpiRecord(0) != record);
    f.window().mw_checkDevices();
    QCOMPARE(f.spiPattern(), QString("001"));
    const QStringList log = f.takeLog();
    QVERIFY(hasLine(log, "0#SPI device back, reopened"));
    QVERIFY(hasLine(log, "SPI_Init succ,Mode:3,Clock:5,BitOrder:1"));
    QCOMPARE(storedSpiRecord(0), record);
    QCOMPARE(ch347sim_device_is_open(0), 1);
    QCOMPARE(ch347sim_spi_written(0, nullptr, 0), 0L);
    QCOMPARE(ch347sim_packets(0, 1) + ch347sim_packets(0, 0), 0);
}

void ReconnectTest::bothSidesOfOneBridge()
{
    ReconnectFixture f;
    QVERIFY(f.openUart());
    f.setLine();
    QVERIFY(f.openSpi());
    f.initSpi();
    QCOMPARE(ch347sim_detach(0), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern() + f.spiPattern(), QString("1100110"));

    QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern() + f.spiPattern(), QString("0011001"));
    QCOMPARE(storedLine(0), kSetLine);
    QCOMPARE(int(storedSpiRecord(0)[0]), 3);
    QCOMPARE(ch347sim_uart_is_open(0), 1);
    QCOMPARE(ch347sim_device_is_open(0), 1);
    QCOMPARE(ch347sim_uart_written(0, nullptr, 0) + ch347sim_spi_written(0, nullptr, 0), 0L);
    // Both sides work.
    f.sendVoltage(0, 0, 0);
    QCOMPARE(ch347sim_frames(0, 1), 1);
}

void ReconnectTest::otherBridgeIsNotTakenForIt()
{
    ReconnectFixture f;
    QVERIFY(f.openUart());
    QCOMPARE(ch347sim_detach(0), 1);
    f.window().mw_checkDevices();
    // Another bridge, with a device path of its own, is not the one that went.
    QCOMPARE(ch347sim_attach(2, 1, nullptr), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("1100"));
    QCOMPARE(ch347sim_uart_is_open(2), 0);
    // Once the lost one is back, it is that one that opens.
    QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("0011"));
    QCOMPARE(ch347sim_uart_is_open(0), 1);
    QCOMPARE(ch347sim_uart_is_open(2), 0);
}

void ReconnectTest::reconnectSwitchedOff()
{
    ReconnectFixture f;
    QVERIFY(f.openUart());
    QVERIFY(f.openSpi());
    f.action("action_reconnect")->trigger();
    QVERIFY(!f.action("action_reconnect")->isChecked());
    QCOMPARE(ch347sim_detach(0), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern() + f.spiPattern(), QString("1100110"));
    QVERIFY(hasLine(f.log(), ">>0#Device lost"));

    QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern() + f.spiPattern(), QString("1100110"));
    QCOMPARE(ch347sim_uart_is_open(0) + ch347sim_device_is_open(0), 0);
    QVERIFY(!hasLine(f.log(), ">>0#Reopen Device"));
    // Switching it on again does not bring back what went while it was off.
    f.window().mw_setReconnect(true);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("1100"));
    // The operator opens it by hand as always.
    QVERIFY(f.openUart());
}

void ReconnectTest::operatorCloseEndsReconnecting()
{
    ReconnectFixture f;
    QVERIFY(f.openUart());
    QCOMPARE(ch347sim_detach(0), 1);
    f.window().mw_checkDevices();
    // The operator refreshes and opens nothing; then closes whatever is left.
    f.invoke("on_pushButton_uartCloseDev_clicked");
    QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
    f.window().mw_checkDevices();
    QCOMPARE(f.serialPattern(), QString("1100"));
    QCOMPARE(ch347sim_uart_is_open(0), 0);
}

QTEST_MAIN(ReconnectTest)
#include "tst_reconnect.moc"
