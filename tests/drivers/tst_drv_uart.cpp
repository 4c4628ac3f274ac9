/*
 * Drives DRV_Uart, the UART bridge driver, against a simulated CH347 library, with no hardware
 * attached. A test attaches bridges to the simulator, calls the driver, then compares four things:
 * the return value, the driver's public fields, the captured log lines and the simulator's own
 * call counts and stored bytes. Enumeration has to come before opening, because the driver opens
 * by list position and not by CH347 index. Simulator, log capture and sleeper are shared process
 * state, set up and torn down around each test. Failures are injected just before the call under
 * test, so that the setup calls do not use them up.
 */
#include "bridgeexpect.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "logcapture.h"
#include "platform_sleep.h"
#include "standin_qt.h"

#include <QtTest>

// Lets the enum travel as a column of the lastError table. The macro has to stand at global scope,
// outside the unnamed namespace below. The QVector columns need no such line, since Qt registers
// its own containers of known types.
Q_DECLARE_METATYPE(kr508::Fault::Kind)
#include <memory>

namespace {

using Indexes = QVector<int>;

// Gives each index its own text, so a record stored at the wrong position shows up in a
// comparison. Index 0 gives "UART bridge A" and index 15 gives "UART bridge P".
QByteArray descriptionOf(int index)
{
    return QByteArray("UART bridge ") + char('A' + index);
}

// Builds the list name the driver is expected to produce: the CH347 index, not the list position,
// then "# " and the description. Index 9 gives "9# UART bridge J".
QString nameOf(int index)
{
    return QString::asprintf("%d# %s", index, descriptionOf(index).constData());
}

// QVERIFY returns only from this helper when it fails. The failure is recorded, but the calling
// test carries on with fewer bridges, so later mismatches in the same test may be mere
// consequences.
void attachAll(const Indexes &indexes)
{
    for (int index : indexes)
        QVERIFY(ch347sim_attach(index, 1, descriptionOf(index).constData()));
}

// Makes a filler frame whose byte 14 holds the counter that the driver prints in its write log
// line. A size of 14 or less has no such byte, so the counter argument is ignored there.
QByteArray frameWithCounter(int size, unsigned char counter)
{
    QByteArray data(size, char(0x5A));
    if (size > 14)
        data[14] = char(counter);
    return data;
}

} // namespace

// Qt Test runs a slot named with the suffix _data first to fill a table, then runs the matching
// slot once per row, with init and cleanup around every row. Each QFETCH has to use the name and
// type of a column in that table. A slot without a table runs once.
class TestDrvUart : public QObject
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
    void refreshAfterCloseProbesAgain();

    void open_data();
    void open();
    void close_data();
    void close();

    void setPara_data();
    void setPara();
    void write_data();
    void write();
    void read_data();
    void read();
    void readRxBufcnt_data();
    void readRxBufcnt();
    void lastError_data();
    void lastError();
    void portListIsTheDriversOwn();

private:
    // Enumerates the bridges and opens the one at list position 0.
    void openFirst(DRV_Uart &drv);

    // Exists only between init and cleanup. Calling take() also empties it, which is how tests
    // drop the lines logged by their setup.
    std::unique_ptr<LogCapture> log;
    // Milliseconds of each wait the driver asked for, in order. The replaced sleeper only records
    // them, so the tests do not really wait.
    QVector<unsigned> sleeps;
    // CH347Uart_Close calls made before each sleep: the wait must come first.
    QVector<int> closesBeforeSleep;
};

// Runs before every row, so call counts start afresh and a test can state absolute numbers. The
// log capture comes last and sees only what happens after the simulator is reset.
void TestDrvUart::init()
{
    ch347sim_reset();
    sleeps.clear();
    closesBeforeSleep.clear();
    // The lambda captures this and writes to both vectors, which therefore stay the same length:
    // entry n of one belongs to entry n of the other. Index -1 asks for the call count over all
    // bridges.
    platform::setSleeper([this](unsigned ms) {
        sleeps << ms;
        closesBeforeSleep << ch347sim_calls("CH347Uart_Close", -1);
    });
    log = std::make_unique<LogCapture>();
}

// Runs after the test function has returned, when its local DRV_Uart is already destroyed.
// Whatever the driver's destructor does thus still meets the recording sleeper and the log
// capture.
void TestDrvUart::cleanup()
{
    log.reset();
    platform::setSleeper({});
    ch347sim_default();
}

// Leaves the log empty, so callers compare only the lines of the call they test. It also leaves
// one probe and one real open in the simulator's counts for that bridge, which callers must allow
// for when they check totals.
void TestDrvUart::openFirst(DRV_Uart &drv)
{
    QVERIFY(drv.Uart_enumDevice() > 0);
    QCOMPARE(drv.Uart_openDevice(0), 1);
    log->take();
}

// The scattered row keeps list position and CH347 index apart: position 0 is index 3, position 1
// is index 9 and position 2 is index 15. With bridges at 0 and 1 alone, mixing up the two would go
// unnoticed.
void TestDrvUart::enumerate_data()
{
    QTest::addColumn<Indexes>("bridges");

    QTest::newRow("no bridge") << Indexes {};
    QTest::newRow("one bridge at 0") << Indexes { 0 };
    QTest::newRow("two bridges at 0 and 1") << Indexes { 0, 1 };
    QTest::newRow("scattered 3, 9 and 15") << Indexes { 3, 9, 15 };
    Indexes all;
    for (int i = 0; i < 16; ++i)
        all << i;
    QTest::newRow("all sixteen") << all;
}

void TestDrvUart::enumerate()
{
    QFETCH(Indexes, bridges);
    attachAll(bridges);

    DRV_Uart drv;
    QCOMPARE(drv.Uart_enumDevice(), static_cast<unsigned long>(bridges.size()));
    QCOMPARE(drv.devCount, uint32_t(bridges.size()));

    QStringList expectedLog;
    // Relies on the bridges being given in ascending order, because the driver lists them by
    // index. One log line is expected per bridge found, in the same order.
    for (int pos = 0; pos < bridges.size(); ++pos) {
        const int index = bridges[pos];
        QCOMPARE(QString::fromUtf8(drv.devName[pos]), nameOf(index));
        QCOMPARE(drv.devChIndex[pos], uint32_t(index));
        QCOMPARE(int(drv.devInfo[pos].index), index);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(drv.devInfo[pos].interfaceDescription)),
            descriptionOf(index));
        expectedLog << QStringLiteral("UART:%1.").arg(nameOf(index));
    }
    QCOMPARE(log->take(), LogCapture::quoted(expectedLog));

    // All sixteen indexes are checked, attached or not: a gap must not end the search. Each probe
    // opens the index once and closes it again with CH347CloseDevice, leaving nothing open.
    for (int i = 0; i < 16; ++i) {
        QCOMPARE(ch347sim_calls("CH347Uart_Open", i), 1);
        QCOMPARE(ch347sim_calls("CH347CloseDevice", i), 1);
        QCOMPARE(ch347sim_uart_is_open(i), 0);
    }
    // Nothing opened through the driver.
    QCOMPARE(drv.devOpened, 0);
}

void TestDrvUart::enumerateCutsDescriptionAtFieldEnd()
{
    // Longer than the 64-byte field: the bridge stores it without a NUL.
    const QByteArray longText(100, 'x');
    QVERIFY(ch347sim_attach(2, 1, longText.constData()));

    DRV_Uart drv;
    QCOMPARE(drv.Uart_enumDevice(), 1ul);
    // Of the 100 characters, 64 survive behind the "2# " prefix, so the name is 67 characters
    // long. With no terminator in the field, the driver has to stop at the field's length by
    // itself.
    const QString expected = QStringLiteral("2# ") + QString(64, QLatin1Char('x'));
    QCOMPARE(QString::fromUtf8(drv.devName[0]), expected);
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { "UART:" + expected + "." }));
}

void TestDrvUart::refreshWhileOpen_data()
{
    // openPosition is a place in the bridges list, while attachedBeforeRefresh is a CH347 index,
    // or -1 for no new bridge. In the second row position 1 is index 5; once index 0 is plugged
    // in, the same bridge is listed at position 2, yet devIndex must still be 5.
    QTest::addColumn<Indexes>("bridges");
    QTest::addColumn<int>("openPosition");
    QTest::addColumn<int>("attachedBeforeRefresh");
    QTest::addColumn<Indexes>("listedAfter");

    QTest::newRow("open bridge between two others")
        << Indexes { 2, 5, 9 } << 1 << -1 << Indexes { 2, 5, 9 };
    QTest::newRow("bridge plugged in ahead of the open one")
        << Indexes { 2, 5, 9 } << 1 << 0 << Indexes { 0, 2, 5, 9 };
    QTest::newRow("only bridge open") << Indexes { 7 } << 0 << -1 << Indexes { 7 };
}

void TestDrvUart::refreshWhileOpen()
{
    QFETCH(Indexes, bridges);
    QFETCH(int, openPosition);
    QFETCH(int, attachedBeforeRefresh);
    QFETCH(Indexes, listedAfter);
    attachAll(bridges);

    DRV_Uart drv;
    drv.Uart_enumDevice();
    QCOMPARE(drv.Uart_openDevice(openPosition), 1);
    const int openIndex = bridges[openPosition];
    // Taken by value before the refresh, since the second enumeration fills devInfo again and may
    // move the record to another position.
    const _DEV_INFOR openRecord = drv.devInfo[openPosition];
    if (attachedBeforeRefresh >= 0)
        attachAll({ attachedBeforeRefresh });
    // Baselines for the open bridge, which already has its first probe and the real open behind
    // it. The refresh must add nothing to either count, because probing ends in a close and would
    // cut the live connection.
    const int opensBefore = ch347sim_calls("CH347Uart_Open", openIndex);
    const int closesBefore = ch347sim_calls("CH347CloseDevice", openIndex);
    log->take();

    QCOMPARE(drv.Uart_enumDevice(), static_cast<unsigned long>(listedAfter.size()));

    // The open index is left alone and stays open...
    QCOMPARE(ch347sim_calls("CH347Uart_Open", openIndex), opensBefore);
    QCOMPARE(ch347sim_calls("CH347CloseDevice", openIndex), closesBefore);
    QCOMPARE(ch347sim_uart_is_open(openIndex), 1);
    QCOMPARE(drv.devOpened, 1);
    QCOMPARE(drv.devIndex, uint32_t(openIndex));

    // ...and keeps its place in index order with what its last enumeration stored.
    QStringList expectedLog;
    for (int pos = 0; pos < listedAfter.size(); ++pos) {
        const int index = listedAfter[pos];
        QCOMPARE(QString::fromUtf8(drv.devName[pos]), nameOf(index));
        QCOMPARE(drv.devChIndex[pos], uint32_t(index));
        if (index == openIndex)
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&drv.devInfo[pos]),
                         int(sizeof(_DEV_INFOR))),
                QByteArray(reinterpret_cast<const char *>(&openRecord), int(sizeof(_DEV_INFOR))));
        expectedLog << QStringLiteral("UART:%1.").arg(nameOf(index));
    }
    QCOMPARE(log->take(), LogCapture::quoted(expectedLog));

    // Every other index is probed as usual.
    for (int i = 0; i < 16; ++i) {
        // Two closes are one per enumeration. This also holds for empty indexes and for the bridge
        // attached between the two enumerations, which was probed the first time while still
        // absent.
        if (i != openIndex)
            QCOMPARE(ch347sim_calls("CH347CloseDevice", i), 2);
    }

    // The connection still carries frames to the board.
    QByteArray frame = zeroParametersFrame();
    QCOMPARE(drv.Uart_Write(frame), 1);
    QCOMPARE(standin::uartBytes(openIndex), zeroParametersFrame());
    QCOMPARE(ch347sim_frames(openIndex, 1), 1);
}

// Once closed, the index loses its exemption and is probed like any other. The two
// CH347CloseDevice calls are the two probes; closing through the driver uses CH347Uart_Close and
// does not count here.
void TestDrvUart::refreshAfterCloseProbesAgain()
{
    attachAll({ 4 });
    DRV_Uart drv;
    openFirst(drv);
    drv.Uart_closeDevice();

    drv.Uart_enumDevice();
    QCOMPARE(ch347sim_calls("CH347CloseDevice", 4), 2);
    QCOMPARE(ch347sim_uart_is_open(4), 0);
    QCOMPARE(drv.devCount, 1u);
}

void TestDrvUart::open_data()
{
    // position is what the caller passes and expectedIndex is what must reach the vendor call:
    // with bridges at 2 and 11, position 1 has to open index 11. The -1 rows cover an empty list,
    // a position just past the end (2 with two bridges) and one far outside the table, which has
    // to be rejected before it is used as a subscript.
    QTest::addColumn<Indexes>("bridges");
    QTest::addColumn<bool>("enumerate");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("failedOpens");
    QTest::addColumn<int>("expectedResult");
    // The CH347 index the driver must try, or -1 when it must not try any.
    QTest::addColumn<int>("expectedIndex");
    QTest::addColumn<QString>("expectedLog");

    const QString refresh = "Failed to open the device. Please refresh device first!";
    QTest::newRow("bridge at 0") << Indexes { 0 } << true << 0 << 0 << 1 << 0
                                 << ">>0#Open Device...Success";
    QTest::newRow("only bridge at 3, position 0")
        << Indexes { 3 } << true << 0 << 0 << 1 << 3 << ">>3#Open Device...Success";
    QTest::newRow("second of 2 and 11")
        << Indexes { 2, 11 } << true << 1 << 0 << 1 << 11 << ">>11#Open Device...Success";
    QTest::newRow("open fails") << Indexes { 6 } << true << 0 << 1 << 0 << 6
                                << ">>6#Open Device...Failed";
    QTest::newRow("before any enumeration")
        << Indexes { 0 } << false << 0 << 0 << 0 << -1 << refresh;
    QTest::newRow("enumeration found nothing")
        << Indexes {} << true << 0 << 0 << 0 << -1 << refresh;
    QTest::newRow("position past the list")
        << Indexes { 0, 1 } << true << 2 << 0 << 0 << -1 << refresh;
    QTest::newRow("position far past the table")
        << Indexes { 0 } << true << 1000 << 0 << 0 << -1 << refresh;
}

void TestDrvUart::open()
{
    QFETCH(Indexes, bridges);
    QFETCH(bool, enumerate);
    QFETCH(int, position);
    QFETCH(int, failedOpens);
    QFETCH(int, expectedResult);
    QFETCH(int, expectedIndex);
    QFETCH(QString, expectedLog);
    attachAll(bridges);

    DRV_Uart drv;
    if (enumerate)
        drv.Uart_enumDevice();
    // Armed only after enumeration, which calls CH347Uart_Open itself on every index and would
    // otherwise consume the failure.
    if (failedOpens)
        ch347sim_fail("CH347Uart_Open", failedOpens);
    const int opensBefore = ch347sim_calls("CH347Uart_Open", -1);
    log->take();

    QCOMPARE(drv.Uart_openDevice(static_cast<unsigned long>(position)), expectedResult);
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { expectedLog }));
    QCOMPARE(drv.devOpened, expectedResult);

    // A rejected position must cause no vendor call at all and leave devIndex at its initial 0.
    if (expectedIndex < 0) {
        QCOMPARE(ch347sim_calls("CH347Uart_Open", -1), opensBefore);
        QCOMPARE(drv.devIndex, 0u);
        return;
    }
    QCOMPARE(ch347sim_calls("CH347Uart_Open", -1), opensBefore + 1);
    // One call from the enumeration probe and one from Uart_openDevice. A failed attempt still
    // counts, so the total is 2 in the failing row as well, which also shows that the driver does
    // not retry.
    QCOMPARE(ch347sim_calls("CH347Uart_Open", expectedIndex), 2);
    // expectedResult is 1 or 0 and so doubles as the expected open state and, below, as the
    // expected number of time-out calls.
    QCOMPARE(ch347sim_uart_is_open(expectedIndex), expectedResult);
    // Time-outs only for an opened device; a failed open leaves devIndex alone.
    QCOMPARE(ch347sim_calls("CH347Uart_SetTimeout", expectedIndex), expectedResult);
    unsigned long writeMs = 0, readMs = 0;
    ch347sim_timeouts(expectedIndex, 1, &writeMs, &readMs);
    QCOMPARE(writeMs, expectedResult ? 500ul : 0ul);
    QCOMPARE(readMs, expectedResult ? 500ul : 0ul);
    QCOMPARE(drv.devIndex, expectedResult ? uint32_t(expectedIndex) : 0u);
}

void TestDrvUart::close_data()
{
    // Uart_closeDevice returns 1 in every row: closing with nothing open is a silent success, with
    // no log line, no wait and no vendor call. In the second-close row the single expected call is
    // the one made by the first close.
    QTest::addColumn<int>("opens");
    QTest::addColumn<int>("closesBefore");
    QTest::addColumn<QStringList>("expectedLog");
    QTest::addColumn<int>("expectedCloseCalls");

    QTest::newRow("open device") << 1 << 0 << QStringList { ">>9#Close device" } << 1;
    QTest::newRow("nothing ever opened") << 0 << 0 << QStringList {} << 0;
    QTest::newRow("second close") << 1 << 1 << QStringList {} << 1;
}

void TestDrvUart::close()
{
    QFETCH(int, opens);
    QFETCH(int, closesBefore);
    QFETCH(QStringList, expectedLog);
    QFETCH(int, expectedCloseCalls);
    attachAll({ 9 });

    DRV_Uart drv;
    if (opens)
        openFirst(drv);
    for (int i = 0; i < closesBefore; ++i)
        QCOMPARE(drv.Uart_closeDevice(), 1);
    // Forgets what the setup left behind. In the second-close row the first close has already
    // logged a line and waited, and both would otherwise be taken for the work of the close under
    // test.
    log->take();
    sleeps.clear();
    closesBeforeSleep.clear();
    const int closeCallsBefore = ch347sim_calls("CH347Uart_Close", -1);

    QCOMPARE(drv.Uart_closeDevice(), 1);
    QCOMPARE(log->take(), LogCapture::quoted(expectedLog));
    QCOMPARE(ch347sim_calls("CH347Uart_Close", 9), expectedCloseCalls);
    QCOMPARE(drv.devOpened, 0);
    QCOMPARE(ch347sim_uart_is_open(9), 0);
    if (expectedLog.isEmpty()) {
        QCOMPARE(sleeps, QVector<unsigned> {});
    } else {
        // The bridge needs its settle time before the close, not after.
        QCOMPARE(sleeps, QVector<unsigned> { 300 });
        // Shows the order of wait and close. In the open-device row no close has happened yet, so
        // the count noted during the wait must be 0; had the driver closed first, it would be 1.
        QCOMPARE(closesBeforeSleep, QVector<int> { closeCallsBefore });
        QCOMPARE(drv.devIndex, 9u);
    }
}

void TestDrvUart::setPara_data()
{
    // The columns follow the argument order of Uart_setPara, with stop bits before parity and data
    // size, whereas the log line prints data size, parity, then stop bits. The values are codes,
    // not counts: stop bits 0 is the "1" of 8N1, 1 is one and a half and 2 is two.
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("failedInits");
    QTest::addColumn<unsigned long>("baudRate");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("parity");
    QTest::addColumn<int>("dataSize");
    QTest::addColumn<int>("byteTimeout");
    QTest::addColumn<bool>("expectedOk");
    QTest::addColumn<QStringList>("expectedLog");

    QTest::newRow("115200 8N1") << true << 0 << 115200ul << 0 << 0 << 8 << 0 << true
                                << QStringList { "Uart_Set succ,Baudrate:115200,DataSize:8,"
                                                 "Parity:0,StopBits:0,Timeout:0" };
    QTest::newRow("9600 7 data odd two stop") << true << 0 << 9600ul << 2 << 1 << 7 << 5 << true
                                              << QStringList { "Uart_Set succ,Baudrate:9600,"
                                                               "DataSize:7,Parity:1,StopBits:2,"
                                                               "Timeout:5" };
    QTest::newRow("space parity one and a half stop, longest time-out")
        << true << 0 << 2000000ul << 1 << 4 << 5 << 255 << true
        << QStringList { "Uart_Set succ,Baudrate:2000000,DataSize:5,Parity:4,StopBits:1,"
                         "Timeout:255" };
    QTest::newRow("bridge refuses") << true << 1 << 115200ul << 0 << 0 << 8 << 0 << false
                                    << QStringList { "Uart_Set failure,Baudrate:115200,"
                                                     "DataSize:8,Parity:0,StopBits:0,Timeout:0" };
    QTest::newRow("no device open")
        << false << 0 << 115200ul << 0 << 0 << 8 << 0 << false << QStringList {};
}

void TestDrvUart::setPara()
{
    QFETCH(bool, open);
    QFETCH(int, failedInits);
    QFETCH(unsigned long, baudRate);
    QFETCH(int, stopBits);
    QFETCH(int, parity);
    QFETCH(int, dataSize);
    QFETCH(int, byteTimeout);
    QFETCH(bool, expectedOk);
    QFETCH(QStringList, expectedLog);
    attachAll({ 5 });

    DRV_Uart drv;
    if (open)
        openFirst(drv);
    if (failedInits)
        ch347sim_fail("CH347Uart_Init", failedInits);

    const int result = drv.Uart_setPara(baudRate, static_cast<unsigned char>(stopBits),
        static_cast<unsigned char>(parity), static_cast<unsigned char>(dataSize),
        static_cast<unsigned char>(byteTimeout));
    QCOMPARE(result != 0, expectedOk);
    QCOMPARE(log->take(), LogCapture::quoted(expectedLog));
    // One call even when the bridge refuses, so there is no second attempt. With no device open
    // the driver must return before reaching the vendor library, and it logs nothing.
    QCOMPARE(ch347sim_calls("CH347Uart_Init", -1), open ? 1 : 0);
    // A refused setting leaves the device open.
    QCOMPARE(drv.devOpened, open ? 1 : 0);

    unsigned long storedBaud = 0;
    // Start at -1, a value no row uses, so a field the simulator did not fill in cannot pass for a
    // stored 0.
    int storedData = -1, storedParity = -1, storedStop = -1, storedTimeout = -1;
    const int stored = ch347sim_uart_config(
        5, &storedBaud, &storedData, &storedParity, &storedStop, &storedTimeout);
    QCOMPARE(stored != 0, expectedOk);
    if (expectedOk) {
        QCOMPARE(storedBaud, baudRate);
        QCOMPARE(storedData, dataSize);
        QCOMPARE(storedParity, parity);
        QCOMPARE(storedStop, stopBits);
        QCOMPARE(storedTimeout, byteTimeout);
    }
}

void TestDrvUart::write_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("failedWrites");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<QString>("expectedLog");
    QTest::addColumn<int>("expectedGoodFrames");

    // The log prints byte 14 as a signed char: 0x81 is 129, and 129 - 256 gives -127, while 0x7F
    // stays 127. Fifteen bytes is the shortest frame that has a byte 14; shorter data logs 0. Only
    // the zero-parameters frame counts as good in the simulator, the filler frames reach the
    // bridge as plain bytes. An empty write succeeds with 0 bytes.
    QTest::newRow("zero-parameters frame")
        << true << 0 << zeroParametersFrame() << 1 << "frame:1,Uart_Write 340Bytes succ." << 1;
    QTest::newRow("counter 0x81 shows negative") << true << 0 << frameWithCounter(340, 0x81) << 1
                                                 << "frame:-127,Uart_Write 340Bytes succ." << 0;
    QTest::newRow("counter 0x7F") << true << 0 << frameWithCounter(340, 0x7F) << 1
                                  << "frame:127,Uart_Write 340Bytes succ." << 0;
    QTest::newRow("counter 0xFF, 15 bytes")
        << true << 0 << frameWithCounter(15, 0xFF) << 1 << "frame:-1,Uart_Write 15Bytes succ." << 0;
    QTest::newRow("14 bytes carry no counter")
        << true << 0 << frameWithCounter(14, 0) << 1 << "frame:0,Uart_Write 14Bytes succ." << 0;
    QTest::newRow("empty") << true << 0 << QByteArray() << 1 << "frame:0,Uart_Write 0Bytes succ."
                           << 0;
    QTest::newRow("write fails") << true << 1 << frameWithCounter(340, 0x81) << 0
                                 << "frame:-127,Uart_Write 0Bytes failure." << 0;
    QTest::newRow("device not open") << false << 0 << frameWithCounter(340, 0x81) << 0
                                     << "frame:-127,Uart_Write 0Bytes failure." << 0;
}

void TestDrvUart::write()
{
    QFETCH(bool, open);
    QFETCH(int, failedWrites);
    QFETCH(QByteArray, data);
    QFETCH(int, expectedResult);
    QFETCH(QString, expectedLog);
    QFETCH(int, expectedGoodFrames);
    attachAll({ 4 });

    DRV_Uart drv;
    // Without an open device, devIndex is pointed at the attached bridge by hand. The refusal then
    // has to come from the driver's open state and not from an index that leads nowhere.
    if (open)
        openFirst(drv);
    else
        drv.devIndex = 4;
    if (failedWrites)
        ch347sim_fail("CH347Uart_Write", failedWrites);

    // Uart_Write takes a QByteArray it could modify, so a copy is passed and then compared with
    // the original.
    QByteArray sent = data;
    QCOMPARE(drv.Uart_Write(sent), expectedResult);
    QCOMPARE(sent, data);
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { expectedLog }));
    // After a failure the bridge must have received nothing, not even part of the frame.
    QCOMPARE(standin::uartBytes(4), expectedResult ? data : QByteArray());
    QCOMPARE(ch347sim_frames(4, 1), expectedGoodFrames);
}

void TestDrvUart::read_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<int>("failedReads");
    QTest::addColumn<QByteArray>("waiting");
    QTest::addColumn<QByteArray>("expectedData");
    QTest::addColumn<int>("expectedResult");
    QTest::addColumn<QString>("expectedLog");

    // The array passed in already holds text, which tells the outcomes apart. A good read replaces
    // it, even with nothing when no bytes wait, and a failed read leaves it as it was. Of 5000
    // waiting bytes one call delivers the first 4096, so a caller expecting more has to read
    // again.
    const QByteArray previous("previous contents");
    const QByteArray reply = QByteArray::fromHex("01020304050607");
    const QByteArray big(5000, char(0xA5));
    QTest::newRow("register reply")
        << true << 0 << reply << reply << 1 << "CH347Uart_Read 7B succ.";
    QTest::newRow("nothing waiting empties the array")
        << true << 0 << QByteArray() << QByteArray() << 1 << "CH347Uart_Read 0B succ.";
    QTest::newRow("at most one buffer per call")
        << true << 0 << big << big.left(4096) << 1 << "CH347Uart_Read 4096B succ.";
    QTest::newRow("read fails leaves the array")
        << true << 1 << reply << previous << 0 << "CH347Uart_Read 0B failure.";
    QTest::newRow("device not open leaves the array")
        << false << 0 << reply << previous << 0 << "CH347Uart_Read 0B failure.";
}

void TestDrvUart::read()
{
    QFETCH(bool, open);
    QFETCH(int, failedReads);
    QFETCH(QByteArray, waiting);
    QFETCH(QByteArray, expectedData);
    QFETCH(int, expectedResult);
    QFETCH(QString, expectedLog);
    attachAll({ 12 });

    DRV_Uart drv;
    if (open)
        openFirst(drv);
    else
        drv.devIndex = 12;
    // Bytes are put in place for the failing rows too, so an unchanged array there means the read
    // was refused and not that nothing was waiting.
    if (!waiting.isEmpty())
        ch347sim_uart_inject(
            12, reinterpret_cast<const unsigned char *>(waiting.constData()), waiting.size());
    if (failedReads)
        ch347sim_fail("CH347Uart_Read", failedReads);

    QByteArray data("previous contents");
    QCOMPARE(drv.Uart_Read(data), expectedResult);
    QCOMPARE(data, expectedData);
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { expectedLog }));
}

void TestDrvUart::readRxBufcnt_data()
{
    QTest::addColumn<int>("waiting");
    QTest::addColumn<QString>("expectedLog");

    QTest::newRow("nothing waiting") << 0 << "read uart rx buf count:0.";
    QTest::newRow("a register reply") << 7 << "read uart rx buf count:7.";
}

void TestDrvUart::readRxBufcnt()
{
    QFETCH(int, waiting);
    QFETCH(QString, expectedLog);
    attachAll({ 1 });

    DRV_Uart drv;
    openFirst(drv);
    const QByteArray bytes(waiting, char(0x33));
    if (waiting)
        ch347sim_uart_inject(
            1, reinterpret_cast<const unsigned char *>(bytes.constData()), waiting);

    // The count is returned as a 64-bit value, and 0 is a normal answer for an empty buffer.
    QCOMPARE(drv.Uart_readRxBufcnt(), qint64(waiting));
    QCOMPARE(log->take(), LogCapture::quoted(QStringList { expectedLog }));
}

// Beside each fixed int result, the driver keeps why the call failed, in its log line's words,
// and a good call clears it.
void TestDrvUart::lastError_data()
{
    // action selects the calls made by the test body, and its wording matters: the body matches
    // some actions by prefix and others exactly, so a new action has to fit one of those branches
    // or nothing is called.
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("failing"); // a vendor call made to fail once
    QTest::addColumn<kr508::Fault::Kind>("kind");
    QTest::addColumn<QString>("text");

    using K = kr508::Fault::Kind;
    QTest::newRow("open before listing")
        << "open unlisted"
        << "" << K::NoDevice << "Failed to open the device. Please refresh device first!";
    QTest::newRow("open refused") << "open"
                                  << "CH347Uart_Open" << K::OpenFailed
                                  << ">>0#Open Device...Failed";
    QTest::newRow("line with nothing open") << "line closed"
                                            << "" << K::NotOpen << "no UART device is open";
    QTest::newRow("line refused")
        << "line"
        << "CH347Uart_Init" << K::LineFailed
        << "Uart_Set failure,Baudrate:115200,DataSize:8,Parity:0,StopBits:0,Timeout:0";
    QTest::newRow("write fails") << "write"
                                 << "CH347Uart_Write" << K::WriteFailed
                                 << "frame:7,Uart_Write 0Bytes failure.";
    QTest::newRow("read fails") << "read"
                                << "CH347Uart_Read" << K::ReadFailed
                                << "CH347Uart_Read 0B failure.";
    QTest::newRow("a good write clears it") << "write twice"
                                            << "CH347Uart_Write" << K::None << "";
}

void TestDrvUart::lastError()
{
    QFETCH(QString, action);
    QFETCH(QString, failing);
    QFETCH(kr508::Fault::Kind, kind);
    QFETCH(QString, text);

    attachAll({ 0 });
    DRV_Uart drv;
    // The two excluded actions need a driver that has listed nothing and opened nothing. Plain
    // "open" gets the enumeration but not the open, which is the call it tests.
    if (action != QLatin1String("open unlisted") && action != QLatin1String("line closed")) {
        QVERIFY(drv.Uart_enumDevice() > 0);
        if (action != QLatin1String("open"))
            QCOMPARE(drv.Uart_openDevice(0), 1);
    }
    log->take();
    // Fails one call only. That is what lets "write twice" work: the first write uses up the
    // failure and the second succeeds and has to reset the stored error to None with an empty
    // text.
    if (!failing.isEmpty())
        ch347sim_fail(failing.toLatin1().constData(), 1);
    QByteArray frame = frameWithCounter(340, 7);
    QByteArray got;
    // The prefix match covers both "open" and "open unlisted", and the next branch covers "line"
    // and "line closed". The write actions need exact matches, since "write" is also the start of
    // "write twice".
    if (action.startsWith(QLatin1String("open")))
        QCOMPARE(drv.Uart_openDevice(0), 0);
    else if (action.startsWith(QLatin1String("line")))
        QCOMPARE(drv.Uart_setPara(115200, 0, 0, 8, 0), 0);
    else if (action == QLatin1String("write"))
        QCOMPARE(drv.Uart_Write(frame), 0);
    else if (action == QLatin1String("write twice")) {
        QCOMPARE(drv.Uart_Write(frame), 0);
        QVERIFY(drv.Uart_Write(frame) != 0);
    } else if (action == QLatin1String("read"))
        QCOMPARE(drv.Uart_Read(got), 0);

    QCOMPARE(drv.Uart_lastError().kind, kind);
    QCOMPARE(drv.Uart_lastError().text, text);
    // The words are the log line's, where the call logs one.
    const QStringList lines = log->take();
    // Skipped when the error was cleared, as the last line then reports a success, and for "line
    // closed", where the driver stores a reason but logs nothing.
    if (!text.isEmpty() && !lines.isEmpty() && action != QLatin1String("line closed"))
        QCOMPARE(lines.last(), LogCapture::quoted(text));
}

// Two drivers in one process: each lists its own ports and its own extra ports.
void TestDrvUart::portListIsTheDriversOwn()
{
    DRV_Uart a, b;
    a.Uart_setSystemPorts(true);
    b.Uart_setSystemPorts(true);
    a.Uart_setPortLister([] {
        return QVector<DRV_Uart::ListedPort> { { QStringLiteral("/dev/ttyA"), "A" } };
    });
    b.Uart_setPortLister([] { return QVector<DRV_Uart::ListedPort>(); });
    // /dev/ttyA is both listed and given as an extra port, and has to appear once: two entries in
    // total, not three. The listed entry comes first and keeps its description, giving the name
    // "/dev/ttyA (A)".
    a.Uart_setExtraPorts({ QStringLiteral("/dev/ttyA"), QStringLiteral("/tmp/link") });
    QCOMPARE(a.Uart_enumDevice(), 2ul);
    QCOMPARE(a.devPorts, (QStringList { "/dev/ttyA", "/tmp/link" }));
    QCOMPARE(QString::fromUtf8(a.devName[0]), QStringLiteral("/dev/ttyA (A)"));
    // Driver b has the same switch on but its own empty lister, so a port of a appearing here
    // would mean shared state. Finding nothing already sets the NoDevice error, without any
    // attempt to open.
    QCOMPARE(b.Uart_enumDevice(), 0ul);
    QVERIFY(b.devPorts.isEmpty());
    QCOMPARE(b.Uart_lastError().kind, kr508::Fault::Kind::NoDevice);
}

// The guiless variant creates a QCoreApplication, so the tests run without a display. The include
// after it is needed because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDrvUart)
#include "tst_drv_uart.moc"
