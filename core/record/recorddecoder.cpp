/*
 * Turns the lines of a recording file, each holding a time, a direction and hex bytes, into
 * DecodedRecord values, and renders those as JSON objects or as text. A line is first parsed by
 * itself; follow() then looks up its event in the attached journal and counts the frames missing
 * before it. That second step keeps state from line to line (the reader's place, the events held
 * in m_ahead, the last counter and session), so lines have to be given in file order. A line that
 * cannot be parsed still becomes a record, of kind Malformed with an error text, and leaves that
 * state as it was. Frames have their text written by appendRecordText directly, except register
 * configurations, which go through textOf with the other kinds.
 */
#include "recorddecoder.h"

#include "controltext.h"
#include "recordhex.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int kTimeLength = 19; // "yyyy-MM-dd hh:mm:ss"
constexpr int kTagLength = 10; // " tx data: "
// Both tags are kTagLength characters long without their terminating zero, so parseLine can
// compare either one with the same length.
const char kTxTag[] = " tx data: ";
const char kRxTag[] = " rx data: ";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The n characters must already be known to be digits, as nothing is checked here; validTime runs
// its pattern first. "2024" gives ((2 * 10 + 0) * 10 + 2) * 10 + 4.
int number(const char *p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + (p[i] - '0');
    return v;
}

// "yyyy-MM-dd hh:mm:ss" with a real date and time of day.
bool validTime(const char *p)
{
    // Reads kTimeLength characters at p whatever they are, so the caller makes sure that the line
    // is that long.
    static const char pattern[] = "dddd-dd-dd dd:dd:dd";
    for (int i = 0; i < kTimeLength; ++i) {
        if (pattern[i] == 'd' ? !isDigit(p[i]) : p[i] != pattern[i])
            return false;
    }
    // The pattern alone would let 2023-02-30 or 25:00:00 through. The offsets are where the groups
    // of digits begin in the pattern; the milliseconds are 0 because a line's time has none.
    return QDate::isValid(number(p, 4), number(p + 5, 2), number(p + 8, 2))
        && QTime::isValid(number(p + 11, 2), number(p + 14, 2), number(p + 17, 2), 0);
}

// Bytes that are not valid UTF-8 become replacement characters, so a damaged line can still be
// quoted in an error.
QString printable(const char *p, int n)
{
    return QString::fromUtf8(p, n);
}

} // namespace

RecordDecoder::RecordDecoder(const QString &fileName, bool withCodes)
    : m_file(fileName)
    , m_withCodes(withCodes)
{
}

// The journal's reader cannot be shared, since taking an event moves it on: the copy gets a clone
// at the same place. The events in m_ahead have already left the reader and must be copied with
// it, or the copy would never see them. Cloning also ends the reading ahead of the source's
// reader.
RecordDecoder::RecordDecoder(const RecordDecoder &other)
    : m_file(other.m_file)
    , m_withCodes(other.m_withCodes)
    , m_lastCounter(other.m_lastCounter)
    , m_lastSession(other.m_lastSession)
    , m_journal(other.m_journal ? other.m_journal->clone() : nullptr)
    , m_ahead(other.m_ahead)
{
}

RecordDecoder &RecordDecoder::operator=(const RecordDecoder &other)
{
    if (this != &other) {
        // The copy is complete before anything of this decoder changes, and its reader is then
        // moved in, as a reader cannot be assigned from another.
        RecordDecoder copy(other);
        *this = std::move(copy);
    }
    return *this;
}

RecordDecoder::~RecordDecoder() = default;

// The fast parser takes the usual line. Whatever it refuses is gone through again token by token,
// which finds the place and wording of the error; bytes is sized and filled anew for that.
bool RecordDecoder::parseBytes(const char *p, const char *end, DecodedRecord *out)
{
    if (recordhex::parseWellFormed(p, end, &out->bytes))
        return true;
    // n bytes take 3n - 1 characters, two digits each and a blank between: "01 02 03" has 8, and
    // (8 + 1) / 3 is 3. A token that passes the checks below with index n ends 3n + 2 characters
    // in, so it has room. After an error bytes keeps this size and its content means nothing.
    const int most = int(end - p + 1) / 3;
    out->bytes.resize(most);
    uint8_t *bytes = reinterpret_cast<uint8_t *>(out->bytes.data());
    int n = 0;
    while (p < end) {
        const char *start = p;
        // Exactly one blank separates two bytes. In "01  02" the second token starts at a blank
        // and is empty, which is reported as byte 2; a tab counts as part of a token.
        while (p < end && *p != ' ')
            ++p;
        const int digits = int(p - start);
        if (digits != 2) {
            out->error = digits == 0 ? QStringLiteral("byte %1: extra blank").arg(n + 1)
                                     : QStringLiteral("byte %1: '%2' is not two hex digits")
                                           .arg(n + 1)
                                           .arg(printable(start, digits));
            return false;
        }
        const int hi = recordhex::digit(start[0]);
        const int lo = recordhex::digit(start[1]);
        if (hi < 0 || lo < 0) {
            out->error = QStringLiteral("byte %1: '%2' is not hexadecimal")
                             .arg(n + 1)
                             .arg(printable(start, 2));
            return false;
        }
        if (n < most)
            bytes[n] = static_cast<uint8_t>(hi << 4 | lo);
        ++n;
        if (p < end) {
            ++p; // the blank
            // Has to be tested here: with p at the end the loop would stop, and "01 " would pass
            // as one byte.
            if (p == end) {
                out->error = QStringLiteral("blank after the last byte");
                return false;
            }
        }
    }
    out->bytes.resize(n);
    return true;
}

// False is for a blank line, and out is then left as it was. A malformed line gives true, with the
// error in the record. The journal's time is taken last because follow() is what finds it.
bool RecordDecoder::decodeLine(const QByteArray &text, int lineNumber, DecodedRecord *out)
{
    if (!parseLine(text, lineNumber, out))
        return false;
    follow(out);
    takeJournalTime(out);
    return true;
}

// The renderers read timeMs while the journal's match sets journalTime, so this has to run after
// follow() and before a journaled record is rendered. Without a match timeMs stays empty, as
// parseLine left it.
void RecordDecoder::takeJournalTime(DecodedRecord *r)
{
    if (r->journaled)
        r->journalTime.copyTo(&r->timeMs);
}

// Does nothing without a journal, and attaching another one brings a new reader that is not
// reading ahead: call this after attaching.
void RecordDecoder::readJournalAhead()
{
    if (m_journal)
        m_journal->readAhead();
}

// The journal comes first, since countGap uses the session and the number of unrecorded frames
// that annotate puts into the record. Kinds other than Frame carry no counter and leave the last
// one alone.
void RecordDecoder::follow(DecodedRecord *r)
{
    if (!r->wellFormed())
        return;
    annotate(r);
    if (r->kind == DecodedRecord::Kind::Frame)
        countGap(r);
}

bool RecordDecoder::parseLine(const QByteArray &text, int lineNumber, DecodedRecord *out)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    // The line end "\r\n" is split at '\n' by the caller, which leaves the '\r' here. Dropping it
    // before the blank test makes a line of '\r' alone count as blank.
    if (end > p && end[-1] == '\r')
        --end;
    const char *q = p;
    while (q < end && (*q == ' ' || *q == '\t'))
        ++q;
    if (q == end)
        return false;

    DecodedRecord &r = *out;
    r.file = m_file;
    r.line = lineNumber;
    // The record may still hold the line before, so what a later step sets only in some cases is
    // cleared here. The time, the bytes and the frame's fields are not: they count only for a kind
    // that fills them.
    r.error.clear();
    r.codes.clear();
    r.missingFrames = 0;
    // Stands until classify finds a kind, so each early return below leaves a malformed record
    // with its error.
    r.kind = DecodedRecord::Kind::Malformed;
    r.journaled = false;
    r.session = 0;
    r.written = true;
    r.notWrittenReason.clear();
    r.unrecordedFrames = 0;
    r.timeMs.resize(0); // its buffer kept, as the time's

    const int length = int(end - p);
    // The length is tested first because validTime reads the full time without looking for the
    // line's end.
    if (length < kTimeLength || !validTime(p)) {
        r.error = QStringLiteral("bad time '%1'; expected yyyy-MM-dd hh:mm:ss")
                      .arg(printable(p, qMin(length, kTimeLength)));
        return true;
    }
    const char *tag = p + kTimeLength;
    // Cut to what the line has left: memcmp then runs only on a full tag, and the error quotes no
    // more than is there.
    const int tagLength = qMin(int(end - tag), kTagLength);
    const bool tx = tagLength == kTagLength && std::memcmp(tag, kTxTag, kTagLength) == 0;
    const bool rx = tagLength == kTagLength && std::memcmp(tag, kRxTag, kTagLength) == 0;
    if (!tx && !rx) {
        r.error = QStringLiteral("'%1' after the time; expected ' tx data: ' or ' rx data: '")
                      .arg(printable(tag, tagLength));
        return true;
    }
    // In place: a record reused line after line keeps its buffer.
    r.time.resize(kTimeLength);
    QChar *time = r.time.data();
    for (int i = 0; i < kTimeLength; ++i)
        time[i] = QLatin1Char(p[i]);
    // Set before classify, which decides by the direction what the bytes may be.
    r.transmit = tx;
    if (!parseBytes(tag + kTagLength, end, &r))
        return true;
    classify(&r);
    return true;
}

// classify needs nothing of a decoder but the wish for codes, so a temporary one will do. There is
// no line, journal or previous frame here, and those parts of the record keep their defaults.
DecodedRecord RecordDecoder::decodeFrame(const QByteArray &bytes, bool withCodes)
{
    DecodedRecord r;
    r.bytes = bytes;
    RecordDecoder(QString(), withCodes).classify(&r);
    return r;
}

// Received bytes are always accepted, as a register reply or as plain bytes. Transmitted ones must
// have a frame's size and header; otherwise the error is set and the kind stays what the caller
// made it, Malformed in parseLine.
void RecordDecoder::classify(DecodedRecord *out) const
{
    DecodedRecord &r = *out;
    const bool tx = r.transmit;
    const auto *b = reinterpret_cast<const uint8_t *>(r.bytes.constData());
    if (!tx) {
        r.kind = icd::decodeRegisterReply(r.bytes, &r.fields) ? DecodedRecord::Kind::RegisterReply
                                                              : DecodedRecord::Kind::Received;
        return;
    }
    // Comes before any byte is looked at: the header test and the offsets below rely on a frame's
    // full size.
    if (r.bytes.size() != icd::kFrameSize) {
        r.error
            = QStringLiteral("%1 bytes; a frame has %2").arg(r.bytes.size()).arg(icd::kFrameSize);
        return;
    }
    if (b[0] != icd::kHeader0 || b[1] != icd::kHeader1) {
        // The expected bytes are fixed text in this message, not made from kHeader0 and kHeader1,
        // so a change of those has to be made here too.
        r.error = QStringLiteral("frame starts %1; expected 9F E4")
                      .arg(QString::fromLatin1(r.bytes.left(2).toHex(' ').toUpper()));
        return;
    }

    r.kind = DecodedRecord::Kind::Frame;
    r.type = b[icd::kTypeOffset];
    r.p0 = b[icd::kParaOffset];
    r.p1 = b[icd::kParaOffset + 1];
    r.counter = b[icd::kCounterOffset];
    r.mode = b[icd::kModeOffset];
    // A wrong sum or CRC does not make the record malformed. The results are kept for the
    // renderers, and the other fields are filled as usual.
    r.checks = icd::checkFrame(b);
    if (m_withCodes) {
        // Sized first, since unpackCodes writes straight into the vector. Without withCodes it
        // stays empty, which the renderers take as no codes to show.
        r.codes.resize(icd::kChannels);
        icd::unpackCodes(b + icd::kDacDataOffset, r.codes.data());
    }
}

bool RecordDecoder::attachJournal(const QString &journalPath)
{
    auto reader = std::make_unique<kr508::JournalReader>();
    // The new reader is opened before the old one is given up: when this fails, the journal
    // attached so far goes on being used.
    if (!reader->open(journalPath))
        return false;
    m_journal = std::move(reader);
    // Events held from the journal before would otherwise be compared with lines ahead of the new
    // journal's own.
    m_ahead.clear();
    return true;
}

void RecordDecoder::attachJournalText(const QByteArray &journal)
{
    m_journal = std::make_unique<kr508::JournalReader>();
    m_journal->openText(journal);
    m_ahead.clear();
}

void RecordDecoder::annotate(DecodedRecord *r)
{
    if (!m_journal)
        return;
    // The lines of the file and the journal's events with a line are written in the same order
    // by the same writer; a line another program wrote, or an event cut off, is passed over by
    // looking a bounded way ahead for the event that has this line's direction, second and (for
    // a frame) counter and type.
    constexpr std::size_t kLookAhead = 512;
    if (r->time.size() < kTimeLength)
        return; // no line's time: no event has it
    const QChar *second = r->time.constData(); // the line's time, to the second
    const auto sameSecond
        = [second](const kr508::JournalText &time) { return time.startsWith(second, kTimeLength); };
    const auto isLines = [r, &sameSecond](const kr508::JournalEntry &e) {
        // hasRecord() rules out session events and events marked as not recorded, which have no
        // line that could match.
        if (!e.hasRecord() || e.transmit != r->transmit || !sameSecond(e.time))
            return false;
        // The counter and type tell apart frames of the same second. A received line has nothing
        // of the kind, so several in one second are matched in the order they come.
        if (r->kind == DecodedRecord::Kind::Frame)
            return e.counter == r->counter && e.type == r->type;
        // Reply and Received are both accepted: the journal's kind need not be the one classify
        // found for the bytes.
        return e.kind != kr508::JournalEntry::Kind::Frame;
    };
    // Events in m_ahead come before the reader's next one, so the short way is open only when none
    // are held.
    if (m_ahead.empty()) {
        // Most lines: the journal's next event, taken where it lies.
        const kr508::JournalEntry *next = m_journal->peek();
        if (!next)
            return; // no event for this line
        if (isLines(*next)) {
            // Before pop(), since the event belongs to the reader and the pointer holds only until
            // then. An event that does not match stays in the reader, and the loop below takes it.
            take(*next, 0, r);
            m_journal->pop();
            return;
        }
    }
    // Goes through the events already held and then takes more from the reader, up to kLookAhead
    // in all. When none matches they stay held, because a line that is not in the journal must not
    // use up the events of the lines after it.
    std::size_t i = 0;
    for (;; ++i) {
        if (i == m_ahead.size()) {
            kr508::JournalEntry e;
            // Not latched at the journal's end: a followed file's journal grows behind it.
            if (i >= kLookAhead || !m_journal->next(&e))
                return; // no event for this line

            m_ahead.push_back(std::move(e));
        }
        if (isLines(m_ahead[i]))
            break;
    }
    // Only unrecorded frames are counted among the events passed over. With frames 5 and 6
    // unrecorded and this line's frame 7 behind them, i is 2 and unrecorded is 2. A recorded frame
    // passed over has lost its line, and countGap still reports it as missing.
    int unrecorded = 0;
    for (std::size_t k = 0; k < i; ++k) {
        const kr508::JournalEntry &e = m_ahead[k];
        if (e.kind == kr508::JournalEntry::Kind::Frame && !e.recorded)
            ++unrecorded;
    }
    take(m_ahead[i], unrecorded, r);
    // The events passed over go together with the matched one: lines and events are in the same
    // order, so a later line is not expected to need them.
    m_ahead.erase(m_ahead.begin(), m_ahead.begin() + long(i) + 1);
}

// journalTime is left as the journal's own text here; takeJournalTime makes the QString. The
// unrecorded frames are noted on a frame only, where countGap subtracts them.
void RecordDecoder::take(const kr508::JournalEntry &e, int unrecorded, DecodedRecord *r)
{
    r->journaled = true;
    r->session = e.session;
    r->journalTime = e.time;
    r->written = e.written;
    // Assigned only when there is one or was one: most frames are written.
    if (!e.written)
        r->notWrittenReason = e.reason;
    else if (!r->notWrittenReason.isNull())
        r->notWrittenReason = QString();
    r->unrecordedFrames = r->kind == DecodedRecord::Kind::Frame ? unrecorded : 0;
}

// Works on the counters of successive frames. A negative m_lastCounter means that there is no
// frame to compare with yet. A frame without a journal event is taken to belong to the same run as
// the one before.
void RecordDecoder::countGap(DecodedRecord *r)
{
    // A new session's counter starts where its program's starts: no gap to the last session's.
    const bool sameRun = m_lastCounter >= 0 && (!r->journaled || r->session == m_lastSession);
    if (sameRun) {
        // The counter is one byte and wraps: from 254 to 1 gives (1 - 254 - 1 + 256) % 256 = 2,
        // for 255 and 0. Adding 256 keeps the sum from being negative. A loss of exactly 256
        // frames gives 0 and does not show, and a repeated counter gives 255.
        const int gap = (r->counter - m_lastCounter - 1 + 256) % 256;
        // Unrecorded frames were sent, so they are not missing: from 4 to 7 with 5 and 6
        // unrecorded leaves 0. The lower limit is needed because their number can exceed the gap,
        // which wraps at 256.
        r->missingFrames = qMax(0, gap - r->unrecordedFrames);
    }
    // Also after a change of session, so that the next frame is compared with this one.
    m_lastCounter = r->counter;
    if (r->journaled)
        m_lastSession = r->session;
}

// Blank lines give no record but are counted, so the line numbers are those of the file. An empty
// journal is the same as none.
QVector<DecodedRecord> RecordDecoder::decodeText(
    const QByteArray &text, const QString &fileName, bool withCodes, const QByteArray &journal)
{
    RecordDecoder decoder(fileName, withCodes);
    if (!journal.isEmpty())
        decoder.attachJournalText(journal);
    QVector<DecodedRecord> records;
    int lineNumber = 0;
    int start = 0;
    while (start < text.size()) {
        int stop = text.indexOf('\n', start);
        // The last line may lack its '\n'. A text that does end in one gives no further line, as
        // start is then the text's size.
        if (stop < 0)
            stop = text.size();
        ++lineNumber;
        DecodedRecord record;
        if (decoder.decodeLine(text.mid(start, stop - start), lineNumber, &record))
            records.append(record);
        start = stop + 1;
    }
    return records;
}

namespace {

// A field with binaryDigits is shown in base 2, filled with zeros to that width: 5 with 4 digits
// is "0101".
QString fieldValueText(const icd::RegisterField &f)
{
    return f.binaryDigits > 0
        ? QStringLiteral("%1").arg(f.value, f.binaryDigits, 2, QLatin1Char('0'))
        : QString::number(f.value);
}

// Only the low eight bits are shown, always as two digits: 10 gives "0A".
QString hex2(int v)
{
    static const char digits[] = "0123456789ABCDEF";
    const QChar pair[2] = { QLatin1Char(digits[(v >> 4) & 0xF]), QLatin1Char(digits[v & 0xF]) };
    return QString(pair, 2);
}

} // namespace

QString registerFieldsText(const ParsedData &fields)
{
    QStringList parts;
    for (const icd::RegisterField &f : icd::registerFields(fields))
        parts << QStringLiteral("%1: %2").arg(QLatin1String(f.name), fieldValueText(f));
    return parts.join(QStringLiteral(", "));
}

namespace {

// The keys, made once (a QString key costs a JSON object far less than a Latin-1 one).
struct JsonKeys
{
    const QString file = QStringLiteral("file");
    const QString line = QStringLiteral("line");
    const QString error = QStringLiteral("error");
    const QString time = QStringLiteral("time");
    const QString direction = QStringLiteral("direction");
    const QString tx = QStringLiteral("tx");
    const QString rx = QStringLiteral("rx");
    const QString type = QStringLiteral("type");
    const QString p0 = QStringLiteral("p0");
    const QString p1 = QStringLiteral("p1");
    const QString counter = QStringLiteral("counter");
    const QString mode = QStringLiteral("mode");
    const QString headerSumOk = QStringLiteral("header_sum_ok");
    const QString crcOk = QStringLiteral("crc_ok");
    const QString frameSumOk = QStringLiteral("frame_sum_ok");
    const QString missingFrames = QStringLiteral("missing_frames");
    const QString codes = QStringLiteral("codes");
    const QString fields = QStringLiteral("fields");
    const QString bytes = QStringLiteral("bytes");
    const QString timeMs = QStringLiteral("time_ms");
    const QString session = QStringLiteral("session");
    const QString written = QStringLiteral("written");
    const QString notWrittenReason = QStringLiteral("not_written_reason");
    const QString unrecordedFrames = QStringLiteral("unrecorded_frames");
    std::array<QString, icd::kRegisterFieldCount> fieldNames;

    JsonKeys()
    {
        // Only the names are wanted, so an empty ParsedData will do. The names are kept by
        // position, and registerFieldsObject pairs them with values by the same position.
        const auto f = icd::registerFields(ParsedData());
        for (std::size_t i = 0; i < f.size(); ++i)
            fieldNames[i] = QString::fromLatin1(f[i].name);
    }
};

const JsonKeys &keys()
{
    // A local static is initialised once even when several threads come here first, and it is only
    // read afterwards.
    static const JsonKeys k;
    return k;
}

} // namespace

QJsonObject registerFieldsObject(const ParsedData &fields)
{
    const JsonKeys &k = keys();
    const auto f = icd::registerFields(fields);
    QJsonObject object;
    for (std::size_t i = 0; i < f.size(); ++i)
        object.insert(k.fieldNames[i], int(f[i].value));
    return object;
}

QByteArray registerFieldsJson(const ParsedData &fields)
{
    return jsonLine(registerFieldsObject(fields));
}

namespace {

// Every key a frame has, made once a thread and file: a frame's object is a copy of it with its
// values replaced, which costs the object far less than adding each key.
QJsonObject frameTemplate(const JsonKeys &k, const QString &file)
{
    thread_local QJsonObject frame;
    thread_local QString frameFile;
    // Strings that share their text have the same address, so the usual case needs no comparison
    // of characters. The copy kept in frameFile holds that text alive, so the address cannot pass
    // to another name.
    if (frame.isEmpty() || (frameFile.constData() != file.constData() && frameFile != file)) {
        frameFile = file;
        frame = QJsonObject();
        frame.insert(k.file, file);
        // The values from here on are placeholders, and recordToJsonObject has to replace every
        // one for a frame. A key that a frame may lack, such as missing_frames or codes, must not
        // be added here, or it would appear in all frames.
        for (const QString *key : { &k.line, &k.type, &k.p0, &k.p1, &k.counter, &k.mode })
            frame.insert(*key, 0);
        for (const QString *key : { &k.time, &k.direction })
            frame.insert(*key, QString());
        for (const QString *key : { &k.headerSumOk, &k.crcOk, &k.frameSumOk })
            frame.insert(*key, false);
    }
    return frame;
}

} // namespace

// A malformed record has just its file, line and error. QJsonObject keeps its keys sorted, so the
// order of the inserts does not decide the order in the output.
QJsonObject recordToJsonObject(const DecodedRecord &r)
{
    const JsonKeys &k = keys();
    const bool frame = r.kind == DecodedRecord::Kind::Frame;
    QJsonObject o = frame ? frameTemplate(k, r.file) : QJsonObject();
    if (!frame)
        o.insert(k.file, r.file);
    o.insert(k.line, r.line);
    if (!r.wellFormed()) {
        o.insert(k.error, r.error);
        return o;
    }
    o.insert(k.time, r.time);
    o.insert(k.direction, r.transmit ? k.tx : k.rx);
    switch (r.kind) {
    case DecodedRecord::Kind::Frame:
        o.insert(k.type, r.type);
        o.insert(k.p0, r.p0);
        o.insert(k.p1, r.p1);
        o.insert(k.counter, r.counter);
        o.insert(k.mode, r.mode);
        o.insert(k.headerSumOk, r.checks.headerSum);
        o.insert(k.crcOk, r.checks.crc);
        o.insert(k.frameSumOk, r.checks.frameSum);
        // Left out when there is nothing to report; a reader of the JSON has to take a missing key
        // as 0.
        if (r.missingFrames > 0)
            o.insert(k.missingFrames, r.missingFrames);
        if (!r.codes.isEmpty()) {
            QJsonArray codes;
            for (int code : r.codes)
                codes.append(code);
            o.insert(k.codes, codes);
        }
        break;
    case DecodedRecord::Kind::RegisterReply:
        o.insert(k.fields, registerFieldsObject(r.fields));
        break;
    case DecodedRecord::Kind::Received:
        o.insert(k.bytes, QString::fromLatin1(r.bytes.toHex(' ').toUpper()));
        break;
    // Has already returned above; named here so that the switch lists this kind too.
    case DecodedRecord::Kind::Malformed:
        break;
    }
    // The time to the second stays under its own key, and the journal's is added beside it.
    // Whether it was written and how many went unrecorded is told of frames only.
    if (r.journaled) {
        o.insert(k.timeMs, r.timeMs);
        o.insert(k.session, r.session);
        if (r.kind == DecodedRecord::Kind::Frame) {
            o.insert(k.written, r.written);
            if (!r.written)
                o.insert(k.notWrittenReason, r.notWrittenReason);
            if (r.unrecordedFrames > 0)
                o.insert(k.unrecordedFrames, r.unrecordedFrames);
        }
    }
    return o;
}

QByteArray recordToJson(const DecodedRecord &r)
{
    QByteArray out;
    appendRecordJson(out, r);
    return out;
}

QByteArray jsonLine(const QJsonObject &object)
{
    // The compact form has no line breaks, and one inside a string is escaped, so the result is a
    // single line. Its end is left to the caller.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

namespace {

// A register configuration's switches that are on, in the fields' order, joined by '+'.
QString configFlagsText(const icd::RegConfig &c)
{
    QString flags;
    for (const icd::RegisterFieldSpec &f : icd::kRegisterFields) {
        // A field that is no part of the configuration has no configured function, which is tested
        // before the call. A width of one bit is what makes a field a switch.
        if (!f.configured || f.bits != 1 || !f.configured(c))
            continue;
        if (!flags.isEmpty())
            flags += QLatin1Char('+');
        flags += QLatin1String(f.name);
    }
    return flags.isEmpty() ? QStringLiteral("none") : flags;
}

// The configuration's codes after its switches, in the order the text has always had.
constexpr std::array<std::size_t, 2> kConfigCodeFields { icd::registerFieldIndex("ICON18"),
    icd::registerFieldIndex("N_CLKDIV18") };

// Every kind of record; the frames of the voltage commands and register reads go the short
// way below.
QString textOf(const DecodedRecord &r)
{
    QString out;
    out.reserve(160);
    out += r.file;
    out += QLatin1Char(':');
    out += QString::number(r.line);
    out += QLatin1String(": ");
    // The bad token is quoted from the file: its controls are shown, not obeyed.
    if (!r.wellFormed())
        return withControlsEscaped(out + r.error);

    // The journal's time replaces the line's here, where the JSON gives both.
    out += r.journaled ? r.timeMs : r.time;
    out += r.transmit ? QLatin1String(" tx ") : QLatin1String(" rx ");
    if (r.kind == DecodedRecord::Kind::RegisterReply)
        return out + QLatin1String("register reply ") + registerFieldsText(r.fields);
    if (r.kind == DecodedRecord::Kind::Received) {
        return out
            + QStringLiteral("%1 bytes, too short for a register reply: %2")
                  .arg(r.bytes.size())
                  .arg(QString::fromLatin1(r.bytes.toHex(' ').toUpper()));
    }

    out += QLatin1String("type ");
    out += QString::number(r.type);
    out += QLatin1String(" (");
    out += icd::frameTypeName(r.type);
    out += QLatin1String(") ");
    if (r.type == icd::kTypeRegConfig) {
        // A configuration fills four parameter bytes and the record keeps only two, so they are
        // read from the frame itself. classify has checked the frame's size.
        const auto b = reinterpret_cast<const uint8_t *>(r.bytes.constData()) + icd::kParaOffset;
        const icd::RegConfig c = icd::unpackRegConfig(b[0], b[1], b[2], b[3]);
        out += QStringLiteral("DAC %1 channel %2 flags %3")
                   .arg(c.dacNumber)
                   .arg(c.channel)
                   .arg(configFlagsText(c));
        for (std::size_t i : kConfigCodeFields) {
            const icd::RegisterFieldSpec &f = icd::kRegisterFields[i];
            out += QLatin1Char(' ');
            out += QLatin1String(f.name);
            out += QLatin1Char(' ');
            // Binary, filled with zeros to the field's width: the value 2 in a field of 3 bits
            // would be "010".
            out += QStringLiteral("%1").arg(f.configured(c), f.bits, 2, QLatin1Char('0'));
        }
    } else if (r.type == icd::kTypeRegRead) {
        out += QLatin1String("DAC ");
        out += QString::number(r.p0);
    } else {
        const QString group = icd::groupName(uint8_t(r.p0));
        const QString sub = icd::subGroupName(uint8_t(r.p0), uint8_t(r.p1));
        out += QLatin1String("group ");
        out += hex2(r.p0);
        out += QLatin1Char(' ');
        out += group.isEmpty() ? QStringLiteral("(none)") : group;
        out += QLatin1String(" subgroup ");
        out += hex2(r.p1);
        out += QLatin1Char(' ');
        out += sub.isEmpty() ? QStringLiteral("(none)") : sub;
    }
    const auto okBad = [](bool ok) { return ok ? QLatin1String("ok") : QLatin1String("bad"); };
    out += QLatin1String(", counter ");
    out += QString::number(r.counter);
    out += QLatin1String(", mode ");
    out += QString::number(r.mode);
    out += QLatin1String(", header sum ");
    out += okBad(r.checks.headerSum);
    out += QLatin1String(", CRC ");
    out += okBad(r.checks.crc);
    out += QLatin1String(", frame sum ");
    out += okBad(r.checks.frameSum);
    // The first session is the usual one; only a later one is named.
    if (r.journaled && r.session > 1)
        out += QStringLiteral(", session %1").arg(r.session);
    if (r.journaled && !r.written)
        out += QStringLiteral(", NOT SENT (%1)").arg(r.notWrittenReason);
    if (r.unrecordedFrames > 0)
        out += QStringLiteral(", %1 frames sent unrecorded before it").arg(r.unrecordedFrames);
    if (r.missingFrames > 0)
        out += QStringLiteral(", %1 frames missing before it").arg(r.missingFrames);
    // Without codes there are no rows. The division counts full rows, so at() stays within the
    // vector.
    for (int row = 0; row < r.codes.size() / icd::kColumns; ++row) {
        out += QLatin1String("\n   ");
        for (int column = 0; column < icd::kColumns; ++column)
            out += QStringLiteral(" %1").arg(r.codes.at(row * icd::kColumns + column), 4);
    }
    return out;
}

} // namespace

namespace {

// What the frames' texts are made of, in UTF-8, made once.
struct TextParts
{
    QByteArray typeName[256];
    QByteArray group[256]; // "AA 所有DAC", "01 A/B分组", "05 (none)"
    QByteArray subGroup[4][256]; // by group list position

    // The type and both selectors are single bytes, so tables of 256 cover every value and a
    // frame's text needs no lookup by name.
    TextParts()
    {
        const auto named = [](int selector, const QString &name) {
            return (hex2(selector) + QLatin1Char(' ')
                + (name.isEmpty() ? QStringLiteral("(none)") : name))
                .toUtf8();
        };
        for (int v = 0; v < 256; ++v) {
            typeName[v] = icd::frameTypeName(v).toUtf8();
            group[v] = named(v, icd::groupName(uint8_t(v)));
        }
        for (int g = 0; g < 256; ++g) {
            const int index = icd::groupIndexOf(uint8_t(g));
            // Several group values may share a list, which is then filled once. Its first entry
            // shows whether that was done, since named() never gives an empty text. The list
            // position has to stay below subGroup's first dimension.
            if (index < 0 || !subGroup[index][0].isEmpty())
                continue;
            for (int v = 0; v < 256; ++v)
                subGroup[index][v] = named(v, icd::subGroupName(uint8_t(g), uint8_t(v)));
        }
    }
};

const TextParts &textParts()
{
    static const TextParts parts;
    return parts;
}

// A line's text written by pointer into room made for it beforehand, then appended in one
// piece: a call to QByteArray::append for every byte cost more than the rest of the line.
class LineWriter
{
public:
    // most: at least as many bytes as the line will have.
    LineWriter(QByteArray &out, std::size_t most)
        : m_out(out)
    {
        // One buffer for all the writers of a thread, grown when needed and never shrunk. Two
        // writers alive at once on a thread would write over each other, so finish one before
        // making the next.
        thread_local std::vector<char> room;
        if (room.size() < most)
            room.resize(most);
        m_begin = room.data();
        m_p = m_begin;
    }
    // The text reaches the output only here; until the writer is gone, out does not have it.
    ~LineWriter() { m_out.append(m_begin, int(m_p - m_begin)); }
    LineWriter(const LineWriter &) = delete;
    LineWriter &operator=(const LineWriter &) = delete;

    // None of the writing methods checks for room: the most given to the constructor has to cover
    // everything that is put.
    void put(char c) { *m_p++ = c; }
    void put(const char *s, std::size_t n)
    {
        std::memcpy(m_p, s, n);
        m_p += n;
    }
    // For string literals: N counts the terminating zero, which must not get into the text.
    template <std::size_t N> void put(const char (&s)[N]) { put(s, N - 1); }
    void put(const QByteArray &b) { put(b.constData(), std::size_t(b.size())); }
    // Decimal, blanks before it up to width characters.
    void number(unsigned v, int width = 0)
    {
        // Ten digits are the most a 32-bit value has. They are produced last digit first and
        // written out in reverse: 42 with width 4 gives '2', '4', then two blanks and "42".
        char digits[12];
        int n = 0;
        // Runs at least once, so 0 is written as "0".
        do {
            digits[n++] = char('0' + v % 10);
            v /= 10;
        } while (v > 0);
        for (int pad = width - n; pad > 0; --pad)
            *m_p++ = ' ';
        while (n > 0)
            *m_p++ = digits[--n];
    }

private:
    QByteArray &m_out;
    char *m_begin;
    char *m_p;
};

// The file's name in UTF-8, remembered from the last record of this thread.
const QByteArray &utf8Name(const QString &name)
{
    thread_local QString last;
    thread_local QByteArray utf8;
    // Records of one file share the name's text: comparing where it lies is enough.
    if (last.isNull() || (last.constData() != name.constData() && last != name)) {
        // Keeping the string as well as its UTF-8 form is what makes the comparison by address
        // valid: while it is held, no other text can lie there. The reference returned holds until
        // this thread asks for another name.
        last = name;
        utf8 = name.toUtf8();
    }
    return utf8;
}

} // namespace

// The wording is the same as in textOf, which still has its own branches for these frames: a
// change to one has to be made in the other.
void appendRecordText(QByteArray &out, const DecodedRecord &r)
{
    const bool shortWay = r.kind == DecodedRecord::Kind::Frame && r.type != icd::kTypeRegConfig;
    if (!shortWay) {
        out += textOf(r).toUtf8();
        return;
    }
    const TextParts &parts = textParts();
    const QByteArray &name = utf8Name(r.file);
    // Digits, but the journal's time is any text an edited journal holds.
    const QString &time = r.journaled ? r.timeMs : r.time;
    // A time of plain ASCII is copied character by character, without making a UTF-8 copy for the
    // line. Its size() is then also its number of bytes, as the room reserved below needs.
    const bool asciiTime
        = std::all_of(time.begin(), time.end(), [](QChar c) { return c.unicode() < 0x80; });
    const QByteArray timeUtf8 = asciiTime ? QByteArray() : time.toUtf8();
    const QByteArray reason
        = r.journaled && !r.written ? r.notWrittenReason.toUtf8() : QByteArray();
    const int index = icd::groupIndexOf(uint8_t(r.p0));
    const QByteArray &typeName = parts.typeName[uint8_t(r.type)];
    const QByteArray &group = parts.group[uint8_t(r.p0)];
    // By pointer: a copy of the shared text would count its references on every thread's line.
    static const QByteArray none;
    const QByteArray &subGroup = index >= 0 ? parts.subGroup[index][uint8_t(r.p1)] : none;
    // The fixed words and eleven numbers of ten digits at most, a code's row of 16 at most
    // 16 blanks and numbers of ten.
    const std::size_t most = name.size() + time.size() + timeUtf8.size() + reason.size()
        + typeName.size() + group.size() + subGroup.size() + 400
        + std::size_t(r.codes.size() / icd::kColumns) * 200;
    // The room is fixed from here on. Words or numbers added below have to fit in the 400 bytes
    // counted for the fixed part, or that number must grow.
    LineWriter w(out, most);
    w.put(name);
    w.put(':');
    w.number(unsigned(r.line));
    w.put(": ");
    if (asciiTime) {
        for (const QChar c : time)
            w.put(char(c.unicode()));
    } else {
        w.put(timeUtf8);
    }
    w.put(r.transmit ? " tx type " : " rx type ", 9);
    w.number(unsigned(r.type));
    w.put(" (");
    w.put(typeName);
    w.put(") ");
    if (r.type == icd::kTypeRegRead) {
        w.put("DAC ");
        w.number(unsigned(r.p0));
    } else {
        w.put("group ");
        w.put(group);
        w.put(" subgroup ");
        // A group value without a list has no prepared texts, so its subgroup is spelled out here
        // in the same form.
        if (index >= 0) {
            w.put(subGroup);
        } else {
            w.put(hex2(r.p1).toLatin1());
            w.put(" (none)");
        }
    }
    const auto okBad = [&w](bool ok) { ok ? w.put("ok") : w.put("bad"); };
    w.put(", counter ");
    w.number(unsigned(r.counter));
    w.put(", mode ");
    w.number(unsigned(r.mode));
    w.put(", header sum ");
    okBad(r.checks.headerSum);
    w.put(", CRC ");
    okBad(r.checks.crc);
    w.put(", frame sum ");
    okBad(r.checks.frameSum);
    // The first session is the usual one; only a later one is named.
    if (r.journaled && r.session > 1) {
        w.put(", session ");
        w.number(unsigned(r.session));
    }
    if (r.journaled && !r.written) {
        w.put(", NOT SENT (");
        w.put(reason);
        w.put(')');
    }
    if (r.unrecordedFrames > 0) {
        w.put(", ");
        w.number(unsigned(r.unrecordedFrames));
        w.put(" frames sent unrecorded before it");
    }
    if (r.missingFrames > 0) {
        w.put(", ");
        w.number(unsigned(r.missingFrames));
        w.put(" frames missing before it");
    }
    // A row takes 4 bytes for the line break and indent, and for each of 16 columns a blank and at
    // most ten digits: 4 + 16 * 11 = 180, within the 200 counted per row.
    for (int row = 0; row < r.codes.size() / icd::kColumns; ++row) {
        w.put("\n   ");
        for (int column = 0; column < icd::kColumns; ++column) {
            w.put(' ');
            w.number(unsigned(r.codes.at(row * icd::kColumns + column)), 4);
        }
    }
}

QString recordToText(const DecodedRecord &r)
{
    // Goes through the UTF-8 form and back, so that both ways to get a record's text give the same
    // words.
    QByteArray out;
    appendRecordText(out, r);
    return QString::fromUtf8(out);
}
