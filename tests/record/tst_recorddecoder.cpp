// The recording-file decoder: lines that are no record, frames whose checks fail, counter gaps,
// register replies, the JSON form, and files the command service wrote on the stand-in.
#include "app_icd.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "platform_clock.h"
#include "platform_sleep.h"
#include "recorddecoder.h"
#include "recordhex.h"
#include "recordlines.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Kind = DecodedRecord::Kind;

using recordlines::flipped;
using recordlines::kTime;
using recordlines::lineOf;
using recordlines::workedFrameOne;

// Decodes one line with a decoder of its own, so no earlier frame's counter is known and no gap
// can be reported. The name rec.txt and the number 7 are fixed here because the expected texts and
// JSON in the tests below contain them. The record is returned even if the line was none; pass
// isRecord to tell the two apart.
DecodedRecord decodeOne(const QByteArray &line, bool *isRecord = nullptr)
{
    RecordDecoder decoder(QStringLiteral("rec.txt"));
    DecodedRecord r;
    const bool record = decoder.decodeLine(line, 7, &r);
    if (isRecord)
        *isRecord = record;
    return r;
}

} // namespace

// Qt Test runs each private slot as a test and takes the rows from the slot of the same name
// ending in _data, so the two must be renamed together.
class TestRecordDecoder : public QObject
{
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void workedFrameFields();
    void counterGaps();
    void registerReply();
    void registerConfigText_data();
    void registerConfigText();
    void json_data();
    void json();
    void jsonOfNamesOutsideTheBmp_data();
    void jsonOfNamesOutsideTheBmp();
    void codesGrid();
    void roundTripOfServiceFile();
    void wideHexSameAsPairs();
};

void TestRecordDecoder::lines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("isRecord");
    QTest::addColumn<QString>("error"); // empty: well-formed
    QTest::addColumn<bool>("good"); // well-formed and every check holds

    // The rows come from the shared list in recordlines, so a case added there is run here without
    // a change.
    for (const recordlines::Case &c : recordlines::cases())
        QTest::newRow(c.name) << c.line << c.isRecord << c.error << c.good;
}

void TestRecordDecoder::lines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, isRecord);
    QFETCH(QString, error);
    QFETCH(bool, good);

    bool record = false;
    const DecodedRecord r = decodeOne(line, &record);
    QCOMPARE(record, isRecord);
    // For a line that is no record only the return value is fixed; what the DecodedRecord then
    // holds is not compared.
    if (!isRecord)
        return;
    QCOMPARE(r.file, QStringLiteral("rec.txt"));
    QCOMPARE(r.line, 7);
    QCOMPARE(r.error, error);
    // Well-formed and good are different claims: a frame whose sum fails has an empty error, so it
    // is well-formed, but it is not good.
    QCOMPARE(r.wellFormed(), error.isEmpty());
    QCOMPARE(r.good(), good);
    // A malformed line's text is its place and the error alone, with no time or direction in it.
    if (!error.isEmpty())
        QCOMPARE(recordToText(r), "rec.txt:7: " + error);
}

// Which check a flipped byte breaks is the codec's business; here: each is reported.
void TestRecordDecoder::workedFrameFields()
{
    const DecodedRecord r = decodeOne(lineOf(workedFrameOne()));
    QCOMPARE(r.kind, Kind::Frame);
    QCOMPARE(r.time, QString::fromLatin1(kTime));
    QVERIFY(r.transmit);
    QCOMPARE(r.type, 1);
    QCOMPARE(r.p0, 0xAA);
    QCOMPARE(r.p1, 0xAA);
    QCOMPARE(r.counter, 1);
    QCOMPARE(r.mode, 0);
    QVERIFY(r.checks.allHold());
    QCOMPARE(recordToText(r),
        QString::fromUtf8("rec.txt:7: 2024-01-02 03:04:05 tx type 1 (zero parameters) group AA "
                          "所有DAC subgroup AA 所有DAC, counter 1, mode 0, header sum ok, CRC ok, "
                          "frame sum ok"));

    // Byte 337 lies outside the header sum but is covered by the frame sum, so flipping it fails
    // two checks and leaves the first one holding.
    const DecodedRecord crc = decodeOne(lineOf(flipped(workedFrameOne(), 337)));
    QVERIFY(crc.checks.headerSum);
    QVERIFY(!crc.checks.crc);
    QVERIFY(recordToText(crc).endsWith(QStringLiteral("header sum ok, CRC bad, frame sum bad")));
}

void TestRecordDecoder::counterGaps()
{
    // Counters 1, 2, 5, then 255 -> 0 across the wrap (no gap), then 3 after 0.
    QByteArray text;
    // The gap is the number of counters skipped, modulo 256. From 2 to 5 it is 2 (3 and 4), from 5
    // to 255 it is 249 (6 to 254), from 255 to 0 it is none and from 0 to 3 it is 2. The first
    // frame has nothing before it and reports 0.
    for (int counter : { 1, 2, 5, 255, 0, 3 }) {
        QByteArray frame = workedFrameOne();
        // Only the counter byte is changed; the sums and the CRC are not worked out again, and the
        // gaps are expected all the same.
        frame[14] = char(counter);
        text += lineOf(frame) + '\n';
    }
    // The whole text goes through one call, because the gap needs the counter of the frame before;
    // decodeOne could not show it.
    const QVector<DecodedRecord> records = RecordDecoder::decodeText(text, QStringLiteral("f"));
    QCOMPARE(records.size(), 6);
    QList<int> missing;
    for (const DecodedRecord &r : records)
        missing << r.missingFrames;
    QCOMPARE(missing, (QList<int> { 0, 0, 2, 249, 0, 2 }));
    QVERIFY(recordToText(records[2]).endsWith(QStringLiteral(", 2 frames missing before it")));
    // A line that is no frame does not break the chain.
    QByteArray second = workedFrameOne();
    second[14] = 2;
    const QVector<DecodedRecord> withBad = RecordDecoder::decodeText(
        lineOf(workedFrameOne()) + "\ngarbage\n" + lineOf(second), QStringLiteral("f"));
    // The bad line yields a record of its own and is not dropped, so the second frame is at index
    // 2. The last line has no newline and must be decoded too.
    QCOMPARE(withBad.size(), 3);
    QCOMPARE(withBad[1].kind, Kind::Malformed);
    QCOMPARE(withBad[2].counter, 2);
    QCOMPARE(withBad[2].missingFrames, 0);
}

void TestRecordDecoder::registerReply()
{
    // Seven received bytes are read as a register reply. The expected 359 and 837 do not fit in
    // one byte, so these fields also show that the parts of a value spread over bytes are joined
    // in the right order.
    const DecodedRecord r = decodeOne(QByteArray(kTime) + " rx data: 12 83 45 67 A9 E7 00");
    QCOMPARE(r.kind, Kind::RegisterReply);
    QVERIFY(!r.transmit);
    // The casts give QCOMPARE an int on both sides, whatever type the field has.
    QCOMPARE(int(r.fields.CH_TEST), 359);
    QCOMPARE(int(r.fields.ADC_OUT), 837);
    QCOMPARE(int(r.fields.D_FB), 18);
    QCOMPARE(recordToText(r),
        QStringLiteral("rec.txt:7: 2024-01-02 03:04:05 rx register reply CH_TEST: 359, "
                       "EN_TADC: 1, FBK_EN: 1, TEMPTEST_EN: 1, TEST_TADC: 1, TRIG_TADC: 0, "
                       "N_CLKDIV18: 11, ICON18: 1001, VCON: 01, EOC: 1, ADC_OUT: 837, D_FB: 18"));

    // Two bytes are too few for a register reply. The line stays a plain receive record and still
    // counts as good, since a received line has no sums to fail.
    const DecodedRecord shortReply = decodeOne(QByteArray(kTime) + " rx data: 01 02");
    QCOMPARE(shortReply.kind, Kind::Received);
    QVERIFY(shortReply.good());
}

// A register frame's parameters: p0 DAC and channel bit 8, p1 channel, p2 the five switches
// (bit 0 EN_TADC .. bit 4 TRIG_TADC), p3 ICON18 in bits 7..4 and N_CLKDIV18 in bits 1..0.
void TestRecordDecoder::registerConfigText_data()
{
    QTest::addColumn<QByteArray>("params");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing on") << QByteArray::fromHex("01 10 00 00")
                                << "DAC 1 channel 16 flags none ICON18 0000 N_CLKDIV18 00";
    QTest::newRow("two switches") << QByteArray::fromHex("01 10 03 21")
                                  << "DAC 1 channel 16 flags EN_TADC+FBK_EN ICON18 0010 "
                                     "N_CLKDIV18 01";
    QTest::newRow("every switch")
        << QByteArray::fromHex("07 05 1F 90")
        << "DAC 7 channel 5 flags EN_TADC+FBK_EN+TEMPTEST_EN+TEST_TADC+TRIG_TADC ICON18 1001 "
           "N_CLKDIV18 00";
    // The only row with channel bit 8 set: 0x94 is 1001 0100, whose top bit adds 256 to the
    // channel and whose low bits give DAC 0x14 = 20. With p1 = 0 the channel is 256. 0x04 is bit 2
    // alone, TEMPTEST_EN, and 0xF3 splits into 1111 and 11.
    QTest::newRow("one switch, channel 256") << QByteArray::fromHex(
        "94 00 04 F3") << "DAC 20 channel 256 flags TEMPTEST_EN ICON18 1111 N_CLKDIV18 11";
    QTest::newRow("last switch") << QByteArray::fromHex("02 FF 10 02")
                                 << "DAC 2 channel 255 flags TRIG_TADC ICON18 0000 N_CLKDIV18 10";
}

void TestRecordDecoder::registerConfigText()
{
    QFETCH(QByteArray, params);
    QFETCH(QString, text);
    QByteArray frame = workedFrameOne();
    // Byte 2 is the type and bytes 3 to 6 are p0 to p3. Four bytes replace four, so the frame
    // keeps its length and the later offsets stay valid.
    frame[2] = 4;
    frame.replace(3, 4, params);
    const DecodedRecord r = decodeOne(lineOf(frame));
    QCOMPARE(r.kind, Kind::Frame);
    const QString whole = recordToText(r);
    const QString prefix = QStringLiteral("tx type 4 (register configuration) ");
    const int from = whole.indexOf(prefix);
    // The text begins with the file name and line, so the prefix cannot be at 0; a result of -1
    // means it is missing, and the whole text is then shown.
    QVERIFY2(from > 0, qPrintable(whole));
    // Only the part between the type's name and the counter is compared. The checks printed after
    // it are left out, as the changed frame keeps the sums of the worked one.
    const int to = whole.indexOf(QStringLiteral(", counter "), from);
    QCOMPARE(whole.mid(from + prefix.size(), to - from - prefix.size()), text);
}

void TestRecordDecoder::json_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("json");

    QTest::newRow("frame")
        << lineOf(workedFrameOne())
        << QByteArray("{\"file\":\"rec.txt\",\"line\":7,\"time\":\"2024-01-02 03:04:05\","
                      "\"direction\":\"tx\",\"type\":1,\"p0\":170,\"p1\":170,\"counter\":1,"
                      "\"mode\":0,\"header_sum_ok\":true,\"crc_ok\":true,\"frame_sum_ok\":true}");
    // The last byte, 339, is in neither the header sum nor the CRC, so only frame_sum_ok turns
    // false.
    QTest::newRow("frame sum flipped")
        << lineOf(flipped(workedFrameOne(), 339))
        << QByteArray("{\"file\":\"rec.txt\",\"line\":7,\"time\":\"2024-01-02 03:04:05\","
                      "\"direction\":\"tx\",\"type\":1,\"p0\":170,\"p1\":170,\"counter\":1,"
                      "\"mode\":0,\"header_sum_ok\":true,\"crc_ok\":true,\"frame_sum_ok\":false}");
    // With all bits set each field shows its full width: 511 is nine bits, 1023 is ten. ICON18 and
    // N_CLKDIV18 are numbers here, 15 and 3, while the text form prints them in binary.
    QTest::newRow("register reply")
        << QByteArray(kTime) + " rx data: FF FF FF FF FF FF FF"
        << QByteArray("{\"file\":\"rec.txt\",\"line\":7,\"time\":\"2024-01-02 03:04:05\","
                      "\"direction\":\"rx\",\"fields\":{\"CH_TEST\":511,\"EN_TADC\":1,"
                      "\"FBK_EN\":1,\"TEMPTEST_EN\":1,\"TEST_TADC\":1,\"TRIG_TADC\":1,"
                      "\"N_CLKDIV18\":3,\"ICON18\":15,\"VCON\":3,\"EOC\":1,\"ADC_OUT\":1023,"
                      "\"D_FB\":1023}}");
    QTest::newRow("short receive line")
        << QByteArray(kTime) + " rx data: 0A FF"
        << QByteArray("{\"file\":\"rec.txt\",\"line\":7,\"time\":\"2024-01-02 03:04:05\","
                      "\"direction\":\"rx\",\"bytes\":\"0A FF\"}");
    // Bytes are counted from 1, so 9F is byte 1 and the bad pair is byte 2. The pair holds a
    // quotation mark, which the JSON must escape. The time and direction are left out although the
    // line has them.
    QTest::newRow("malformed")
        << QByteArray("2024-01-02 03:04:05 tx data: 9F \"x")
        << QByteArray("{\"file\":\"rec.txt\",\"line\":7,\"error\":\"byte 2: '\\\"x' is not "
                      "hexadecimal\"}");
}

void TestRecordDecoder::json()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, json);
    const QByteArray actual = recordToJson(decodeOne(line));
    // A record must stay on one line of output, so no newline may appear in it, not even as
    // layout.
    QVERIFY(!actual.contains('\n'));
    // The same keys and values; the order of keys is the JSON library's.
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(actual, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(parsed.object(), QJsonDocument::fromJson(json).object());
}

// A name with characters outside the Basic Multilingual Plane (a surrogate pair in a QString)
// comes out as their UTF-8 bytes and parses back to the same name.
void TestRecordDecoder::jsonOfNamesOutsideTheBmp_data()
{
    QTest::addColumn<QString>("name");
    // A \x escape takes in every hexadecimal digit that follows it, so the character after the
    // last escape must not be one; here it is the full stop.
    QTest::newRow("emoji") << QString::fromUtf8("rec_\xF0\x9F\x98\x80.txt");
    QTest::newRow("CJK extension B")
        << QString::fromUtf8("\xF0\xA0\x80\x80\xE8\xAE\xB0\xE5\xBD\x95.txt");
    QTest::newRow("quote, backslash, control")
        << QString::fromUtf8("a\"b\\c\x01\xF0\x9F\x8E\xB5.txt");
}

void TestRecordDecoder::jsonOfNamesOutsideTheBmp()
{
    QFETCH(QString, name);
    // The name under test is the decoder's file name, so decodeOne with its fixed rec.txt cannot
    // be used.
    RecordDecoder decoder(name);
    DecodedRecord r;
    QVERIFY(decoder.decodeLine(lineOf(workedFrameOne()), 1, &r));
    const QByteArray json = recordToJson(r);
    // None of the names holds a question mark, so one in the output would mean a surrogate half
    // was converted alone and replaced.
    QVERIFY2(!json.contains('?'), json.constData());
    // A name with a quotation mark is escaped in the output and its raw bytes cannot be found
    // there; for that row the parse below is the proof.
    QVERIFY(json.contains(name.toUtf8()) || name.contains(QLatin1Char('"')));
    QCOMPARE(QJsonDocument::fromJson(json).object().value(QStringLiteral("file")).toString(), name);
    // The same record is turned into a malformed one, so the error string is put through the same
    // test as the file name.
    r.kind = DecodedRecord::Kind::Malformed;
    r.error = name;
    const QJsonObject malformed = QJsonDocument::fromJson(recordToJson(r)).object();
    QCOMPARE(malformed.value(QStringLiteral("error")).toString(), name);
}

void TestRecordDecoder::codesGrid()
{
    // Worked frame 3's data area: all 256 codes 512.
    QByteArray frame = workedFrameOne();
    // Four codes of ten bits fill five bytes, highest bit first. 512 is 1000000000, and four of
    // them in a row make 80 20 08 02 00. 64 such groups are 320 bytes and 256 codes, the data area
    // from byte 17 to 336.
    frame.replace(17, 320, QByteArray::fromHex("80 20 08 02 00").repeated(64));
    // The second argument asks for the codes; decodeOne leaves it out, which is why the frame text
    // expected in workedFrameFields is a single line.
    RecordDecoder decoder(QStringLiteral("rec.txt"), true);
    DecodedRecord r;
    QVERIFY(decoder.decodeLine(lineOf(frame), 1, &r));
    QCOMPARE(r.codes, QVector<int>(256, 512));
    const QStringList text = recordToText(r).split(QLatin1Char('\n'));
    // One line for the frame, then 16 rows of 16 codes. A row is four blanks and sixteen times "
    // 512" less the first blank.
    QCOMPARE(text.size(), 17);
    QCOMPARE(text.at(1), QStringLiteral("    ") + QStringLiteral("  512").repeated(16).mid(1));
    const QJsonArray codes = QJsonDocument::fromJson(recordToJson(r))
                                 .object()
                                 .value(QStringLiteral("codes"))
                                 .toArray();
    QCOMPARE(codes.size(), 256);
    // Comparing as QVariant lets numbers of different C++ types be equal, so it does not matter
    // whether the JSON library hands back a double or an integer.
    for (const QJsonValue code : codes)
        QCOMPARE(code.toVariant(), QVariant(512));
}

// The service writes a file on the stand-in; reading it back gives the worked frames.
void TestRecordDecoder::roundTripOfServiceFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString origin = QDir::currentPath();
    // The recording is found again by its bare name, so the current directory must be the
    // temporary one from before the service starts until the file is opened.
    QDir::setCurrent(dir.path());
    // The fixed time decides both the file name expected below and the time in each recorded line.
    platform::setClock([] { return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)); });
    platform::setSleeper([](unsigned) {});
    ch347sim_default();
    QString name;
    {
        // The service lives only in this block, so it is destroyed before the file is opened for
        // reading.
        APP_Icd icd;
        QVERIFY(icd.icd_uart->Uart_enumDevice() == 1);
        QCOMPARE(icd.icd_uart->Uart_openDevice(0), 1);
        QVERIFY(icd.ICD_newRecordFile());
        QVERIFY(icd.ICD_sendVolCmd(1, 0xAA, 0xAA));
        QVERIFY(icd.ICD_sendRegConfig(0x01, 0x10, 0x03, 0x21));
        // The codes are set after the first two frames are sent. Those two are expected to carry
        // zeros, and the two sent afterwards 512.
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                icd.ICD_setDacValue(row, column, 512);
        QVERIFY(icd.ICD_sendVolCmd(2, 1, 2));
        QVERIFY(icd.ICD_sendRegRead(3));
        QByteArray reply = QByteArray::fromHex("12 83 45 67 A9 E7 00");
        // The reply is handed straight to the recorder with false for received, so it becomes the
        // fifth line, after the four frames sent.
        QVERIFY(icd.ICD_recordData(false, reply));
        icd.icd_uart->Uart_closeDevice();
        name = QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.txt");
    }
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QVector<DecodedRecord> records = RecordDecoder::decodeText(file.readAll(), name, true);
    // The temporary directory is removed when the function ends, and some systems refuse to remove
    // the current directory, so the old one is set again first.
    QDir::setCurrent(origin);
    platform::setClock({});
    platform::setSleeper({});

    QCOMPARE(records.size(), 5);
    struct Expected
    {
        int type, p0, p1, counter, mode, code;
    };
    const Expected expected[] = {
        { 1, 0xAA, 0xAA, 1, 0, 0 },
        { 4, 0x01, 0x10, 2, 0, 0 },
        { 2, 0x01, 0x02, 3, 1, 512 },
        { 5, 0x03, 0x00, 4, 0, 512 },
    };
    for (int i = 0; i < 4; ++i) {
        const DecodedRecord &r = records.at(i);
        QCOMPARE(r.kind, Kind::Frame);
        QCOMPARE(r.line, i + 1);
        QCOMPARE(r.time, QString::fromLatin1(kTime));
        QCOMPARE(r.type, expected[i].type);
        QCOMPARE(r.p0, expected[i].p0);
        QCOMPARE(r.p1, expected[i].p1);
        QCOMPARE(r.counter, expected[i].counter);
        QCOMPARE(r.mode, expected[i].mode);
        QCOMPARE(r.missingFrames, 0);
        QVERIFY(r.checks.allHold());
        QCOMPARE(r.codes, QVector<int>(256, expected[i].code));
    }
    QCOMPARE(records.at(4).kind, Kind::RegisterReply);
    QCOMPARE(int(records.at(4).fields.ICON18), 9);
}

// The hex read sixteen bytes a step gives what a pair a step gives, on every length around the
// steps and with each kind of wrong character at the edges of a step and in the tail after it.
void TestRecordDecoder::wideHexSameAsPairs()
{
    if (!recordhex::wideAvailable())
        QSKIP("no SSSE3 on this processor: the hex is read a pair a step");
    // Returns an empty text if both ways agree, or else what differs. It cannot use QVERIFY
    // itself, as that macro returns without a value. When both take the text, its length must also
    // be 3n - 1 for n bytes, since fromHex skips characters that are not digits and would not
    // notice extra ones.
    const auto same = [](const QByteArray &text, const QByteArray &what) {
        QByteArray wide;
        QByteArray pairs;
        const bool wideOk
            = recordhex::parseWellFormed(text.constData(), text.constEnd(), &wide, true);
        const bool pairsOk
            = recordhex::parseWellFormed(text.constData(), text.constEnd(), &pairs, false);
        if (wideOk != pairsOk)
            return QByteArray("wide ") + (wideOk ? "took " : "refused ") + what;
        // Read right: two digits and a blank a byte, the bytes QByteArray reads from it.
        if (pairsOk
            && (pairs != wide || pairs != QByteArray::fromHex(text)
                || text.size() != qMax(0, 3 * pairs.size() - 1)))
            return "different bytes: " + what;
        return QByteArray();
    };
    QByteArray frame(340, '\0');
    // 7 is odd, so the first 256 bytes take every value once. i / 256 then shifts the rest by one,
    // so byte 256 is 1 and not 0 again.
    for (int i = 0; i < frame.size(); ++i)
        frame[i] = char(i * 7 + i / 256);
    const QByteArray upper = frame.toHex(' ').toUpper();
    // A step is 16 pairs, 48 characters with the blanks, so 50 bytes reach past the ends of three
    // steps.
    for (int n = 0; n <= 50; ++n) {
        const QByteArray text = upper.left(qMax(0, 3 * n - 1));
        // Besides the plain text: lower-case digits, a blank too many at the end, and the last
        // digit cut off, which leaves half a pair.
        for (const QByteArray &t :
            { text, text.toLower(), text + ' ', text.left(text.size() - 1) }) {
            const QByteArray failure = same(t, QByteArray::number(n) + " bytes");
            QVERIFY2(failure.isEmpty(), failure.constData());
        }
    }
    // The first step's first digit, blank and last blank, the next step's first digit, the last
    // step's end, and the pairs after it.
    const int last = (340 - 1) / 16 * 48;
    const QVector<int> places
        = { 0, 1, 2, 45, 46, 47, 48, 49, 500, last - 3, last - 2, last - 1, last, last + 1,
              last + 2, int(upper.size()) - 3, int(upper.size()) - 2, int(upper.size()) - 1 };
    // The first six are the neighbours of the ranges 0-9, A-F and a-f. The digits and the blank
    // are wrong only in each other's place, so what is tested is that both ways agree, not that
    // both refuse. The zero byte must not end the text early, and the last three are negative
    // where char is signed.
    const char wrong[] = { '/', ':', '@', 'G', '`', 'g', 'a', 'f', 'F', '0', ' ', '\t', '\0',
        '\x7f', '\x80', '\xc0', '\xff' };
    for (const int at : places) {
        for (const char c : wrong) {
            QByteArray text = upper;
            text[at] = c;
            // Without uchar a negative character would be printed as a long sign-extended number.
            const QByteArray failure = same(text,
                QByteArray("character ") + QByteArray::number(uchar(c), 16) + " at "
                    + QByteArray::number(at));
            QVERIFY2(failure.isEmpty(), failure.constData());
        }
    }
}
// No application object is made, so a test added here cannot rely on an event loop. The moc output
// is included because the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(TestRecordDecoder)
#include "tst_recorddecoder.moc"
