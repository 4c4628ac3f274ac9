// The recording read back in blocks on several threads gives exactly what the decoder gives
// line by line: the same records, line numbers and counter gaps, whatever the size of the
// blocks and wherever they cut the file, and the output in the file's order.
#include "recorddecoder.h"
#include "recordlines.h"
#include "recordstream.h"

#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

using recordlines::lineOf;
using recordlines::workedFrameOne;

QByteArray frameWithCounter(int counter)
{
    QByteArray f = workedFrameOne();
    f[14] = char(counter);
    f[15] = char(uint8_t(f.at(15)) - 1 + counter); // the header sum follows the counter
    f[339] = char(uint8_t(f.at(339)) - 2 + 2 * counter);
    return f;
}

// Every kind of line, counter gaps between frames and around malformed and blank lines.
QByteArray mixedText()
{
    QByteArray text;
    int counter = 1;
    for (int round = 0; round < 40; ++round) {
        for (const recordlines::Case &c : recordlines::cases())
            text += c.line + '\n';
        counter = (counter + 1 + round % 7) % 256; // gaps of 0 to 6 frames
        text += lineOf(frameWithCounter(counter)) + '\n';
        text += "\n";
        text += QByteArray(recordlines::kTime) + " rx data: 12 83 45 67 A9 E7 00\r\n";
    }
    // The last line without its end.
    return text + lineOf(frameWithCounter((counter + 3) % 256));
}

QByteArray format(const DecodedRecord &r)
{
    return recordToJson(r) + '\n';
}

void formatInto(const DecodedRecord &r, QByteArray *out, QByteArray *)
{
    *out += format(r);
}

// A reader over text, a few bytes short of what is asked now and then, as a pipe reads.
RecordStream::Reader readerOf(const QByteArray &text, qint64 failAt = -1)
{
    auto at = std::make_shared<qint64>(0);
    return [text, at, failAt](char *buffer, qint64 max) -> qint64 {
        if (failAt >= 0 && *at >= failAt)
            return -1;
        qint64 n = std::min<qint64>(max, text.size() - *at);
        if (n > 3 && *at % 5 == 0)
            n -= 3;
        std::memcpy(buffer, text.constData() + *at, size_t(n));
        *at += n;
        return n;
    };
}

// What a record holds for its kind; a malformed line's record holds its place and reason.
bool sameRecord(const DecodedRecord &a, const DecodedRecord &b)
{
    if (a.kind != b.kind || a.file != b.file || a.line != b.line || a.error != b.error)
        return false;
    if (!a.wellFormed())
        return true;
    if (a.time != b.time || a.transmit != b.transmit || a.bytes != b.bytes)
        return false;
    if (a.kind == DecodedRecord::Kind::RegisterReply)
        return registerFieldsText(a.fields) == registerFieldsText(b.fields);
    if (a.kind != DecodedRecord::Kind::Frame)
        return true;
    return a.type == b.type && a.p0 == b.p0 && a.p1 == b.p1 && a.counter == b.counter
        && a.mode == b.mode && a.checks.headerSum == b.checks.headerSum
        && a.checks.crc == b.checks.crc && a.checks.frameSum == b.checks.frameSum
        && a.missingFrames == b.missingFrames && a.codes == b.codes;
}

// The stream over text, read through a reader or (inPlace) parsed where it lies in memory.
std::unique_ptr<RecordStream> streamOf(const QByteArray &text, bool inPlace, bool withCodes,
    bool keep, RecordStream::Formatter formatter = {}, int blockBytes = 0, int threads = 0)
{
    RecordDecoder decoder(QStringLiteral("rec.txt"), withCodes);
    if (inPlace)
        return std::make_unique<RecordStream>(std::move(decoder), text.constData(), text.size(),
            keep, std::move(formatter), blockBytes, threads);
    return std::make_unique<RecordStream>(
        std::move(decoder), readerOf(text), keep, std::move(formatter), blockBytes, threads);
}

} // namespace

class TestRecordStream : public QObject
{
    Q_OBJECT

private slots:
    void sameAsLineByLine_data();
    void sameAsLineByLine();
    void readErrorStopsAfterTheBlocksRead();
    void emptyAndBlankFiles();
    void lineOverTwoGiB_data();
    void lineOverTwoGiB();
    void longLineInMemory_data();
    void longLineInMemory();
    void formatterFailureInItsPlace_data();
    void formatterFailureInItsPlace();
    void cutWhileRead_data();
    void cutWhileRead();
};

void TestRecordStream::sameAsLineByLine_data()
{
    QTest::addColumn<int>("blockBytes");
    QTest::addColumn<bool>("withCodes");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<int>("threads");
    // One byte read at a time: every line is a block of its own. In memory, 97 bytes: the
    // blocks' ends land all over the lines, a frame's line crossing ten blocks. 1500: a frame
    // line and a bit. 64 KiB: many lines a block. 1 MiB: the whole file in one. 0: the
    // stream's own choice.
    for (bool inPlace : { false, true }) {
        for (int bytes : { inPlace ? 97 : 1, 1500, 1 << 16, 1 << 20, 0 }) {
            const char *where = inPlace ? ", in memory" : "";
            QTest::addRow("%d bytes%s", bytes, where) << bytes << false << inPlace << 0;
            QTest::addRow("%d bytes, codes%s", bytes, where) << bytes << true << inPlace << 0;
        }
        // One thread parses block after block while its first ones wait to be followed; two
        // take turns.
        for (int threads : { 1, 2 }) {
            QTest::addRow("1500 bytes, %d thread(s)%s", threads, inPlace ? ", in memory" : "")
                << 1500 << false << inPlace << threads;
        }
    }
}

void TestRecordStream::sameAsLineByLine()
{
    QFETCH(int, blockBytes);
    QFETCH(bool, withCodes);
    QFETCH(bool, inPlace);
    QFETCH(int, threads);
    const QByteArray text = mixedText();
    const QString name = QStringLiteral("rec.txt");
    const QVector<DecodedRecord> expected = RecordDecoder::decodeText(text, name, withCodes);
    QVERIFY(std::any_of(expected.begin(), expected.end(),
        [](const DecodedRecord &r) { return r.missingFrames > 0; }));

    // Formatted, without the records.
    {
        const auto stream
            = streamOf(text, inPlace, withCodes, false, formatInto, blockBytes, threads);
        QByteArray out;
        bool allGood = true;
        RecordBlock block;
        int blocks = 0;
        while (stream->next(&block)) {
            ++blocks;
            QVERIFY(block.records.empty());
            out += block.out;
            QVERIFY(block.err.isEmpty());
            allGood = allGood && block.allGood;
        }
        QVERIFY(!stream->readFailed());
        QByteArray reference;
        for (const DecodedRecord &r : expected)
            reference += format(r);
        QCOMPARE(out, reference);
        QVERIFY(!allGood);
        // Reading a byte at a time, every line is a block of its own.
        if (blockBytes == 1 && !inPlace)
            QCOMPARE(blocks, text.count('\n') + 1);
    }
    // The records themselves; each block's handed back, for later lines of other kinds to be
    // parsed into (the copies kept here share their buffers).
    const auto stream = streamOf(text, inPlace, withCodes, true, {}, blockBytes, threads);
    QVector<DecodedRecord> records;
    RecordBlock block;
    while (stream->next(&block)) {
        QVERIFY(block.out.isEmpty());
        records += QVector<DecodedRecord>(block.records.begin(), block.records.end());
        stream->recycle(std::move(block.records));
    }
    QCOMPARE(records.size(), expected.size());
    for (int i = 0; i < records.size(); ++i)
        QVERIFY2(
            sameRecord(records.at(i), expected.at(i)), qPrintable(recordToText(records.at(i))));
}

void TestRecordStream::readErrorStopsAfterTheBlocksRead()
{
    const QByteArray text = mixedText();
    const qint64 failAt = text.size() / 2;
    RecordStream stream(
        RecordDecoder(QStringLiteral("rec.txt")), readerOf(text, failAt), true, {}, 4096);
    QVector<DecodedRecord> records;
    RecordBlock block;
    while (stream.next(&block))
        records += QVector<DecodedRecord>(block.records.begin(), block.records.end());
    QVERIFY(stream.readFailed());
    // Every whole line before the failure, nothing after it, in order.
    const QVector<DecodedRecord> all = RecordDecoder::decodeText(text, QStringLiteral("rec.txt"));
    QVERIFY(!records.isEmpty());
    QVERIFY(records.size() < all.size());
    for (int i = 0; i < records.size(); ++i)
        QVERIFY(sameRecord(records.at(i), all.at(i)));
}

void TestRecordStream::emptyAndBlankFiles()
{
    for (bool inPlace : { false, true }) {
        for (const QByteArray &text : { QByteArray(), QByteArray("\n\n  \r\n"), QByteArray(" ") }) {
            const auto stream = streamOf(text, inPlace, false, true, {}, 1);
            RecordBlock block;
            int records = 0;
            while (stream->next(&block)) {
                records += int(block.records.size());
                QVERIFY(block.allGood);
            }
            QCOMPARE(records, 0);
            QVERIFY(!stream->readFailed());
        }
    }
}

void TestRecordStream::lineOverTwoGiB_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("lastLine"); // the file ends inside it
    // 2^31 + 1 bytes: past what one byte array holds, where the count used to wrap.
    QTest::newRow("2 GiB and a byte") << (qint64(1) << 31) + 1 << false;
    QTest::newRow("2 GiB and a byte, the file's last line") << (qint64(1) << 31) + 1 << true;
    QTest::newRow("one byte over the longest decoded") << RecordStream::kMaxLineBytes + 1 << false;
    QTest::newRow("the longest decoded") << RecordStream::kMaxLineBytes << false;
}

// A line longer than any the program writes is one malformed record with its length, read
// past in bounded memory; the lines after it keep their numbers. The reader makes the line's
// bytes as they are asked for, so nothing of that size is ever written or held.
void TestRecordStream::lineOverTwoGiB()
{
    QFETCH(qint64, length);
    QFETCH(bool, lastLine);
    const QByteArray before = "x\n";
    const QByteArray after = lastLine ? QByteArray() : "\ny\n" + lineOf(frameWithCounter(1)) + '\n';
    const qint64 total = before.size() + length + after.size();
    auto at = std::make_shared<qint64>(0);
    RecordStream::Reader reader = [&, at](char *buffer, qint64 max) -> qint64 {
        qint64 done = 0;
        while (done < max && *at < total) {
            const qint64 pos = *at;
            qint64 n = 0;
            if (pos < before.size()) {
                n = std::min(max - done, before.size() - pos);
                std::memcpy(buffer + done, before.constData() + pos, size_t(n));
            } else if (pos < before.size() + length) {
                n = std::min(max - done, before.size() + length - pos);
                std::memset(buffer + done, 'A', size_t(n));
            } else {
                const qint64 from = pos - before.size() - length;
                n = std::min(max - done, after.size() - from);
                std::memcpy(buffer + done, after.constData() + from, size_t(n));
            }
            done += n;
            *at += n;
        }
        return done;
    };

    RecordStream stream(RecordDecoder(QStringLiteral("rec.txt")), reader, true);
    QVector<DecodedRecord> records;
    RecordBlock block;
    while (stream.next(&block))
        records += QVector<DecodedRecord>(block.records.begin(), block.records.end());
    QVERIFY(!stream.readFailed());
    QCOMPARE(*at, total);

    QCOMPARE(records.size(), lastLine ? 2 : 4);
    QCOMPARE(records.at(0).line, 1);
    QCOMPARE(records.at(1).line, 2);
    QVERIFY(!records.at(1).wellFormed());
    if (length > RecordStream::kMaxLineBytes)
        QCOMPARE(records.at(1).error,
            QStringLiteral("a line of %1 bytes; a record line has at most 268435456 (256 MiB)")
                .arg(length));
    else // decoded as any line is
        QVERIFY(records.at(1).error.startsWith(QLatin1String("bad time 'AAAA")));
    if (!lastLine) {
        QCOMPARE(records.at(2).line, 3);
        QVERIFY(records.at(2).error.startsWith(QLatin1String("bad time 'y'")));
        QCOMPARE(records.at(3).line, 4);
        QCOMPARE(records.at(3).kind, DecodedRecord::Kind::Frame);
        QVERIFY(records.at(3).good());
    }
}

void TestRecordStream::longLineInMemory_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<bool>("lastLine");
    QTest::newRow("one byte over the longest decoded") << RecordStream::kMaxLineBytes + 1 << false;
    QTest::newRow("one byte over, the file's last line") << RecordStream::kMaxLineBytes + 1 << true;
    QTest::newRow("the longest decoded") << RecordStream::kMaxLineBytes << false;
}

// In memory, a line too long to decode is the one malformed record with its length as well,
// whichever of the many blocks it crosses; the lines after it keep their numbers.
void TestRecordStream::longLineInMemory()
{
    QFETCH(qint64, length);
    QFETCH(bool, lastLine);
    QByteArray text = "x\n" + QByteArray(int(length), 'A');
    if (!lastLine)
        text += "\ny\n" + lineOf(frameWithCounter(1)) + '\n';

    const auto stream = streamOf(text, true, false, true);
    QVector<DecodedRecord> records;
    RecordBlock block;
    while (stream->next(&block))
        records += QVector<DecodedRecord>(block.records.begin(), block.records.end());
    QCOMPARE(records.size(), lastLine ? 2 : 4);
    QCOMPARE(records.at(1).line, 2);
    if (length > RecordStream::kMaxLineBytes)
        QCOMPARE(records.at(1).error,
            QStringLiteral("a line of %1 bytes; a record line has at most 268435456 (256 MiB)")
                .arg(length));
    else
        QVERIFY(records.at(1).error.startsWith(QLatin1String("bad time 'AAAA")));
    if (!lastLine) {
        QCOMPARE(records.at(2).line, 3);
        QCOMPARE(records.at(3).line, 4);
        QVERIFY(records.at(3).good());
    }
}

void TestRecordStream::formatterFailureInItsPlace_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::newRow("read") << false;
    QTest::newRow("in memory") << true;
}

// What a block's thread throws comes out of next() after the blocks before it, and the stream
// still goes away cleanly with later blocks under way.
void TestRecordStream::formatterFailureInItsPlace()
{
    QFETCH(bool, inPlace);
    const QByteArray text = mixedText();
    const int failing = text.count('\n') / 2;
    const auto formatter = [failing](const DecodedRecord &r, QByteArray *out, QByteArray *) {
        if (r.line == failing)
            throw std::runtime_error("formatter failed");
        *out += QByteArray::number(r.line) + '\n';
    };
    const auto stream = streamOf(text, inPlace, false, false, formatter, 1500);
    QByteArray out;
    RecordBlock block;
    QString thrown;
    try {
        while (stream->next(&block))
            out += block.out;
    } catch (const std::runtime_error &e) {
        thrown = QString::fromLatin1(e.what());
    }
    QCOMPARE(thrown, QStringLiteral("formatter failed"));
    const QList<QByteArray> lines = out.split('\n');
    QVERIFY(lines.size() > 10);
    // In order, and none from the failing block on.
    int previous = 0;
    for (const QByteArray &line : lines) {
        if (line.isEmpty())
            continue;
        QVERIFY(line.toInt() > previous);
        previous = line.toInt();
    }
    QVERIFY(previous < failing);
}

void TestRecordStream::cutWhileRead_data()
{
    QTest::addColumn<bool>("mapped");
    QTest::addColumn<bool>("half");
    QTest::newRow("in memory, to zero") << false << false;
    QTest::newRow("in memory, to half") << false << true;
    QTest::newRow("a file mapped, to zero") << true << false;
    QTest::newRow("a file mapped, to half") << true << true;
}

// Another program cuts the file while its blocks are parsed: the records before the cut come
// out, in order and whole, then the stream ends and says so. A file mapped loses the pages past
// the cut under the threads' feet; in memory, only the size probe says it.
void TestRecordStream::cutWhileRead()
{
    QFETCH(bool, mapped);
    QFETCH(bool, half);
#ifdef KR508_TSAN
    // ThreadSanitizer's memchr interceptor takes the bus error of the pages cut away and ends
    // the process, jump or not; the other trees run these rows.
    if (mapped)
        QSKIP("a mapped file cut under ThreadSanitizer");
#endif
    const QByteArray line = lineOf(workedFrameOne()) + '\n';
    constexpr int kLines = 4096; // some 4 MB: blocks of 64 KiB to 1 MiB, many ahead of the cut
    const QByteArray text = line.repeated(kLines);
    const qint64 to = half ? text.size() / 2 : 0;
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("rec.txt"));
    QFile file(path);
    qint64 size = text.size();
    std::unique_ptr<RecordStream> stream;
    if (mapped) {
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text) == text.size());
        file.close();
        QVERIFY(file.open(QIODevice::ReadOnly));
        stream = RecordStream::overFile(
            RecordDecoder(QStringLiteral("rec.txt")), file, RecordStream::Reader(), true);
    } else {
        stream = std::make_unique<RecordStream>(RecordDecoder(QStringLiteral("rec.txt")),
            text.constData(), text.size(), true, RecordStream::Formatter(), 64 * 1024, 2);
        stream->setSizeProbe([&size] { return size; });
    }
    RecordBlock block;
    int records = 0;
    int blocks = 0;
    while (stream->next(&block)) {
        for (const DecodedRecord &r : block.records) {
            QCOMPARE(r.line, ++records);
            QVERIFY(r.wellFormed());
        }
        if (++blocks == 2) {
            if (mapped)
                QVERIFY(QFile::resize(path, to));
            else
                size = to;
        }
        stream->recycle(std::move(block.records));
    }
    QVERIFY(stream->cutShort());
    QVERIFY(!stream->readFailed());
    QCOMPARE(stream->cutShortText(),
        QStringLiteral("the file got shorter while it was read (%1 bytes, was %2)")
            .arg(to)
            .arg(text.size()));
    QVERIFY(records < kLines);
    // After a cut to half, the blocks before it: all but the one the cut fell in.
    const int before = int(to / line.size());
    if (half)
        QVERIFY2(records <= before && records > before - (1 << 20) / line.size() - 1,
            qPrintable(
                QStringLiteral("%1 records, %2 lines before the cut").arg(records).arg(before)));
}

QTEST_GUILESS_MAIN(TestRecordStream)
#include "tst_recordstream.moc"
