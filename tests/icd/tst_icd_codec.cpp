// The ICD frame: worked frames byte for byte, CRC, packing, byte sums, the frame counter.
#include "icdtestsupport.h"
#include "standin_qt.h"
#include "workedframes.h"

#include <QtTest>
#include <functional>
#include <vector>

using namespace icdtest;

// Qt Test passes column values as QVariant, so the vector type must be known to the meta-type
// system before a table can hold it.
Q_DECLARE_METATYPE(std::vector<int>)

namespace {

using Table = int32_t[icd::kRows][icd::kColumns];

// Channels count along the rows, so with 16 columns index 16 lands in row 1, column 0. Channels
// without a code get 0, which lets a row list just the first few.
void fillTable(Table &t, const std::vector<int> &codes)
{
    for (int ch = 0; ch < icd::kRows * icd::kColumns; ++ch)
        t[ch / icd::kColumns][ch % icd::kColumns] = ch < int(codes.size()) ? codes[ch] : 0;
}

// Both ends are included, and the cast keeps the sum modulo 256. It is worked out apart from
// ICD_checksum(), so the frame test does not check the service against itself.
uint8_t sumOf(const QByteArray &a, int first, int last)
{
    uint8_t s = 0;
    for (int i = first; i <= last; ++i)
        s = static_cast<uint8_t>(s + byteAt(a, i));
    return s;
}

} // namespace

// Qt Test calls init() before and cleanup() after every test, and for every row of a table, so
// each row gets a sandbox of its own.
class TestIcdCodec : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void workedFrames();
    void crc_data();
    void crc();
    void packing_data();
    void packing();
    void checksum_data();
    void checksum();
    void counterAndSums();
    void buffersKeepTheirStorage();

private:
    std::unique_ptr<Sandbox> m_sandbox;
};

void TestIcdCodec::init()
{
    m_sandbox.reset(new Sandbox);
    QVERIFY(m_sandbox->isValid());
}

void TestIcdCodec::cleanup()
{
    // The sandbox must go here and not in the next init(). There the new one would be built first
    // and take the old temporary directory as the place to return to, and the old one's destructor
    // would then undo the new directory and clock.
    m_sandbox.reset();
}

// The four worked examples, in their order, on one service that has just started.
void TestIcdCodec::workedFrames()
{
    struct Step
    {
        const char *name;
        std::function<bool(APP_Icd &)> send;
        QByteArray expected;
    };
    // The order is part of the test, because the frames carry a running counter and the first
    // expects 1. Each step leaves its state to the next.
    const Step steps[] = {
        { "zero-parameters command for all DACs",
            [](APP_Icd &icd) { return icd.ICD_sendVolCmd(1, 0xAA, 0xAA); },
            standin::toQByteArray(worked::icdZeroParameters()) },
        { "register configuration 01 10 03 21",
            [](APP_Icd &icd) { return icd.ICD_sendRegConfig(0x01, 0x10, 0x03, 0x21); },
            standin::toQByteArray(worked::icdRegisterConfig()) },
        { "same value 512 for the B group",
            [](APP_Icd &icd) {
                // All 256 codes are set before the one command that sends them.
                for (int r = 0; r < icd::kRows; ++r)
                    for (int c = 0; c < icd::kColumns; ++c)
                        if (!icd.ICD_setDacValue(r, c, 512))
                            return false;
                return icd.ICD_sendVolCmd(2, 1, 2);
            },
            standin::toQByteArray(worked::icdSameValueGroupB()) },
        { "register read of DAC 3", [](APP_Icd &icd) { return icd.ICD_sendRegRead(3); },
            standin::toQByteArray(worked::icdRegisterRead3()) },
    };

    APP_Icd icd;
    for (const Step &step : steps) {
        QVERIFY2(step.send(icd), step.name);
        // Checks the expected frame itself first, so that a wrong example is not taken for a fault
        // of the service.
        QCOMPARE(step.expected.size(), icd::kFrameSize);
        const QString diff = describeDifference(IcdTestAccess::frame(icd), step.expected);
        QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(step.name, diff)));
    }
}

void TestIcdCodec::crc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("check string 123456789") << QByteArray("123456789") << hex("05 BF");
    QTest::newRow("320 zero bytes") << zeroData() << hex("D5 80");
    // No byte: the initial register, with no final XOR.
    QTest::newRow("empty") << QByteArray() << hex("63 63");
}

void TestIcdCodec::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    QCOMPARE(APP_Icd::ICD_crc16(data), expected);
    // The table is built once; later calls give the same.
    QCOMPARE(APP_Icd::ICD_crc16(data), expected);
}

void TestIcdCodec::packing_data()
{
    QTest::addColumn<std::vector<int>>("codes");
    QTest::addColumn<QByteArray>("expected");

    // Each code takes ten bits, highest bit first, so four codes fill five bytes and 256 codes
    // fill 320. Here 0000000001 0000000010 0000000011 0000000100 regroups into 00 40 20 0C 04.
    QTest::newRow("codes 1 2 3 4 in channels 1 to 4")
        << std::vector<int> { 1, 2, 3, 4 } << hex("00 40 20 0C 04") + QByteArray(315, '\0');
    QTest::newRow("all 1023") << std::vector<int>(256, 1023) << QByteArray(320, '\xFF');
    QTest::newRow("all 512") << std::vector<int>(256, 512) << halfScaleData();
    QTest::newRow("all zero") << std::vector<int>() << zeroData();

    std::vector<int> last(256, 0);
    last[255] = 1023;
    QTest::newRow("1023 in channel 256 only") << last << QByteArray(318, '\0') + hex("03 FF");

    // Row 1, column 0 follows row 0, column 15.
    std::vector<int> secondRow(256, 0);
    // The sixteen codes before it take 160 bits, or 20 bytes. Its ten ones then fill byte 20 and
    // the top two bits of byte 21: FF C0.
    secondRow[16] = 1023;
    QTest::newRow("1023 in channel 17 only")
        << secondRow << QByteArray(20, '\0') + hex("FF C0") + QByteArray(298, '\0');

    // 0xFC05 keeps its low ten bits, which are 5, or 0000000101, giving 01 40. Without the mask
    // the extra bits would spill into a neighbouring code.
    QTest::newRow("bits above the tenth are dropped")
        << std::vector<int> { 0xFC00 | 5, 0 } << hex("01 40") + QByteArray(318, '\0');
}

void TestIcdCodec::packing()
{
    QFETCH(std::vector<int>, codes);
    QFETCH(QByteArray, expected);

    APP_Icd icd;
    Table table;
    fillTable(table, codes);
    const QByteArray packed = icd.ICD_packDacData(table);
    QVERIFY2(describeDifference(packed, expected).isEmpty(),
        qPrintable(describeDifference(packed, expected)));
    // The packed bytes must be in the service's own buffer as well as in the returned array.
    QCOMPARE(IcdTestAccess::dacData(icd), expected);
}

void TestIcdCodec::checksum_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("lastIndex");
    QTest::addColumn<int>("expected");

    const QByteArray three = hex("01 02 03");
    // The second value is the index of the last byte summed, not a count. An index below zero or
    // past the end means the whole array.
    QTest::newRow("index 0 is the first byte only") << three << 0 << 1;
    QTest::newRow("index 1 covers two bytes") << three << 1 << 3;
    QTest::newRow("last index covers all") << three << 2 << 6;
    QTest::newRow("index 14 covers 15 bytes") << QByteArray(20, '\x01') << 14 << 15;
    QTest::newRow("-1 sums all") << three << -1 << 6;
    QTest::newRow("large negative sums all") << three << -1000 << 6;
    QTest::newRow("index equal to the size sums all") << three << 3 << 6;
    QTest::newRow("far beyond the end sums all") << three << 100000 << 6;
    QTest::newRow("empty, -1") << QByteArray() << -1 << 0;
    QTest::newRow("empty, 0") << QByteArray() << 0 << 0;
    QTest::newRow("empty, 5") << QByteArray() << 5 << 0;
    QTest::newRow("wraps modulo 256") << hex("FF 02") << -1 << 1;
    // Three times 128 is 384, and 384 - 256 = 128, which is 0x80.
    QTest::newRow("bytes count unsigned") << hex("80 80 80") << 2 << 0x80;
}

void TestIcdCodec::checksum()
{
    QFETCH(QByteArray, data);
    QFETCH(int, lastIndex);
    QFETCH(int, expected);

    APP_Icd icd;
    QCOMPARE(int(icd.ICD_checksum(data, lastIndex)), expected);
}

// Every assembly advances the counter, whatever its type and with the UART closed, and both
// sums cover the bytes before them in the same frame.
void TestIcdCodec::counterAndSums()
{
    APP_Icd icd;
    // 257 passes take the one-byte counter past its end: frame 256 must carry 0 and frame 257 must
    // carry 1.
    for (int n = 1; n <= 257; ++n) {
        bool sent = false;
        switch (n % 3) {
        case 0:
            sent = icd.ICD_sendVolCmd(3, 2, 5);
            break;
        case 1:
            sent = icd.ICD_sendRegConfig(0x85, 0x20, 0x1F, 0xF3);
            break;
        default:
            sent = icd.ICD_sendRegRead(20);
            break;
        }
        QVERIFY(sent);
        const QByteArray &f = IcdTestAccess::frame(icd);
        QCOMPARE(f.size(), icd::kFrameSize);
        QCOMPARE(int(byteAt(f, 14)), n % 256);
        // Byte 15 sums bytes 0 to 14, counter included. Byte 339 sums everything before it, byte
        // 15 included, so the service has to fill in the first sum before the second.
        QCOMPARE(byteAt(f, 15), sumOf(f, 0, 14));
        QCOMPARE(byteAt(f, 339), sumOf(f, 0, 338));
        QCOMPARE(byteAt(f, 0), uint8_t(0x9F));
        QCOMPARE(byteAt(f, 1), uint8_t(0xE4));
    }
}

// The three buffers are overwritten in place: not even a caller holding a packed copy makes a
// frame move them.
void TestIcdCodec::buffersKeepTheirStorage()
{
    APP_Icd icd;
    const void *frame = IcdTestAccess::frame(icd).constData();
    const void *para = IcdTestAccess::para(icd).constData();
    const void *dacData = IcdTestAccess::dacData(icd).constData();

    // QByteArray shares its data between copies, and an ordinary write to a shared array moves it
    // to new storage. Holding this copy makes that happen if the packed buffer is shared with it.
    const QByteArray held = icd.ICD_packDacData(icd.icd_dacValues);
    QVERIFY(icd.ICD_setDacValue(0, 0, 7));
    QVERIFY(icd.ICD_sendVolCmd(3, 0xAA, 0xAA));
    QVERIFY(icd.ICD_sendRegConfig(1, 2, 3, 4));
    QVERIFY(icd.ICD_sendRegRead(1));

    QCOMPARE(static_cast<const void *>(IcdTestAccess::frame(icd).constData()), frame);
    QCOMPARE(static_cast<const void *>(IcdTestAccess::para(icd).constData()), para);
    QCOMPARE(static_cast<const void *>(IcdTestAccess::dacData(icd).constData()), dacData);
    QCOMPARE(IcdTestAccess::frame(icd).size(), icd::kFrameSize);
    QCOMPARE(IcdTestAccess::para(icd).size(), icd::kParaSize);
    QCOMPARE(IcdTestAccess::dacData(icd).size(), icd::kDacDataSize);
    // The copy must still hold the zeros from before channel 1 was set to 7, so overwriting in
    // place must not reach the caller's bytes.
    QCOMPARE(held, zeroData());
}

// No widgets are used, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestIcdCodec)
#include "tst_icd_codec.moc"
