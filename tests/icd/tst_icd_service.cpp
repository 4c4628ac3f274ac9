// The command service: range checks, parameter carry-over, register decoding, the group map and
// the transmit step against the stand-in bridge.
#include "ch347sim.h"
#include "drv_uart.h"
#include "icdtestsupport.h"
#include "standin_qt.h"
#include "workedframes.h"

#include <QtTest>
#include <cstring>
#include <vector>

using namespace icdtest;

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

enum Op { VolCmd, RegConfig, RegRead };

// Narrows the row's ints to the bytes the service takes, so 255 is the largest value a row can
// pass unchanged. Arguments an operation has no use for are dropped: a register read looks at a
// only, which lets its rows fill b and c with 0.
bool send(APP_Icd &icd, int op, int a, int b = 0, int c = 0, int d = 0)
{
    switch (op) {
    case VolCmd:
        return icd.ICD_sendVolCmd(uint8_t(a), uint8_t(b), uint8_t(c));
    case RegConfig:
        return icd.ICD_sendRegConfig(uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d));
    default:
        return icd.ICD_sendRegRead(uint8_t(a));
    }
}

// The order here is the order of the numbers in the fields column of parseRegisterData_data();
// changing one without the other compares the wrong fields.
std::vector<int> fieldsOf(const ParsedData &p)
{
    return { p.EN_TADC, p.N_CLKDIV18, p.VCON, p.CH_TEST, p.FBK_EN, p.TEMPTEST_EN, p.TRIG_TADC,
        p.TEST_TADC, p.ICON18, p.ADC_OUT, p.EOC, p.D_FB };
}

// The frames a recording file holds, one per transmit line.
QList<QByteArray> recordedFrames(const QString &name)
{
    QList<QByteArray> frames;
    const QString tag = QStringLiteral(" tx data: ");
    for (const QString &line : readLines(name)) {
        // A time written as yyyy-MM-dd hh:mm:ss takes 10 + 1 + 8 = 19 characters, so a transmit
        // line has the tag at exactly index 19. Receive lines and lines with anything else in
        // front are skipped. fromHex() passes over the spaces between the byte pairs.
        const int at = line.indexOf(tag);
        if (at == 19)
            frames << QByteArray::fromHex(line.mid(at + tag.size()).toLatin1());
    }
    return frames;
}

} // namespace

class TestIcdService : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void initSucceedsQuietly();
    void groupMap_data();
    void groupMap();
    void setDacValueRefused_data();
    void setDacValueRefused();
    void setDacValueLastChannel();
    void sendRefused_data();
    void sendRefused();
    void sendAccepted_data();
    void sendAccepted();
    void parametersCarryOver();
    void registerFramesCarryTheTable();
    void parseRegisterData_data();
    void parseRegisterData();
    void closedUartSendsNothing();
    void openUartEveryFrameReachesTheBoard();
    void failedWriteIsStillRecorded();

private:
    std::unique_ptr<Sandbox> m_sandbox;
};

// Qt Test calls init() before each row of a data-driven test, and a failed QVERIFY here keeps that
// row from running. The default bridge is set up per row because later tests count driver calls
// from zero: failedWriteIsStillRecorded() expects 2 writes right after a test that sent 304
// frames.
void TestIcdService::init()
{
    m_sandbox.reset(new Sandbox);
    QVERIFY(m_sandbox->isValid());
    ch347sim_default();
}

void TestIcdService::cleanup()
{
    // Destroys the sandbox now, not at the next init(): reset(new Sandbox) would build the new one
    // while the old one still stood.
    m_sandbox.reset();
}

void TestIcdService::initSucceedsQuietly()
{
    APP_Icd icd;
    MessageCatcher messages;
    QVERIFY(icd.ICD_init());
    QVERIFY(messages.warnings().isEmpty());
}

void TestIcdService::groupMap_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("names");

    QStringList single;
    for (int n = 1; n <= 20; ++n)
        single << QString::fromUtf8("编号") + QString::number(n);

    QTest::newRow("all DACs") << 0 << QStringList { QString::fromUtf8("所有DAC") };
    QTest::newRow("A/B groups") << 1
                                << QStringList { QString::fromUtf8("A分组所有DAC"),
                                       QString::fromUtf8("B分组所有DAC") };
    QTest::newRow("OPA groups") << 2
                                << QStringList { QString::fromUtf8("OPA分组0"),
                                       QString::fromUtf8("OPA分组1"), QString::fromUtf8("OPA分组2"),
                                       QString::fromUtf8("OPA分组3"),
                                       QString::fromUtf8("OPA分组4") };
    QTest::newRow("single DAC") << 3 << single;
    QTest::newRow("key -1") << -1 << QStringList();
    QTest::newRow("key 4") << 4 << QStringList();
    QTest::newRow("key 0xAA") << 0xAA << QStringList();
}

void TestIcdService::groupMap()
{
    QFETCH(int, key);
    QFETCH(QStringList, names);

    APP_Icd icd;
    // value() does not insert a missing key, unlike operator[], so the size check after it still
    // sees the map as the service built it. Four entries in total also rule out a key that no row
    // asks for.
    QCOMPARE(icd.icd_groupMap.value(key), names);
    QCOMPARE(icd.icd_groupMap.size(), 4);
}

// Each row puts one argument outside its range (0 to 15 for row and column, 0 to 1023 for the
// value) and keeps the other two valid, so the refusal can only come from the check on that
// argument.
void TestIcdService::setDacValueRefused_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("value");

    QTest::newRow("row 16") << 16 << 0 << 5;
    QTest::newRow("column 16") << 0 << 16 << 5;
    QTest::newRow("value 1024") << 0 << 0 << 1024;
    QTest::newRow("row -1") << -1 << 0 << 5;
    QTest::newRow("column -1") << 0 << -1 << 5;
    QTest::newRow("value -1") << 0 << 0 << -1;
    QTest::newRow("huge row") << 1 << 0x10000000 << 5;
}

void TestIcdService::setDacValueRefused()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(int, value);

    APP_Icd icd;
    // Gives every cell its own value, 0 to 255, so a write that lands in the wrong cell shows.
    // Column 16 of row 0, unchecked, would fall on row 1, column 0, which holds 16 and would
    // become 5.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            QVERIFY(icd.ICD_setDacValue(r, c, r * 16 + c));
    int32_t before[16][16];
    std::memcpy(before, icd.icd_dacValues, sizeof before);

    QVERIFY(!icd.ICD_setDacValue(row, column, value));
    QVERIFY(std::memcmp(before, icd.icd_dacValues, sizeof before) == 0);
}

// Channel 256 is row 15, column 15, the last code of the data area.
void TestIcdService::setDacValueLastChannel()
{
    APP_Icd icd;
    QVERIFY(icd.ICD_setDacValue(15, 15, 1023));
    QCOMPARE(icd.icd_dacValues[15][15], 1023);
    QVERIFY(icd.ICD_sendVolCmd(3, 0xAA, 0xAA));
    // The data area starts after 17 header bytes and is 256 codes of 10 bits, 2560 bits or 320
    // bytes. The last code fills bits 2550 to 2559: two bits at the end of byte 318 and all of
    // byte 319, so 1023 appears as 03 FF.
    const QByteArray data = IcdTestAccess::frame(icd).mid(17, 320);
    QCOMPARE(data, QByteArray(318, '\0') + hex("03 FF"));
}

void TestIcdService::sendRefused_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::addColumn<int>("c");

    QTest::newRow("command 4") << int(VolCmd) << 4 << 0xAA << 0xAA;
    QTest::newRow("command 255") << int(VolCmd) << 255 << 1 << 1;
    QTest::newRow("group 0xAB") << int(VolCmd) << 1 << 0xAB << 1;
    QTest::newRow("subgroup 0xAB") << int(VolCmd) << 1 << 1 << 0xAB;
    QTest::newRow("group 0xFF") << int(VolCmd) << 2 << 0xFF << 0xAA;
    QTest::newRow("DAC number 21") << int(RegRead) << 21 << 0 << 0;
    QTest::newRow("DAC number 255") << int(RegRead) << 255 << 0 << 0;
}

// A refused command writes no parameter byte and assembles nothing, so the next frame's
// counter follows the last one sent.
void TestIcdService::sendRefused()
{
    QFETCH(int, op);
    QFETCH(int, a);
    QFETCH(int, b);
    QFETCH(int, c);

    APP_Icd icd;
    QVERIFY(icd.ICD_sendRegConfig(0x81, 0x00, 0x1F, 0xF3));
    const QByteArray frame = IcdTestAccess::frame(icd);
    const QByteArray para = IcdTestAccess::para(icd);

    QVERIFY(!send(icd, op, a, b, c));
    QCOMPARE(IcdTestAccess::frame(icd), frame);
    QCOMPARE(IcdTestAccess::para(icd), para);

    QVERIFY(icd.ICD_sendRegRead(1));
    // Byte 14 is the counter. The configuration was frame 1, so 2 here shows that the refusal used
    // up no number.
    QCOMPARE(int(byteAt(IcdTestAccess::frame(icd), 14)), 2);
}

// The header sum can be checked by hand. It is the low byte of the sum of all bytes before it; the
// two lead bytes, which the column leaves out, add 0x83. For all DACs that gives 83 + 01 + AA + AA
// + 01 = 1D9 in hexadecimal, so D9.
void TestIcdService::sendAccepted_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<std::vector<int>>("args");
    QTest::addColumn<QByteArray>("head");

    // Bytes 2 to 16 of the first frame: type, p0..p10, counter 1, header sum, mode byte.
    QTest::newRow("all DACs") << int(VolCmd) << std::vector<int> { 1, 0xAA, 0xAA }
                              << hex("01 AA AA 00 00 00 00 00 00 00 00 00 01 D9 00");
    QTest::newRow("different values, single DAC 20")
        << int(VolCmd) << std::vector<int> { 3, 3, 20 }
        << hex("03 03 14 00 00 00 00 00 00 00 00 00 01 9E 02");
    QTest::newRow("command 0 sends type 0") << int(VolCmd) << std::vector<int> { 0, 2, 5 }
                                            << hex("00 02 05 00 00 00 00 00 00 00 00 00 01 8B 00");
    QTest::newRow("register configuration has no range check")
        << int(RegConfig) << std::vector<int> { 0xFF, 0xFF, 0xFF, 0xFF }
        << hex("04 FF FF FF FF 00 00 00 00 00 00 00 01 84 00");
    QTest::newRow("register read of DAC 0") << int(RegRead) << std::vector<int> { 0 }
                                            << hex("05 00 00 00 00 00 00 00 00 00 00 00 01 89 00");
    QTest::newRow("register read of DAC 20") << int(RegRead) << std::vector<int> { 20 }
                                             << hex("05 14 00 00 00 00 00 00 00 00 00 00 01 9D 00");
}

void TestIcdService::sendAccepted()
{
    QFETCH(int, op);
    QFETCH(std::vector<int>, args);
    QFETCH(QByteArray, head);
    // Rows list one to four arguments; without the padding, args[1] to args[3] would read past the
    // end of a shorter vector.
    args.resize(4, 0);

    APP_Icd icd;
    QVERIFY(send(icd, op, args[0], args[1], args[2], args[3]));
    QCOMPARE(IcdTestAccess::frame(icd).mid(2, 15), head);
}

// p2 and p3 of a register configuration ride along in voltage frames until a register read
// clears them.
void TestIcdService::parametersCarryOver()
{
    APP_Icd icd;
    const auto paraOfFrame = [&icd] { return IcdTestAccess::frame(icd).mid(3, 11); };

    QVERIFY(icd.ICD_sendVolCmd(1, 0xAA, 0xAA));
    QCOMPARE(paraOfFrame(), hex("AA AA 00 00 00 00 00 00 00 00 00"));
    QVERIFY(icd.ICD_sendRegConfig(0x81, 0x00, 0x1F, 0xF3));
    QCOMPARE(paraOfFrame(), hex("81 00 1F F3 00 00 00 00 00 00 00"));
    // A voltage command writes p0 and p1 only: 3 and 20 become 03 14, while 1F F3 stays from the
    // configuration before it.
    QVERIFY(icd.ICD_sendVolCmd(3, 3, 20));
    QCOMPARE(paraOfFrame(), hex("03 14 1F F3 00 00 00 00 00 00 00"));
    QVERIFY(icd.ICD_sendVolCmd(2, 1, 2));
    QCOMPARE(paraOfFrame(), hex("01 02 1F F3 00 00 00 00 00 00 00"));
    QVERIFY(icd.ICD_sendRegRead(7));
    QCOMPARE(paraOfFrame(), hex("07 00 00 00 00 00 00 00 00 00 00"));
    QVERIFY(icd.ICD_sendVolCmd(2, 2, 5));
    QCOMPARE(paraOfFrame(), hex("02 05 00 00 00 00 00 00 00 00 00"));
}

void TestIcdService::registerFramesCarryTheTable()
{
    APP_Icd icd;
    for (int ch = 0; ch < 4; ++ch)
        QVERIFY(icd.ICD_setDacValue(0, ch, ch + 1));
    // Codes 1, 2, 3, 4 packed as 10 bits each, high bit first, make 40 bits: 00000000 01000000
    // 00100000 00001100 00000100, that is 00 40 20 0C 04. Both register commands must carry this
    // table although they change no code.
    const QByteArray expected = hex("00 40 20 0C 04") + QByteArray(315, '\0');

    QVERIFY(icd.ICD_sendRegConfig(0x01, 0x10, 0x03, 0x21));
    QCOMPARE(IcdTestAccess::frame(icd).mid(17, 320), expected);
    QVERIFY(icd.ICD_sendRegRead(3));
    QCOMPARE(IcdTestAccess::frame(icd).mid(17, 320), expected);
}

void TestIcdService::parseRegisterData_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("warns");
    // EN_TADC N_CLKDIV18 VCON CH_TEST FBK_EN TEMPTEST_EN TRIG_TADC TEST_TADC ICON18 ADC_OUT EOC
    // D_FB
    QTest::addColumn<std::vector<int>>("fields");

    const std::vector<int> zeros(12, 0);
    // Reading the expected numbers in hexadecimal shows where they come from: D_FB 18 is 012 and
    // has the first byte as its low byte, ADC_OUT 837 is 345 and has the third, CH_TEST 359 is 167
    // and has the fourth. Their high bits are kept in other bytes.
    const std::vector<int> worked { 1, 3, 1, 359, 1, 1, 0, 1, 9, 837, 1, 18 };
    QTest::newRow("worked reply") << hex("12 83 45 67 A9 E7 00") << false << worked;
    QTest::newRow("seven 0xFF") << QByteArray(7, '\xFF') << false
                                << std::vector<int> { 1, 3, 3, 511, 1, 1, 1, 1, 15, 1023, 1, 1023 };
    QTest::newRow("seven zeros") << QByteArray(7, '\0') << false << zeros;
    QTest::newRow("bytes after the seventh ignored")
        << hex("12 83 45 67 A9 E7 00 FF FF 00") << false << worked;
    QTest::newRow("only unused bits set") << hex("00 70 00 00 10 10 FF") << false << zeros;
    QTest::newRow("six bytes") << hex("12 83 45 67 A9 E7") << true << zeros;
    QTest::newRow("empty") << QByteArray() << true << zeros;
}

void TestIcdService::parseRegisterData()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, warns);
    QFETCH(std::vector<int>, fields);

    APP_Icd icd;
    MessageCatcher messages;
    const ParsedData parsed = icd.ICD_parseRegisterData(reply);
    QCOMPARE(fieldsOf(parsed), fields);
    const QStringList expectedWarnings = warns
        ? QStringList { QStringLiteral("Invalid data length, expected at least 7 bytes") }
        : QStringList();
    QCOMPARE(messages.warnings(), expectedWarnings);
    for (const QString &file : messages.warningFiles())
        QVERIFY2(file.endsWith(QStringLiteral("app_icd.cpp")), qPrintable(file));
}

void TestIcdService::closedUartSendsNothing()
{
    APP_Icd icd;
    QVERIFY(icd.ICD_newRecordFile());
    const QString file = IcdTestAccess::recordFile(icd);

    // Listed but not opened, then opened and closed again.
    QCOMPARE(icd.icd_uart->Uart_enumDevice(), 1ul);
    // The commands succeed with no open UART; the frame is assembled and counted, then neither
    // written nor recorded.
    QVERIFY(icd.ICD_sendVolCmd(1, 0xAA, 0xAA));
    QVERIFY(icd.ICD_sendRegConfig(1, 0x10, 3, 0x21));
    QVERIFY(icd.ICD_sendRegRead(3));
    QCOMPARE(ch347sim_calls("CH347Uart_Write", -1), 0);
    QCOMPARE(ch347sim_uart_written(0, nullptr, 0), 0l);
    QVERIFY(readLines(file).isEmpty());

    QCOMPARE(icd.icd_uart->Uart_openDevice(0), 1);
    QVERIFY(icd.ICD_sendVolCmd(2, 1, 1));
    const QByteArray sentWhileOpen = IcdTestAccess::frame(icd);
    QCOMPARE(icd.icd_uart->Uart_closeDevice(), 1);
    QVERIFY(icd.ICD_sendVolCmd(3, 2, 1));
    QVERIFY(icd.ICD_sendRegRead(1));

    QCOMPARE(standin::uartBytes(0), sentWhileOpen);
    QCOMPARE(recordedFrames(file), QList<QByteArray> { sentWhileOpen });
    // Counter 4 went out; frames 1 to 3 were assembled while closed.
    QCOMPARE(int(byteAt(sentWhileOpen, 14)), 4);
}

void TestIcdService::openUartEveryFrameReachesTheBoard()
{
    APP_Icd icd;
    QCOMPARE(icd.icd_uart->Uart_enumDevice(), 1ul);
    QCOMPARE(icd.icd_uart->Uart_openDevice(0), 1);
    QVERIFY(icd.ICD_newRecordFile());
    // constData() reads the address without detaching. At the end of the test the frame must still
    // be at this address, after 304 frames assembled in the same buffer.
    const void *frameStorage = IcdTestAccess::frame(icd).constData();

    QList<QByteArray> sent;
    const auto keep = [&](bool ok) {
        QVERIFY(ok);
        const QByteArray &f = IcdTestAccess::frame(icd);
        // A deep copy: a shared one would make the next frame move the buffer.
        sent << QByteArray(f.constData(), f.size());
    };
    keep(icd.ICD_sendVolCmd(1, 0xAA, 0xAA));
    keep(icd.ICD_sendRegConfig(0x01, 0x10, 0x03, 0x21));
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
            QVERIFY(icd.ICD_setDacValue(r, c, 512));
    keep(icd.ICD_sendVolCmd(2, 1, 2));
    keep(icd.ICD_sendRegRead(3));
    // With the four frames above this makes 304, more than the 8-bit counter can number, so the
    // run includes a wrap of the counter. The subgroup goes round 1 to 20.
    for (int n = 0; n < 300; ++n)
        keep(icd.ICD_sendVolCmd(3, 3, uint8_t(n % 20 + 1)));

    QCOMPARE(sent.size(), 304);
    // The worked frames as they went out.
    QCOMPARE(sent[0], standin::toQByteArray(worked::icdZeroParameters()));
    QCOMPARE(sent[1], standin::toQByteArray(worked::icdRegisterConfig()));
    QCOMPARE(sent[2], standin::toQByteArray(worked::icdSameValueGroupB()));
    QCOMPARE(sent[3], standin::toQByteArray(worked::icdRegisterRead3()));

    QByteArray all;
    for (const QByteArray &f : sent)
        all += f;
    QVERIFY2(describeDifference(standin::uartBytes(0), all).isEmpty(),
        qPrintable(describeDifference(standin::uartBytes(0), all)));
    QCOMPARE(recordedFrames(IcdTestAccess::recordFile(icd)), sent);
    QCOMPARE(readLines(IcdTestAccess::recordFile(icd)).size(), sent.size());
    QCOMPARE(ch347sim_frames(0, 1), sent.size());
    QCOMPARE(ch347sim_frames(0, 0), 0);
    QCOMPARE(ch347sim_code(0, 256), 512);
    QCOMPARE(static_cast<const void *>(IcdTestAccess::frame(icd).constData()), frameStorage);
}

// The driver reports a failed write itself; the service still records the frame and succeeds.
void TestIcdService::failedWriteIsStillRecorded()
{
    APP_Icd icd;
    QCOMPARE(icd.icd_uart->Uart_enumDevice(), 1ul);
    QCOMPARE(icd.icd_uart->Uart_openDevice(0), 1);
    QVERIFY(icd.ICD_newRecordFile());

    // Arms one failure: the first read request is lost, the second goes through, which leaves two
    // driver calls, two recorded lines and one frame at the board.
    QVERIFY(ch347sim_fail("CH347Uart_Write", 1));
    QVERIFY(icd.ICD_sendRegRead(2));
    const QByteArray failed = IcdTestAccess::frame(icd);
    QVERIFY(icd.ICD_sendRegRead(3));
    const QByteArray good = IcdTestAccess::frame(icd);

    QCOMPARE(ch347sim_calls("CH347Uart_Write", 0), 2);
    // The outer parentheses are needed: the preprocessor would split the macro's arguments at the
    // comma inside the braces.
    QCOMPARE(recordedFrames(IcdTestAccess::recordFile(icd)), (QList<QByteArray> { failed, good }));
    QCOMPARE(ch347sim_frames(0, 1), 1);
}

QTEST_GUILESS_MAIN(TestIcdService)
#include "tst_icd_service.moc"
