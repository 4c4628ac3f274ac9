// The session's whole board: its SPI side (list, open, close, set-up, each fault a value) and the
// devices of both sides as values, on the stand-in's bridges and on listed serial ports.
#include "app_icd.h"
#include "ch347sim.h"
#include "devicewatch.h"
#include "drv_uart.h"
#include "logcapture.h"
#include "platform_sleep.h"
#include "session.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <memory>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>
#endif

using kr508::DeviceInfo;
using kr508::Fault;
using kr508::Session;

struct Bridge
{
    int index;
    int chipMode; // 3: a UART without an SPI side
};
using Bridges = QVector<Bridge>;
using Ports = QVector<DRV_Uart::ListedPort>;

Q_DECLARE_METATYPE(Fault::Kind)
Q_DECLARE_METATYPE(Bridges)
Q_DECLARE_METATYPE(Ports)
Q_DECLARE_METATYPE(QList<kr508::DeviceWatch::Change>)

namespace {

void attach(const Bridges &bridges)
{
    ch347sim_reset();
    for (const Bridge &b : bridges)
        ch347sim_attach(
            b.index, b.chipMode, QStringLiteral("bridge %1").arg(b.index).toUtf8().constData());
}

// A device as one comparable line: kind, position, index, name, path, open.
QString line(const DeviceInfo &d)
{
    const char *kinds[] = { "uart", "spi", "port" };
    return QStringLiteral("%1 %2 %3 '%4' %5 %6")
        .arg(QLatin1String(kinds[int(d.kind)]))
        .arg(d.position)
        .arg(d.index)
        .arg(d.name, d.path)
        .arg(d.open ? "open" : "closed");
}

QStringList lines(const kr508::Devices &devices)
{
    QStringList out;
    for (const DeviceInfo &d : devices)
        out << line(d);
    return out;
}

QByteArray spiRecord(int index)
{
    unsigned char record[20] = {};
    if (!ch347sim_spi_config(index, record))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(record), 20);
}

// A session listing both sides, with the system ports on and these in place of the system's.
struct Lister
{
    explicit Lister(const Ports &ports = {})
    {
        DRV_Uart *uart = session.service()->icd_uart;
        uart->Uart_setPortLister([ports] { return ports; });
        uart->Uart_setSystemPorts(true);
    }
    void listBoth()
    {
        session.listDevices();
        session.spi().list();
    }
    Session session;
};

} // namespace

class SessionDevicesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void devicesAsListed_data();
    void devicesAsListed();
    void openFlagsFollowEachSide();
    void portOpenedByLocationIsShownUnlisted();

    void spiFaults_data();
    void spiFaults();
    void successClearsTheFault();
    void setUpReachesTheBridge();
    void ownServiceClosesTheSpiSideAtTheEnd();

    void watchFindsABridgeGoneAndBack_data();
    void watchFindsABridgeGoneAndBack();

private:
    std::unique_ptr<LogCapture> log;
};

void SessionDevicesTest::init()
{
    // A UART's close waits for the bytes in flight; here nothing is.
    platform::setSleeper([](unsigned) {});
    log = std::make_unique<LogCapture>();
}

void SessionDevicesTest::cleanup()
{
    log.reset();
    platform::setSleeper({});
    ch347sim_default();
}

void SessionDevicesTest::devicesAsListed_data()
{
    QTest::addColumn<Bridges>("bridges");
    QTest::addColumn<Ports>("ports");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nothing") << Bridges {} << Ports {} << QStringList {};
    QTest::newRow("one bridge, both sides")
        << Bridges { { 0, 1 } } << Ports {}
        << QStringList { "uart 0 0 '0# bridge 0' sim://ch347/0 closed",
               "spi 0 0 '0# bridge 0' sim://ch347/0 closed" };
    // A bridge without an SPI side is on the UART list only; positions are per list.
    QTest::newRow("bridges at 2 and 9, 9 without SPI, at 14")
        << Bridges { { 2, 0 }, { 9, 3 }, { 14, 2 } } << Ports {}
        << QStringList { "uart 0 2 '2# bridge 2' sim://ch347/2 closed",
               "uart 1 9 '9# bridge 9' sim://ch347/9 closed",
               "uart 2 14 '14# bridge 14' sim://ch347/14 closed",
               "spi 0 2 '2# bridge 2' sim://ch347/2 closed",
               "spi 1 14 '14# bridge 14' sim://ch347/14 closed" };
    // The ports follow the UART bridges on the UART list.
    QTest::newRow("a bridge and two ports")
        << Bridges { { 5, 1 } }
        << Ports { { "/dev/ttyUSB0", "FT232R USB UART" }, { "/dev/ttyS4", QString() } }
        << QStringList { "uart 0 5 '5# bridge 5' sim://ch347/5 closed",
               "port 1 -1 '/dev/ttyUSB0 (FT232R USB UART)' /dev/ttyUSB0 closed",
               "port 2 -1 '/dev/ttyS4' /dev/ttyS4 closed",
               "spi 0 5 '5# bridge 5' sim://ch347/5 closed" };
    QTest::newRow("ports only") << Bridges {} << Ports { { "/dev/ttyACM1", QString() } }
                                << QStringList { "port 0 -1 '/dev/ttyACM1' /dev/ttyACM1 closed" };
}

void SessionDevicesTest::devicesAsListed()
{
    QFETCH(Bridges, bridges);
    QFETCH(Ports, ports);
    QFETCH(QStringList, expected);
    attach(bridges);

    Lister l(ports);
    QVERIFY(l.session.devices().isEmpty()); // nothing listed yet
    l.listBoth();
    // The view is read, not probed.
    const int listed = ch347sim_calls(nullptr, -1);
    QCOMPARE(lines(l.session.devices()), expected);
    QCOMPARE(ch347sim_calls(nullptr, -1), listed);
    QCOMPARE(kr508::listedOn(l.session.devices(), kr508::DeviceSide::Spi).size(),
        int(std::count_if(
            bridges.begin(), bridges.end(), [](const Bridge &b) { return b.chipMode != 3; })));
}

// Each side's flag is its own: the UART of one bridge and the SPI of another, opened and closed
// apart; a list built again while open still flags the open bridge.
void SessionDevicesTest::openFlagsFollowEachSide()
{
    attach({ { 3, 1 }, { 7, 1 } });
    Lister l;
    l.listBoth();
    const auto flags = [&l] {
        QString f;
        for (const DeviceInfo &d : l.session.devices())
            f += d.open ? QLatin1Char('1') : QLatin1Char('0');
        return f;
    };
    using kr508::DeviceSide;
    QCOMPARE(flags(), QStringLiteral("0000")); // uart 3, uart 7, spi 3, spi 7
    QVERIFY(!kr508::openOn(l.session.devices(), DeviceSide::Uart));

    QVERIFY2(l.session.openListed(1), qPrintable(l.session.lastFault().text));
    QCOMPARE(flags(), QStringLiteral("0100"));
    QVERIFY(kr508::openOn(l.session.devices(), DeviceSide::Uart));
    QVERIFY(!kr508::openOn(l.session.devices(), DeviceSide::Spi));

    QVERIFY2(l.session.spi().open(0), qPrintable(l.session.spi().lastFault().text));
    QCOMPARE(flags(), QStringLiteral("0110"));
    QVERIFY(l.session.spi().isOpen());
    QCOMPARE(ch347sim_device_is_open(3), 1);

    l.listBoth();
    QCOMPARE(flags(), QStringLiteral("0110"));

    QVERIFY(l.session.close());
    QCOMPARE(flags(), QStringLiteral("0010"));
    QVERIFY(l.session.spi().close());
    QCOMPARE(flags(), QStringLiteral("0000"));
    QVERIFY(!kr508::openOn(l.session.devices(), DeviceSide::Spi));
}

// A port opened by its location, never listed, is still the open UART: shown after the list.
void SessionDevicesTest::portOpenedByLocationIsShownUnlisted()
{
#ifdef Q_OS_UNIX
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    QVERIFY(master >= 0);
    QVERIFY(grantpt(master) == 0 && unlockpt(master) == 0);
    const QString location = QString::fromLocal8Bit(ptsname(master));
    attach({ { 0, 1 } });
    {
        Lister l;
        l.listBoth();
        QVERIFY2(l.session.openPort(location), qPrintable(l.session.lastFault().text));
        const kr508::Devices devices = l.session.devices();
        QCOMPARE(lines(devices),
            QStringList({ "uart 0 0 '0# bridge 0' sim://ch347/0 closed",
                QStringLiteral("port -1 -1 '%1' %1 open").arg(location),
                "spi 0 0 '0# bridge 0' sim://ch347/0 closed" }));
        QVERIFY(kr508::openOn(devices, kr508::DeviceSide::Uart));
        // Not listed: no list position a front end would show.
        QCOMPARE(kr508::listedOn(devices, kr508::DeviceSide::Uart).size(), 1);
        QVERIFY(l.session.close());
        QVERIFY(!kr508::openOn(l.session.devices(), kr508::DeviceSide::Uart));
    }
    ::close(master);
#else
    QSKIP("pseudo-terminals are POSIX");
#endif
}

void SessionDevicesTest::spiFaults_data()
{
    QTest::addColumn<Bridges>("bridges");
    QTest::addColumn<QString>("steps"); // l list, o open 0, O open 1, s set-up, c close
    QTest::addColumn<QString>("failing"); // a vendor call made to fail before the last step
    QTest::addColumn<Fault::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("log"); // the driver's lines of the last step

    const Bridges one { { 0, 1 } };
    QTest::newRow("no bridge") << Bridges {} << "l" << QString() << Fault::Kind::NoDevice
                               << "not find spi device!" << QStringList {};
    QTest::newRow("only a bridge without SPI")
        << Bridges { { 4, 3 } } << "l" << QString() << Fault::Kind::NoDevice
        << "not find spi device!"
        << QStringList { "Manufacturer:KR508 stand-in Product:KR508 USB bridge (simulated)." };
    QTest::newRow("open before any list") << one << "o" << QString() << Fault::Kind::NoDevice
                                          << "cannot open the SPI bridge (device index error!)"
                                          << QStringList { "device index error!" };
    QTest::newRow("open past the list") << one << "lO" << QString() << Fault::Kind::NoDevice
                                        << "cannot open the SPI bridge (device index error!)"
                                        << QStringList { "device index error!" };
    QTest::newRow("open fails") << one << "lo"
                                << "CH347OpenDevice" << Fault::Kind::OpenFailed
                                << "cannot open the SPI bridge (Open the device...Failed)"
                                << QStringList { "Open the device...Failed" };
    QTest::newRow("set-up refused by the bridge")
        << one << "los"
        << "CH347SPI_Init" << Fault::Kind::LineFailed
        << "init spi failed! (SPI_Init failure,Mode:1,Clock:2,BitOrder:1)"
        << QStringList { "SPI_Init failure,Mode:1,Clock:2,BitOrder:1" };
    QTest::newRow("set-up with nothing open")
        << one << "ls" << QString() << Fault::Kind::NotOpen
        << "init spi failed! (SPI init refused: no device open!)"
        << QStringList { "SPI init refused: no device open!" };
    QTest::newRow("close with nothing open")
        << one << "locc" << QString() << Fault::Kind::NotOpen
        << "no SPI bridge is open (The Device not open!)" << QStringList { "The Device not open!" };
}

void SessionDevicesTest::spiFaults()
{
    QFETCH(Bridges, bridges);
    QFETCH(QString, steps);
    QFETCH(QString, failing);
    QFETCH(Fault::Kind, kind);
    QFETCH(QString, text);
    QFETCH(QStringList, log);
    attach(bridges);

    Session s;
    kr508::BoardSpi &spi = s.spi();
    QSignalSpy spiFaults(&spi, &kr508::BoardSpi::faultOccurred);
    QSignalSpy sessionFaults(&s, &Session::faultOccurred);
    bool ok = true;
    for (int i = 0; i < steps.size(); ++i) {
        const bool last = i == steps.size() - 1;
        if (last) {
            if (!failing.isEmpty())
                QVERIFY(ch347sim_fail(failing.toLatin1().constData(), 1));
            this->log->take();
        }
        switch (steps.at(i).toLatin1()) {
        case 'l':
            ok = spi.list();
            break;
        case 'o':
            ok = spi.open(0);
            break;
        case 'O':
            ok = spi.open(1);
            break;
        case 's':
            ok = spi.setUp({ 1, 2, 1 });
            break;
        case 'c':
            ok = spi.close();
            break;
        }
        if (!last)
            QVERIFY2(ok, qPrintable(spi.lastFault().text));
    }
    QVERIFY(!ok);
    QCOMPARE(spi.lastFault().kind, kind);
    QCOMPARE(spi.lastFault().text, text);
    QCOMPARE(spiFaults.size(), 1);
    QCOMPARE(spiFaults.first().at(0).value<Fault>().text, text);
    // The SPI side's faults are its own: the session's last outcome is untouched.
    QVERIFY(sessionFaults.isEmpty());
    QVERIFY(s.lastFault().ok());
    QCOMPARE(this->log->take(), LogCapture::quoted(log));
    // Only a refused set-up leaves a bridge open.
    QCOMPARE(spi.isOpen(), steps == QLatin1String("los"));
}

void SessionDevicesTest::successClearsTheFault()
{
    attach({ { 1, 1 } });
    Session s;
    QVERIFY(!s.spi().open(0));
    QCOMPARE(s.spi().lastFault().kind, Fault::Kind::NoDevice);
    QVERIFY(s.spi().list());
    QVERIFY(s.spi().lastFault().ok());
    QVERIFY(!s.spi().setUp({}));
    QVERIFY(s.spi().open(0));
    QVERIFY(s.spi().lastFault().ok());
    QVERIFY(s.spi().close());
    QVERIFY(s.spi().lastFault().ok());
    QVERIFY(!s.spi().isOpen());
}

// Mode, clock and bit order reach bytes 0 to 2 of the bridge's SPI record, 0xFF the read fill
// (byte 5); the bytes not set keep what the bridge held.
void SessionDevicesTest::setUpReachesTheBridge()
{
    attach({ { 6, 1 } });
    Session s;
    QVERIFY(s.spi().list());
    QVERIFY(s.spi().open(0));
    QVERIFY(s.spi().setUp({ 3, 7, 1 }));
    const QByteArray record = spiRecord(6);
    QCOMPARE(record.left(6).toHex(), QByteArray("0307010000ff"));
    QCOMPARE(record.mid(6), QByteArray(14, '\0'));
    QCOMPARE(ch347sim_calls("CH347SPI_Init", 6), 1);
    QVERIFY(s.spi().close());
}

// kr508ctl's session makes its own service: going away, it lets the bridge go. A session on a
// lent service leaves it open, as the window leaves its devices.
void SessionDevicesTest::ownServiceClosesTheSpiSideAtTheEnd()
{
    attach({ { 2, 1 } });
    {
        Session s;
        QVERIFY(s.spi().list());
        QVERIFY(s.spi().open(0));
        QCOMPARE(ch347sim_device_is_open(2), 1);
    }
    QCOMPARE(ch347sim_device_is_open(2), 0);

    APP_Icd service;
    {
        Session s(&service);
        QVERIFY(s.spi().list());
        QVERIFY(s.spi().open(0));
    }
    QCOMPARE(ch347sim_device_is_open(2), 1);
    Session again(&service);
    QVERIFY(again.spi().isOpen());
    QVERIFY(again.spi().close());
    QCOMPARE(ch347sim_device_is_open(2), 0);
}

namespace {

QString changesText(const QList<kr508::DeviceWatch::Change> &changes)
{
    QStringList out;
    for (const kr508::DeviceWatch::Change &c : changes)
        out << QStringLiteral("%1 %2").arg(
            c.side == kr508::DeviceSide::Uart ? "uart" : "spi", c.back ? "back" : "gone");
    return out.join(QLatin1String(", "));
}

} // namespace

// A bridge open on both sides unplugged, then plugged in again at its index: each side is found
// gone once; reconnecting reopens the UART before the SPI side; not reconnecting leaves both
// closed, also once the bridge is back.
void SessionDevicesTest::watchFindsABridgeGoneAndBack_data()
{
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<QString>("gone");
    QTest::addColumn<QString>("back");
    QTest::addColumn<QString>("openAfter"); // uart, spi

    QTest::newRow("reconnecting") << true << "uart gone, spi gone"
                                  << "uart back, spi back"
                                  << "11";
    QTest::newRow("not reconnecting") << false << "uart gone, spi gone"
                                      << ""
                                      << "00";
}

void SessionDevicesTest::watchFindsABridgeGoneAndBack()
{
    QFETCH(bool, reconnect);
    QFETCH(QString, gone);
    QFETCH(QString, back);
    QFETCH(QString, openAfter);

    attach({ { 5, 1 } });
    Lister l;
    l.listBoth();
    QVERIFY2(l.session.openListed(0), qPrintable(l.session.lastFault().text));
    QVERIFY2(l.session.spi().open(0), qPrintable(l.session.spi().lastFault().text));
    kr508::DeviceWatch watch(l.session);
    QCOMPARE(changesText(watch.check(reconnect)), QString()); // nothing changed yet

    QCOMPARE(ch347sim_detach(5), 1);
    QCOMPARE(changesText(watch.check(reconnect)), gone);
    QCOMPARE(changesText(watch.check(reconnect)), QString()); // said once
    QVERIFY(!kr508::openOn(l.session.devices(), kr508::DeviceSide::Uart));

    attach({ { 5, 1 } });
    QCOMPARE(changesText(watch.check(reconnect)), back);
    const kr508::Devices devices = l.session.devices();
    const QString open = QString::number(int(kr508::openOn(devices, kr508::DeviceSide::Uart)))
        + QString::number(int(kr508::openOn(devices, kr508::DeviceSide::Spi)));
    QCOMPARE(open, openAfter);
    QCOMPARE(changesText(watch.check(reconnect)), QString());
}

QTEST_MAIN(SessionDevicesTest)
#include "tst_session_devices.moc"
