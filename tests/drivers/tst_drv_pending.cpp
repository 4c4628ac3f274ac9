// Taking what the UART holds received, before a request: exactly the bytes waiting, however
// many, without a log line.
#include "ch347sim.h"
#include "drv_uart.h"
#include "logcapture.h"

#include <QtTest>

class DrvPendingTest : public QObject
{
    Q_OBJECT

private:
    // Not a slot, so Qt Test does not run it as a test.
    static void inject(const QByteArray &bytes)
    {
        QVERIFY(ch347sim_uart_inject(
            0, reinterpret_cast<const unsigned char *>(bytes.constData()), bytes.size()));
    }

private slots:
    // The default setup has one bridge, at index 0; both tests rely on enumerating exactly one.
    void init() { ch347sim_default(); }
    void cleanup() { ch347sim_default(); }

    void takesWhatWaits_data()
    {
        QTest::addColumn<QByteArray>("waiting");

        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("one reply") << QByteArray::fromHex("00800000000001");
        // More than one read of the bridge's 4096 bytes holds.
        QTest::newRow("10000 bytes") << QByteArray(10000, '\x3C');
    }

    void takesWhatWaits()
    {
        QFETCH(QByteArray, waiting);

        DRV_Uart uart;
        QCOMPARE(uart.Uart_enumDevice(), 1ul);
        QCOMPARE(uart.Uart_openDevice(0), 1);
        inject(waiting);

        // Capturing starts after the open, so only lines from taking the bytes would count.
        LogCapture log;
        // The old content must be replaced, not added to, even when nothing waits.
        QByteArray taken("stale");
        // Having nothing waiting is a success too. 10000 bytes take at least three reads: 4096 +
        // 4096 + 1808.
        QCOMPARE(uart.Uart_takePending(taken), 1);
        QCOMPARE(taken, waiting);
        QCOMPARE(log.take(), QStringList());
        // Starts at -1 so that a query which writes nothing cannot pass for an empty buffer.
        int64_t left = -1;
        CH347Uart_QueryBufUpload(0, &left);
        QCOMPARE(left, int64_t(0));
    }

    void failures_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("no device open") << false;
        QTest::newRow("read fails") << true;
    }

    void failures()
    {
        QFETCH(bool, open);

        DRV_Uart uart;
        QCOMPARE(uart.Uart_enumDevice(), 1ul);
        if (open)
            QCOMPARE(uart.Uart_openDevice(0), 1);
        // Bytes are put in for both rows, so the empty result below comes from the failure.
        inject(QByteArray::fromHex("0102"));
        ch347sim_fail("CH347Uart_Read", 1);
        QByteArray taken;
        QCOMPARE(uart.Uart_takePending(taken), 0);
        QCOMPARE(taken, QByteArray());
    }
};

QTEST_GUILESS_MAIN(DrvPendingTest)
#include "tst_drv_pending.moc"
