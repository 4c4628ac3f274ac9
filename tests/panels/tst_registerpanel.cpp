// The register area: the four configuration bytes on the wire, and the read back of REG7..REG1.
#include "ch347sim.h"
#include "windowfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <QtTest>
#include <memory>

namespace {

// Drives the window's register controls against the simulated board and checks both directions:
// the configuration bytes written to the wire, and the text and log line produced from the seven
// bytes read back. One test goes the full way, setting an output code, configuring and then
// reading. The others put chosen reply bytes, or a failure, in the board's place. Log and sleep
// records accumulate in the fixture, so tests empty them before the step they measure.
const char *const kCheckBoxes[] = { "checkBox_icdEN_TADC", "checkBox_icdFBK_EN",
    "checkBox_icdTEMPTEST", "checkBox_icdTEST_EN", "checkBox_icdTRIG_TADC" };

// The decoded line expected when there are not seven bytes to decode: a short reply, an empty one
// and a failed read all still log every field, as zero.
const QString kAllZero = QStringLiteral(
    "CH_TEST: 0 ,EN_TADC: 0 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 0 ,TRIG_TADC: 0 ,"
    "N_CLKDIV18: \"00\" ,ICON18: \"0000\" ,VCON: \"00\" ,EOC: 0 ,ADC_OUT: 0 ,D_FB: 0");
const QString kShortWarning
    = QStringLiteral("[warning] Invalid data length, expected at least 7 bytes");

} // namespace

class RegisterPanelTest : public QObject
{
    Q_OBJECT

private:
    // Rebuilt for each data row, so widget values, log and port state never carry over from one
    // row to the next.
    std::unique_ptr<WindowFixture> fx;

    QString label() const { return fx->child<QLabel>("label_icdRegRead")->text(); }
    // Reading the lines leaves them in the log, so a test that has already caused a readback must
    // call takeLog() before counting the next one.
    QStringList readbackLines() const
    {
        return fx->logLinesStartingWith(QStringLiteral("CH_TEST:"));
    }
    // The reply the next read sees, with the board's own reply kept away: the request frame
    // does not reach the board.
    void replyWith(const QByteArray &bytes)
    {
        // Call this before the click. The bytes have to arrive during the wait between request and
        // read, because the read discards whatever was received before its request.
        ch347sim_fail("CH347Uart_Write", 1);
        fx->replyDuringNextWait(bytes);
    }

private slots:
    void init()
    {
        fx.reset(new WindowFixture);
        QVERIFY(fx->openUart());
        // Opening the port may leave entries behind; emptying both records lets tests compare
        // exact lists afterwards.
        fx->takeLog();
        fx->takeSleeps();
    }
    void cleanup() { fx.reset(); }

    void startsWithNone() { QCOMPARE(label(), QStringLiteral("none")); }

    // The indexes are zero-based combo box positions, so DAC and channel numbers are one higher.
    // The four params bytes are the DAC number with the channel's ninth bit on top, the channel's
    // low eight bits, the five check box flags, and ICON18 in the high nibble with N_CLKDIV18
    // below it.
    void configureAndReadBack_data()
    {
        QTest::addColumn<int>("dacIndex");
        QTest::addColumn<int>("channelIndex");
        QTest::addColumn<QStringList>("ticked");
        QTest::addColumn<int>("icon18");
        QTest::addColumn<int>("clkDiv");
        QTest::addColumn<QByteArray>("params");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("readback");

        const QStringList defaults { "checkBox_icdEN_TADC", "checkBox_icdTEST_EN" };
        QTest::newRow("form defaults")
            << 0 << 0 << defaults << 8 << 0 << QByteArray::fromHex("01010980") << 837
            << "CH_TEST: 1 ,EN_TADC: 1 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 1 ,TRIG_TADC: 0 ,"
               "N_CLKDIV18: \"00\" ,ICON18: \"1000\" ,VCON: \"00\" ,EOC: 1 ,ADC_OUT: 837 ,"
               "D_FB: 837";
        // Channel 256 is 0x100 and does not fit the second byte, which becomes 00; its ninth bit
        // goes into the DAC byte, 0x80 | 3 = 0x83.
        QTest::newRow("编号3 channel 256")
            << 2 << 255 << defaults << 8 << 0 << QByteArray::fromHex("83000980") << 1023
            << "CH_TEST: 256 ,EN_TADC: 1 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 1 ,TRIG_TADC: 0 ,"
               "N_CLKDIV18: \"00\" ,ICON18: \"1000\" ,VCON: \"00\" ,EOC: 1 ,ADC_OUT: 1023 ,"
               "D_FB: 1023";
        // The largest channel that still fits one byte: ff, with the DAC byte left at 03.
        QTest::newRow("编号3 channel 255")
            << 2 << 254 << defaults << 8 << 0 << QByteArray::fromHex("03ff0980") << 1
            << "CH_TEST: 255 ,EN_TADC: 1 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 1 ,TRIG_TADC: 0 ,"
               "N_CLKDIV18: \"00\" ,ICON18: \"1000\" ,VCON: \"00\" ,EOC: 1 ,ADC_OUT: 1 ,D_FB: 1";
        // 0x14 is DAC 20 and 0x80 is channel 128, whose top bit stays in its own byte. ICON18 5
        // and N_CLKDIV18 2 pack into 0x52.
        QTest::newRow("only TRIG_TADC and FBK_EN")
            << 19 << 127 << QStringList { "checkBox_icdTRIG_TADC", "checkBox_icdFBK_EN" } << 5 << 2
            << QByteArray::fromHex("14801252") << 5
            << "CH_TEST: 128 ,EN_TADC: 0 ,FBK_EN: 1 ,TEMPTEST_EN: 0 ,TEST_TADC: 0 ,TRIG_TADC: 1 ,"
               "N_CLKDIV18: \"10\" ,ICON18: \"0101\" ,VCON: \"00\" ,EOC: 1 ,ADC_OUT: 5 ,D_FB: 5";
        QTest::newRow("only TEMPTEST_EN, ICON18 1111, N_CLKDIV18 11")
            << 9 << 15 << QStringList { "checkBox_icdTEMPTEST" } << 15 << 3
            << QByteArray::fromHex("0a1004f3") << 512
            << "CH_TEST: 16 ,EN_TADC: 0 ,FBK_EN: 0 ,TEMPTEST_EN: 1 ,TEST_TADC: 0 ,TRIG_TADC: 0 ,"
               "N_CLKDIV18: \"11\" ,ICON18: \"1111\" ,VCON: \"00\" ,EOC: 1 ,ADC_OUT: 512 ,"
               "D_FB: 512";
        // EOC is 1 even though the code is 0, so a zero ADC_OUT from a configured channel differs
        // from the all-zero line of a failed read.
        QTest::newRow("nothing ticked, ICON18 0000, N_CLKDIV18 01")
            << 0 << 99 << QStringList {} << 0 << 1 << QByteArray::fromHex("01640001") << 0
            << "CH_TEST: 100 ,EN_TADC: 0 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 0 ,TRIG_TADC: 0 ,"
               "N_CLKDIV18: \"01\" ,ICON18: \"0000\" ,VCON: \"00\" ,EOC: 1 ,ADC_OUT: 0 ,D_FB: 0";
        // 1f is the union of the flag bytes in the rows above: 09, 12 and 04.
        QTest::newRow("everything ticked")
            << 4 << 63
            << QStringList { kCheckBoxes[0], kCheckBoxes[1], kCheckBoxes[2], kCheckBoxes[3],
                   kCheckBoxes[4] }
            << 8 << 0 << QByteArray::fromHex("05401f80") << 300
            << "CH_TEST: 64 ,EN_TADC: 1 ,FBK_EN: 1 ,TEMPTEST_EN: 1 ,TEST_TADC: 1 ,TRIG_TADC: 1 ,"
               "N_CLKDIV18: \"00\" ,ICON18: \"1000\" ,VCON: \"00\" ,EOC: 1 ,ADC_OUT: 300 ,"
               "D_FB: 300";
    }

    void configureAndReadBack()
    {
        QFETCH(int, dacIndex);
        QFETCH(int, channelIndex);
        QFETCH(QStringList, ticked);
        QFETCH(int, icon18);
        QFETCH(int, clkDiv);
        QFETCH(QByteArray, params);
        QFETCH(int, code);
        QFETCH(QString, readback);

        // The channel's output code, which the board reports as ADC_OUT and D_FB.
        const int channel = channelIndex + 1;
        // Select the different-values mode before touching the cell; in the same-value mode one
        // typed code would fill the whole table.
        fx->combo("comboBox_icdCmd")->setCurrentIndex(2);
        fx->cell((channel - 1) / 16, (channel - 1) % 16)->setText(QString::number(code));
        fx->sendVoltage(2, 0, 0);
        QCOMPARE(ch347sim_code(0, channel), code);

        fx->combo("comboBox_icdDacId")->setCurrentIndex(dacIndex);
        fx->combo("comboBox_icdDacCh")->setCurrentIndex(channelIndex);
        // Every box is set either way, so those the form ticks by default are cleared when the row
        // omits them.
        for (const char *name : kCheckBoxes)
            fx->child<QCheckBox>(name)->setChecked(ticked.contains(QLatin1String(name)));
        fx->combo("comboBox_icdRefCurr")->setCurrentIndex(icon18);
        fx->combo("comboBox_icdADCClkPrs")->setCurrentIndex(clkDiv);
        fx->click("pushButton_icdRegConfig");

        // The voltage frame was written first, so the configuration is the last frame's worth of
        // bytes.
        const QByteArray frame = WindowFixture::uartWritten(0).right(icd::kFrameSize);
        QCOMPARE(quint8(frame[2]), quint8(4));
        QCOMPARE(frame.mid(3, 4).toHex(), params.toHex());
        QCOMPARE(frame.mid(7, 7), QByteArray(7, '\0'));
        // A configuration leaves the readback label alone.
        QCOMPARE(label(), QStringLiteral("none"));

        fx->takeLog();
        fx->click("pushButton_icdRegRead");
        fx->expectErrorBoxes({});
        // Sleeps were last emptied in init(), so this single 10 ms wait also shows that neither
        // the voltage send nor the configuration waited.
        QCOMPARE(fx->takeSleeps(), QVector<unsigned> { 10 });
        const QString shown = label();
        QVERIFY2(QRegularExpression("^[0-9a-f]{2}( [0-9a-f]{2}){6}$").match(shown).hasMatch(),
            qPrintable(shown));
        // REG1, the last byte, carries the DAC number.
        QCOMPARE(shown.right(2), QString::asprintf("%02x", dacIndex + 1));
        QCOMPARE(readbackLines(), QStringList { readback });
        // Three sends were made: voltage, configuration and read request.
        QCOMPARE(ch347sim_frames(0, 1), 3);
        QCOMPARE(ch347sim_frames(0, 0), 0);
    }

    void replyShownAndDecoded_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("readback");
        QTest::addColumn<bool>("tooShort");

        QTest::newRow("seven bytes")
            << QByteArray::fromHex("01020304050607") << "01 02 03 04 05 06 07"
            << "CH_TEST: 260 ,EN_TADC: 0 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,"
               "TEST_TADC: 0 ,TRIG_TADC: 0 ,N_CLKDIV18: \"00\" ,"
               "ICON18: \"0101\" ,VCON: \"01\" ,EOC: 0 ,ADC_OUT: 515 ,"
               "D_FB: 1"
            << false;
        // ADC_OUT takes the low two bits of 83 and all of 45: 3 * 256 + 69 = 837. EOC is the top
        // bit of 83, D_FB's low byte is 12 (18), and ICON18 is the low nibble of a9, 1001. CH_TEST
        // is 256 + 0x67 = 359.
        QTest::newRow("worked decode")
            << QByteArray::fromHex("12834567a9e700") << "12 83 45 67 a9 e7 00"
            << "CH_TEST: 359 ,EN_TADC: 1 ,FBK_EN: 1 ,TEMPTEST_EN: 1 ,"
               "TEST_TADC: 1 ,TRIG_TADC: 0 ,N_CLKDIV18: \"11\" ,"
               "ICON18: \"1001\" ,VCON: \"01\" ,EOC: 1 ,ADC_OUT: 837 ,"
               "D_FB: 18"
            << false;
        QTest::newRow("CH_TEST 5, all else 0")
            << QByteArray::fromHex("00000005000000") << "00 00 00 05 00 00 00"
            << "CH_TEST: 5 ,EN_TADC: 0 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 0 ,TRIG_TADC: 0 ,"
               "N_CLKDIV18: \"00\" ,ICON18: \"0000\" ,VCON: \"00\" ,EOC: 0 ,ADC_OUT: 0 ,D_FB: 0"
            << false;
        // Shows each field's width: nine bits give 511 for CH_TEST, ten give 1023 for ADC_OUT and
        // D_FB.
        QTest::newRow("all ones") << QByteArray(7, '\xff') << "ff ff ff ff ff ff ff"
                                  << "CH_TEST: 511 ,EN_TADC: 1 ,FBK_EN: 1 ,TEMPTEST_EN: 1 ,"
                                     "TEST_TADC: 1 ,TRIG_TADC: 1 ,N_CLKDIV18: \"11\" ,"
                                     "ICON18: \"1111\" ,VCON: \"11\" ,EOC: 1 ,ADC_OUT: 1023 ,"
                                     "D_FB: 1023"
                                  << false;
        // The label shows all nine bytes, but decoding uses the first seven, so the fields equal
        // those of the "seven bytes" row.
        QTest::newRow("longer reply shown whole")
            << QByteArray::fromHex("010203040506070809") << "01 02 03 04 05 06 07 08 09"
            << "CH_TEST: 260 ,EN_TADC: 0 ,FBK_EN: 0 ,TEMPTEST_EN: 0 ,TEST_TADC: 0 ,TRIG_TADC: 0 ,"
               "N_CLKDIV18: \"00\" ,ICON18: \"0101\" ,VCON: \"01\" ,EOC: 0 ,ADC_OUT: 515 ,D_FB: 1"
            << false;
        // No partial decode: the label shows the three bytes, yet D_FB stays 0 although the first
        // byte is 0a.
        QTest::newRow("short reply")
            << QByteArray::fromHex("0aff10") << "0a ff 10" << kAllZero << true;
        // An empty reply is a short reply, with a warning and no error box, unlike a read call
        // that fails.
        QTest::newRow("nothing arrived") << QByteArray() << "" << kAllZero << true;
    }

    void replyShownAndDecoded()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, shown);
        QFETCH(QString, readback);
        QFETCH(bool, tooShort);

        replyWith(reply);
        fx->click("pushButton_icdRegRead");
        // A lost request is the driver's to report; the read goes on.
        fx->expectErrorBoxes({});
        QCOMPARE(label(), shown);
        QCOMPARE(readbackLines(), QStringList { readback });
        QCOMPARE(fx->logLinesStartingWith(kShortWarning).size(), tooShort ? 1 : 0);
    }

    void readFails_data()
    {
        QTest::addColumn<bool>("closeFirst");

        QTest::newRow("read call fails") << false;
        QTest::newRow("no device open") << true;
    }

    void readFails()
    {
        QFETCH(bool, closeFirst);

        // Something on the label first, so that the failed read has to clear it.
        replyWith(QByteArray::fromHex("12834567a9e700"));
        fx->click("pushButton_icdRegRead");
        QCOMPARE(label(), QStringLiteral("12 83 45 67 a9 e7 00"));
        fx->takeLog();

        if (closeFirst)
            fx->click("pushButton_uartCloseDev");
        else
            ch347sim_fail("CH347Uart_Read", 1);
        // Drops the first read's wait, so the check at the end counts the failing read alone.
        fx->takeSleeps();
        fx->click("pushButton_icdRegRead");
        fx->expectErrorBoxes({ QStringLiteral("read reg para failed!") });
        QCOMPARE(label(), QString());
        QCOMPARE(readbackLines(), QStringList { kAllZero });
        // The wait between request and read takes place even when no device is open.
        QCOMPARE(fx->takeSleeps(), QVector<unsigned> { 10 });
    }
};

QTEST_MAIN(RegisterPanelTest)
#include "tst_registerpanel.moc"
