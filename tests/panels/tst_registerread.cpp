// What the operator and the recording file see of a send on a closed port and of a register
// read: one warning per frame not sent, the board's reply recorded as received right after the
// request, and a read that shows only its own reply, whatever an earlier one left behind.
#include "ch347sim.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QLabel>
#include <QTableWidgetItem>
#include <QtTest>
#include <memory>

namespace {

// The stand-in's clock moves with the window's waits, so a reply delay plays out as it would.
class BoardTimeFixture : public WindowFixture
{
public:
    ~BoardTimeFixture() override { closeWindow(); }

protected:
    void slept(unsigned ms) override { ch347sim_advance_ms(static_cast<int>(ms)); }
};

QString closedWarning(int counter)
{
    return QStringLiteral("[warning] frame:%1 not sent because the serial port is closed")
        .arg(counter);
}

// The bytes of a record line, as they were written.
QByteArray recordedBytes(const QString &line)
{
    const int at = line.indexOf(QStringLiteral(" data: "));
    return QByteArray::fromHex(line.mid(at + 7).toLatin1());
}

// The reply of DAC 1 configured with the form's defaults (bytes 01 01 09 80) while channel 1
// outputs 1023: D_FB 1023, EOC 1, ADC_OUT 1023, CH_TEST 1, TEST_TADC 1, ICON18 "1000",
// EN_TADC 1, and the DAC number last.
const QByteArray kDac1Reply = QByteArray::fromHex("ff8fff01288001");
// An unconfigured DAC: all fields 0 but EOC, then its number.
QByteArray unconfiguredReply(int dac)
{
    return QByteArray::fromHex("008000000000") + char(dac);
}

} // namespace

class RegisterReadTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BoardTimeFixture> fx;

    QString label() const { return fx->child<QLabel>("label_icdRegRead")->text(); }
    QStringList lines() const
    {
        const QStringList files = fx->recordingFiles();
        return files.size() == 1 ? fx->recordedLines(files.first()) : QStringList();
    }
    QStringList discardLines() const
    {
        return fx->logLinesStartingWith(QStringLiteral("[warning] discarded"));
    }
    // The operator takes a while between two clicks.
    static void operatorPause() { ch347sim_advance_ms(1000); }

private slots:
    void init()
    {
        ch347sim_default();
        fx.reset(new BoardTimeFixture);
    }
    void cleanup()
    {
        fx.reset();
        ch347sim_default();
    }

    void closedPortWarnsPerFrame_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("openedBefore");
        QTest::addColumn<QStringList>("boxes");

        const QStringList readBox { QStringLiteral("read reg para failed!") };
        QTest::newRow("send voltage, never opened")
            << "pushButton_icdSendVolCMD" << false << QStringList();
        QTest::newRow("register configuration, never opened")
            << "pushButton_icdRegConfig" << false << QStringList();
        QTest::newRow("register read, never opened") << "pushButton_icdRegRead" << false << readBox;
        QTest::newRow("send voltage, after closing")
            << "pushButton_icdSendVolCMD" << true << QStringList();
        QTest::newRow("register read, after closing") << "pushButton_icdRegRead" << true << readBox;
    }

    // Each frame assembled on a closed port is one warning, and the counter goes on as before.
    void closedPortWarnsPerFrame()
    {
        QFETCH(QString, button);
        QFETCH(bool, openedBefore);
        QFETCH(QStringList, boxes);

        if (openedBefore) {
            QVERIFY(fx->openUart());
            fx->click("pushButton_uartCloseDev");
        }
        const QByteArray nameBytes = button.toLatin1();
        const long writtenBefore = ch347sim_uart_written(0, nullptr, 0);
        fx->takeLog();
        fx->click(nameBytes.constData());
        fx->click(nameBytes.constData());

        const QStringList warnings = fx->logLinesStartingWith(QStringLiteral("[warning] frame:"));
        QCOMPARE(warnings, (QStringList { closedWarning(1), closedWarning(2) }));
        QCOMPARE(ch347sim_uart_written(0, nullptr, 0), writtenBefore);
        QStringList shown;
        for (const ShownBox &box : fx->takeBoxes()) {
            QCOMPARE(box.title, QStringLiteral("ERROR"));
            shown << box.text;
        }
        QCOMPARE(shown, boxes + boxes);
        for (const QString &line : lines())
            QVERIFY2(!line.contains(QStringLiteral(" data: 9F E4")), "a frame not sent recorded");
    }

    // The file shows the request, then exactly what the board answered to it.
    void replyRecordedAfterItsRequest()
    {
        QVERIFY(fx->openUart());
        fx->cell(0, 0)->setText(QStringLiteral("1023"));
        fx->sendVoltage(2, 3, 0);
        fx->click("pushButton_icdRegConfig");
        fx->click("pushButton_icdRegRead");
        QVERIFY(fx->takeBoxes().isEmpty());
        QCOMPARE(label(), QStringLiteral("ff 8f ff 01 28 80 01"));

        const QStringList recorded = lines();
        QCOMPARE(recorded.size(), 4);
        QVERIFY(recorded[2].contains(QStringLiteral(" tx data: 9F E4 05 01 ")));
        QVERIFY(recorded[3].startsWith(QStringLiteral("2024-01-02 03:04:05 rx data: ")));
        QCOMPARE(recordedBytes(recorded[3]), kDac1Reply);
        QVERIFY(discardLines().isEmpty());
    }

    // A reply later than the wait is not taken for the next read's: that read discards it.
    // The stand-in's clock also runs with the real one, so the delay is far beyond any stall of
    // a loaded machine between request and read; the operator's pauses move it on instead.
    void lateReplyIsDiscarded()
    {
        constexpr int kLateMs = 60000;
        QVERIFY(fx->openUart());
        ch347sim_reply_delay(0, kLateMs);
        fx->takeSleeps();
        fx->click("pushButton_icdRegRead");
        QCOMPARE(label(), QString());
        // The board's 10 ms between request and read, then one read of what has come.
        QCOMPARE(fx->takeSleeps(), QVector<unsigned> { 10 });

        ch347sim_advance_ms(kLateMs);
        fx->combo("comboBox_icdDacId")->setCurrentIndex(5);
        fx->click("pushButton_icdRegRead");
        // Not DAC 1's late reply, shown as if it were DAC 6's.
        QCOMPARE(label(), QString());
        QCOMPARE(discardLines(),
            QStringList { QStringLiteral(
                "[warning] discarded 7 byte(s) received before the register read request") });

        ch347sim_reply_delay(0, 0);
        ch347sim_advance_ms(kLateMs);
        fx->click("pushButton_icdRegRead");
        QCOMPARE(label(), QStringLiteral("00 80 00 00 00 00 06"));
        QCOMPARE(discardLines().size(), 2);

        // Every byte the board sent is in the file as received, in the order it came.
        QByteArray received;
        for (const QString &line : lines())
            if (line.contains(QStringLiteral(" rx data: ")))
                received += recordedBytes(line);
        QCOMPARE(received, unconfiguredReply(1) + unconfiguredReply(6) + unconfiguredReply(6));
    }

    // A failed read leaves its reply waiting; the next read discards it and shows its own.
    void failedReadLeavesNothingForTheNext()
    {
        QVERIFY(fx->openUart());
        ch347sim_fail("CH347Uart_Read", 1);
        fx->click("pushButton_icdRegRead");
        QCOMPARE(fx->takeBoxes().size(), 1);
        QCOMPARE(label(), QString());
        // The request only: a failed read records nothing.
        QCOMPARE(lines().size(), 1);

        operatorPause();
        fx->click("pushButton_icdRegRead");
        QVERIFY(fx->takeBoxes().isEmpty());
        QCOMPARE(label(), QStringLiteral("00 80 00 00 00 00 01"));
        const QStringList recorded = lines();
        QCOMPARE(recorded.size(), 4);
        QVERIFY(recorded[1].contains(QStringLiteral(" rx data: ")));
        QVERIFY(recorded[2].contains(QStringLiteral(" tx data: 9F E4 05 01 ")));
        QCOMPARE(recordedBytes(recorded[3]), unconfiguredReply(1));
    }
};

QTEST_MAIN(RegisterReadTest)
#include "tst_registerread.moc"
