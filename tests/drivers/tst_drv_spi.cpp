/*
 * Runs the SPI driver against a simulated CH347 library and checks each step from four sides: the
 * returned value, the driver's public fields, its log lines and the calls the simulator counted.
 * Tests plug in bridges, let the driver enumerate them and then open one by its position in that
 * list, which need not be its CH347 index. Closing and SPI setup build on that open device.
 * Counters are read and the log is emptied right before the call under test, because preparation
 * makes calls and log lines of its own. Simulated failures are likewise set up after the
 * preparation, so that it does not use them up.
 */
#include "bridgeexpect.h"
#include "ch347sim.h"
#include "drv_spi.h"
#include "logcapture.h"

#include <QtTest>
#include <cstring>
#include <memory>

namespace {

using Indexes = QVector<int>;

// One letter per index, from 'a' for 0 to 'p' for 15, so no two bridges share a description.
QByteArray descriptionOf(int index)
{
    return QByteArray("SPI bridge ") + char('a' + index);
}

// Index first, then the description: index 2 gives "2# SPI bridge c".
QString nameOf(int index)
{
    return QString::asprintf("%d# %s", index, descriptionOf(index).constData());
}

// chipModes may be shorter than indexes or left out; a bridge without an entry gets mode 1, which
// has an SPI side.
void attachAll(const Indexes &indexes, const Indexes &chipModes = {})
{
    for (int k = 0; k < indexes.size(); ++k) {
        const int mode = k < chipModes.size() ? chipModes[k] : 1;
        QVERIFY(ch347sim_attach(indexes[k], mode, descriptionOf(indexes[k]).constData()));
    }
}

// Returns an empty array when the simulator has no record to give, so a missing record fails a
// comparison instead of passing as zeros.
QByteArray storedSpiRecord(int index)
{
    unsigned char record[20] = {};
    if (!ch347sim_spi_config(index, record))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(record), 20);
}

} // namespace

class TestDrvSpi : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enumerate_data();
    void enumerate();
    void enumerateCutsDescriptionAtFieldEnd();
    void refreshWhileOpen_data();
    void refreshWhileOpen();

    void open_data();
    void open();
    void close_data();
    void close();

    void spiInit_data();
    void spiInit();
    void lastError();

private:
    // Made anew by init() for every data row. take() also empties it, so each check sees only the
    // lines since the last one.
    std::unique_ptr<LogCapture> log;
};

void TestDrvSpi::init()
{
    ch347sim_reset();
    log = std::make_unique<LogCapture>();
}

// The capture ends before the simulator is set back.
void TestDrvSpi::cleanup()
{
    log.reset();
    ch347sim_default();
}

void TestDrvSpi::enumerate_data()
{
    QTest::addColumn<Indexes>("bridges");
    QTest::addColumn<Indexes>("chipModes");
    QTest::addColumn<Indexes>("listed");

    QTest::newRow("no bridge") << Indexes {} << Indexes {} << Indexes {};
    QTest::newRow("bridges at 0 and 2") << Indexes { 0, 2 } << Indexes { 1, 1 } << Indexes { 0, 2 };
    // Mode 3 has no SPI side, so index 4 drops out and index 7 moves up to position 1 of the list.
    QTest::newRow("chip mode 3 left out")
        << Indexes { 1, 4, 7 } << Indexes { 0, 3, 2 } << Indexes { 1, 7 };
    QTest::newRow("only chip mode 3") << Indexes { 5 } << Indexes { 3 } << Indexes {};
    Indexes all, modes;
    // i % 3 gives modes 0, 1 and 2 but not 3, so all sixteen bridges must be listed.
    for (int i = 0; i < 16; ++i) {
        all << i;
        modes << i % 3;
    }
    QTest::newRow("all sixteen") << all << modes << all;
}

void TestDrvSpi::enumerate()
{
    QFETCH(Indexes, bridges);
    QFETCH(Indexes, chipModes);
    QFETCH(Indexes, listed);
    attachAll(bridges, chipModes);

    DRV_Spi drv;
    // An enumeration that lists nothing leaves the last name standing.
    std::strcpy(drv.devName, "9# earlier");
    QCOMPARE(drv.spi_enumDevice(), static_cast<unsigned long>(listed.size()));
    QCOMPARE(drv.devCount, uint32_t(listed.size()));

    // Position and index differ as soon as there is a gap: with bridges at 0 and 2, position 1
    // must carry index 2 in its name, in devChIndex and in its record.
    for (int pos = 0; pos < listed.size(); ++pos) {
        const int index = listed[pos];
        QCOMPARE(QString::fromUtf8(drv.devNames[pos]), nameOf(index));
        QCOMPARE(drv.devChIndex[pos], uint32_t(index));
        QCOMPARE(int(drv.devInfo[pos].index), index);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(drv.devInfo[pos].interfaceDescription)),
            descriptionOf(index));
    }
    QCOMPARE(QString::fromUtf8(drv.devName),
        listed.isEmpty() ? QStringLiteral("9# earlier") : nameOf(listed.last()));

    // Every index is tried once and closed once, including those with no bridge and those left out
    // of the list, and none stays open.
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(ch347sim_calls("CH347OpenDevice", i), 1);
        QCOMPARE(ch347sim_calls("CH347CloseDevice", i), 1);
        QCOMPARE(ch347sim_device_is_open(i), 0);
    }

    QStringList expectedLog;
    // Walks the plugged-in bridges, not the listed ones: a mode 3 bridge still logs its identity
    // line, but no name or version. Indexes without a bridge log nothing.
    for (int k = 0; k < bridges.size(); ++k) {
        expectedLog << kIdentityLine;
        if (chipModes[k] != CH347_CHIP_MODE_NO_SPI)
            expectedLog << "Dev Name:" + nameOf(bridges[k]) + "." << versionLine(bridges[k]);
    }
    QCOMPARE(log->take(), LogCapture::quoted(expectedLog));
}

void TestDrvSpi::enumerateCutsDescriptionAtFieldEnd()
{
    // Of the 80 characters 64 must survive, with nothing behind them, so the full name has 4 + 64
    // = 68. The list row and the last name are filled separately and are both checked.
    const QByteArray longText(80, 'y');
    QVERIFY(ch347sim_attach(13, 1, longText.constData()));

    DRV_Spi drv;
    QCOMPARE(drv.spi_enumDevice(), 1ul);
    const QString expected = QStringLiteral("13# ") + QString(64, QLatin1Char('y'));
    QCOMPARE(QString::fromUtf8(drv.devName), expected);
    QCOMPARE(QString::fromUtf8(drv.devNames[0]), expected);
}

void TestDrvSpi::refreshWhileOpen_data()
{
    QTest::addColumn<Indexes>("bridges");
    QTest::addColumn<int>("openPosition");

    QTest::newRow("open bridge between two others") << Indexes { 1, 6, 11 } << 1;
    // With the open bridge last, devName has to be set from a bridge that was not asked again.
    QTest::newRow("open bridge listed last") << Indexes { 1, 6 } << 1;
}

void TestDrvSpi::refreshWhileOpen()
{
    QFETCH(Indexes, bridges);
    QFETCH(int, openPosition);
    attachAll(bridges);

    DRV_Spi drv;
    drv.spi_enumDevice();
    QVERIFY(drv.spi_openDevice(openPosition));
    const int openIndex = bridges[openPosition];
    // Read after the first enumeration and the open, which both made calls on this index.
    const int opensBefore = ch347sim_calls("CH347OpenDevice", openIndex);
    const int closesBefore = ch347sim_calls("CH347CloseDevice", openIndex);
    log->take();

    QCOMPARE(drv.spi_enumDevice(), static_cast<unsigned long>(bridges.size()));

    // Opening the bridge again or closing it would disturb the connection in use, so both counts
    // must stand still while the list is rebuilt around it.
    QCOMPARE(ch347sim_calls("CH347OpenDevice", openIndex), opensBefore);
    QCOMPARE(ch347sim_calls("CH347CloseDevice", openIndex), closesBefore);
    QCOMPARE(ch347sim_device_is_open(openIndex), 1);
    // The refresh must not reset what the driver knows of its open device; later calls depend on
    // these two fields.
    QCOMPARE(drv.devOpened, 1);
    QCOMPARE(drv.devIndex, uint32_t(openIndex));

    QStringList expectedLog;
    for (int pos = 0; pos < bridges.size(); ++pos) {
        const int index = bridges[pos];
        QCOMPARE(QString::fromUtf8(drv.devNames[pos]), nameOf(index));
        QCOMPARE(drv.devChIndex[pos], uint32_t(index));
        QCOMPARE(int(drv.devInfo[pos].index), index);
        // The open bridge was not asked again, so only its name is logged.
        if (index != openIndex)
            expectedLog << kIdentityLine;
        expectedLog << "Dev Name:" + nameOf(index) + ".";
        if (index != openIndex)
            expectedLog << versionLine(index);
    }
    QCOMPARE(QString::fromUtf8(drv.devName), nameOf(bridges.last()));
    QCOMPARE(log->take(), LogCapture::quoted(expectedLog));

    // The connection is still usable.
    QVERIFY(drv.spi_init(1, 0, 0));
    // The first three bytes are the mode, clock and bit order just passed in: 1, 0, 0.
    QCOMPARE(storedSpiRecord(openIndex).left(3), QByteArray::fromHex("010000"));
}

void TestDrvSpi::open_data()
{
    QTest::addColumn<Indexes>("bridges");
    QTest::addColumn<bool>("enumerate");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("failedOpens");
    QTest::addColumn<bool>("expectedOk");
    // The CH347 index the driver must try, or -1 when it must not try any.
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedLog");

    QTest::newRow("bridge at 0") << Indexes { 0 } << true << 0 << 0 << true << 0
                                 << "Open the device...Success";
    QTest::newRow("only bridge at 3, position 0")
        << Indexes { 3 } << true << 0 << 0 << true << 3 << "Open the device...Success";
    // The row that tells position and index apart furthest: position 1 must open index 14.
    QTest::newRow("second of 4 and 14")
        << Indexes { 4, 14 } << true << 1 << 0 << true << 14 << "Open the device...Success";
    QTest::newRow("open fails") << Indexes { 3 } << true << 0 << 1 << false << 3
                                << "Open the device...Failed";
    QTest::newRow("before any enumeration")
        << Indexes { 0 } << false << 0 << 0 << false << -1 << "device index error!";
    QTest::newRow("position past the list")
        << Indexes { 0 } << true << 1 << 0 << false << -1 << "device index error!";
    // A position far beyond the sixteen possible bridges must be turned down by the range check,
    // before the table is read with it.
    QTest::newRow("position far past the table")
        << Indexes { 0 } << true << 1000 << 0 << false << -1 << "device index error!";
}

void TestDrvSpi::open()
{
    QFETCH(Indexes, bridges);
    QFETCH(bool, enumerate);
    QFETCH(int, position);
    QFETCH(int, failedOpens);
    QFETCH(bool, expectedOk);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedLog);
    attachAll(bridges);

    DRV_Spi drv;
    if (enumerate)
        drv.spi_enumDevice();
    // Set after the enumeration, whose first probe would otherwise take the failure meant for the
    // open under test.
    if (failedOpens)
        ch347sim_fail("CH347OpenDevice", failedOpens);
    const int opensBefore = ch347sim_calls("CH347OpenDevice", -1);
    log->take();

    QCOMPARE(drv.spi_openDevice(static_cast<unsigned long>(position)), expectedOk);
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { expectedLog }));
    QCOMPARE(drv.devOpened, expectedOk ? 1 : 0);

    // A refused position must stop before the library is reached. The zero for CH347SetTimeout
    // over all indexes also shows that enumerating sets no timeouts.
    if (expectedIndex < 0) {
        QCOMPARE(ch347sim_calls("CH347OpenDevice", -1), opensBefore);
        QCOMPARE(ch347sim_calls("CH347SetTimeout", -1), 0);
        QCOMPARE(drv.devIndex, 0u);
        return;
    }
    QCOMPARE(ch347sim_calls("CH347OpenDevice", -1), opensBefore + 1);
    // Two opens of this index: one by the enumeration's probe and one by spi_openDevice().
    QCOMPARE(ch347sim_calls("CH347OpenDevice", expectedIndex), 2);
    QCOMPARE(ch347sim_device_is_open(expectedIndex), expectedOk ? 1 : 0);
    // The timeout call is made once even after a failed open, but then has no effect: the
    // simulator still reports 0 instead of 500 for both directions.
    QCOMPARE(ch347sim_calls("CH347SetTimeout", expectedIndex), 1);
    unsigned long writeMs = 0, readMs = 0;
    ch347sim_timeouts(expectedIndex, 0, &writeMs, &readMs);
    QCOMPARE(writeMs, expectedOk ? 500ul : 0ul);
    QCOMPARE(readMs, expectedOk ? 500ul : 0ul);
    // The index is recorded only on success; after a failed open it remains 0, so devOpened must
    // be consulted before devIndex means anything.
    QCOMPARE(drv.devIndex, expectedOk ? uint32_t(expectedIndex) : 0u);
}

void TestDrvSpi::close_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("closesBefore");
    QTest::addColumn<bool>("expectedOk");
    QTest::addColumn<QString>("expectedLog");

    QTest::newRow("open device") << true << 0 << true << "Close the Device!";
    QTest::newRow("nothing ever opened") << false << 0 << false << "The Device not open!";
    // Closing once in advance checks that the driver forgets the device and does not close it
    // twice.
    QTest::newRow("second close") << true << 1 << false << "The Device not open!";
}

void TestDrvSpi::close()
{
    QFETCH(bool, open);
    QFETCH(int, closesBefore);
    QFETCH(bool, expectedOk);
    QFETCH(QString, expectedLog);
    attachAll({ 8 });

    DRV_Spi drv;
    drv.spi_enumDevice();
    if (open)
        QVERIFY(drv.spi_openDevice(0));
    // These closes are preparation; their results and log lines are not checked.
    for (int i = 0; i < closesBefore; ++i)
        drv.spi_closeDevice();
    const int closeCallsBefore = ch347sim_calls("CH347CloseDevice", 8);
    log->take();

    QCOMPARE(drv.spi_closeDevice(), expectedOk);
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { expectedLog }));
    // CH347CloseDevice may be called only when the driver had something open, so a refused close
    // adds nothing to the count.
    QCOMPARE(ch347sim_calls("CH347CloseDevice", 8), closeCallsBefore + (expectedOk ? 1 : 0));
    QCOMPARE(ch347sim_device_is_open(8), 0);
    QCOMPARE(drv.devOpened, 0);
}

void TestDrvSpi::spiInit_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("failedInits");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("clock");
    QTest::addColumn<int>("bitOrder");
    QTest::addColumn<bool>("expectedOk");
    QTest::addColumn<QString>("expectedLog");

    QTest::newRow("mode 1, fastest clock, LSB first")
        << true << 0 << 1 << 0 << 0 << true << "SPI_Init succ,Mode:1,Clock:0,BitOrder:0";
    QTest::newRow("mode 3, slowest clock, MSB first")
        << true << 0 << 3 << 7 << 1 << true << "SPI_Init succ,Mode:3,Clock:7,BitOrder:1";
    QTest::newRow("bridge refuses")
        << true << 1 << 1 << 0 << 0 << false << "SPI_Init failure,Mode:1,Clock:0,BitOrder:0";
    // Refused by the driver itself, with a log line of its own instead of the one for a setup the
    // bridge turned down.
    QTest::newRow("no device open")
        << false << 0 << 1 << 0 << 0 << false << "SPI init refused: no device open!";
}

void TestDrvSpi::spiInit()
{
    QFETCH(bool, open);
    QFETCH(int, failedInits);
    QFETCH(int, mode);
    QFETCH(int, clock);
    QFETCH(int, bitOrder);
    QFETCH(bool, expectedOk);
    QFETCH(QString, expectedLog);
    attachAll({ 10 });

    // Give the bridge a record whose every byte is known, so the bytes the driver must carry
    // over are visible.
    spiCon primed;
    // Byte i becomes 0x30 + i, so every position has a value of its own and a lost or shifted byte
    // stands out.
    auto *primedBytes = reinterpret_cast<uint8_t *>(&primed);
    for (int i = 0; i < int(sizeof primed); ++i)
        primedBytes[i] = uint8_t(0x30 + i);
    // The record is stored through the library directly, before the driver exists. The device is
    // closed again so that the driver finds it unopened.
    CH347OpenDevice(10);
    QVERIFY(CH347SPI_Init(10, &primed));
    CH347CloseDevice(10);
    // The priming above already made one CH347SPI_Init call, hence the difference from a starting
    // count below.
    const int initsBefore = ch347sim_calls("CH347SPI_Init", -1);
    const int getsBefore = ch347sim_calls("CH347SPI_GetCfg", -1);

    DRV_Spi drv;
    drv.spi_enumDevice();
    if (open)
        QVERIFY(drv.spi_openDevice(0));
    if (failedInits)
        ch347sim_fail("CH347SPI_Init", failedInits);
    log->take();

    QCOMPARE(drv.spi_init(uint8_t(mode), uint8_t(clock), uint8_t(bitOrder)), expectedOk);
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { expectedLog }));
    // With a device open the driver reads the stored record once and writes it back once, even if
    // the write then fails. Without one it does neither.
    QCOMPARE(ch347sim_calls("CH347SPI_GetCfg", -1), getsBefore + (open ? 1 : 0));
    QCOMPARE(ch347sim_calls("CH347SPI_Init", -1), initsBefore + (open ? 1 : 0));

    QByteArray expectedRecord(reinterpret_cast<const char *>(primedBytes), int(sizeof primed));
    // On success bytes 0, 1, 2 and 5 change and the rest stay as primed. For mode 3, clock 7, bit
    // order 1 the record begins 03 07 01 33 34 FF 36. On failure the primed record must be intact.
    if (expectedOk) {
        expectedRecord[0] = char(mode);
        expectedRecord[1] = char(clock);
        expectedRecord[2] = char(bitOrder);
        expectedRecord[5] = char(0xFF);
    }
    // Compared as hex so that a mismatch can be read in the test output.
    QCOMPARE(storedSpiRecord(10).toHex(), expectedRecord.toHex());
}

// Beside each fixed bool result, the driver keeps why the call failed, in its log line's words.
void TestDrvSpi::lastError()
{
    using K = kr508::Fault::Kind;
    QVERIFY(ch347sim_attach(0, 1, "SPI bridge A"));
    DRV_Spi drv;
    // A bridge is plugged in but nothing has been enumerated, so the list is empty and position 0
    // is out of range.
    QVERIFY(!drv.spi_openDevice(0));
    QCOMPARE(drv.spi_lastError().kind, K::NoDevice);
    QCOMPARE(drv.spi_lastError().text, QStringLiteral("device index error!"));
    // No device was opened so far, so closing and setting up must both give NotOpen in place of
    // the earlier NoDevice.
    QVERIFY(!drv.spi_closeDevice());
    QCOMPARE(drv.spi_lastError().kind, K::NotOpen);
    QVERIFY(!drv.spi_init(0, 0, 0));
    QCOMPARE(drv.spi_lastError().kind, K::NotOpen);

    QVERIFY(drv.spi_enumDevice() > 0);
    // The failure lasts for one call: the first open below fails and the second succeeds.
    ch347sim_fail("CH347OpenDevice", 1);
    QVERIFY(!drv.spi_openDevice(0));
    QCOMPARE(drv.spi_lastError().kind, K::OpenFailed);
    QCOMPARE(drv.spi_lastError().text, QStringLiteral("Open the device...Failed"));
    QVERIFY(drv.spi_openDevice(0));
    // A success clears the stored error, so a caller does not read the reason of an earlier call.
    QVERIFY(drv.spi_lastError().ok());
    // The same pattern for the setup: one refusal with the attempted values in its text, then the
    // identical call succeeds and clears the error.
    ch347sim_fail("CH347SPI_Init", 1);
    QVERIFY(!drv.spi_init(1, 2, 0));
    QCOMPARE(drv.spi_lastError().kind, K::LineFailed);
    QCOMPARE(
        drv.spi_lastError().text, QStringLiteral("SPI_Init failure,Mode:1,Clock:2,BitOrder:0"));
    QVERIFY(drv.spi_init(1, 2, 0));
    QVERIFY(drv.spi_lastError().ok());
    QVERIFY(drv.spi_closeDevice());
}

// Needs no display, as the driver is tested without any window. The moc include below belongs to
// the Q_OBJECT class defined in this source file.
QTEST_GUILESS_MAIN(TestDrvSpi)
#include "tst_drv_spi.moc"
