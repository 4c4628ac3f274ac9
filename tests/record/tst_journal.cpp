// The journal beside the recording file: what the command service writes into it on the
// stand-in (sessions, frames written or not, replies), and how the decoder pairs it with the
// file's lines (millisecond times, sessions that share a file, records lost, lines it lacks).
#include "app_icd.h"
#include "ch347sim.h"
#include "drv_uart.h"
#include "journal.h"
#include "journaloracle.h"
#include "platform_clock.h"
#include "platform_sleep.h"
#include "recorddecoder.h"
#include "recordstream.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

namespace {

// A frame with the given type and counter; the rest is the first worked frame's.
QByteArray frame(int type, int counter)
{
    // The parts add up to 340 bytes: 17 at the head, 320 zeros and 3 at the end. The closing bytes
    // stay as they are here, whatever type and counter are set below.
    QByteArray f = QByteArray::fromHex("9F E4 01 AA AA 00 00 00 00 00 00 00 00 00 01 D9 00")
        + QByteArray(320, '\0') + QByteArray::fromHex("D5 80 07");
    f[2] = char(type);
    // The counter has one byte, so it wraps: 255 is followed by 0, and 256 passed here goes in as
    // 0.
    f[14] = char(counter);
    return f;
}

QByteArray txLine(int counter, const char *second = "03:04:05")
{
    // A line of the recording has whole seconds only; the milliseconds come from the journal. The
    // default second is the one frameEvent and startEvent use, so a line given another second has
    // no event to match.
    return QByteArray("2024-01-02 ") + second
        + " tx data: " + frame(2, counter).toHex(' ').toUpper() + '\n';
}

QByteArray frameEvent(
    const char *session, int counter, int ms, bool recorded = true, bool written = true)
{
    // QJsonObject keeps its keys sorted, so the event comes out in alphabetical order of keys
    // however they are listed here. The milliseconds are padded to three digits, 10 giving ".010";
    // a value above 999 would make the fraction too long.
    QJsonObject o { { "event", "frame" }, { "session", session },
        { "time", QStringLiteral("2024-01-02 03:04:05.%1").arg(ms, 3, 10, QLatin1Char('0')) },
        { "direction", "tx" }, { "counter", counter }, { "type", 2 }, { "written", written },
        { "recorded", recorded } };
    // A reason goes with a failed write only; a written frame's event has no such key at all.
    if (!written)
        o.insert("reason", "write-failed");
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray startEvent(const char *session)
{
    // The session text is what tells one run from another: events with "a" and "b" belong to two
    // sessions even when their counters and seconds are the same.
    return QJsonDocument(QJsonObject { { "event", "session-start" }, { "session", session },
                             { "time", "2024-01-02 03:04:05.000" } })
               .toJson(QJsonDocument::Compact)
        + '\n';
}

QList<QJsonObject> events(const QString &path)
{
    QFile f(path);
    // A journal that cannot be opened gives an empty list, which a comparison of the event kinds
    // then reports as a mismatch.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QList<QJsonObject> out;
    // The newline at the end of the file leaves an empty piece after the split, which is passed
    // over. A line that does not parse still adds an empty object, so it shows up as an event
    // without a kind.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            out << QJsonDocument::fromJson(line).object();
    return out;
}

} // namespace

// QtTest calls each slot once per row of its _data() partner, with init() before and cleanup()
// after each call. serviceSession() gets its journal from the real service on the simulated
// adapter; the other tests make up recording and journal text with the helpers above, or literal
// JSON lines, and give it to the decoder or to JournalReader directly.
class TestJournal : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void names();
    void serviceSession();
    void pairing_data();
    void pairing();
    void eventLines_data();
    void eventLines();
    void sameAsQJsonDocument_data();
    void sameAsQJsonDocument();
    void textOfJournaledFrames();
    void readInPieces_data();
    void readInPieces();

private:
    // One directory serves the whole run, so files of one test are still there in the next. The
    // rows of readInPieces() share a file name and rely on WriteOnly to empty the file first.
    QTemporaryDir m_dir;
    QString m_previous;
};

void TestJournal::init()
{
    // The simulator's state is global, so it is reset before and after each test; a write failure
    // set up by one test would otherwise reach the next.
    ch347sim_default();
    m_previous = QDir::currentPath();
    // The service names its recording without a directory, so the file lands in the current one.
    // The old directory is noted first, for cleanup() to return to.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    // Seven milliseconds a reading, from a fixed second: every time is known.
    auto ms = std::make_shared<int>(0);
    // The count is held by a shared_ptr so that copies of the function go on from the same number.
    // The first reading is 03:04:05.007, and the second turns to 06 only at the 143rd (143 * 7 =
    // 1001), which is what lets a test expect a file name ending in 030405.
    platform::setClock([ms] {
        *ms += 7;
        return QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).addMSecs(*ms);
    });
    // Waits return at once, so a test takes no real time for them.
    platform::setSleeper([](unsigned) {});
}

void TestJournal::cleanup()
{
    // Empty functions replace the lambdas of init(), so neither the fixed date nor the missing
    // waits last beyond the test.
    platform::setClock({});
    platform::setSleeper({});
    // The process has to leave the temporary directory before QTemporaryDir removes it at the end
    // of the run.
    QDir::setCurrent(m_previous);
    ch347sim_default();
}

void TestJournal::names()
{
    // A name ending in .txt has the ending replaced, while any other ending, .log in the next
    // check, is kept and .jsonl is added after it.
    QCOMPARE(
        kr508::journalNameFor(QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.txt")),
        QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.jsonl"));
    QCOMPARE(kr508::journalNameFor(QStringLiteral("/a/b.log")), QStringLiteral("/a/b.log.jsonl"));
    // The milliseconds keep three digits, 67 becoming "067"; without the zero, times compared as
    // text would sort wrongly.
    QCOMPARE(kr508::journalTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 67))),
        QStringLiteral("2024-01-02 03:04:05.067"));
}

// One opening: a frame written, one whose write fails, a read request and its reply.
void TestJournal::serviceSession()
{
    APP_Icd icd;
    QVERIFY(icd.icd_uart->Uart_enumDevice() >= 1);
    QCOMPARE(icd.icd_uart->Uart_openDevice(0), 1);
    // The recording is begun before the session is described and before any frame is sent, since
    // the session-start event has to name the file.
    QVERIFY(icd.ICD_newRecordFile());
    // The description is found again inside the session-start event, so it is given before the
    // first frame goes out.
    icd.ICD_describeSession({ { "line", QJsonObject { { "baud_rate", 115200 } } } });
    QVERIFY(icd.ICD_sendRegConfig(3, 5, 0x09, 0x80));
    // The simulator is told to fail one write, the next one, which is that of ICD_sendVolCmd
    // below. The frames before and after it go out.
    QCOMPARE(ch347sim_fail("CH347Uart_Write", 1), 1);
    // The call returns true although its write fails; the failure is to be seen in the event's
    // "written" and "reason", checked below.
    QVERIFY(icd.ICD_sendVolCmd(2, 0xAA, 0xAA));
    // The request comes first and its reply is read after it: the request is the third frame
    // event, the reply an event of its own.
    QVERIFY(icd.ICD_sendRegRead(3));
    QByteArray reply;
    QVERIFY(icd.ICD_readRegisterReply(reply));
    // An event of the caller's choosing goes into the journal alone. It has no line in the
    // recording, which is why seven events face four records further down.
    icd.ICD_journalEvent(QStringLiteral("sample"), { { "dac", 3 } });
    // Closing writes the session-end event with its totals, so the journal is read only after
    // this.
    icd.ICD_closeRecordFile();

    const QString journal = icd.ICD_journalFile();
    QCOMPARE(journal, QStringLiteral("KR508_UART_SPI_Data_Recording_20240102_030405.jsonl"));
    const QList<QJsonObject> e = events(journal);
    QStringList kinds;
    for (const QJsonObject &o : e)
        kinds << o.value("event").toString();
    // The order is checked before any index is used: the checks below take e[0] to e[6] by
    // position, and a missing event would shift them.
    QCOMPARE(kinds,
        QStringList(
            { "session-start", "frame", "frame", "frame", "reply", "sample", "session-end" }));
    const QString session = e.first().value("session").toString();
    // One opening is one session, so the events from first to last have the same session text.
    for (const QJsonObject &o : e)
        QCOMPARE(o.value("session").toString(), session);
    QCOMPARE(e[0].value("record_file").toString(), icd.ICD_recordFile());
    QCOMPARE(e[0].value("line").toObject().value("baud_rate").toInt(), 115200);
    QCOMPARE(e[0].value("device").toString(), QStringLiteral("0"));
    QVERIFY(e[0].contains("program") && e[0].contains("version") && e[0].contains("pid"));

    QCOMPARE(e[1].value("type").toInt(), 4);
    QCOMPARE(e[1].value("written").toBool(), true);
    // The frame that failed is still recorded: "written" tells whether it reached the device and
    // "recorded" whether the file has its line. The two are independent.
    QCOMPARE(e[2].value("type").toInt(), 2);
    QCOMPARE(e[2].value("written").toBool(), false);
    QCOMPARE(e[2].value("reason").toString(), QStringLiteral("write-failed"));
    QCOMPARE(e[2].value("recorded").toBool(), true);
    // A frame that failed has used up its counter value, so the next number is taken whether or
    // not the write succeeds.
    QCOMPARE(e[2].value("counter").toInt(), e[1].value("counter").toInt() + 1);
    QCOMPARE(e[4].value("dac").toInt(), 3);
    QCOMPARE(e[4].value("fields").toObject().value("CH_TEST").toInt(), 5);
    // Seven bytes as two hex digits each, with a blank between: 7 * 3 - 1 = 20 characters.
    QCOMPARE(e[4].value("bytes").toString().size(), 7 * 3 - 1);
    // The total counts the frame that failed as well: three frames, one of them not written, and
    // no record lost.
    QCOMPARE(e[6].value("frames").toInt(), 3);
    QCOMPARE(e[6].value("not_written").toInt(), 1);
    QCOMPARE(e[6].value("records_lost").toInt(), 0);
    // Each reading of the clock is 7 ms on: the times are the journal's own, to the ms.
    QVERIFY(e[1].value("time").toString().startsWith(QStringLiteral("2024-01-02 03:04:05.")));
    // Times of this fixed width sort as text in the order of time, so comparing the strings is
    // enough.
    QVERIFY(e[1].value("time").toString() < e[2].value("time").toString());

    // The decoder gives the recording's lines the journal's facts.
    QFile file(icd.ICD_recordFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The journal is read by a function called on the spot, so its file is closed again before
    // decoding. If it could not be opened the text would be empty, and the check for "journaled"
    // below would fail.
    const QVector<DecodedRecord> records
        = RecordDecoder::decodeText(file.readAll(), file.fileName(), false, [&] {
              QFile j(journal);
              return j.open(QIODevice::ReadOnly) ? j.readAll() : QByteArray();
          }());
    // Three frames and the reply; the start, the sample and the end have no line in the recording.
    QCOMPARE(records.size(), 4);
    for (int i = 0; i < records.size(); ++i) {
        QVERIFY2(records[i].journaled, qPrintable(QString::number(i)));
        // Record i belongs to event i + 1, since e[0] is the session start. The reply, record 3,
        // thus takes its time from e[4].
        QCOMPARE(records[i].timeMs, e[i + 1].value("time").toString());
        QCOMPARE(records[i].session, 1);
    }
    QVERIFY(records[0].written);
    QVERIFY(!records[1].written);
    QCOMPARE(records[1].notWrittenReason, QStringLiteral("write-failed"));
    QVERIFY(recordToText(records[1]).contains(QStringLiteral("NOT SENT (write-failed)")));
    const QJsonObject json = QJsonDocument::fromJson(recordToJson(records[1])).object();
    // The default given is true, so a missing key fails the check just as a wrong value does.
    QCOMPARE(json.value("written").toBool(true), false);
    QCOMPARE(json.value("not_written_reason").toString(), QStringLiteral("write-failed"));
    // "time" keeps the recording's whole second; the journal's finer time does not replace it.
    QCOMPARE(json.value("time").toString(), QStringLiteral("2024-01-02 03:04:05"));
    QCOMPARE(records[3].kind, DecodedRecord::Kind::RegisterReply);
}

void TestJournal::pairing_data()
{
    QTest::addColumn<QByteArray>("recording");
    QTest::addColumn<QByteArray>("journal");
    // Per line: session (0: not in the journal), missing frames, unrecorded frames before it.
    QTest::addColumn<QList<int>>("sessions");
    QTest::addColumn<QList<int>>("missing");
    QTest::addColumn<QList<int>>("unrecorded");

    // The counters run 1, 2, 1, 2, and nothing in the lines tells where the second run begins. The
    // first two rows decode this same text with a journal and without.
    const QByteArray twoRuns = txLine(1) + txLine(2) + txLine(1) + txLine(2);
    QTest::newRow("two runs in one file, counters restart")
        << twoRuns
        << startEvent("a") + frameEvent("a", 1, 10) + frameEvent("a", 2, 20) + startEvent("b")
            + frameEvent("b", 1, 500) + frameEvent("b", 2, 510)
        << QList<int> { 1, 1, 2, 2 } << QList<int> { 0, 0, 0, 0 } << QList<int> { 0, 0, 0, 0 };
    // After counter 2 the decoder expects 3. It finds 1, and (1 - 3) modulo 256 is 254 missing
    // frames; with the journal the same lines are seen as a new session and nothing is missing.
    QTest::newRow("the same without a journal: a gap")
        << twoRuns << QByteArray() << QList<int> { 0, 0, 0, 0 } << QList<int> { 0, 0, 254, 0 }
        << QList<int> { 0, 0, 0, 0 };
    // The recording goes from 1 to 3, but the journal has frame 2 as sent and not recorded. It is
    // counted as unrecorded before the line of frame 3, and not as missing.
    QTest::newRow("a record lost is no missing frame")
        << txLine(1) + txLine(3)
        << frameEvent("a", 1, 10) + frameEvent("a", 2, 20, false) + frameEvent("a", 3, 30)
        << QList<int> { 1, 1 } << QList<int> { 0, 0 } << QList<int> { 0, 1 };
    // Neither source knows of counters 2 and 3, so two frames are missing before frame 4. There is
    // no session-start event here: the session gets its number from the first event that carries
    // it.
    QTest::newRow("frames the journal lacks too are missing")
        << txLine(1) + txLine(4) << frameEvent("a", 1, 10) + frameEvent("a", 4, 20)
        << QList<int> { 1, 1 } << QList<int> { 0, 2 } << QList<int> { 0, 0 };
    // Counter 7 finds no event and gets session 0, yet the journal stays in place, so the line
    // with counter 2 still pairs. The gaps follow the lines alone: 7 - 2 = 5 missing, then (2 - 8)
    // modulo 256 = 250.
    QTest::newRow("a line the journal lacks is passed over")
        << txLine(1) + txLine(7) + txLine(2) << frameEvent("a", 1, 10) + frameEvent("a", 2, 20)
        << QList<int> { 1, 0, 1 } << QList<int> { 0, 5, 250 } << QList<int> { 0, 0, 0 };
    // The broken line ends at its own newline, so the event after it is read whole and pairs as
    // usual.
    QTest::newRow("a cut journal line is skipped")
        << txLine(1) + txLine(2)
        << frameEvent("a", 1, 10) + "{\"event\":\"fra\n" + frameEvent("a", 2, 20)
        << QList<int> { 1, 1 } << QList<int> { 0, 0 } << QList<int> { 0, 0 };
    // The counter is the same but the second is not. Both have to agree, or a counter that comes
    // round again after 256 frames could take the event of an older one.
    QTest::newRow("another second is another line")
        << txLine(1, "03:04:06") << frameEvent("a", 1, 10) << QList<int> { 0 } << QList<int> { 0 }
        << QList<int> { 0 };
}

void TestJournal::pairing()
{
    QFETCH(QByteArray, recording);
    QFETCH(QByteArray, journal);
    QFETCH(QList<int>, sessions);
    QFETCH(QList<int>, missing);
    QFETCH(QList<int>, unrecorded);

    const QVector<DecodedRecord> records
        = RecordDecoder::decodeText(recording, QStringLiteral("rec.txt"), false, journal);
    QCOMPARE(records.size(), sessions.size());
    QList<int> gotSessions, gotMissing, gotUnrecorded;
    for (const DecodedRecord &r : records) {
        // A frame with a stale sum must still be a Frame record, or the pairing checked here would
        // not be reached.
        QCOMPARE(r.kind, DecodedRecord::Kind::Frame); // sums left stale on purpose
        // A record without an event is entered as 0, which no session has, since they are numbered
        // from 1.
        gotSessions << (r.journaled ? r.session : 0);
        gotMissing << r.missingFrames;
        gotUnrecorded << r.unrecordedFrames;
        // The time in milliseconds comes from the journal and from nowhere else, so a record has
        // one exactly when it was paired.
        QCOMPARE(r.journaled, !r.timeMs.isEmpty());
    }
    QCOMPARE(gotSessions, sessions);
    QCOMPARE(gotMissing, missing);
    QCOMPARE(gotUnrecorded, unrecorded);

    // The same read in blocks of a line each, parsed apart and followed in order.
    RecordDecoder decoder(QStringLiteral("rec.txt"));
    // The journal is attached before the decoder is moved into the stream, after which this
    // variable is not used again.
    decoder.attachJournalText(journal);
    qint64 at = 0;
    RecordStream stream(
        std::move(decoder),
        [&](char *buffer, qint64 max) {
            // Hands out at most what is left of the recording. At the end that is 0 bytes, which
            // tells the stream that there is no more.
            const qint64 n = qMin(max, qint64(recording.size()) - at);
            std::memcpy(buffer, recording.constData() + at, size_t(n));
            at += n;
            return n;
        },
        true, {}, 1);
    QList<int> streamedSessions, streamedMissing, streamedUnrecorded;
    RecordBlock block;
    // The records are gathered across the blocks and held against the same expected lists as
    // before: a gap or a session must come out the same when the line before it was in another
    // block.
    while (stream.next(&block)) {
        for (const DecodedRecord &r : block.records) {
            streamedSessions << (r.journaled ? r.session : 0);
            streamedMissing << r.missingFrames;
            streamedUnrecorded << r.unrecordedFrames;
        }
    }
    QCOMPARE(streamedSessions, sessions);
    QCOMPARE(streamedMissing, missing);
    QCOMPARE(streamedUnrecorded, unrecorded);
}

// One line of the journal as read: the writer's own form and every other way of writing the
// same JSON give one event; what is no JSON object of an event is skipped.
void TestJournal::eventLines_data()
{
    // Keys a line leaves out have expected values too: written and recorded are true, transmit is
    // false, counter and type are -1, and the texts are empty. Many rows below check just that.
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("transmit");
    QTest::addColumn<int>("counter");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("written");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("recorded");

    const QString t = QStringLiteral("2026-01-02 03:04:05.678");
    const int frame = int(kr508::JournalEntry::Kind::Frame);
    const QByteArray written
        = R"({"counter":7,"direction":"tx","event":"frame","reason":"write-failed","recorded":true,"session":"s1","time":"2026-01-02 03:04:05.678","type":2,"written":false})";
    QTest::newRow("as written") << written << true << frame << t << true << 7 << 2 << false
                                << QStringLiteral("write-failed") << true;
    QTest::newRow("blanks") << QByteArray(
        R"({ "counter" : 7, "direction":"tx", "event": "frame", "reason":"write-failed", "session":"s1", "time":"2026-01-02 03:04:05.678", "type":2, "written":false })")
                            << true << frame << t << true << 7 << 2 << false
                            << QStringLiteral("write-failed") << true;
    QTest::newRow("escapes") << QByteArray(
        R"({"counter":7,"direction":"t\u0078","event":"frame","reason":"write\/failed","session":"s1","time":"2026-01-02 03:04:05.678","type":2})")
                             << true << frame << t << true << 7 << 2 << true
                             << QStringLiteral("write/failed") << true;
    // 7.0 is a whole number and is taken as 7. Without a direction the frame is not a transmitted
    // one.
    QTest::newRow("a whole number as a fraction")
        << QByteArray(
               R"({"counter":7.0,"event":"frame","session":"s1","type":-2,"recorded":false})")
        << true << frame << QString() << false << 7 << -2 << true << QString() << false;
    // 1.5 is not whole and 2147483648 is one more than an int holds, so both give -1, the value
    // for a missing number. The null leaves "written" at true.
    QTest::newRow("no whole number, too large, null")
        << QByteArray(
               R"({"counter":1.5,"event":"frame","session":"s1","type":2147483648,"written":null})")
        << true << frame << QString() << false << -1 << -1 << true << QString() << true;
    // A value of the wrong type counts as absent and does not spoil the line: direction and time
    // are dropped, while counter 3 is still read.
    QTest::newRow("a number where a string goes")
        << QByteArray(R"({"counter":3,"direction":1,"event":"frame","session":"s1","time":5})")
        << true << frame << QString() << false << 3 << -1 << true << QString() << true;
    // The reader has to step over a nested object and array to reach the keys after them.
    QTest::newRow("an object beside")
        << QByteArray(R"({"about":{"a":[1,"x"]},"event":"reply","session":"s1","direction":"rx"})")
        << true << int(kr508::JournalEntry::Kind::Reply) << QString() << false << -1 << -1 << true
        << QString() << true;
    QTest::newRow("text outside ASCII")
        << QByteArray("{\"event\":\"received\",\"session\":\"\xc3\xa9\",\"time\":\"\xc3\xa9\"}")
        << true << int(kr508::JournalEntry::Kind::Received) << QStringLiteral("\u00e9") << false
        << -1 << -1 << true << QString() << true;
    // Longer than an event keeps in place.
    QTest::newRow("a long time") << QByteArray(
        R"({"event":"reply","session":"s1","time":"2026-01-02 03:04:05.678 and more text"})")
                                 << true << int(kr508::JournalEntry::Kind::Reply)
                                 << QStringLiteral("2026-01-02 03:04:05.678 and more text") << false
                                 << -1 << -1 << true << QString() << true;
    // QCOMPARE takes a null and an empty QString as equal, so this row shows that an empty time
    // does not make the line unreadable, not that the two are told apart.
    QTest::newRow("an empty time")
        << QByteArray(R"({"event":"reply","session":"s1","time":""})") << true
        << int(kr508::JournalEntry::Kind::Reply) << QStringLiteral("") << false << -1 << -1 << true
        << QString() << true;
    QTest::newRow("a raw control character, as QJsonDocument takes it")
        << QByteArray("{\"event\":\"frame\",\"session\":\"s\t1\"}") << true << frame << QString()
        << false << -1 << -1 << true << QString() << true;
    // Far into a long string, where the reader takes eight bytes at a time.
    QTest::newRow("an escape in a long string")
        << QByteArray(R"({"event":"frame","session":"s1","time":"2026-01-02 03:04:05.6\u00378"})")
        << true << frame << t << false << -1 << -1 << true << QString() << true;
    QTest::newRow("a raw tab in a long string")
        << QByteArray(
               "{\"event\":\"frame\",\"session\":\"s1\",\"time\":\"2026-01-02 03:04:05\t678\"}")
        << true << frame << QStringLiteral("2026-01-02 03:04:05\t678") << false << -1 << -1 << true
        << QString() << true;
    QTest::newRow("text outside ASCII in a long string")
        << QByteArray(
               "{\"event\":\"frame\",\"session\":\"s1\",\"time\":\"2026-01-0\xc3\xa9 03:04:05\"}")
        << true << frame << QStringLiteral("2026-01-0\u00e9 03:04:05") << false << -1 << -1 << true
        << QString() << true;
    // JSON bars raw characters below 0x20 only, so DEL is ordinary text. The literal is split
    // after \x7f because the "03" that follows would be read as more hex digits.
    QTest::newRow("DEL in a long string") << QByteArray(
        "{\"event\":\"frame\",\"session\":\"s1\",\"time\":\"2026-01-02\x7f"
        "03:04:05\"}") << true << frame << QStringLiteral("2026-01-02\u007f03:04:05")
                                          << false << -1 << -1 << true << QString() << true;
    // An event of a kind the reader has no name for is still returned, as Other, and is not
    // counted as skipped.
    QTest::newRow("another event") << QByteArray(R"({"event":"setting","session":"s1"})") << true
                                   << int(kr508::JournalEntry::Kind::Other) << QString() << false
                                   << -1 << -1 << true << QString() << true;
    // The values after "false" are fillers: eventLines() returns before it compares any field of a
    // line that was not read.
    const auto skipped = [](const char *name, const QByteArray &line) {
        QTest::newRow(name) << line << false << 0 << QString() << false << 0 << 0 << true
                            << QString() << true;
    };
    skipped("cut off", written.left(written.size() / 2));
    skipped("a leading zero", R"({"counter":07,"event":"frame","session":"s1"})");
    skipped("after the object", written + "x");
    // An event needs a session text that is not empty, as the sessions are numbered by it.
    skipped("no session", R"({"counter":7,"event":"frame"})");
    skipped("an empty session", R"({"event":"frame","session":""})");
    skipped("empty object", "{}");
    skipped("an array", R"([{"event":"frame","session":"s1"}])");
}

void TestJournal::eventLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, read);
    QFETCH(int, kind);
    QFETCH(QString, time);
    QFETCH(bool, transmit);
    QFETCH(int, counter);
    QFETCH(int, type);
    QFETCH(bool, written);
    QFETCH(QString, reason);
    QFETCH(bool, recorded);
    kr508::JournalReader reader;
    reader.openText(line + '\n');
    kr508::JournalEntry e;
    // One line is given, so next() answers for that line: true with its event, or false because
    // the line was passed over and the end reached.
    QCOMPARE(reader.next(&e), read);
    // A line passed over must be counted, which tells it apart from a journal that simply had
    // nothing more.
    QCOMPARE(reader.skipped(), read ? 0 : 1);
    if (!read)
        return;
    QCOMPARE(int(e.kind), kind);
    // The number goes by order of appearance, so the first session is 1 whatever its text is.
    QCOMPARE(e.session, 1);
    QCOMPARE(e.time.toString(), time);
    QCOMPARE(e.transmit, transmit);
    QCOMPARE(e.counter, counter);
    QCOMPARE(e.type, type);
    QCOMPARE(e.written, written);
    QCOMPARE(e.reason, reason);
    QCOMPARE(e.recorded, recorded);
}

// Every event kind the writer writes, and lines edited into every other form, read by the reader
// and by QJsonDocument: the same fields, or neither reads an event. Marked rows are taken by
// QJsonDocument beyond JSON and refused by the reader on purpose (journaloracle.h).
void TestJournal::sameAsQJsonDocument_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("onPurpose");
    // A row holds no expected fields: QJsonDocument supplies them when the test runs. What a row
    // adds is a form of line on which the two readers could part.
    const auto row = [](const char *name, const QByteArray &line, bool onPurpose = false) {
        QTest::newRow(name) << line << onPurpose;
    };
    // The session comes as a ready fragment without commas, so each row can put it where the
    // sorted order, or the case at hand, wants it.
    const QByteArray s = R"("session":"921ec484-ee7a-442b-9123-d5c988543c89")";
    row("session start with its line",
        R"({"device":"0","event":"session-start","line":{"baud_rate":115200,"byte_timeout":0,"data_bits":8,"parity":0,"stop_bits":0},"pid":27497,"program":"kr508","record_file":"KR508_UART_SPI_Data_Recording_20270105_014820.txt",)"
            + s + R"(,"system_port":false,"time":"2027-01-05 01:48:20.952","version":""})");
    row("frame written",
        R"({"counter":1,"direction":"tx","event":"frame","recorded":true,)" + s
            + R"(,"time":"2027-01-05 01:48:20.952","type":3,"written":true})");
    row("frame not written",
        R"({"counter":9,"direction":"tx","event":"frame","reason":"write-failed","reason_text":"Uart_Write: 0 of 340 bytes \"written\"","recorded":false,)"
            + s + R"(,"time":"2027-01-05 01:48:21.002","type":2,"written":false})");
    row("reply with its fields",
        R"({"bytes":"00 00 01 67 12 34 56","dac":3,"direction":"rx","event":"reply","fields":{"CH_TEST":359,"D_FB":1023,"EN_TADC":1},"read":true,"recorded":true,)"
            + s + R"(,"time":"2027-01-05 01:48:21.100"})");
    row("received",
        R"({"bytes":"0A FF","direction":"rx","event":"received","recorded":true,)" + s
            + R"(,"time":"2027-01-05 01:48:21.101"})");
    row("sample with fields and fault",
        R"({"dac":4,"event":"sample","fault":{"kind":"timeout","text":"no reply in 300 ms"},"fields":{"ADC_OUT":512},)"
            + s + R"(,"time":"2027-01-05 01:48:21.200"})");
    row("session info",
        R"({"endpoint":"127.0.0.1:5025","event":"session-info",)" + s
            + R"(,"time":"2027-01-05 01:48:20.952"})");
    row("session end",
        R"({"event":"session-end","frames":4096,"not_written":0,"records_lost":0,)" + s
            + R"(,"time":"2027-01-05 01:48:21.691"})");
    // The keys inside "about" have the names of event fields. They must not leak out: this frame
    // has no time and no counter, and its session is the one at the outer level.
    row("a nested time is not the event's",
        R"({"event":"frame","about":{"time":"x","session":"y","counter":3},)" + s + "}");
    // The escapes spell "event" and "counter", so keys have to be compared after decoding, not as
    // raw bytes.
    row("an escaped key", R"({"\u0065vent":"frame","c\u006Funter":12,)" + s + "}");
    row("a key twice: the last one",
        R"({"event":"reply","event":"frame","counter":1,"counter":2,)" + s + "}");
    // The later value replaces the earlier one even when it is no number, so the 1 read first must
    // be given up again.
    row("a key twice, the last an object",
        R"({"event":"frame","counter":1,"counter":{},)" + s + "}");
    row("numbers in every form", R"({"event":"frame","counter":1E2,"type":-0,)" + s + "}");
    // The two ends of an int, and in the next row the numbers one beyond each.
    row("largest int", R"({"event":"frame","counter":2147483647,"type":-2147483648,)" + s + "}");
    row("past an int", R"({"event":"frame","counter":2147483648,"type":-2147483649,)" + s + "}");
    // Whether a number is whole depends on its value and not on its form: 12.000 is 12, and 1.5e1
    // is 15.
    row("a whole number with a point",
        R"({"event":"frame","counter":12.000,"type":1.5e1,)" + s + "}");
    row("the smallest double", R"({"event":"frame","counter":4.9e-324,)" + s + "}");
    row("a number beyond a double", R"({"event":"frame","counter":1e400,)" + s + "}");
    row("a number rounding to zero", R"({"event":"frame","counter":1e-400,)" + s + "}");
    row("zero to any power", R"({"event":"frame","counter":0e-999,)" + s + "}");
    row("a leading zero", R"({"event":"frame","counter":012,)" + s + "}");
    row("a plus sign", R"({"event":"frame","counter":+1,)" + s + "}");
    row("an exponent without digits", R"({"event":"frame","counter":1e,)" + s + "}");
    row("byte-order mark",
        "\xEF\xBB\xBF"
        R"({"event":"frame",)"
            + s + "}");
    row("blanks everywhere", " { \"event\" :\t\"frame\" , \r" + s + " } ");
    // The text has a character of three bytes, one of four, which takes two units in a QString,
    // and U+FFFF, the last that fits in one unit.
    row("text outside ASCII",
        "{\"event\":\"frame\",\"reason\":\"\xE5\x86\x99\xF0\x9F\x94\x8C\xEF\xBF\xBF\"," + s + "}");
    row("U+FEFF first in a string, in UTF-8 and escaped",
        "{\"event\":\"\xEF\xBB\xBF"
        "frame\",\"reason\":\"\\ufeffx\xEF\xBB\xBF\","
            + s + "}");
    // Qt reads the key as "event" but files it where the mark sorts: found only by iterating.
    row("U+FEFF first in a key",
        "{\"\xEF\xBB\xBF"
        "event\":\"frame\","
            + s + "}");
    row("a key twice, once after U+FEFF",
        "{\"event\":\"frame\",\"\xEF\xBB\xBF"
        "event\":\"reply\","
            + s + "}");
    // Each half stands alone here, with an "x" between them; in the next row the halves adjoin and
    // make one character.
    row("an unpaired surrogate escaped", R"({"event":"frame","reason":"\ud800x\udc00",)" + s + "}");
    row("a surrogate pair escaped", R"({"event":"frame","reason":"\uD834\uDD1E",)" + s + "}");
    row("NUL escaped", R"({"event":"frame","reason":"a\u0000b",)" + s + "}");
    row("a raw TAB and NUL in a string",
        QByteArray("{\"event\":\"frame\",\"reason\":\"a\tb\0c\",", 32) + s + "}");
    row("an overlong form", "{\"event\":\"frame\",\"reason\":\"\xC0\xAF\"," + s + "}");
    row("a surrogate in UTF-8", "{\"event\":\"frame\",\"reason\":\"\xED\xA0\x80\"," + s + "}");
    // F4 90 80 80 would be U+110000, one more than the last code point.
    row("past U+10FFFF", "{\"event\":\"frame\",\"reason\":\"\xF4\x90\x80\x80\"," + s + "}");
    row("a cut character", "{\"event\":\"frame\",\"reason\":\"\xE5\x86\"," + s + "}");
    row("a stray continuation byte", "{\"event\":\"frame\",\"reason\":\"\x80\"," + s + "}");
    row("a short \\u", R"({"event":"frame","reason":"\u12",)" + s + "}");
    row("a trailing comma", R"({"event":"frame",)" + s + ",}");
    row("a comma in an array", R"({"event":"frame","x":[1,],)" + s + "}");
    row("no colon", R"({"event" "frame",)" + s + "}");
    row("after the object", R"({"event":"frame",)" + s + "}x");
    row("two objects", R"({"event":"frame",)" + s + R"(}{"event":"frame"})");
    row("an array", R"([{"event":"frame",)" + s + "}]");
    row("a misspelt word", R"({"event":"frame","written":ture,)" + s + "}");
    row("an event that is no text", R"({"event":1,)" + s + "}");
    // The object itself is the first level and the arrays add depth - 1, so nested(1024) has 1023
    // arrays inside one object.
    const auto nested = [&s](int depth) {
        return R"({"event":"frame",)" + s + ",\"x\":" + QByteArray(depth - 1, '[')
            + QByteArray(depth - 1, ']') + "}";
    };
    row("nested as deep as QJsonDocument reads", nested(1024));
    row("nested one deeper", nested(1025));
    // The writer's own form of a frame, which the reader takes the short way, and lines that
    // differ from it in one place each.
    const QByteArray frame = R"({"counter":1,"direction":"tx","event":"frame","recorded":true,)" + s
        + R"(,"time":"2027-01-05 01:48:20.952","type":3,"written":true})";
    // replace() changes each place it finds, so "from" must occur once in the frame to alter a
    // single spot. If it did not occur at all, the row would quietly repeat the unchanged line.
    const auto like = [&frame](const char *from, const QByteArray &to) {
        QByteArray line = frame;
        return line.replace(from, to);
    };
    row("writer's form, not written", like("\"written\":true", "\"written\":false"));
    row("writer's form, not recorded", like("\"recorded\":true", "\"recorded\":false"));
    row("writer's form, counter 0", like("\"counter\":1", "\"counter\":0"));
    // Nine digits fit an int whatever they are, while ten may not: the next two rows are the
    // largest int and the number after it.
    row("writer's form, nine digits", like("\"counter\":1", "\"counter\":123456789"));
    row("writer's form, ten digits", like("\"counter\":1", "\"counter\":2147483647"));
    row("writer's form, past an int", like("\"counter\":1", "\"counter\":2147483648"));
    row("writer's form, a leading zero", like("\"counter\":1", "\"counter\":01"));
    row("writer's form, negative", like("\"type\":3", "\"type\":-3"));
    row("writer's form, with a point", like("\"type\":3", "\"type\":3.0"));
    row("writer's form, with an exponent", like("\"type\":3", "\"type\":3e0"));
    row("writer's form, no digits", like("\"type\":3", "\"type\":"));
    row("writer's form, rx", like("\"tx\"", "\"rx\""));
    row("writer's form, empty direction", like("\"tx\"", "\"\""));
    row("writer's form, a reply's event", like("\"frame\"", "\"reply\""));
    row("writer's form, empty session", like("921ec484-ee7a-442b-9123-d5c988543c89", QByteArray()));
    row("writer's form, escaped time", like("\"2027", "\"\\u0032027"));
    row("writer's form, time outside ASCII", like("952\"", "952\xE5\x86\x99\""));
    row("writer's form, a raw TAB in the time", like("20.952", "20\t952"));
    // The quote after the backslash belongs to the time, so a search for the closing quote must
    // not stop there.
    row("writer's form, a quote escaped", like(".952", ".9\\\"2"));
    row("writer's form, a misspelt word", like("\"written\":true", "\"written\":tru"));
    row("writer's form, a number for a flag", like("\"recorded\":true", "\"recorded\":1"));
    row("writer's form, with its reason",
        like("\"recorded\"", "\"reason\":\"write-failed\",\"recorded\""));
    // A line that begins in the writer's own form can still bring a second "type"; the later
    // value, 4, is the one that counts.
    row("writer's form, a key twice", like("\"type\":3", "\"type\":3,\"type\":4"));
    row("writer's form, a blank", like(",\"time\"", ", \"time\""));
    row("writer's form, cut", frame.left(frame.size() - 1));
    // The cut falls inside the time, so neither the closing quote nor the brace comes.
    row("writer's form, cut in a string", frame.left(frame.indexOf("952")));
    row("writer's form, after the object", frame + "x");
    row("writer's form, two objects", frame + frame);
    // From here on the two readers are meant to differ, so the rows are marked for the extra check
    // in sameAsQJsonDocument().
    row("an unknown escape", R"({"event":"frame","reason":"\x",)" + s + "}", true);
    row("nothing after the point", R"({"event":"frame","counter":1.,)" + s + "}", true);
    row("nothing before the point", R"({"event":"frame","counter":.5,)" + s + "}", true);
}

void TestJournal::sameAsQJsonDocument()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, onPurpose);
    // An empty text means that no difference was found. It is wanted of the marked rows as well,
    // so what is refused on purpose does not count as one.
    QCOMPARE(journaloracle::difference(line), QString());
    kr508::JournalEntry e;
    // The refusal is checked in itself: QJsonDocument has to read an event from the line and the
    // reader must not. A mark put on an ordinary line would fail here.
    if (onPurpose) {
        QVERIFY(journaloracle::byDocument(line, &e));
        kr508::JournalReader reader;
        reader.openText(line);
        QVERIFY(!reader.next(&e));
    }
}

// A journaled frame as a person reads it: the journal's time to the ms, a later session named,
// a frame never sent, frames sent without their record, frames missing.
void TestJournal::textOfJournaledFrames()
{
    // The counters are 1, 2, 5 and 9. The journal accounts for 3 and 4 as sent without a record
    // and says nothing of 6, 7 and 8, which gives the 2 and the 3 in the texts expected below.
    const QByteArray recording = txLine(1) + txLine(2) + txLine(5) + txLine(9);
    const QByteArray journal = startEvent("s1") + frameEvent("s1", 1, 1) + startEvent("s2")
        + frameEvent("s2", 2, 2, true, false) + frameEvent("s2", 3, 3, false)
        + frameEvent("s2", 4, 4, false) + frameEvent("s2", 5, 5) + frameEvent("s2", 9, 9);
    const QVector<DecodedRecord> records
        = RecordDecoder::decodeText(recording, QStringLiteral("rec.txt"), false, journal);
    QCOMPARE(records.size(), 4);
    // The first session is not named in the text, so the first tail is empty.
    const char *const tails[] = { "", ", session 2, NOT SENT (write-failed)",
        ", session 2, 2 frames sent unrecorded before it",
        ", session 2, 3 frames missing before it" };
    for (int i = 0; i < records.size(); ++i) {
        const QString text = recordToText(records[i]);
        // In this journal the milliseconds of a recorded frame equal its counter, so the counter
        // can stand for the last digit of the time: counter 5 gives ".005".
        QVERIFY2(text.startsWith(QStringLiteral("rec.txt:%1: 2024-01-02 03:04:05.00%2 tx type 2 (")
                                     .arg(i + 1)
                                     .arg(records[i].counter)),
            qPrintable(text));
        const int sum = text.indexOf(QLatin1String(", frame sum "));
        QVERIFY2(sum > 0, qPrintable(text));
        // What follows the frame sum starts at the next comma. If there is none, mid() is asked
        // from the end of the text and gives an empty string, as the first tail expects.
        QCOMPARE(text.mid(text.indexOf(QLatin1Char(','), sum + 1) < 0
                         ? text.size()
                         : text.indexOf(QLatin1Char(','), sum + 1)),
            QString::fromLatin1(tails[i]));
    }
}

// A journal far longer than the reader takes at a time, read from its file: every event once and
// in order, whatever falls across the pieces (a line longer than several of them, a line ended by
// CR LF, the last line without its end); a copy made halfway goes on from the same event; and
// lines added after the end are read (the journal of a file still being written grows); sessions
// are numbered in the order they appear and a line that is no event is counted. The same read on
// threads ahead of the taker, in pieces parsed apart: from the start or from an event on, the copy
// made early or late, or none, so that the threads read to the end and the taker reads on.
void TestJournal::readInPieces_data()
{
    QTest::addColumn<int>("aheadFrom"); // the events taken before reading ahead; -1: never
    QTest::addColumn<int>("copyAt"); // -1: no copy
    QTest::newRow("direct") << -1 << 1500;
    // Copying after 1500 events comes before the second session and the cut line, so the copy has
    // to meet both by itself.
    QTest::newRow("ahead from the start") << 0 << 1500;
    // After 2900 events the cut line and the second session lie behind, so the copy must bring the
    // count and the numbering along.
    QTest::newRow("ahead, copied late") << 0 << 2900;
    QTest::newRow("ahead from an event on") << 700 << 1500;
    QTest::newRow("ahead to the end") << 0 << -1;
}

void TestJournal::readInPieces()
{
    QFETCH(int, aheadFrom);
    QFETCH(int, copyAt);
    QByteArray text = startEvent("s1");
    QList<int> counters;
    for (int n = 0; n < 3000; ++n) {
        if (n == 1000) {
            // Some 200 KB of one event nobody reads the field of.
            text
                += R"({"event":"note","session":"s1","text":")" + QByteArray(200000, 'x') + "\"}\n";
        }
        if (n == 2600)
            text += "{\"event\":\"frame\",\"session\":\n"; // cut by a crash
        // A second session from the middle on, the first again later.
        const bool second = n >= 1800 && n < 2400;
        // The counter wraps at 256 as in a real frame, and the milliseconds stay below 1000 to
        // keep three digits.
        QByteArray line = frameEvent(second ? "s2" : "s1", n % 256, n % 1000);
        // The CR goes in before the newline that ends the line, making it CR LF.
        if (n == 2000)
            line.insert(line.size() - 1, '\r');
        text += line;
        // Session and counter in one number: frame 2000 is in session 2 with counter 208, hence
        // 2208. As the counter stays below 256, the two cannot run into each other.
        counters << (second ? 2000 : 1000) + n % 256;
    }
    text.chop(1); // the last line without its end
    const QString path = m_dir.filePath(QStringLiteral("pieces.jsonl"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(text), qint64(text.size()));
    file.close();

    // The frames' counters read from here on, and the other events between.
    const auto readRest = [](kr508::JournalReader &reader, QList<int> *frames, int *others) {
        kr508::JournalEntry e;
        for (int guard = 0; guard < 10000 && reader.next(&e); ++guard) {
            if (e.kind == kr508::JournalEntry::Kind::Frame)
                frames->append(1000 * e.session + e.counter);
            else
                ++*others;
        }
    };
    kr508::JournalReader reader;
    QVERIFY(reader.open(path));
    QList<int> frames;
    int others = 0;
    kr508::JournalEntry e;
    if (aheadFrom == 0)
        reader.readAhead();
    for (int n = 0; n < copyAt; ++n) {
        // Reading ahead from 0 was begun before the loop; the test for n > 0 keeps it from being
        // asked for twice.
        if (n > 0 && n == aheadFrom)
            reader.readAhead();
        QVERIFY(reader.next(&e));
        if (e.kind == kr508::JournalEntry::Kind::Frame)
            frames << 1000 * e.session + e.counter;
    }
    if (copyAt >= 0) {
        // The copy is read to its end before the original goes on, so a position shared by the two
        // would leave the original with nothing to read.
        const std::unique_ptr<kr508::JournalReader> copy = reader.clone();
        QVERIFY(copy);
        QList<int> copyFrames = frames;
        int copyOthers = 0;
        readRest(*copy, &copyFrames, &copyOthers);
        QCOMPARE(copyFrames, counters);
        readRest(reader, &frames, &others);
        // Both counts begin at the moment of the copy, since the loop before it does not count the
        // other events.
        QCOMPARE(copyOthers, others);
        QCOMPARE(copy->skipped(), 1);
    } else {
        readRest(reader, &frames, &others);
    }
    QCOMPARE(frames, counters);
    QCOMPARE(reader.skipped(), 1);
    // "s1" comes back after "s2" and keeps its number, so there are two sessions and not three.
    QCOMPARE(reader.sessions(), 2);

    QVERIFY(file.open(QIODevice::Append));
    // The file ended without a newline, so one is written first to close the old last line;
    // otherwise both events would stand on one line.
    file.write("\n" + frameEvent("s3", 9, 1));
    file.close();
    // The same reader goes on after having reported the end. It must give the new event at once,
    // and not the old last line again now that its newline has come.
    QVERIFY(reader.next(&e));
    QCOMPARE(e.counter, 9);
    // The numbering continues from before the end: "s3" is the third session text this reader has
    // met.
    QCOMPARE(e.session, 3);
    QVERIFY(!reader.next(&e));
}

QTEST_GUILESS_MAIN(TestJournal)
#include "tst_journal.moc"
