// Every operator action of the serial, SPI, voltage and register areas, with each vendor call it
// makes failing once: the operator sees the box or log line the failure calls for and nothing
// else, the enable patterns still tell the truth about what is open, and the next try works.
#include "app_icd.h"
#include "ch347sim.h"
#include "drv_spi.h"
#include "drv_uart.h"
#include "relfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QtTest>
#include <functional>

namespace {

// The simulator's one bridge is expected under this exact text in both the serial and the SPI
// device list after a refresh that worked.
const QString kUartName = QStringLiteral("0# Simulated UART/SPI bridge");

// A new value needs a case in button() and one in retryAndCheck(); in prepare() it would fall to
// the default and get an open serial device.
enum class Action {
    UartRefresh,
    UartOpen,
    UartClose,
    UartSetPara,
    SpiRefresh,
    SpiOpen,
    SpiClose,
    SpiInit,
    SendVoltage,
    RegConfig,
    RegRead,
};

// Gives the object name of the push button that starts the action, used both for the click with
// the fault armed and for the retry.
const char *button(Action a)
{
    switch (a) {
    case Action::UartRefresh:
        return "pushButton_uartRefreshDev";
    case Action::UartOpen:
        return "pushButton_uartOpenDev";
    case Action::UartClose:
        return "pushButton_uartCloseDev";
    case Action::UartSetPara:
        return "pushButton_uartSetPara";
    case Action::SpiRefresh:
        return "pushButton_spiRefreshDev";
    case Action::SpiOpen:
        return "pushButton_spiOpenDev";
    case Action::SpiClose:
        return "pushButton_spiCloseDev";
    case Action::SpiInit:
        return "pushButton_spiInit";
    case Action::SendVoltage:
        return "pushButton_icdSendVolCMD";
    case Action::RegConfig:
        return "pushButton_icdRegConfig";
    case Action::RegRead:
        return "pushButton_icdRegRead";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return nullptr;
}

} // namespace

// Has to stand at global scope, outside the unnamed namespace, and before the first addColumn or
// QFETCH that carries an Action.
Q_DECLARE_METATYPE(Action)

class FaultMatrixTest : public QObject
{
    Q_OBJECT

private:
    // Brings the window to where the action makes sense, as an operator would.
    static void prepare(RelFixture &f, Action a)
    {
        // A QVERIFY that fails in here returns from this helper alone, so the caller has to ask
        // currentTestFailed() before it goes on.
        switch (a) {
        case Action::UartRefresh:
        case Action::SpiRefresh:
            break;
        // Only the refresh is done here; the open itself is left to the action, so that the fault
        // meets it.
        case Action::UartOpen:
            f.click("pushButton_uartRefreshDev");
            break;
        case Action::SpiOpen:
            f.click("pushButton_spiRefreshDev");
            break;
        case Action::SpiClose:
        case Action::SpiInit:
            QVERIFY(f.openSpi());
            break;
        // Close, set parameters, send voltage and both register actions all start from an open
        // serial device.
        default:
            QVERIFY(f.openUart());
            break;
        }
    }

    // The enable patterns agree with what the drivers hold open, whatever just failed.
    static void checkPatterns(RelFixture &f)
    {
        // The expected pattern is picked by devOpened and not by the action, so one check fits a
        // failed open, a failed close and a good retry alike. For SPI the digits are list, open
        // and close: 001 while open leaves only close enabled, 110 while closed leaves the other
        // two.
        QCOMPARE(f.serialPattern(), f.uart().devOpened ? QString("0011") : QString("1100"));
        QCOMPARE(f.spiPattern(), f.spi().devOpened ? QString("001") : QString("110"));
    }

    // The same action once more without a fault, then whether it did its job.
    static void retryAndCheck(RelFixture &f, Action a)
    {
        // Counted before the retry's click, so the frame checks below don't depend on what earlier
        // clicks got through.
        const int goodFrames = ch347sim_frames(0, 1);
        switch (a) {
        case Action::UartRefresh:
            f.click(button(a));
            QCOMPARE(f.combo("comboBox_uartDevList")->count(), 1);
            QCOMPARE(f.combo("comboBox_uartDevList")->itemText(0), kUartName);
            break;
        case Action::UartOpen:
            // The fault may have left either state: after failed time-outs the open still counts
            // as a success, so the device must be closed before it can be opened again; after a
            // failed open there is nothing to close.
            if (f.uart().devOpened)
                f.click("pushButton_uartCloseDev");
            f.click(button(a));
            QCOMPARE(f.serialPattern(), QString("0011"));
            QCOMPARE(ch347sim_uart_is_open(0), 1);
            break;
        case Action::UartClose:
            // The click with the fault was itself a close, so the device is opened again to give
            // the retry something to close.
            f.click("pushButton_uartOpenDev");
            f.click(button(a));
            QCOMPARE(f.serialPattern(), QString("1100"));
            QCOMPARE(ch347sim_uart_is_open(0), 0);
            break;
        case Action::UartSetPara: {
            f.click(button(a));
            unsigned long baud = 0;
            QCOMPARE(ch347sim_uart_config(0, &baud, nullptr, nullptr, nullptr, nullptr), 1);
            QCOMPARE(baud, 115200ul);
            break;
        }
        case Action::SpiRefresh:
            f.click(button(a));
            QCOMPARE(f.combo("comboBox_spiDevList")->count(), 1);
            QCOMPARE(f.combo("comboBox_spiDevList")->itemText(0), kUartName);
            break;
        case Action::SpiOpen:
            if (f.spi().devOpened)
                f.click("pushButton_spiCloseDev");
            f.click(button(a));
            QCOMPARE(f.spiPattern(), QString("001"));
            QCOMPARE(ch347sim_device_is_open(0), 1);
            break;
        case Action::SpiClose:
            f.click("pushButton_spiOpenDev");
            f.click(button(a));
            QCOMPARE(f.spiPattern(), QString("110"));
            QCOMPARE(ch347sim_device_is_open(0), 0);
            break;
        case Action::SpiInit: {
            f.click(button(a));
            // Starts zeroed, so the 0xFF looked for below can only have come from the
            // configuration the simulator holds.
            unsigned char record[20] = {};
            QCOMPARE(ch347sim_spi_config(0, record), 1);
            QCOMPARE(int(record[5]), 0xFF);
            break;
        }
        case Action::SendVoltage:
        case Action::RegConfig:
            f.click(button(a));
            // Exactly one frame more: the retry sends its own frame and doesn't send the lost one
            // again.
            QCOMPARE(ch347sim_frames(0, 1), goodFrames + 1);
            break;
        case Action::RegRead: {
            // Empties the log, so that the CH_TEST line checked below comes from this click.
            f.takeLog();
            f.click(button(a));
            // A reply left behind by a failed read is read too; the newest one comes last.
            const QString label = f.child<QLabel>("label_icdRegRead")->text();
            // One reply of seven bytes in hex takes 7 * 2 digits and 6 spaces, 20 characters; a
            // longer label is let through.
            QVERIFY2(label.size() >= 20, qPrintable(label));
            QVERIFY2(label.endsWith(QLatin1String("80 00 00 00 00 01")), qPrintable(label));
            QVERIFY(f.log().filter(QStringLiteral("CH_TEST:")).join(' ').contains(",EOC: 1 "));
            break;
        }
        }
        // The retry must show no box at all. value(0) gives a default box for an empty list, where
        // first() would need an element.
        const QList<ShownBox> boxes = f.takeBoxes();
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.value(0).text));
        checkPatterns(f);
    }

private slots:
    void initTestCase() { qRegisterMetaType<Action>(); }

    // Each row pairs an action with one vendor call it makes. Not every failure reaches the
    // operator as one: where the action can go on without the call, as with time-outs or a probe's
    // close, the row expects no box and the usual log line.
    void oneCallFailsOnce_data()
    {
        QTest::addColumn<Action>("action");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("box"); // empty: no box at all
        QTest::addColumn<QString>("logLine"); // a line that starts so; empty: none asked for

        auto row
            = [](const char *name, Action a, const char *call, const char *box, const char *line) {
                  QTest::newRow(name) << a << QString::fromLatin1(call) << QString::fromUtf8(box)
                                      << QString::fromUtf8(line);
              };
        // Serial area.
        row("uart refresh, probe open", Action::UartRefresh, "CH347Uart_Open",
            "not find uart device!", "");
        // The record stays as cleared, so the bridge is listed without its description.
        row("uart refresh, device information", Action::UartRefresh, "CH347Uart_GetDeviceInfor", "",
            "UART:0# .");
        row("uart refresh, probe close", Action::UartRefresh, "CH347CloseDevice", "",
            "UART:0# Simulated UART/SPI bridge.");
        row("uart open, open", Action::UartOpen, "CH347Uart_Open", "", ">>0#Open Device...Failed");
        row("uart open, time-outs", Action::UartOpen, "CH347Uart_SetTimeout", "",
            ">>0#Open Device...Success");
        row("uart close, close", Action::UartClose, "CH347Uart_Close", "", ">>0#Close device");
        row("uart set parameters, init", Action::UartSetPara, "CH347Uart_Init",
            "set uart para failed!", "Uart_Set failure,Baudrate:115200,");
        // SPI area.
        row("spi refresh, probe open", Action::SpiRefresh, "CH347OpenDevice",
            "not find spi device!", "");
        row("spi refresh, device information", Action::SpiRefresh, "CH347GetDeviceInfor", "",
            "Manufacturer: Product:.");
        row("spi refresh, version", Action::SpiRefresh, "CH347GetVersion", "",
            "Version: DV:00  DLLV:00 BCD:00 CT:00.");
        row("spi refresh, probe close", Action::SpiRefresh, "CH347CloseDevice", "",
            "Dev Name:0# Simulated UART/SPI bridge.");
        row("spi open, open", Action::SpiOpen, "CH347OpenDevice", "", "Open the device...Failed");
        row("spi open, time-outs", Action::SpiOpen, "CH347SetTimeout", "",
            "Open the device...Success");
        row("spi close, close", Action::SpiClose, "CH347CloseDevice", "", "Close the Device!");
        // Failing to read the old configuration doesn't stop the init, so the success line is
        // expected here; only the init call's own failure, in the next row, brings a box.
        row("spi init, read configuration", Action::SpiInit, "CH347SPI_GetCfg", "",
            "SPI_Init succ,");
        row("spi init, init", Action::SpiInit, "CH347SPI_Init", "init spi failed!",
            "SPI_Init failure,");
        // Voltage and register areas: a lost write is logged, never boxed.
        row("send voltage, write", Action::SendVoltage, "CH347Uart_Write", "",
            "frame:1,Uart_Write 0Bytes failure.");
        row("register configuration, write", Action::RegConfig, "CH347Uart_Write", "",
            "frame:1,Uart_Write 0Bytes failure.");
        row("register read, request write", Action::RegRead, "CH347Uart_Write", "",
            "frame:1,Uart_Write 0Bytes failure.");
        row("register read, read", Action::RegRead, "CH347Uart_Read", "read reg para failed!",
            "CH347Uart_Read 0B failure.");
    }

    // Prepares a fresh window, arms one fault, clicks, then checks box, log and patterns before it
    // retries in the same window, so whatever the failure left behind is there for the retry to
    // cope with.
    void oneCallFailsOnce()
    {
        QFETCH(Action, action);
        QFETCH(QString, call);
        QFETCH(QString, box);
        QFETCH(QString, logLine);

        RelFixture f;
        prepare(f, action);
        if (QTest::currentTestFailed())
            return;
        // Drops what the preparation showed and logged; otherwise its lines could satisfy the
        // row's log check.
        f.takeBoxes();
        f.takeLog();
        const QByteArray name = call.toLatin1();
        // The preparation may have made the same call already: a SPI refresh closes its probe with
        // CH347CloseDevice, the call the SPI close row fails. Only a rise over this count shows
        // that the action made it.
        const int callsBefore = ch347sim_calls(name.constData(), -1);

        // Armed only after prepare(), or the refresh's probe would use up the fault meant for the
        // open.
        QCOMPARE(ch347sim_fail(name.constData(), 1), 1);
        f.click(button(action));
        // Disarms a fault the action didn't use, so it can't hit the retry.
        ch347sim_fail(name.constData(), 0);

        QVERIFY2(ch347sim_calls(name.constData(), -1) > callsBefore, "the action makes this call");
        // An empty text becomes an empty list, which asks for no box, not for a box without text.
        f.expectErrorBoxes(box.isEmpty() ? QStringList() : QStringList { box });
        if (QTest::currentTestFailed())
            return;
        const QStringList log = f.takeLog();
        if (!logLine.isEmpty()) {
            bool found = false;
            // The drivers stream their text whole into the debug stream, which quotes it.
            for (const QString &line : log)
                found = found || line.startsWith(logLine) || line.startsWith('"' + logLine);
            QVERIFY2(found, qPrintable(log.join('\n')));
        }
        // Checked before the retry, which changes what is open.
        checkPatterns(f);

        retryAndCheck(f, action);
    }

    // A failed write does not lose the record: the frame is recorded as sent.
    void lostWriteIsStillRecorded()
    {
        RelFixture f;
        QVERIFY(f.openUart());
        // Fails the first of the two writes only: two lines are recorded, but one frame, and one
        // frame's worth of bytes, reaches the simulated port.
        ch347sim_fail("CH347Uart_Write", 1);
        f.click("pushButton_icdSendVolCMD");
        f.click("pushButton_icdSendVolCMD");
        QCOMPARE(f.recordingFiles().size(), 1);
        QCOMPARE(f.recordedLines(f.recordingFiles().first()).size(), 2);
        QCOMPARE(ch347sim_frames(0, 1), 1);
        QCOMPARE(RelFixture::uartWritten(0).size(), icd::kFrameSize);
    }

    // A read that failed leaves the board's reply waiting; the next read discards it before
    // its request, so it shows its own reply only.
    void replyLeftByFailedReadIsDiscarded()
    {
        RelFixture f;
        QVERIFY(f.openUart());
        ch347sim_fail("CH347Uart_Read", 1);
        f.click("pushButton_icdRegRead");
        QCOMPARE(f.child<QLabel>("label_icdRegRead")->text(), QString());
        // Clears the first click's log, so the count of discard warnings below covers the second
        // read alone.
        f.takeLog();
        f.click("pushButton_icdRegRead");
        // Compared whole, so a second reply in the label would fail here, unlike the looser check
        // on the label's end in retryAndCheck().
        QCOMPARE(f.child<QLabel>("label_icdRegRead")->text(), QString("00 80 00 00 00 00 01"));
        QCOMPARE(f.logLinesStartingWith("[warning] discarded").size(), 1);
    }
};

// The fixture drives real widgets, so this needs the main with a full application object, not the
// guiless one.
QTEST_MAIN(FaultMatrixTest)
#include "tst_faultmatrix.moc"
