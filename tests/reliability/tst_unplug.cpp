// A bridge pulled out while the window has it open: every write and read after that fails and is
// logged, nothing crashes, the window can still be closed and refreshed, the recording file keeps
// what it had, and a bridge plugged in again works from a fresh refresh.
#include "app_icd.h"
#include "ch347sim.h"
#include "drv_spi.h"
#include "drv_uart.h"
#include "relfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QtTest>

namespace {

bool anyStartsWith(const QStringList &lines, const QString &prefix)
{
    for (const QString &line : lines) {
        if (line.startsWith(prefix) || line.startsWith('"' + prefix))
            return true;
    }
    return false;
}

} // namespace

class UnplugTest : public QObject
{
    Q_OBJECT

private slots:
    void uartBridgeDetachedWhileOpen()
    {
        RelFixture f;
        QVERIFY(f.openUart());
        for (int i = 0; i < 3; ++i)
            f.click("pushButton_icdSendVolCMD");
        const QString file = f.recordingFiles().value(0);
        const QStringList before = f.recordedLines(file);
        QCOMPARE(before.size(), 3);
        QCOMPARE(ch347sim_frames(0, 1), 3);
        f.takeLog();

        QCOMPARE(ch347sim_detach(0), 1);

        f.click("pushButton_icdSendVolCMD");
        f.click("pushButton_icdRegConfig");
        QStringList log = f.takeLog();
        QVERIFY2(
            anyStartsWith(log, "frame:4,Uart_Write 0Bytes failure."), qPrintable(log.join('\n')));
        QVERIFY2(
            anyStartsWith(log, "frame:5,Uart_Write 0Bytes failure."), qPrintable(log.join('\n')));
        f.expectErrorBoxes(QStringList());

        f.click("pushButton_icdRegRead");
        log = f.takeLog();
        QVERIFY(anyStartsWith(log, "frame:6,Uart_Write 0Bytes failure."));
        QVERIFY(anyStartsWith(log, "CH347Uart_Read 0B failure."));
        f.expectErrorBoxes(QStringList { "read reg para failed!" });
        QCOMPARE(f.child<QLabel>("label_icdRegRead")->text(), QString());

        f.click("pushButton_uartSetPara");
        QVERIFY(anyStartsWith(f.takeLog(), "Uart_Set failure,"));
        f.expectErrorBoxes(QStringList { "set uart para failed!" });
        // The window cannot know the bridge went; it stays open until the operator closes it.
        QCOMPARE(f.serialPattern(), QString("0011"));
        QVERIFY(f.pane().contains(QLatin1String("Uart_Write 0Bytes failure.")));

        f.click("pushButton_uartCloseDev");
        QCOMPARE(f.serialPattern(), QString("1100"));
        QVERIFY(anyStartsWith(f.takeLog(), ">>0#Close device"));

        f.click("pushButton_uartRefreshDev");
        f.expectErrorBoxes(QStringList { "not find uart device!" });
        QCOMPARE(f.combo("comboBox_uartDevList")->count(), 0);
        f.click("pushButton_uartOpenDev");
        QCOMPARE(f.serialPattern(), QString("1100"));
        f.expectErrorBoxes(QStringList());

        // Every line written before the unplug is still there, unchanged and first; the frames
        // sent into the void were recorded after them, as sent.
        const QStringList after = f.recordedLines(file);
        QCOMPARE(after.mid(0, before.size()), before);
        QCOMPARE(after.size(), before.size() + 3);

        // Plugged in again: a fresh refresh and open find it, with a new recording file.
        QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
        f.advanceClock(2000);
        QVERIFY(f.openUart());
        QCOMPARE(f.recordingFiles().size(), 2);
        f.click("pushButton_icdSendVolCMD");
        QCOMPARE(ch347sim_frames(0, 1), 1);
        QCOMPARE(ch347sim_frames(0, 0), 0);
        f.expectErrorBoxes(QStringList());
        QCOMPARE(f.recordedLines(file), after);
    }

    // Pulled out between the read request and the read of its reply.
    void uartBridgeDetachedDuringReplyWait()
    {
        RelFixture f;
        QVERIFY(f.openUart());
        f.setDuringWait([](unsigned ms) {
            if (ms == 10) // the reply wait of a register read
                ch347sim_detach(0);
        });
        f.click("pushButton_icdRegRead");
        f.setDuringWait({});
        f.expectErrorBoxes(QStringList { "read reg para failed!" });
        QCOMPARE(f.child<QLabel>("label_icdRegRead")->text(), QString());
        QVERIFY(anyStartsWith(f.log(), "CH347Uart_Read 0B failure."));
        f.click("pushButton_uartCloseDev");
        QCOMPARE(f.serialPattern(), QString("1100"));
    }

    // Pulled out during the settle time of a close: the close still completes.
    void uartBridgeDetachedWhileClosing()
    {
        RelFixture f;
        QVERIFY(f.openUart());
        f.setDuringWait([](unsigned ms) {
            if (ms == 300) // the settle time of a close
                ch347sim_detach(0);
        });
        f.click("pushButton_uartCloseDev");
        f.setDuringWait({});
        QCOMPARE(f.serialPattern(), QString("1100"));
        QCOMPARE(f.uart().devOpened, 0);
        f.expectErrorBoxes(QStringList());
        f.click("pushButton_uartRefreshDev");
        f.expectErrorBoxes(QStringList { "not find uart device!" });
    }

    void spiBridgeDetachedWhileOpen()
    {
        RelFixture f;
        QVERIFY(f.openSpi());
        QCOMPARE(ch347sim_detach(0), 1);

        f.click("pushButton_spiInit");
        f.expectErrorBoxes(QStringList { "init spi failed!" });
        QVERIFY(anyStartsWith(f.takeLog(), "SPI_Init failure,"));
        QCOMPARE(f.spiPattern(), QString("001"));

        f.click("pushButton_spiCloseDev");
        QCOMPARE(f.spiPattern(), QString("110"));
        f.click("pushButton_spiRefreshDev");
        f.expectErrorBoxes(QStringList { "not find spi device!" });
        QCOMPARE(f.combo("comboBox_spiDevList")->count(), 0);

        QCOMPARE(ch347sim_attach(0, 1, nullptr), 1);
        QVERIFY(f.openSpi());
        f.click("pushButton_spiInit");
        f.expectErrorBoxes(QStringList());
    }

    // Two bridges; the one not in use goes. The open one carries on untouched.
    void otherBridgeDetached()
    {
        RelFixture f;
        QCOMPARE(ch347sim_attach(1, 1, "second bridge"), 1);
        f.click("pushButton_uartRefreshDev");
        QCOMPARE(f.combo("comboBox_uartDevList")->count(), 2);
        f.combo("comboBox_uartDevList")->setCurrentIndex(1);
        f.click("pushButton_uartOpenDev");
        QCOMPARE(f.serialPattern(), QString("0011"));

        QCOMPARE(ch347sim_detach(0), 1);
        f.click("pushButton_icdSendVolCMD");
        f.click("pushButton_icdRegRead");
        f.expectErrorBoxes(QStringList());
        QCOMPARE(ch347sim_frames(1, 1), 2);
        QCOMPARE(f.child<QLabel>("label_icdRegRead")->text(), QString("00 80 00 00 00 00 01"));

        // A refresh while it is open lists only what is left.
        f.click("pushButton_uartRefreshDev");
        QCOMPARE(f.combo("comboBox_uartDevList")->count(), 1);
        QCOMPARE(f.combo("comboBox_uartDevList")->itemText(0), QString("1# second bridge"));
        f.click("pushButton_icdSendVolCMD");
        QCOMPARE(ch347sim_frames(1, 1), 3);
    }

    // Refreshing one area's list probes every bridge and closes each probe; the bridge that the
    // other area holds open must keep working.
    void refreshLeavesTheOtherAreaOpen()
    {
        RelFixture f;
        QVERIFY(f.openUart());
        QVERIFY(f.openSpi());
        f.click("pushButton_uartRefreshDev");
        f.click("pushButton_spiRefreshDev");
        f.click("pushButton_icdSendVolCMD");
        QCOMPARE(ch347sim_frames(0, 1), 1);
        f.click("pushButton_spiInit");
        f.expectErrorBoxes(QStringList());
        QCOMPARE(ch347sim_uart_is_open(0), 1);
        QCOMPARE(ch347sim_device_is_open(0), 1);
    }

    // Both areas on one bridge; closing the SPI side must leave the serial side working.
    void closingSpiLeavesTheUartOpen()
    {
        RelFixture f;
        QVERIFY(f.openUart());
        QVERIFY(f.openSpi());
        f.click("pushButton_spiCloseDev");
        f.click("pushButton_icdSendVolCMD");
        QCOMPARE(ch347sim_frames(0, 1), 1);
        QCOMPARE(ch347sim_uart_is_open(0), 1);
    }
};

QTEST_MAIN(UnplugTest)
#include "tst_unplug.moc"
