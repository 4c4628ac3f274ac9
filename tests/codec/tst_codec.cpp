// The codec's pure functions: register bytes from the worked register examples, the panel's
// selector mapping, the register reply, CRC, packing and the frame checks.
#include "icd_codec.h"
#include "wire_reference.h"

#include <QtTest>
#include <vector>

// Lets a RegConfig travel inside a QVariant, which the addColumn and QFETCH calls below need for
// their config columns. It has to stand at global scope and ahead of those uses.
Q_DECLARE_METATYPE(icd::RegConfig)

namespace {

// The explicit length keeps zero bytes, which a C-string conversion would stop at. The bytes are
// copied, so the temporary array a pack call returns may go away afterwards.
QByteArray bytesOf(const std::array<uint8_t, 4> &p)
{
    return QByteArray(reinterpret_cast<const char *>(p.data()), 4);
}

// Nothing is checked or clamped here: registerConfigRanges relies on that to build settings such
// as DAC 0 or N_CLKDIV18 -1.
icd::RegConfig config(int dac, int channel, uint8_t flags, int icon18, int nClkDiv18)
{
    icd::RegConfig c;
    c.dacNumber = dac;
    c.channel = channel;
    c.enTadc = flags & 0x01;
    c.fbkEn = flags & 0x02;
    c.tempTestEn = flags & 0x04;
    c.testTadc = flags & 0x08;
    c.trigTadc = flags & 0x10;
    c.icon18 = icon18;
    c.nClkDiv18 = nClkDiv18;
    return c;
}

// The first frame after start, type 1 to all DACs, all codes 0.
QByteArray workedFrameOne()
{
    // 17 leading bytes, 320 of data and 3 trailing ones make the 340 of a frame. The sum of bytes
    // 0 to 14 is 0x2D9, so byte 15 is D9; D5 80 is the CRC 0x80D5 of 320 zero bytes, low byte
    // first; the sum of everything before the last byte is 0x507, so that byte is 07.
    return QByteArray::fromHex("9F E4 01 AA AA 00 00 00 00 00 00 00 00 00 01 D9 00")
        + QByteArray(320, '\0') + QByteArray::fromHex("D5 80 07");
}

// The pointer borrows the array's storage: it holds only while the array lives and is not changed,
// so pass named arrays rather than temporaries.
const uint8_t *u8(const QByteArray &a)
{
    return reinterpret_cast<const uint8_t *>(a.constData());
}

} // namespace

// Qt Test runs the private slots as tests and calls a slot ending in _data first to fill the table
// for the test of the same name, once per row. A renamed test therefore needs its _data partner
// renamed too. Because Q_OBJECT stands in a .cpp file, the moc output has to be included at the
// end.
class TestCodec : public QObject
{
    Q_OBJECT

private slots:
    void registerBytes_data();
    void registerBytes();
    void registerConfigRanges_data();
    void registerConfigRanges();
    void selectors_data();
    void selectors();
    void selectorNames_data();
    void selectorNames();
    void registerReply_data();
    void registerReply();
    void registerFieldsInLogOrder();
    void registerFieldWidths();
    void registerFieldByName();
    void registerFieldOrders_data();
    void registerFieldOrders();
    void crc_data();
    void crc();
    void crcOfEveryLengthAgainstTheBitwiseForm();
    void packing_data();
    void packing();
    void frameChecks_data();
    void frameChecks();
    void modeByte_data();
    void modeByte();
};

// Byte 0 holds the DAC number with bit 8 of the channel in its top bit, byte 1 the low eight
// channel bits, byte 2 the flags, and byte 3 ICON18 in the high nibble above N_CLKDIV18.
void TestCodec::registerBytes_data()
{
    QTest::addColumn<icd::RegConfig>("config");
    QTest::addColumn<QByteArray>("bytes");

    // flags: bit 0 EN_TADC, 1 FBK_EN, 2 TEMPTEST_EN, 3 TEST_TADC, 4 TRIG_TADC.
    QTest::newRow("panel defaults")
        << config(1, 1, 0x09, 0b1000, 0b00) << QByteArray::fromHex("01 01 09 80");
    // 256 is 0x100: the channel byte becomes 00 and the ninth bit turns DAC byte 03 into 83. The
    // next row, one channel lower, must leave that bit clear.
    QTest::newRow("channel 256 on DAC 3")
        << config(3, 256, 0, 0, 0) << QByteArray::fromHex("83 00 00 00");
    QTest::newRow("channel 255 on DAC 3")
        << config(3, 255, 0, 0, 0) << QByteArray::fromHex("03 FF 00 00");
    QTest::newRow("TRIG_TADC and FBK_EN only")
        << config(1, 1, 0x12, 0, 0) << QByteArray::fromHex("01 01 12 00");
    // 15 << 4 | 3 gives F3, so both fields are at their maximum without touching each other.
    QTest::newRow("ICON18 1111, N_CLKDIV18 11")
        << config(1, 1, 0, 0b1111, 0b11) << QByteArray::fromHex("01 01 00 F3");
    QTest::newRow("worked frame 2: 01 10 03 21")
        << config(1, 16, 0x03, 0b0010, 0b01) << QByteArray::fromHex("01 10 03 21");
    QTest::newRow("every flag, DAC 20, channel 128")
        << config(20, 128, 0x1F, 0, 0) << QByteArray::fromHex("14 80 1F 00");
}

// Checks packing against fixed bytes first, then unpacks those same bytes, so an error made alike
// in both directions cannot cancel out.
void TestCodec::registerBytes()
{
    QFETCH(icd::RegConfig, config);
    QFETCH(QByteArray, bytes);

    QCOMPARE(bytesOf(icd::packRegConfig(config)), bytes);

    const icd::RegConfig back
        = icd::unpackRegConfig(u8(bytes)[0], u8(bytes)[1], u8(bytes)[2], u8(bytes)[3]);
    // The flags are compared only through this second packing; the four numbers are also compared
    // one by one below.
    QCOMPARE(bytesOf(icd::packRegConfig(back)), bytes);
    QCOMPARE(back.dacNumber, config.dacNumber);
    QCOMPARE(back.channel, config.channel);
    QCOMPARE(back.icon18, config.icon18);
    QCOMPARE(back.nClkDiv18, config.nClkDiv18);
}

// Each refused row breaks one field and keeps the others valid, so a failure points at a single
// limit.
void TestCodec::registerConfigRanges_data()
{
    QTest::addColumn<icd::RegConfig>("config");
    QTest::addColumn<bool>("valid");

    QTest::newRow("DAC 1, channel 1") << config(1, 1, 0, 0, 0) << true;
    QTest::newRow("DAC 20, channel 256, top codes") << config(20, 256, 0x1F, 15, 3) << true;
    QTest::newRow("DAC 0") << config(0, 1, 0, 0, 0) << false;
    QTest::newRow("DAC 21") << config(21, 1, 0, 0, 0) << false;
    QTest::newRow("channel 0") << config(1, 0, 0, 0, 0) << false;
    // 257 still fits the nine channel bits, so the packed form could carry it; the range check has
    // to refuse it.
    QTest::newRow("channel 257") << config(1, 257, 0, 0, 0) << false;
    QTest::newRow("ICON18 16") << config(1, 1, 0, 16, 0) << false;
    QTest::newRow("N_CLKDIV18 4") << config(1, 1, 0, 0, 4) << false;
    QTest::newRow("N_CLKDIV18 -1") << config(1, 1, 0, 0, -1) << false;
}

void TestCodec::registerConfigRanges()
{
    QFETCH(icd::RegConfig, config);
    QFETCH(bool, valid);
    QCOMPARE(icd::isValid(config), valid);
}

// List positions count from 0 and selectors from 1, so position 19 under group 3 becomes DAC 20.
// Position 0 of the first list is the exception and maps to 0xAA.
void TestCodec::selectors_data()
{
    QTest::addColumn<int>("groupIndex");
    QTest::addColumn<int>("subIndex");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("subGroup");

    QTest::newRow("所有DAC") << 0 << 0 << 0xAA << 0xAA;
    QTest::newRow("A分组所有DAC") << 1 << 0 << 1 << 1;
    QTest::newRow("B分组所有DAC") << 1 << 1 << 1 << 2;
    QTest::newRow("OPA分组0") << 2 << 0 << 2 << 1;
    QTest::newRow("OPA分组4") << 2 << 4 << 2 << 5;
    QTest::newRow("编号1") << 3 << 0 << 3 << 1;
    QTest::newRow("编号20") << 3 << 19 << 3 << 20;
    // With no entry selected the position is -1, and the subgroup comes out as 0 rather than 0xAA,
    // while the group is still 0xAA.
    QTest::newRow("empty subgroup list under group 0") << 0 << -1 << 0xAA << 0;
}

void TestCodec::selectors()
{
    QFETCH(int, groupIndex);
    QFETCH(int, subIndex);
    QFETCH(int, group);
    QFETCH(int, subGroup);

    const icd::Selectors s = icd::selectorsFor(groupIndex, subIndex);
    // The casts give both sides the same type, as QCOMPARE wants, and make a failure print
    // numbers.
    QCOMPARE(int(s.group), group);
    QCOMPARE(int(s.subGroup), subGroup);
}

// An empty string is the answer for a selector without a name. The group and the subgroup are
// looked up separately, so a valid group keeps its name beside an invalid subgroup.
void TestCodec::selectorNames_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("subGroup");
    QTest::addColumn<QString>("groupName");
    QTest::addColumn<QString>("subGroupName");

    QTest::newRow("all") << 0xAA << 0xAA << QString::fromUtf8("所有DAC")
                         << QString::fromUtf8("所有DAC");
    QTest::newRow("B group") << 1 << 2 << QString::fromUtf8("A/B分组")
                             << QString::fromUtf8("B分组所有DAC");
    // The OPA names count from 0 although their selectors count from 1: selector 4 is named 3.
    QTest::newRow("OPA 3") << 2 << 4 << QString::fromUtf8("OPA分组")
                           << QString::fromUtf8("OPA分组3");
    QTest::newRow("DAC 20") << 3 << 20 << QString::fromUtf8("单个DAC")
                            << QString::fromUtf8("编号20");
    QTest::newRow("DAC 21 has no name") << 3 << 21 << QString::fromUtf8("单个DAC") << QString();
    QTest::newRow("subgroup 0 has no name") << 1 << 0 << QString::fromUtf8("A/B分组") << QString();
    QTest::newRow("all with subgroup 1") << 0xAA << 1 << QString::fromUtf8("所有DAC") << QString();
    QTest::newRow("group 4 has no name") << 4 << 1 << QString() << QString();
    // 0 is the list position of the first group, not its selector, so it has no name here.
    QTest::newRow("group 0 has no name") << 0 << 0xAA << QString() << QString();
}

void TestCodec::selectorNames()
{
    QFETCH(int, group);
    QFETCH(int, subGroup);
    QFETCH(QString, groupName);
    QFETCH(QString, subGroupName);

    QCOMPARE(icd::groupName(uint8_t(group)), groupName);
    QCOMPARE(icd::subGroupName(uint8_t(group), uint8_t(subGroup)), subGroupName);
}

void TestCodec::registerReply_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("decoded");
    // CH_TEST, EN_TADC, FBK_EN, TEMPTEST_EN, TEST_TADC, TRIG_TADC, N_CLKDIV18, ICON18, VCON,
    // EOC, ADC_OUT, D_FB.
    QTest::addColumn<QList<unsigned>>("fields");

    // CH_TEST takes its ninth bit from bit 1 of E7 and the rest from 67: 256 + 103 = 359. ADC_OUT
    // takes its top two bits from the low end of 83 and the rest from 45: 768 + 69 = 837. D_FB
    // finds bits 3 and 2 of 83 clear, which leaves 0x12 = 18.
    QTest::newRow("worked decode") << QByteArray::fromHex("12 83 45 67 A9 E7 00") << true
                                   << QList<unsigned> { 359, 1, 1, 1, 1, 0, 3, 9, 1, 1, 837, 18 };
    QTest::newRow("seven bytes FF") << QByteArray(
        7, '\xFF') << true << QList<unsigned> { 511, 1, 1, 1, 1, 1, 3, 15, 3, 1, 1023, 1023 };
    QTest::newRow("bytes after the seventh ignored")
        << QByteArray::fromHex("12 83 45 67 A9 E7 00 FF FF") << true
        << QList<unsigned> { 359, 1, 1, 1, 1, 0, 3, 9, 1, 1, 837, 18 };
    QTest::newRow("seven zero bytes")
        << QByteArray(7, '\0') << true << QList<unsigned> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    // One byte short is refused outright: the fields read 0 instead of holding whatever the six
    // bytes could have filled.
    QTest::newRow("six bytes") << QByteArray(6, '\xFF') << false
                               << QList<unsigned> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
    QTest::newRow("empty") << QByteArray() << false
                           << QList<unsigned> { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
}

void TestCodec::registerReply()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, decoded);
    QFETCH(QList<unsigned>, fields);

    ParsedData d;
    d.CH_TEST = 77; // must be overwritten either way
    QCOMPARE(icd::decodeRegisterReply(reply, &d), decoded);
    QList<unsigned> actual;
    for (const icd::RegisterField &f : icd::registerFields(d))
        actual << f.value;
    // The values are read through registerFields, so this also pins the order in which the list
    // hands them out.
    QCOMPARE(actual, fields);
}

void TestCodec::registerFieldsInLogOrder()
{
    QStringList names;
    QList<int> digits;
    for (const icd::RegisterField &f : icd::registerFields(ParsedData()))
        names << QString::fromLatin1(f.name), digits << f.binaryDigits;
    QCOMPARE(names.join(QLatin1Char(',')),
        QStringLiteral("CH_TEST,EN_TADC,FBK_EN,TEMPTEST_EN,TEST_TADC,TRIG_TADC,N_CLKDIV18,ICON18,"
                       "VCON,EOC,ADC_OUT,D_FB"));
    // Only N_CLKDIV18, ICON18 and VCON have a nonzero digit count, and it equals their width in
    // bits. The extra parentheses keep the macro from splitting the list at its commas.
    QCOMPARE(digits, (QList<int> { 0, 0, 0, 0, 0, 0, 2, 4, 2, 0, 0, 0 }));
}

// A reply of all ones fills every field to its width.
void TestCodec::registerFieldWidths()
{
    ParsedData d;
    QVERIFY(icd::decodeRegisterReply(QByteArray(icd::kRegReplySize, char(0xFF)), &d));
    // A field of n bits must read 2^n - 1, for example 511 for the nine bits of CH_TEST. This ties
    // each entry's stated width to what its reader extracts, and a failure prints the field's
    // name.
    for (const icd::RegisterFieldSpec &f : icd::kRegisterFields)
        QVERIFY2(f.read(d) == (1u << f.bits) - 1, f.name);
}

void TestCodec::registerFieldByName()
{
    // Evaluated while compiling, so a moved first or last field stops the build instead of failing
    // a test.
    static_assert(icd::registerFieldIndex("CH_TEST") == 0, "first");
    static_assert(icd::registerFieldIndex("D_FB") == 11, "last");
    QCOMPARE(int(icd::registerFieldIndex("ICON18")), 7);
    QCOMPARE(int(icd::registerFieldIndex("N_CLKDIV18")), 6);
    // A prefix or a longer name is no field.
    using Refusal = const char *;
    // At run time an unknown name throws a C string; in a constant expression the same call would
    // not compile.
    QVERIFY_EXCEPTION_THROWN(icd::registerFieldIndex("CH_TES"), Refusal);
    QVERIFY_EXCEPTION_THROWN(icd::registerFieldIndex("D_FBX"), Refusal);
    QVERIFY_EXCEPTION_THROWN(icd::registerFieldIndex(""), Refusal);
}

// An order is accepted when it names each of the twelve indices exactly once, in whatever
// sequence.
void TestCodec::registerFieldOrders_data()
{
    QTest::addColumn<QVector<int>>("order");
    QTest::addColumn<bool>("covers");

    QTest::newRow("the list's own")
        << QVector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 } << true;
    QTest::newRow("two swapped") << QVector<int> { 0, 1, 2, 3, 4, 5, 7, 6, 8, 9, 10, 11 } << true;
    QTest::newRow("reversed") << QVector<int> { 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0 } << true;
    // The length is right and every index is in range, so only noticing the second 6, or the
    // absent 7, can refuse it.
    QTest::newRow("one twice, one left out")
        << QVector<int> { 0, 1, 2, 3, 4, 5, 6, 6, 8, 9, 10, 11 } << false;
    QTest::newRow("one short") << QVector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } << false;
    QTest::newRow("one more") << QVector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0 } << false;
    // Twelve distinct entries, but the last valid index is 11.
    QTest::newRow("past the end") << QVector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12 } << false;
    QTest::newRow("empty") << QVector<int>() << false;
}

void TestCodec::registerFieldOrders()
{
    QFETCH(QVector<int>, order);
    QFETCH(bool, covers);
    // The function takes size_t indices, hence the copy. For the empty row the data pointer may be
    // null, with a count of 0.
    std::vector<std::size_t> indexes(order.begin(), order.end());
    QCOMPARE(icd::coversRegisterFields(indexes.data(), indexes.size()), covers);
}

void TestCodec::crc_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("crc");

    QTest::newRow("check value 1..9") << QByteArray("123456789") << 0xBF05;
    QTest::newRow("320 zero bytes") << QByteArray(320, '\0') << 0x80D5;
    // No final inversion is applied: with no bytes consumed, the start value comes back unchanged.
    QTest::newRow("empty is the start value") << QByteArray() << 0x6363;
    QTest::newRow("256 codes of 512, packed")
        << QByteArray::fromHex("80 20 08 02 00").repeated(64) << 0x6B83;
}

void TestCodec::crc()
{
    QFETCH(QByteArray, data);
    QFETCH(int, crc);
    QCOMPARE(int(icd::crc16(u8(data), std::size_t(data.size()))), crc);
}

// Every length and every start agree with the CRC computed one bit at a time.
void TestCodec::crcOfEveryLengthAgainstTheBitwiseForm()
{
    // 151 is odd, so the pattern runs through all 256 byte values before it repeats, and a byte
    // skipped or taken twice is likely to show.
    QByteArray data;
    for (int i = 0; i < 340; ++i)
        data += char((i * 151 + 7) & 0xFF);
    // Starting at eight successive offsets varies the alignment as well as the length; n begins at
    // 0, so empty input is covered at each offset.
    for (int start = 0; start < 8; ++start) {
        for (int n = 0; n + start <= 40; ++n) {
            const uint8_t *p = u8(data) + start;
            QCOMPARE(icd::crc16(p, std::size_t(n)), wireref::crcA(p, std::size_t(n)));
        }
    }
    QCOMPARE(icd::crc16(u8(data), 320), wireref::crcA(u8(data), 320));
    // Offset 1 plus 339 bytes ends exactly at the end of the 340-byte array.
    QCOMPARE(icd::crc16(u8(data) + 1, 339), wireref::crcA(u8(data) + 1, 339));
}

void TestCodec::packing_data()
{
    QTest::addColumn<QVector<int>>("codes");
    QTest::addColumn<QByteArray>("packed");

    QVector<int> first4(256, 0);
    first4[0] = 1, first4[1] = 2, first4[2] = 3, first4[3] = 4;
    // 1 leaves its low bits at the top of the second byte (1 << 6 = 40), then 2 << 4 = 20, 3 << 2
    // = 0C, and 4 fills the fifth byte as it is.
    QTest::newRow("codes 1 2 3 4")
        << first4 << QByteArray::fromHex("00 40 20 0C 04") + QByteArray(315, '\0');
    QTest::newRow("all 1023") << QVector<int>(256, 1023) << QByteArray(320, '\xFF');
    QTest::newRow("all 512") << QVector<int>(256, 512)
                             << QByteArray::fromHex("80 20 08 02 00").repeated(64);
    QVector<int> last(256, 0);
    last[255] = 0x3FF;
    // The last code of a group of four puts its top two bits in the fourth byte and the other
    // eight in the fifth, hence 03 FF at the very end.
    QTest::newRow("channel 256 alone")
        << last << QByteArray(318, '\0') + QByteArray::fromHex("03 FF");
}

void TestCodec::packing()
{
    QFETCH(QVector<int>, codes);
    QFETCH(QByteArray, packed);

    // Filled with a nonzero pattern so that a byte packCodes leaves unwritten shows up, even where
    // the expected value is 0.
    QByteArray out(320, '\x55');
    icd::packCodes(codes.constData(), reinterpret_cast<uint8_t *>(out.data()));
    QCOMPARE(out, packed);

    // -1 can never be a ten-bit code, so an entry unpackCodes skips cannot pass for a decoded one.
    QVector<int> back(256, -1);
    icd::unpackCodes(u8(packed), back.data());
    QCOMPARE(back, codes);
}

// The header sum covers bytes 0 to 14, the CRC the 320 data bytes from 17, and the frame sum
// everything before byte 339. Each row damages one byte and lists which checks must notice.
void TestCodec::frameChecks_data()
{
    QTest::addColumn<int>("flipped"); // -1: none
    QTest::addColumn<bool>("headerSum");
    QTest::addColumn<bool>("crc");
    QTest::addColumn<bool>("frameSum");

    QTest::newRow("worked frame 1 as sent") << -1 << true << true << true;
    QTest::newRow("counter flipped") << 14 << false << true << false;
    QTest::newRow("header sum flipped") << 15 << false << true << false;
    // The mode byte lies after the header sum and before the data, so the frame sum alone protects
    // it.
    QTest::newRow("mode byte flipped") << 16 << true << true << false;
    QTest::newRow("data byte flipped") << 100 << true << false << false;
    QTest::newRow("CRC low byte flipped") << 337 << true << false << false;
    QTest::newRow("frame sum flipped") << 339 << true << true << false;
}

void TestCodec::frameChecks()
{
    QFETCH(int, flipped);
    QFETCH(bool, headerSum);
    QFETCH(bool, crc);
    QFETCH(bool, frameSum);

    QByteArray frame = workedFrameOne();
    // Flipping one bit changes the byte by exactly 1, so an eight-bit sum over it cannot come out
    // the same.
    if (flipped >= 0)
        frame[flipped] = char(frame.at(flipped) ^ 0x01);
    const icd::FrameChecks c = icd::checkFrame(u8(frame));
    QCOMPARE(c.headerSum, headerSum);
    QCOMPARE(c.crc, crc);
    QCOMPARE(c.frameSum, frameSum);
    QCOMPARE(c.allHold(), headerSum && crc && frameSum);
}

// Only types 2 and 3 have a nonzero mode, one less than the type; the rows on both sides of them
// must give 0.
void TestCodec::modeByte_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("mode");
    QTest::newRow("type 0") << 0 << 0;
    QTest::newRow("zero parameters") << 1 << 0;
    QTest::newRow("same value") << 2 << 1;
    QTest::newRow("different values") << 3 << 2;
    QTest::newRow("register configuration") << 4 << 0;
    QTest::newRow("register read") << 5 << 0;
}

void TestCodec::modeByte()
{
    QFETCH(int, type);
    QFETCH(int, mode);
    QCOMPARE(int(icd::modeByteFor(uint8_t(type))), mode);
}

// The functions under test need no event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestCodec)
#include "tst_codec.moc"
