// The record lines' writer against QJsonDocument: seeded random records of every shape, with
// strings of every kind QJsonDocument escapes or passes through, must give its compact bytes
// exactly (fuzz_record_json does the same on fuzzed strings).
#include "recorddecoder.h"

#include <QJsonDocument>
#include <QtTest>
#include <functional>
#include <random>

namespace {

using Random = std::mt19937;

// Both ends are included. How the distribution maps the generator's output is up to the standard
// library, so a seed gives the same records only with the same library.
int uniform(Random &random, int low, int high)
{
    return std::uniform_int_distribution<int>(low, high)(random);
}

bool coin(Random &random)
{
    return uniform(random, 0, 1) == 1;
}

// UTF-16 units of one class of text.
enum class Units {
    Ascii,
    Controls, // 0x00..0x1F and DEL
    QuotesAndBackslashes,
    Cjk,
    NonBmp, // whole surrogate pairs
    LineSeparator, // U+2028 and U+2029
    NonCharacters, // U+FFFF, U+FFFE
    LoneSurrogates, // a high or a low half alone
    Mixed, // any of the above, unit by unit
};

// Appends one character of the given class: one UTF-16 unit, or two for NonBmp.
void appendUnits(QString &s, Units units, Random &random)
{
    switch (units) {
    case Units::Ascii:
        s += QChar(uniform(random, 0x20, 0x7E));
        return;
    case Units::Controls: {
        // 0x20 stands in for DEL, so the 33 control characters are drawn equally often and the
        // blank never.
        const int c = uniform(random, 0, 0x20);
        s += QChar(c == 0x20 ? 0x7F : c);
        return;
    }
    case Units::QuotesAndBackslashes:
        s += QChar(coin(random) ? '"' : '\\');
        return;
    case Units::Cjk:
        s += QChar(uniform(random, 0x4E00, 0x9FFF));
        return;
    case Units::NonBmp: {
        const uint c = uint(uniform(random, 0x10000, 0x10FFFF));
        s += QChar(QChar::highSurrogate(c));
        s += QChar(QChar::lowSurrogate(c));
        return;
    }
    case Units::LineSeparator:
        s += QChar(coin(random) ? 0x2028 : 0x2029);
        return;
    case Units::NonCharacters:
        s += QChar(coin(random) ? 0xFFFF : 0xFFFE);
        return;
    case Units::LoneSurrogates:
        // Each half is drawn alone, but a high one may by chance be followed by a low one and make
        // a whole pair, so a text can hold both.
        s += QChar(uniform(random, 0xD800, 0xDFFF));
        return;
    case Units::Mixed:
        // Mixed itself is outside the range drawn, so the call goes only one level deep.
        appendUnits(s, Units(uniform(random, 0, int(Units::Mixed) - 1)), random);
        return;
    }
}

QString randomText(Units units, Random &random)
{
    QString s;
    const int length = uniform(random, 0, 24);
    // The length counts units. A pair added at the last place is kept whole, so a text may be one
    // unit longer than drawn; a length of 0 gives the empty string.
    while (s.size() < length)
        appendUnits(s, units, random);
    return s;
}

QByteArray randomBytes(Random &random, int low, int high)
{
    QByteArray bytes(uniform(random, low, high), Qt::Uninitialized);
    for (char &b : bytes)
        b = char(uniform(random, 0, 255));
    return bytes;
}

// The journal's part of a record: its times, its session, and for a frame written or not.
void journal(DecodedRecord &r, Units units, Random &random)
{
    // Must come after the kind is set, since the written part is for frames only. A record that is
    // not journaled keeps its default values.
    r.journaled = coin(random);
    if (!r.journaled)
        return;
    r.timeMs = randomText(units, random);
    r.session = uniform(random, 1, 1 << 20);
    if (r.kind != DecodedRecord::Kind::Frame)
        return;
    r.written = coin(random);
    // A reason is given only for a frame that was not written.
    if (!r.written)
        r.notWrittenReason = randomText(units, random);
    r.unrecordedFrames = coin(random) ? 0 : uniform(random, 1, 1 << 30);
}

DecodedRecord common(DecodedRecord::Kind kind, Units units, Random &random)
{
    DecodedRecord r;
    r.kind = kind;
    r.file = randomText(units, random);
    // Goes up to the largest int so that the writer's numbers are tried at full length.
    r.line = uniform(random, 1, std::numeric_limits<int>::max());
    r.time = randomText(units, random);
    r.transmit = coin(random);
    return r;
}

DecodedRecord frame(Units units, Random &random, bool codes)
{
    DecodedRecord r = common(DecodedRecord::Kind::Frame, units, random);
    r.type = uniform(random, 0, 255);
    r.p0 = uniform(random, 0, 255);
    r.p1 = uniform(random, 0, 255);
    r.counter = uniform(random, 0, 255);
    r.mode = uniform(random, 0, 255);
    // The three checks are drawn independently, so combinations that no real frame need produce
    // are written too.
    r.checks.headerSum = coin(random);
    r.checks.crc = coin(random);
    r.checks.frameSum = coin(random);
    r.missingFrames = coin(random) ? 0 : uniform(random, 1, 255);
    if (codes) {
        r.codes.resize(256);
        for (int &code : r.codes)
            code = uniform(random, 0, 1023);
    }
    journal(r, units, random);
    return r;
}

DecodedRecord reply(Units units, Random &random)
{
    DecodedRecord r = common(DecodedRecord::Kind::RegisterReply, units, random);
    // Overrides the direction drawn in common, as a reply is always received.
    r.transmit = false;
    r.bytes = randomBytes(random, 7, 7);
    // The fields are decoded from the random bytes and not drawn one by one, so they hold only
    // values that a decoded reply can have. The bytes must be filled first.
    icd::decodeRegisterReply(r.bytes, &r.fields);
    journal(r, units, random);
    return r;
}

DecodedRecord received(Units units, Random &random)
{
    DecodedRecord r = common(DecodedRecord::Kind::Received, units, random);
    r.transmit = false;
    // Fewer than the seven bytes of a register reply, and possibly none, so the empty byte list is
    // written as well.
    r.bytes = randomBytes(random, 0, 6);
    journal(r, units, random);
    return r;
}

DecodedRecord malformed(Units units, Random &random)
{
    // Has no journal part; the time and direction are still filled in, to show that both writers
    // treat them alike on a malformed line.
    DecodedRecord r = common(DecodedRecord::Kind::Malformed, units, random);
    r.error = randomText(units, random);
    return r;
}

using Shape = std::function<DecodedRecord(Units, Random &)>;

} // namespace

// QVariant must know both types for them to be test columns. The macro specializes a Qt template,
// so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Shape)
Q_DECLARE_METATYPE(Units)

class TestRecordJson : public QObject
{
    Q_OBJECT

private slots:
    void sameBytesAsQJsonDocument_data();
    void sameBytesAsQJsonDocument();
};

void TestRecordJson::sameBytesAsQJsonDocument_data()
{
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<Units>("units");
    // frame takes a third argument and needs a lambda to fix it; the other functions already have
    // the signature of Shape.
    const QList<QPair<const char *, Shape>> shapes {
        { "frame", [](Units u, Random &r) { return frame(u, r, false); } },
        { "frame with codes", [](Units u, Random &r) { return frame(u, r, true); } },
        { "register reply", reply },
        { "short receive", received },
        { "malformed line", malformed },
    };
    const QList<QPair<const char *, Units>> texts {
        { "ASCII", Units::Ascii },
        { "controls", Units::Controls },
        { "quotes and backslashes", Units::QuotesAndBackslashes },
        { "CJK", Units::Cjk },
        { "outside the BMP", Units::NonBmp },
        { "U+2028", Units::LineSeparator },
        { "U+FFFF", Units::NonCharacters },
        { "unpaired surrogates", Units::LoneSurrogates },
        { "mixed", Units::Mixed },
    };
    // Every shape meets every class of text, 5 times 9, so 45 rows.
    for (const auto &shape : shapes)
        for (const auto &text : texts)
            QTest::addRow("%s, %s", shape.first, text.first) << shape.second << text.second;
}

void TestRecordJson::sameBytesAsQJsonDocument()
{
    QFETCH(Shape, shape);
    QFETCH(Units, units);
    // A seed of its own for every row, so a failure is found again alone.
    const uint seed = qHash(QByteArray(QTest::currentDataTag()));
    Random random(seed);
    const QByteArray before("earlier lines\n");
    // All 500 records draw from one generator, so record i comes out again only after the i before
    // it have been made.
    for (int i = 0; i < 500; ++i) {
        const DecodedRecord r = shape(units, random);
        // The bytes are compared, not the parsed values, so the writer must also put its keys in
        // the sorted order that QJsonObject keeps.
        const QByteArray expected
            = QJsonDocument(recordToJsonObject(r)).toJson(QJsonDocument::Compact);
        // The buffer starts with text in it because appendRecordJson must add to the end and not
        // overwrite.
        QByteArray out = before;
        appendRecordJson(out, r);
        QVERIFY2(out.startsWith(before), "what was in the buffer is kept");
        const QByteArray actual = out.mid(before.size());
        // Both sides are shown in hexadecimal, as control characters and broken surrogates would
        // be unreadable in the message.
        if (actual != expected)
            QFAIL(qPrintable(QStringLiteral("seed %1, record %2:\n  writer   %3\n  expected %4")
                                 .arg(seed)
                                 .arg(i)
                                 .arg(QString::fromLatin1(actual.toHex(' ')),
                                     QString::fromLatin1(expected.toHex(' ')))));
    }
}

QTEST_GUILESS_MAIN(TestRecordJson)
#include "tst_recordjson.moc"
