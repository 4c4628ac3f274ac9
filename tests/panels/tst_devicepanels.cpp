// The serial and SPI device areas, driven through their buttons against the stand-in.
#include "boardlock.h"
#include "boardstate.h"
#include "ch347sim.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTableWidgetItem>
#include <QtTest>
#include <memory>

namespace {

// Bound as references, not copied: binding reads nothing from the fixture's string, so the order
// in which the two source files run their static initialisers does not matter.
const QString &kUartClosed = WindowFixture::kUartClosed;
const QString &kUartOpen = WindowFixture::kUartOpen;
const QString &kSpiClosed = WindowFixture::kSpiClosed;
const QString &kSpiOpen = WindowFixture::kSpiOpen;

// An entry is the bridge's index, "# " and its description, so attaching index 1 as "first" lists
// "1# first". This one is the bridge the fixture brings by itself at index 0. The serial and SPI
// lists show it alike.
const QString kDefaultName = QStringLiteral("0# Simulated UART/SPI bridge");

} // namespace

// Each test gets its own window with both areas closed. It presses buttons through the fixture,
// then checks two sides: what the window shows (the enabled pattern, list entries, boxes, log,
// recording files) and what reached the simulated bridge (open state, parameters, frames). Taking
// the boxes or the log empties them, so a later check sees only what came after the last take.
class DevicePanelsTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<WindowFixture> fx;

private slots:
    // The fixture starts with bridge 0 attached. Tests that need other bridges, or none, call
    // ch347sim_reset() after this and attach their own.
    void init() { fx.reset(new WindowFixture); }
    // QtTest runs this even when a check has returned early from the test. It also keeps two
    // windows from existing at once: the reset in init() builds the new fixture before deleting
    // what the pointer still holds.
    void cleanup() { fx.reset(); }

    // --- serial area ---

    void uartRefreshListsTheBridge()
    {
        QCOMPARE(fx->serialPattern(), kUartClosed);
        fx->click("pushButton_uartRefreshDev");
        QCOMPARE(fx->items("comboBox_uartDevList"), QStringList { kDefaultName });
        QCOMPARE(fx->combo("comboBox_uartDevList")->currentIndex(), 0);
        QVERIFY(fx->takeBoxes().isEmpty());
        QCOMPARE(fx->serialPattern(), kUartClosed);

        // The list is rebuilt, not appended to.
        fx->click("pushButton_uartRefreshDev");
        QCOMPARE(fx->items("comboBox_uartDevList"), QStringList { kDefaultName });
    }

    void uartRefreshListsEveryBridgeInOrder()
    {
        // Drops the fixture's bridge 0, which would otherwise head the list.
        ch347sim_reset();
        // The indexes have gaps (1, 4, 9), so a list that numbered its rows 0, 1, 2 would not
        // match.
        ch347sim_attach(1, 1, "first");
        ch347sim_attach(4, 1, "second");
        ch347sim_attach(9, 1, "third");
        fx->click("pushButton_uartRefreshDev");
        QCOMPARE(fx->items("comboBox_uartDevList"),
            (QStringList { "1# first", "4# second", "9# third" }));
        QCOMPARE(fx->combo("comboBox_uartDevList")->currentIndex(), 0);
    }

    void uartRefreshWithoutBridge()
    {
        // Fills the list first, so the count of 0 below proves that a refresh which finds nothing
        // clears the old entry.
        fx->click("pushButton_uartRefreshDev");
        ch347sim_reset();
        fx->click("pushButton_uartRefreshDev");
        fx->expectErrorBoxes({ QStringLiteral("not find uart device!") });
        QCOMPARE(fx->combo("comboBox_uartDevList")->count(), 0);
        QCOMPARE(fx->serialPattern(), kUartClosed);
    }

    void uartOpenWithEmptyListChangesNothing()
    {
        // No refresh came before, so the list is empty although bridge 0 is attached. Opening must
        // not fall back to index 0, which the last check would show.
        fx->click("pushButton_uartOpenDev");
        QCOMPARE(fx->serialPattern(), kUartClosed);
        QVERIFY(fx->takeBoxes().isEmpty());
        QVERIFY(fx->recordingFiles().isEmpty());
        QCOMPARE(ch347sim_uart_is_open(0), 0);
    }

    void uartOpenSwitchesPatternAndStartsRecording()
    {
        fx->click("pushButton_uartRefreshDev");
        // Discards the lines of the refresh, so the exact comparison of the log below covers the
        // open alone.
        fx->takeLog();
        fx->click("pushButton_uartOpenDev");
        QCOMPARE(fx->serialPattern(), kUartOpen);
        QVERIFY(fx->child<QWidget>("pushButton_uartRefreshDev")->isEnabled());
        QCOMPARE(ch347sim_uart_is_open(0), 1);
        QVERIFY(fx->takeBoxes().isEmpty());
        // The name carries the fixture's clock, which starts at 2024-01-02 03:04:05, so it can be
        // compared whole.
        QCOMPARE(fx->recordingFiles(),
            QStringList { "KR508_UART_SPI_Data_Recording_20240102_030405.txt" });
        // The driver's line only: the handler writes none of its own.
        QCOMPARE(fx->takeLog(), QStringList { LogCapture::quoted(">>0#Open Device...Success") });

        // A refresh while open replaces the entries and keeps the pattern.
        fx->click("pushButton_uartRefreshDev");
        QCOMPARE(fx->items("comboBox_uartDevList"), QStringList { kDefaultName });
        QCOMPARE(fx->serialPattern(), kUartOpen);
    }

    // Another program holds the board (its lock, as kr508ctl serve takes it): the window says
    // who and how to share it, stays closed and sends nothing; once it is let go, it opens.
    void uartOpenOfABoardInUse()
    {
        // The name goes into the lock and comes back in the refusal. Lock holder and window live
        // in one process here, so the pid expected below is the test's own.
        kr508::BoardLock::setProgram(QStringLiteral("kr508ctl serve"));
        kr508::BoardLock other;
        const kr508::BoardState state;
        QVERIFY(state.makeDirectory(nullptr));
        // Path and name must be those the window uses for bridge 0, or the two locks would not
        // meet and the open would succeed.
        QVERIFY(other.take(state.lockPathFor("sim://ch347/0"), "sim://ch347/0"));
        fx->click("pushButton_uartRefreshDev");
        fx->click("pushButton_uartOpenDev");
        QCOMPARE(fx->serialPattern(), kUartClosed);
        QCOMPARE(ch347sim_uart_is_open(0), 0);
        QVERIFY(fx->recordingFiles().isEmpty());
        const QList<ShownBox> boxes = fx->takeBoxes();
        QCOMPARE(boxes.size(), 1);
        // Only the start is compared, since the pid varies between runs and advice on sharing the
        // board follows it.
        QVERIFY2(boxes.first().text.startsWith(
                     QStringLiteral("KR508: sim://ch347/0 is in use by kr508ctl serve (pid %1)")
                         .arg(QCoreApplication::applicationPid())),
            qPrintable(boxes.first().text));
        QVERIFY2(boxes.first().text.contains(QStringLiteral("远程控制")),
            qPrintable(boxes.first().text));
        other.release();
        // No second refresh: the refused open left the entry in the list, so one more press is
        // enough once the lock is released.
        fx->click("pushButton_uartOpenDev");
        QCOMPARE(fx->serialPattern(), kUartOpen);
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void uartOpenCloseOpenMakesTwoFiles()
    {
        QVERIFY(fx->openUart());
        fx->click("pushButton_uartCloseDev");
        QCOMPARE(fx->serialPattern(), kUartClosed);
        QCOMPARE(ch347sim_uart_is_open(0), 0);
        // File names resolve to one second. Without this step the second open would ask for the
        // same name, ..._030405, instead of ..._030406.
        fx->advanceClock(1000);
        fx->click("pushButton_uartOpenDev");
        QCOMPARE(fx->serialPattern(), kUartOpen);
        QCOMPARE(fx->recordingFiles(),
            (QStringList { "KR508_UART_SPI_Data_Recording_20240102_030405.txt",
                "KR508_UART_SPI_Data_Recording_20240102_030406.txt" }));
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void uartOpenFails()
    {
        fx->click("pushButton_uartRefreshDev");
        fx->takeLog();
        // Set after the refresh, so the list has an entry and the open gets as far as the driver.
        ch347sim_fail("CH347Uart_Open", 1);
        fx->click("pushButton_uartOpenDev");
        QCOMPARE(fx->serialPattern(), kUartClosed);
        QVERIFY(fx->takeBoxes().isEmpty());
        QVERIFY(fx->recordingFiles().isEmpty());
        // A driver refusal shows in the log only: no box, no recording file, and the pattern stays
        // closed.
        QCOMPARE(fx->takeLog(), QStringList { LogCapture::quoted(">>0#Open Device...Failed") });
    }

    void uartRecordingFileCannotBeCreated()
    {
        // A directory in the file's place: no one, not even root, can create the file.
        QVERIFY(fx->dir().mkdir("KR508_UART_SPI_Data_Recording_20240102_030405.txt"));
        fx->click("pushButton_uartRefreshDev");
        fx->click("pushButton_uartOpenDev");
        fx->expectErrorBoxes({ QStringLiteral("new Data Recording File failed!") });
        // The port stays open without its recording. The error box is a notice and does not undo
        // the open.
        QCOMPARE(fx->serialPattern(), kUartOpen);
        QCOMPARE(ch347sim_uart_is_open(0), 1);

        // Sending must still work with no file to write to: the frame arrives and no second box
        // appears.
        fx->sendVoltage(0, 0, 0);
        QCOMPARE(ch347sim_frames(0, 1), 1);
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void uartSetParameters_data()
    {
        // The first four columns are what is set in the form, the last four what the bridge must
        // then hold.
        QTest::addColumn<int>("baudIndex");
        QTest::addColumn<int>("stopIndex");
        QTest::addColumn<int>("parityIndex");
        QTest::addColumn<QString>("timeOutText");
        QTest::addColumn<qulonglong>("baudRate");
        QTest::addColumn<int>("stopBits");
        QTest::addColumn<int>("parity");
        QTest::addColumn<int>("byteTimeout");

        QTest::newRow("form defaults") << 0 << 0 << 0 << "0" << 115200ull << 0 << 0 << 0;
        // Stop bits and parity reach the bridge as the position in their combo box (2 and 4 here),
        // while the baud position selects a rate: 0 gives 115200, 1 gives 9600.
        QTest::newRow("9600, 2 stop bits, space") << 1 << 2 << 4 << "5" << 9600ull << 2 << 4 << 5;
        QTest::newRow("1.5 stop bits, odd") << 0 << 1 << 1 << "255" << 115200ull << 1 << 1 << 255;
        // The bridge's time-out is one byte, so 300 becomes 300 - 256 = 44 and, in the next row,
        // 256 becomes 0. The 255 above is the largest value that passes unchanged.
        QTest::newRow("time-out keeps its low 8 bits")
            << 0 << 0 << 2 << "300" << 115200ull << 0 << 2 << 44;
        QTest::newRow("time-out 256") << 0 << 0 << 3 << "256" << 115200ull << 0 << 3 << 0;
        // From here on the text is not a usable number and counts as 0. "-1" does not turn into
        // 255, its low 8 bits, and "20ms" does not give 20: the text is taken whole or not at all.
        QTest::newRow("empty time-out") << 0 << 0 << 0 << "" << 115200ull << 0 << 0 << 0;
        QTest::newRow("non-numeric time-out") << 0 << 0 << 0 << "abc" << 115200ull << 0 << 0 << 0;
        QTest::newRow("negative time-out") << 0 << 0 << 0 << "-1" << 115200ull << 0 << 0 << 0;
        QTest::newRow("time-out with a unit") << 0 << 0 << 0 << "20ms" << 115200ull << 0 << 0 << 0;
        // 255 digits overflow any integer type; the result must be 0, not some wrapped remainder.
        QTest::newRow("huge time-out")
            << 0 << 0 << 0 << QString(255, QLatin1Char('9')) << 115200ull << 0 << 0 << 0;
    }

    void uartSetParameters()
    {
        QFETCH(int, baudIndex);
        QFETCH(int, stopIndex);
        QFETCH(int, parityIndex);
        QFETCH(QString, timeOutText);
        QFETCH(qulonglong, baudRate);
        QFETCH(int, stopBits);
        QFETCH(int, parity);
        QFETCH(int, byteTimeout);

        QVERIFY(fx->openUart());
        fx->combo("comboBox_uartBps")->setCurrentIndex(baudIndex);
        fx->combo("comboBox_uartStop")->setCurrentIndex(stopIndex);
        fx->combo("comboBox_uartVerify")->setCurrentIndex(parityIndex);
        fx->child<QLineEdit>("lineEdit_uartTimeOut")->setText(timeOutText);
        fx->click("pushButton_uartSetPara");

        // Start values that no row expects for baud, parity, stop bits and time-out, so a field
        // the simulator left unwritten fails its comparison.
        unsigned long gotBaud = 0;
        int gotData = -1, gotParity = -1, gotStop = -1, gotTimeout = -1;
        QCOMPARE(ch347sim_uart_config(0, &gotBaud, &gotData, &gotParity, &gotStop, &gotTimeout), 1);
        QCOMPARE(qulonglong(gotBaud), baudRate);
        // The same in each row: the form inputs set here do not include the data width.
        QCOMPARE(gotData, 8);
        QCOMPARE(gotParity, parity);
        QCOMPARE(gotStop, stopBits);
        QCOMPARE(gotTimeout, byteTimeout);
        QVERIFY(fx->takeBoxes().isEmpty());
        QCOMPARE(fx->serialPattern(), kUartOpen);
    }

    void uartSetParametersFails()
    {
        QVERIFY(fx->openUart());
        ch347sim_fail("CH347Uart_Init", 1);
        fx->click("pushButton_uartSetPara");
        fx->expectErrorBoxes({ QStringLiteral("set uart para failed!") });
        // Failed parameters do not close the port, so the button can be pressed again.
        QCOMPARE(fx->serialPattern(), kUartOpen);
    }

    // What the board received is what the file holds: one transmit line a frame, in order.
    void uartEveryFrameIsRecorded()
    {
        QVERIFY(fx->openUart());
        fx->sendVoltage(0, 0, 0);
        // The clock moves between sends so that each line shows when its own frame went out:
        // 03:04:05 for the first, 03:04:06 for the next.
        fx->advanceClock(1000);
        fx->cell(0, 0)->setText("1023");
        fx->sendVoltage(2, 3, 19);
        // 61 s after 03:04:06 is 03:05:07. The two register frames that follow go out without a
        // step between them and share that time.
        fx->advanceClock(61000);
        fx->click("pushButton_icdRegConfig");
        fx->click("pushButton_icdRegRead");
        // One hour on, which gives the last frame 04:05:07.
        fx->advanceClock(3600000);
        fx->sendVoltage(1, 1, 1);
        QVERIFY(fx->takeBoxes().isEmpty());

        const QByteArray written = WindowFixture::uartWritten(0);
        // Integer division would hide a partial frame at the end; the next check on the exact size
        // rules that out.
        const int frames = written.size() / icd::kFrameSize;
        // Three voltage sends, one register configuration and one register read, each a single
        // frame.
        QCOMPARE(written.size(), 5 * icd::kFrameSize);
        QCOMPARE(ch347sim_frames(0, 1), 5);
        QCOMPARE(ch347sim_frames(0, 0), 0);

        const QStringList files = fx->recordingFiles();
        QCOMPARE(files.size(), 1);
        // The register reply is recorded too, as a receive line.
        const QStringList lines = fx->recordedLines(files[0]).filter(" tx data: ");
        QCOMPARE(lines.size(), frames);
        // One time a frame, in sending order; the number of entries has to follow the sends above.
        const QStringList times = { "2024-01-02 03:04:05", "2024-01-02 03:04:06",
            "2024-01-02 03:05:07", "2024-01-02 03:05:07", "2024-01-02 04:05:07" };
        for (int k = 0; k < frames; ++k) {
            const QByteArray frame = written.mid(k * icd::kFrameSize, icd::kFrameSize);
            // The cast is needed because char may be signed: 0x9F would then compare as -97.
            QCOMPARE(quint8(frame[0]), quint8(0x9F));
            QCOMPARE(quint8(frame[1]), quint8(0xE4));
            // A line is the time, the tag and the frame's bytes in upper-case hex with spaces
            // between them, so it starts "2024-01-02 03:04:05 tx data: 9F E4".
            const QString expected = times[k] + QStringLiteral(" tx data: ")
                + QString::fromLatin1(frame.toHex(' ').toUpper());
            QCOMPARE(lines[k], expected);
        }
    }

    void uartClosedSendsNothingAndRecordsNothing()
    {
        QVERIFY(fx->openUart());
        fx->click("pushButton_uartCloseDev");
        fx->sendVoltage(0, 0, 0);
        QCOMPARE(WindowFixture::uartWritten(0).size(), 0);
        const QStringList files = fx->recordingFiles();
        QCOMPARE(files.size(), 1);
        // The file made by the open is still there but has no line: a send after closing must not
        // be recorded as if it had gone out.
        QCOMPARE(fx->recordedLines(files[0]), QStringList());
    }

    // --- SPI area ---

    void spiRefresh_data()
    {
        QTest::addColumn<QList<int>>("indexes");
        QTest::addColumn<QStringList>("listed");

        QTest::newRow("no bridge") << QList<int> {} << QStringList {};
        QTest::newRow("one bridge") << QList<int> { 0 } << QStringList { "0# bridge 0" };
        // Index 4 is in chip mode 3, which has no SPI side.
        QTest::newRow("three bridges and one without SPI") << QList<int> { 2, 4, 7,
            11 } << QStringList { "2# bridge 2", "7# bridge 7", "11# bridge 11" };
    }

    void spiRefresh()
    {
        QFETCH(QList<int>, indexes);
        QFETCH(QStringList, listed);

        // Also makes the "no bridge" row true, by removing the fixture's bridge 0.
        ch347sim_reset();
        for (int index : indexes) {
            const QByteArray description = "bridge " + QByteArray::number(index);
            // The second argument is the chip mode: 3 for index 4, which must be left out of the
            // list, and 1 for the rest.
            ch347sim_attach(index, index == 4 ? 3 : 1, description.constData());
        }
        fx->click("pushButton_spiRefreshDev");
        if (listed.isEmpty())
            fx->expectErrorBoxes({ QStringLiteral("not find spi device!") });
        else
            QVERIFY(fx->takeBoxes().isEmpty());
        QCOMPARE(fx->items("comboBox_spiDevList"), listed);
        // An empty QComboBox has current index -1; otherwise the first entry is selected.
        QCOMPARE(fx->combo("comboBox_spiDevList")->currentIndex(), listed.isEmpty() ? -1 : 0);
        QCOMPARE(fx->spiPattern(), kSpiClosed);

        // Again: rebuilt, not appended to.
        fx->click("pushButton_spiRefreshDev");
        // With no bridge the second refresh reports its error again. That box was checked above,
        // so it is only cleared here.
        fx->takeBoxes();
        QCOMPARE(fx->items("comboBox_spiDevList"), listed);
    }

    void spiOpenCloseFollowThePatterns()
    {
        QCOMPARE(fx->spiPattern(), kSpiClosed);
        fx->click("pushButton_spiRefreshDev");
        QCOMPARE(fx->items("comboBox_spiDevList"), QStringList { kDefaultName });
        fx->click("pushButton_spiOpenDev");
        QCOMPARE(fx->spiPattern(), kSpiOpen);
        QCOMPARE(ch347sim_device_is_open(0), 1);
        // The serial area is a panel of its own.
        QCOMPARE(fx->serialPattern(), kUartClosed);

        fx->click("pushButton_spiCloseDev");
        QCOMPARE(fx->spiPattern(), kSpiClosed);
        QCOMPARE(ch347sim_device_is_open(0), 0);

        // Closing again: the driver says so, the panel stays closed, no box.
        fx->takeLog();
        // Called by slot name instead of through the button, so the handler is reached while the
        // panel is in its closed pattern.
        fx->invoke("on_pushButton_spiCloseDev_clicked");
        QCOMPARE(fx->spiPattern(), kSpiClosed);
        QCOMPARE(fx->takeLog(), QStringList { LogCapture::quoted("The Device not open!") });
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void spiOpenWithEmptyListChangesNothing()
    {
        fx->click("pushButton_spiOpenDev");
        QCOMPARE(fx->spiPattern(), kSpiClosed);
        QVERIFY(fx->takeBoxes().isEmpty());
        QCOMPARE(ch347sim_calls("CH347OpenDevice", -1), 0);
    }

    void spiOpenFails()
    {
        fx->click("pushButton_spiRefreshDev");
        fx->takeLog();
        // As in the serial test, the failure is set once the list is filled. It too is reported in
        // the log only.
        ch347sim_fail("CH347OpenDevice", 1);
        fx->click("pushButton_spiOpenDev");
        QCOMPARE(fx->spiPattern(), kSpiClosed);
        QVERIFY(fx->takeBoxes().isEmpty());
        QCOMPARE(fx->takeLog(), QStringList { LogCapture::quoted("Open the device...Failed") });
    }

    void spiOpenReachesTheListedIndex()
    {
        ch347sim_reset();
        ch347sim_attach(3, 1, "left");
        ch347sim_attach(9, 1, "right");
        fx->click("pushButton_spiRefreshDev");
        // Row 1 holds bridge 9, so row and device index differ and a mix-up of the two would show.
        fx->combo("comboBox_spiDevList")->setCurrentIndex(1);
        // Read after the refresh and compared again later, so opens made while listing do not
        // count against the press of the button.
        const int opensOf3 = ch347sim_calls("CH347OpenDevice", 3);
        fx->click("pushButton_spiOpenDev");
        QCOMPARE(fx->spiPattern(), kSpiOpen);
        QCOMPARE(ch347sim_device_is_open(9), 1);
        QCOMPARE(ch347sim_device_is_open(3), 0);
        // Index 1 is the selected row; it would be the one asked for if the row were passed on as
        // the device index.
        QCOMPARE(ch347sim_device_is_open(1), 0);
        QCOMPARE(ch347sim_calls("CH347OpenDevice", 3), opensOf3);

        // Init goes to the same bridge.
        fx->click("pushButton_spiInit");
        QVERIFY(fx->takeBoxes().isEmpty());
        unsigned char record[20] = {};
        QCOMPARE(ch347sim_spi_config(9, record), 1);
        // A return of 0 means bridge 3 holds no SPI settings, so the init went to bridge 9 alone.
        QCOMPARE(ch347sim_spi_config(3, record), 0);
    }

    void spiInit_data()
    {
        // The first three columns must end up in the bridge's record. The next three, width and
        // the two polarities, are expected only in the log line of the last column.
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("clock");
        QTest::addColumn<int>("bitOrder");
        QTest::addColumn<int>("dataLen");
        QTest::addColumn<int>("cs1");
        QTest::addColumn<int>("cs2");
        QTest::addColumn<QString>("ignoredLine");

        QTest::newRow("form defaults")
            << 0 << 0 << 0 << 0 << 0 << 0
            << "SPI DataLen:8bit,CS1:CS1_POLA_LOW,CS2:CS2_POLA_LOW not applied by this bridge "
               "interface.";
        // Each clock step halves the rate: 3 is 7.5 MHz in the row below, so 6 is 7.5 / 8 = 0.9375
        // MHz and 7 is 0.46875 MHz.
        QTest::newRow("mode 3, 468.75KHz, MSB")
            << 3 << 7 << 1 << 0 << 0 << 0
            << "SPI DataLen:8bit,CS1:CS1_POLA_LOW,CS2:CS2_POLA_LOW not applied by this bridge "
               "interface.";
        QTest::newRow("mode 1, 7.5MHz, LSB")
            << 1 << 3 << 0 << 0 << 0 << 0
            << "SPI DataLen:8bit,CS1:CS1_POLA_LOW,CS2:CS2_POLA_LOW not applied by this bridge "
               "interface.";
        QTest::newRow("mode 2, 937.5KHz, MSB")
            << 2 << 6 << 1 << 0 << 0 << 0
            << "SPI DataLen:8bit,CS1:CS1_POLA_LOW,CS2:CS2_POLA_LOW not applied by this bridge "
               "interface.";
        // Mode, clock and bit order equal the first row's, so the expected record is the same too;
        // only the log line differs.
        QTest::newRow("width and polarities leave the record alone")
            << 0 << 0 << 0 << 1 << 1 << 1
            << "SPI DataLen:16bit,CS1:CS1_POLA_HIGH,CS2:CS2_POLA_HIGH not applied by this bridge "
               "interface.";
    }

    void spiInit()
    {
        QFETCH(int, mode);
        QFETCH(int, clock);
        QFETCH(int, bitOrder);
        QFETCH(int, dataLen);
        QFETCH(int, cs1);
        QFETCH(int, cs2);
        QFETCH(QString, ignoredLine);

        fx->click("pushButton_spiRefreshDev");
        fx->click("pushButton_spiOpenDev");
        fx->combo("comboBox_spiMode")->setCurrentIndex(mode);
        fx->combo("comboBox_spiFreq")->setCurrentIndex(clock);
        fx->combo("comboBox_spiDataOrder")->setCurrentIndex(bitOrder);
        fx->combo("comboBox_spiDataLen")->setCurrentIndex(dataLen);
        fx->combo("comboBox_spiCS1_POLA")->setCurrentIndex(cs1);
        fx->combo("comboBox_spiCS2_POLA")->setCurrentIndex(cs2);
        fx->takeLog();
        fx->click("pushButton_spiInit");
        QVERIFY(fx->takeBoxes().isEmpty());

        // The bridge's power-on record with mode, clock and bit order set and the read fill
        // byte driven high.
        unsigned char expected[20] = {};
        // The combo positions go into the record unconverted, one byte each; the clock is stored
        // as its step, not as a frequency.
        expected[0] = static_cast<unsigned char>(mode);
        expected[1] = static_cast<unsigned char>(clock);
        expected[2] = static_cast<unsigned char>(bitOrder);
        expected[5] = 0xFF;
        unsigned char record[20] = {};
        QCOMPARE(ch347sim_spi_config(0, record), 1);
        // All 20 bytes are compared, so a setting written to any other place fails as well. The
        // explicit length matters: the record contains zero bytes, at which a plain C string would
        // end.
        QCOMPARE(QByteArray(reinterpret_cast<char *>(record), 20),
            QByteArray(reinterpret_cast<char *>(expected), 20));

        const QStringList log = fx->takeLog();
        // Searched for, not compared as the whole log, because one init writes more than one line.
        QVERIFY2(log.contains(LogCapture::quoted(ignoredLine)), qPrintable(log.join('\n')));
        QVERIFY2(log.contains(LogCapture::quoted(QString::asprintf(
                     "SPI_Init succ,Mode:%d,Clock:%d,BitOrder:%d", mode, clock, bitOrder))),
            qPrintable(log.join('\n')));
        QCOMPARE(fx->spiPattern(), kSpiOpen);
    }

    void spiInitFails()
    {
        fx->click("pushButton_spiRefreshDev");
        fx->click("pushButton_spiOpenDev");
        ch347sim_fail("CH347SPI_Init", 1);
        fx->click("pushButton_spiInit");
        fx->expectErrorBoxes({ QStringLiteral("init spi failed!") });
        // A failed init leaves the device open; only the settings were refused.
        QCOMPARE(fx->spiPattern(), kSpiOpen);
    }

    // The SPI list shares the bridge with the open serial line, which must survive its refresh.
    void spiRefreshKeepsOpenUartConnection()
    {
        QVERIFY(fx->openUart());
        // The count is compared with itself after the refresh, so closes made while the serial
        // line was being opened do not matter.
        const int closesBefore = ch347sim_calls("CH347CloseDevice", 0);
        fx->click("pushButton_spiRefreshDev");
        QVERIFY(fx->takeBoxes().isEmpty());
        QCOMPARE(fx->items("comboBox_spiDevList"), QStringList { kDefaultName });
        QCOMPARE(ch347sim_calls("CH347CloseDevice", 0), closesBefore);
        QCOMPARE(ch347sim_uart_is_open(0), 1);
        QCOMPARE(fx->serialPattern(), kUartOpen);

        // The open flag alone would not prove the line usable, so a frame is sent through it.
        fx->sendVoltage(0, 0, 0);
        QCOMPARE(ch347sim_frames(0, 1), 1);
        QVERIFY(fx->takeBoxes().isEmpty());
    }

    void spiInitWithNothingOpen()
    {
        fx->click("pushButton_spiInit");
        // The panel refuses by itself: the count below shows that the driver's init is not
        // reached.
        fx->expectErrorBoxes({ QStringLiteral("please open a SPI device first!") });
        QCOMPARE(ch347sim_calls("CH347SPI_Init", -1), 0);

        // Also after the device was closed again.
        fx->click("pushButton_spiRefreshDev");
        // The list keeps its entry after closing, so a selected entry is not enough: init must
        // depend on a device being open now.
        fx->click("pushButton_spiOpenDev");
        fx->click("pushButton_spiCloseDev");
        fx->click("pushButton_spiInit");
        fx->expectErrorBoxes({ QStringLiteral("please open a SPI device first!") });
        QCOMPARE(ch347sim_calls("CH347SPI_Init", -1), 0);
    }
};

// Supplies main() with the QApplication the widgets need, and runs the private slots as tests. The
// class is declared in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(DevicePanelsTest)
#include "tst_devicepanels.moc"
