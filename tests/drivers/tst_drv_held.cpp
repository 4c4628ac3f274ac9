// The UART and SPI drivers side by side: a bridge held open through one of them must survive
// the other's enumeration.
#include "bridgeexpect.h"
#include "ch347sim.h"
#include "drv_spi.h"
#include "drv_uart.h"
#include "logcapture.h"
#include "platform_sleep.h"

#include <QtTest>
#include <cstring>
#include <memory>

// The values double as array positions: releasedBridgeIsProbedAgain() looks up its vendor call
// with int(side), so Uart must stay 0 and Spi 1. The metatype declaration below is what lets a
// Side be a test data column.
enum class Side { Uart, Spi };
Q_DECLARE_METATYPE(Side)

namespace {

using Indexes = QVector<int>;

// Every vendor call an enumeration makes for an index.
const char *const kProbeCalls[] = { "CH347OpenDevice", "CH347Uart_Open", "CH347CloseDevice",
    "CH347GetDeviceInfor", "CH347Uart_GetDeviceInfor", "CH347GetVersion" };

// The index is part of the text, so a row filled from the wrong bridge shows up in a comparison.
QByteArray descriptionOf(int index)
{
    return QByteArray("bridge ") + QByteArray::number(index);
}

// The name both drivers list for a bridge, index first: index 3 gives "3# bridge 3".
QString nameOf(int index)
{
    return QString::asprintf("%d# %s", index, descriptionOf(index).constData());
}

// A failed QVERIFY returns from this helper only; the calling test runs on, already marked as
// failed.
void attach(int index, int chipMode = 1)
{
    QVERIFY(ch347sim_attach(index, chipMode, descriptionOf(index).constData()));
}

// Callers take one reading before a step and one after it. An unchanged total means that none of
// the listed calls reached the index.
int probeCalls(int index)
{
    int total = 0;
    for (const char *call : kProbeCalls)
        total += ch347sim_calls(call, index);
    return total;
}

// Copies the whole record, so a comparison covers every byte of it, with any padding and whatever
// stands behind the end of a text.
QByteArray bytesOf(const _DEV_INFOR &record)
{
    return QByteArray(reinterpret_cast<const char *>(&record), int(sizeof record));
}

Side other(Side side)
{
    return side == Side::Uart ? Side::Spi : Side::Uart;
}

// One driver of each kind, as the command service holds them; either may be replaced by a
// fresh one.
class Drivers
{
public:
    // Both pointers are set from the start. The methods below use them unchecked, so a side must
    // not be used between destroy() and the next renew().
    Drivers()
    {
        renew(Side::Uart);
        renew(Side::Spi);
    }

    // The new driver is built before the assignment destroys the old one. A test that needs the
    // old one gone first calls destroy() before this.
    void renew(Side side)
    {
        if (side == Side::Uart)
            uart = std::make_unique<DRV_Uart>();
        else
            spi = std::make_unique<DRV_Spi>();
    }

    unsigned long enumerate(Side side)
    {
        return side == Side::Uart ? uart->Uart_enumDevice() : spi->spi_enumDevice();
    }

    // Takes a position in the driver's own list, not a CH347 index, so the side must have
    // enumerated before. The UART driver answers 1 for success and the SPI driver answers a bool;
    // both become a bool here.
    bool open(Side side, unsigned long position)
    {
        return side == Side::Uart ? uart->Uart_openDevice(position) == 1
                                  : spi->spi_openDevice(position);
    }

    // Lists, then opens list position.
    bool enumerateAndOpen(Side side, unsigned long position)
    {
        enumerate(side);
        return open(side, position);
    }

    void close(Side side)
    {
        if (side == Side::Uart)
            uart->Uart_closeDevice();
        else
            spi->spi_closeDevice();
    }

    // Leaves the pointer null and does not close the device first, which is how the tests tell a
    // driver that vanishes from one that was closed.
    void destroy(Side side)
    {
        if (side == Side::Uart)
            uart.reset();
        else
            spi.reset();
    }

    // Reads only the first devCount rows, since rows behind them are not part of the current list.
    QStringList names(Side side) const
    {
        QStringList listed;
        const uint32_t count = side == Side::Uart ? uart->devCount : spi->devCount;
        for (uint32_t pos = 0; pos < count; ++pos)
            listed << QString::fromUtf8(
                side == Side::Uart ? uart->devName[pos] : spi->devNames[pos]);
        return listed;
    }

    // The reference points into the driver's table, so it ends with the driver and its contents
    // may change with the next enumeration.
    const _DEV_INFOR &record(Side side, int position) const
    {
        return side == Side::Uart ? uart->devInfo[position] : spi->devInfo[position];
    }

    // The connection open through side on index still reaches the board.
    void verifyStillWorks(Side side, int index)
    {
        if (side == Side::Uart) {
            // An open flag alone would not show that data gets through, so a complete frame is
            // sent and the simulator's count of good frames must rise by exactly one.
            QCOMPARE(ch347sim_uart_is_open(index), 1);
            const int goodBefore = ch347sim_frames(index, 1);
            QByteArray frame = zeroParametersFrame();
            QCOMPARE(uart->Uart_Write(frame), 1);
            QCOMPARE(ch347sim_frames(index, 1), goodBefore + 1);
        } else {
            // For SPI the proof is a setup that arrives: mode 1 is written through the driver and
            // must be the first byte of the record the simulator stored. This overwrites the
            // bridge's earlier SPI settings.
            QCOMPARE(ch347sim_device_is_open(index), 1);
            QVERIFY(spi->spi_init(1, 0, 0));
            unsigned char stored[20] = {};
            QCOMPARE(ch347sim_spi_config(index, stored), 1);
            QCOMPARE(int(stored[0]), 1);
        }
    }

    // Members are destroyed in reverse order, so at the end of a test the SPI driver goes before
    // the UART driver.
    std::unique_ptr<DRV_Uart> uart;
    std::unique_ptr<DRV_Spi> spi;
};

// What an enumeration by side logs for these indexes, held ones taken from their holder.
QStringList enumerationLog(Side side, const Indexes &listed, const Indexes &held)
{
    QStringList lines;
    for (int index : listed) {
        // The UART driver logs one line per bridge, whether it was probed or held.
        if (side == Side::Uart) {
            lines << "UART:" + nameOf(index) + ".";
            continue;
        }
        // The identity and version lines come from asking the bridge, so a held one gets its name
        // line only. With 0 and 3 listed and 0 held, SPI logs four lines: the name of 0, then
        // identity, name and version of 3. versionLine() itself makes one of the calls in
        // kProbeCalls, so it must not run for a held index whose calls are being counted.
        const bool probed = !held.contains(index);
        if (probed)
            lines << kIdentityLine;
        lines << "Dev Name:" + nameOf(index) + ".";
        if (probed)
            lines << versionLine(index);
    }
    return LogCapture::quoted(lines);
}

QStringList namesOf(const Indexes &indexes)
{
    QStringList names;
    for (int index : indexes)
        names << nameOf(index);
    return names;
}

} // namespace

// Qt Test runs init() and cleanup() around every data row, so no row sees bridges, call counts or
// log lines of the one before.
class TestDrvHeld : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void otherSideRefreshLeavesHeldBridge_data();
    void otherSideRefreshLeavesHeldBridge();
    void bothSidesHeldOneReleased_data();
    void bothSidesHeldOneReleased();
    void releasedBridgeIsProbedAgain_data();
    void releasedBridgeIsProbedAgain();
    void reopenReleasesPreviousBridge_data();
    void reopenReleasesPreviousBridge();
    void heldBridgeInChipModeThree_data();
    void heldBridgeInChipModeThree();
    void spiCloseWaitsForTheUart_data();
    void spiCloseWaitsForTheUart();

private:
    // Lives from init() to cleanup(). The tests call take() just before the step they check, to
    // drop the lines of their own preparation.
    std::unique_ptr<LogCapture> log;
};

void TestDrvHeld::init()
{
    ch347sim_reset();
    // Waits that go through this hook return at once, so the tests do not spend real time on them.
    platform::setSleeper([](unsigned) {});
    log = std::make_unique<LogCapture>();
}

// Undoes init() in reverse, so that neither the capture nor the empty sleeper outlives the row.
void TestDrvHeld::cleanup()
{
    log.reset();
    platform::setSleeper({});
    ch347sim_default();
}

void TestDrvHeld::otherSideRefreshLeavesHeldBridge_data()
{
    QTest::addColumn<Side>("holder");
    QTest::addColumn<Indexes>("bridges");
    QTest::addColumn<int>("openPosition");

    // The rows put the held bridge first, in the middle and last in the list. openPosition counts
    // within bridges: position 1 of 2, 9, 14 is index 9.
    QTest::newRow("UART open on 0, SPI refresh") << Side::Uart << Indexes { 0, 3 } << 0;
    QTest::newRow("SPI open on 0, UART refresh") << Side::Spi << Indexes { 0, 3 } << 0;
    QTest::newRow("UART open on 9 between two, SPI refresh")
        << Side::Uart << Indexes { 2, 9, 14 } << 1;
    QTest::newRow("SPI open on 15, last, UART refresh") << Side::Spi << Indexes { 2, 15 } << 1;
}

void TestDrvHeld::otherSideRefreshLeavesHeldBridge()
{
    QFETCH(Side, holder);
    QFETCH(Indexes, bridges);
    QFETCH(int, openPosition);
    for (int index : bridges)
        attach(index);
    // Bridges are given in ascending index order, the order in which they are listed, so one
    // position serves both the list and this vector.
    const int heldIndex = bridges[openPosition];
    const Side refresher = other(holder);

    Drivers drivers;
    QVERIFY(drivers.enumerateAndOpen(holder, openPosition));
    // Read after the holder has enumerated and opened, so that its own calls are not taken for the
    // refresher's.
    const int probesBefore = probeCalls(heldIndex);
    const int closesBefore = ch347sim_calls("CH347CloseDevice", -1);
    log->take();

    QCOMPARE(drivers.enumerate(refresher), static_cast<unsigned long>(bridges.size()));

    // Not a single vendor call for the held index; every other index is probed and closed.
    QCOMPARE(probeCalls(heldIndex), probesBefore);
    // An enumeration goes through indexes 0 to 15 and closes each one it tries, even where nothing
    // is plugged in. With the held one skipped, that makes 16 - 1 = 15 closes; -1 asks for the sum
    // over all indexes.
    QCOMPARE(ch347sim_calls("CH347CloseDevice", -1), closesBefore + 15);
    QCOMPARE(drivers.names(refresher), namesOf(bridges));
    // The refresher did not ask the bridge, so its record can only match in every byte if it came
    // from the holder.
    QCOMPARE(bytesOf(drivers.record(refresher, openPosition)),
        bytesOf(drivers.record(holder, openPosition)));
    QCOMPARE(log->take(), enumerationLog(refresher, bridges, { heldIndex }));
    // The SPI driver also keeps the name of the last bridge listed. In the row where the held
    // bridge is last, that name too must come from the holder.
    if (refresher == Side::Spi)
        QCOMPARE(QString::fromUtf8(drivers.spi->devName), nameOf(bridges.last()));

    drivers.verifyStillWorks(holder, heldIndex);
}

void TestDrvHeld::bothSidesHeldOneReleased_data()
{
    QTest::addColumn<Side>("released");
    QTest::addColumn<bool>("byDestruction");

    QTest::newRow("UART closed, SPI still open") << Side::Uart << false;
    QTest::newRow("UART driver destroyed, SPI still open") << Side::Uart << true;
    QTest::newRow("SPI driver destroyed, UART still open") << Side::Spi << true;
    QTest::newRow("SPI closed, UART still open") << Side::Spi << false;
}

void TestDrvHeld::bothSidesHeldOneReleased()
{
    QFETCH(Side, released);
    QFETCH(bool, byDestruction);
    attach(0);
    attach(5);

    Drivers drivers;
    QVERIFY(drivers.enumerateAndOpen(Side::Uart, 0));
    // From here both drivers have index 0 open at once; the SPI enumeration had to leave out
    // bridge 0 for the UART to survive it.
    QVERIFY(drivers.enumerateAndOpen(Side::Spi, 0));
    if (byDestruction) {
        // The old driver has to be gone before its successor appears, so that the fresh one starts
        // with nothing open.
        drivers.destroy(released);
        drivers.renew(released);
    } else {
        drivers.close(released);
    }
    const Side holder = other(released);
    const int probesBefore = probeCalls(0);
    log->take();

    // The released side may list the bridge, but probing it would cut the other side.
    for (Side side : { Side::Uart, Side::Spi }) {
        // Both sides enumerate, the remaining holder included, and each must still treat bridge 0
        // as held.
        QCOMPARE(drivers.enumerate(side), 2ul);
        QCOMPARE(drivers.names(side), namesOf({ 0, 5 }));
        QCOMPARE(log->take(), enumerationLog(side, { 0, 5 }, { 0 }));
    }
    QCOMPARE(probeCalls(0), probesBefore);
    drivers.verifyStillWorks(holder, 0);

    // The released side may open it again beside the other.
    QVERIFY(drivers.open(released, 0));
    // The released side is checked first and the holder last, so the final check also shows that
    // neither the second open nor its use cut the holder.
    drivers.verifyStillWorks(released, 0);
    drivers.verifyStillWorks(holder, 0);
}

void TestDrvHeld::releasedBridgeIsProbedAgain_data()
{
    QTest::addColumn<Side>("holder");
    QTest::addColumn<bool>("byDestruction");

    QTest::newRow("UART closed") << Side::Uart << false;
    QTest::newRow("UART driver destroyed") << Side::Uart << true;
    QTest::newRow("SPI closed") << Side::Spi << false;
    QTest::newRow("SPI driver destroyed") << Side::Spi << true;
}

void TestDrvHeld::releasedBridgeIsProbedAgain()
{
    QFETCH(Side, holder);
    QFETCH(bool, byDestruction);
    attach(0);

    Drivers drivers;
    QVERIFY(drivers.enumerateAndOpen(holder, 0));
    if (byDestruction)
        drivers.destroy(holder);
    else
        drivers.close(holder);
    // Destruction leaves the device open.
    const int stillOpen
        = holder == Side::Uart ? ch347sim_uart_is_open(0) : ch347sim_device_is_open(0);
    // A closed device reads 0 here. A destroyed driver leaves 1, so the enumerations below meet a
    // bridge that is open but has no holder.
    QCOMPARE(stillOpen, byDestruction ? 1 : 0);

    // In the order of Side, because int(side) picks the entry.
    const char *const openCall[] = { "CH347Uart_Open", "CH347OpenDevice" };
    for (Side side : { Side::Uart, Side::Spi }) {
        // Fresh drivers on both sides make sure that neither has anything open, and they replace
        // the pointer that destroy() left null.
        drivers.renew(side);
        const int opensBefore = ch347sim_calls(openCall[int(side)], 0);
        const int closesBefore = ch347sim_calls("CH347CloseDevice", 0);
        QCOMPARE(drivers.enumerate(side), 1ul);
        // Exactly one open and one close at index 0 is the mark of a normal probe; a bridge still
        // counted as held would leave both numbers as they were.
        QCOMPARE(ch347sim_calls(openCall[int(side)], 0), opensBefore + 1);
        QCOMPARE(ch347sim_calls("CH347CloseDevice", 0), closesBefore + 1);
    }
    // The close that ends a probe also shuts what a destroyed driver had left open.
    QCOMPARE(ch347sim_uart_is_open(0), 0);
    QCOMPARE(ch347sim_device_is_open(0), 0);
}

void TestDrvHeld::reopenReleasesPreviousBridge_data()
{
    QTest::addColumn<Side>("holder");
    QTest::addColumn<bool>("secondOpenFails");

    QTest::newRow("UART opens another bridge") << Side::Uart << false;
    QTest::newRow("UART fails to open another bridge") << Side::Uart << true;
    QTest::newRow("SPI opens another bridge") << Side::Spi << false;
    QTest::newRow("SPI fails to open another bridge") << Side::Spi << true;
}

void TestDrvHeld::reopenReleasesPreviousBridge()
{
    QFETCH(Side, holder);
    QFETCH(bool, secondOpenFails);
    attach(0);
    attach(3);

    Drivers drivers;
    QVERIFY(drivers.enumerateAndOpen(holder, 0));
    // Armed only after the enumeration, because the single failure goes to the next call of that
    // name and a probe would use it up.
    if (secondOpenFails)
        ch347sim_fail(holder == Side::Uart ? "CH347Uart_Open" : "CH347OpenDevice", 1);
    // Position 1 is bridge 3. The result is the opposite of secondOpenFails.
    QCOMPARE(drivers.open(holder, 1), !secondOpenFails);
    const int probesOf0 = probeCalls(0);
    const int probesOf3 = probeCalls(3);

    // The driver no longer counts bridge 0 as its own, so enumerations probe it again; bridge 3
    // is held only when it was opened.
    QCOMPARE(drivers.enumerate(other(holder)), 2ul);
    QVERIFY(probeCalls(0) > probesOf0);
    // Compares two truths: after a successful open the count must stand still, after a failed one
    // it must have moved. Either way both sides of the comparison are equal.
    QCOMPARE(probeCalls(3) == probesOf3, !secondOpenFails);
    if (!secondOpenFails)
        drivers.verifyStillWorks(holder, 3);
}

void TestDrvHeld::heldBridgeInChipModeThree_data()
{
    QTest::addColumn<Indexes>("spiBridges");
    QTest::addColumn<Indexes>("spiListed");

    // The first row leaves the SPI side with nothing to list, the second with one bridge behind
    // the one left out.
    QTest::newRow("only bridge") << Indexes {} << Indexes {};
    QTest::newRow("beside an SPI bridge") << Indexes { 6 } << Indexes { 6 };
}

void TestDrvHeld::heldBridgeInChipModeThree()
{
    QFETCH(Indexes, spiBridges);
    QFETCH(Indexes, spiListed);
    // Chip mode 3 has a UART but no SPI side.
    attach(0, CH347_CHIP_MODE_NO_SPI);
    for (int index : spiBridges)
        attach(index);

    Drivers drivers;
    QVERIFY(drivers.enumerateAndOpen(Side::Uart, 0));
    // A recognisable earlier name shows whether the enumeration touched the field. It must stay
    // when nothing is listed and give way to bridge 6 otherwise.
    std::strcpy(drivers.spi->devName, "9# earlier");
    const int probesBefore = probeCalls(0);
    log->take();

    QCOMPARE(drivers.spi->spi_enumDevice(), static_cast<unsigned long>(spiListed.size()));
    QCOMPARE(drivers.names(Side::Spi), namesOf(spiListed));
    QCOMPARE(QString::fromUtf8(drivers.spi->devName),
        spiListed.isEmpty() ? QStringLiteral("9# earlier") : nameOf(spiListed.last()));
    // Neither probed nor logged.
    QCOMPARE(probeCalls(0), probesBefore);
    // No index is passed as held, because bridge 0 must not appear at all. Had it been probed, its
    // identity line would stand in the log.
    QCOMPARE(log->take(), enumerationLog(Side::Spi, spiListed, {}));
    drivers.verifyStillWorks(Side::Uart, 0);
}

void TestDrvHeld::spiCloseWaitsForTheUart_data()
{
    QTest::addColumn<bool>("uartOpen");
    QTest::addColumn<bool>("uartLetsGoByDestruction");

    // Without an open UART the test ends early, so the second column has no effect in the first
    // row.
    QTest::newRow("nothing else open: closed at once") << false << false;
    QTest::newRow("UART open, then closed") << true << false;
    QTest::newRow("UART open, then its driver destroyed") << true << true;
}

// CH347CloseDevice would also shut the UART of the same bridge, so the SPI side's close is put
// off until the UART lets go of the bridge.
void TestDrvHeld::spiCloseWaitsForTheUart()
{
    QFETCH(bool, uartOpen);
    QFETCH(bool, uartLetsGoByDestruction);
    attach(0);

    Drivers drivers;
    if (uartOpen)
        QVERIFY(drivers.enumerateAndOpen(Side::Uart, 0));
    QVERIFY(drivers.enumerateAndOpen(Side::Spi, 0));
    // Taken after both enumerations and opens, so later differences come from the two releases
    // alone.
    const int closesBefore = ch347sim_calls("CH347CloseDevice", 0);
    log->take();

    // The caller gets the same result and the same log line whether the close happens now or is
    // put off.
    QVERIFY(drivers.spi->spi_closeDevice());
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { "Close the Device!" }));
    if (!uartOpen) {
        QCOMPARE(ch347sim_calls("CH347CloseDevice", 0), closesBefore + 1);
        QCOMPARE(ch347sim_device_is_open(0), 0);
        return;
    }
    QCOMPARE(ch347sim_calls("CH347CloseDevice", 0), closesBefore);
    drivers.verifyStillWorks(Side::Uart, 0);

    if (uartLetsGoByDestruction)
        drivers.destroy(Side::Uart);
    else
        drivers.close(Side::Uart);
    // One call settles both sides: the postponed SPI close and the UART's release must not add up
    // to two.
    QCOMPARE(ch347sim_calls("CH347CloseDevice", 0), closesBefore + 1);
    QCOMPARE(ch347sim_device_is_open(0), 0);
    QCOMPARE(ch347sim_uart_is_open(0), 0);
}

// Builds a main() with a QCoreApplication, so the tests run without a display. The include below
// is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestDrvHeld)
#include "tst_drv_held.moc"
