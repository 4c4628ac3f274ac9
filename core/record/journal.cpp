#include "journal.h"

#include "platform_file.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QUuid>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace kr508 {

namespace {

QString hex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

const QLatin1String kSuffix(".txt");

} // namespace

QString journalNameFor(const QString &recordFile)
{
    QString base = recordFile;
    if (base.endsWith(kSuffix))
        base.chop(kSuffix.size());
    return base + QStringLiteral(".jsonl");
}

QString journalTime(const QDateTime &time)
{
    return QLocale::c().toString(time, QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

void JournalWriter::begin(
    const QString &recordFile, const QDateTime &time, const QJsonObject &about)
{
    if (active())
        end(time);
    m_name = journalNameFor(recordFile);
    m_session = QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_start = about;
    m_start.insert(QStringLiteral("event"), QStringLiteral("session-start"));
    m_start.insert(QStringLiteral("time"), journalTime(time));
    m_start.insert(QStringLiteral("record_file"), recordFile);
    if (!m_start.contains(QStringLiteral("program")))
        m_start.insert(QStringLiteral("program"), QCoreApplication::applicationName());
    if (!m_start.contains(QStringLiteral("version")))
        m_start.insert(QStringLiteral("version"), QCoreApplication::applicationVersion());
    m_start.insert(QStringLiteral("pid"), QCoreApplication::applicationPid());
    m_startWritten = false;
    m_frames = m_notWritten = m_recordsLost = 0;
}

void JournalWriter::describe(const QJsonObject &about)
{
    if (!active())
        return;
    if (!m_startWritten) {
        for (auto it = about.begin(); it != about.end(); ++it)
            m_start.insert(it.key(), it.value());
        return;
    }
    QJsonObject info = about;
    info.insert(QStringLiteral("event"), QStringLiteral("session-info"));
    info.insert(QStringLiteral("time"), m_start.value(QStringLiteral("time")));
    write(info);
}

void JournalWriter::flushStart()
{
    if (m_startWritten)
        return;
    m_startWritten = true;
    write(m_start);
}

void JournalWriter::frame(const QDateTime &time, int counter, int type, bool written,
    const QString &reasonKind, const QString &reasonText, bool recorded)
{
    if (!active())
        return;
    ++m_frames;
    m_notWritten += written ? 0 : 1;
    m_recordsLost += recorded ? 0 : 1;
    QJsonObject o {
        { QStringLiteral("event"), QStringLiteral("frame") },
        { QStringLiteral("time"), journalTime(time) },
        { QStringLiteral("direction"), QStringLiteral("tx") },
        { QStringLiteral("counter"), counter },
        { QStringLiteral("type"), type },
        { QStringLiteral("written"), written },
        { QStringLiteral("recorded"), recorded },
    };
    if (!written) {
        o.insert(QStringLiteral("reason"), reasonKind);
        if (!reasonText.isEmpty())
            o.insert(QStringLiteral("reason_text"), reasonText);
    }
    write(o);
}

void JournalWriter::reply(
    const QDateTime &time, int dac, bool readOk, const QByteArray &bytes, bool recorded)
{
    if (!active())
        return;
    m_recordsLost += recorded ? 0 : 1;
    QJsonObject o {
        { QStringLiteral("event"), QStringLiteral("reply") },
        { QStringLiteral("time"), journalTime(time) },
        { QStringLiteral("direction"), QStringLiteral("rx") },
        { QStringLiteral("dac"), dac },
        { QStringLiteral("read"), readOk },
        { QStringLiteral("bytes"), hex(bytes) },
        { QStringLiteral("recorded"), recorded },
    };
    ParsedData fields;
    if (icd::decodeRegisterReply(bytes, &fields)) {
        QJsonObject f;
        for (const icd::RegisterField &field : icd::registerFields(fields))
            f.insert(QLatin1String(field.name), static_cast<int>(field.value));
        o.insert(QStringLiteral("fields"), f);
    }
    write(o);
}

void JournalWriter::received(const QDateTime &time, const QByteArray &bytes, bool recorded)
{
    if (!active())
        return;
    m_recordsLost += recorded ? 0 : 1;
    write(QJsonObject {
        { QStringLiteral("event"), QStringLiteral("received") },
        { QStringLiteral("time"), journalTime(time) },
        { QStringLiteral("direction"), QStringLiteral("rx") },
        { QStringLiteral("bytes"), hex(bytes) },
        { QStringLiteral("recorded"), recorded },
    });
}

void JournalWriter::event(const QString &name, const QDateTime &time, QJsonObject fields)
{
    if (!active())
        return;
    fields.insert(QStringLiteral("event"), name);
    fields.insert(QStringLiteral("time"), journalTime(time));
    write(fields);
}

void JournalWriter::end(const QDateTime &time)
{
    if (!active())
        return;
    write(QJsonObject {
        { QStringLiteral("event"), QStringLiteral("session-end") },
        { QStringLiteral("time"), journalTime(time) },
        { QStringLiteral("frames"), m_frames },
        { QStringLiteral("not_written"), m_notWritten },
        { QStringLiteral("records_lost"), m_recordsLost },
    });
    m_file.close();
    m_session.clear();
}

void JournalWriter::write(QJsonObject object)
{
    flushStart();
    object.insert(QStringLiteral("session"), m_session);
    // A line is written whole or not at all, so a reader never meets half an event from us.
    std::string line = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    line += '\n';
    if (!m_file.isOpen() || !m_file.stillAtPath()) {
        if (!m_file.open(platform::fileSystemName(m_name))) {
            ++m_lost;
            return;
        }
    }
    if (!m_file.appendWhole(line))
        ++m_lost;
}

bool JournalReader::open(const QString &path)
{
    auto file = std::make_unique<QFile>();
    QString error;
    if (!platform::openForReading(*file, path, &error))
        return false;
    start(std::move(file));
    m_path = path;
    return true;
}

void JournalReader::start(std::unique_ptr<QIODevice> device)
{
    m_device = std::move(device);
    m_buffer.clear();
    m_at = 0;
    m_sessions.clear();
    m_lastSession = QString();
    m_skipped = 0;
}

std::unique_ptr<JournalReader> JournalReader::clone() const
{
    if (!m_device)
        return nullptr;
    auto copy = std::make_unique<JournalReader>();
    if (qobject_cast<QFile *>(m_device.get())) {
        if (!copy->open(m_path))
            return nullptr;
    } else {
        copy->openText(m_text);
    }
    // Where this one has read to, not where its device has.
    copy->m_device->seek(m_device->pos() - (m_buffer.size() - m_at));
    copy->m_sessions = m_sessions;
    copy->m_lastSession = m_lastSession;
    copy->m_lastSessionNumber = m_lastSessionNumber;
    copy->m_skipped = m_skipped;
    return copy;
}

void JournalReader::openText(const QByteArray &text)
{
    m_text = text;
    auto buffer = std::make_unique<QBuffer>();
    buffer->setData(m_text);
    buffer->open(QIODevice::ReadOnly);
    start(std::move(buffer));
}

namespace {

// The fields of an event that the decoder reads, each as the JSON value it had (Null: absent or
// null).
struct EventFields
{
    enum class Kind { Null, String, Integer, Bool };
    struct Value
    {
        Kind kind = Kind::Null;
        // A string: plain, the bytes of the line read (most events, no copy made); otherwise
        // text.
        QLatin1String plain;
        QString text;
        int integer = 0;
        bool flag = false;

        QString toString() const
        {
            if (kind != Kind::String)
                return QString();
            return plain.data() ? QString(plain) : text;
        }
        bool isString(QLatin1String s) const
        {
            return kind == Kind::String && (plain.data() ? plain == s : text == s);
        }
        bool isString(const QString &s) const
        {
            return kind == Kind::String && (plain.data() ? s == plain : text == s);
        }
        bool isEmptyString() const
        {
            return kind != Kind::String || (plain.data() ? plain.isEmpty() : text.isEmpty());
        }
        int toInt(int otherwise) const { return kind == Kind::Integer ? integer : otherwise; }
        bool toBool(bool otherwise) const { return kind == Kind::Bool ? flag : otherwise; }
    };
    enum Key { Event, Session, Time, Direction, Recorded, Counter, Type, Written, Reason, Keys };
    Value values[Keys];
};

int eventKey(const char *p, int n)
{
    const auto is = [p, n](const char *name) { return std::memcmp(p, name, std::size_t(n)) == 0; };
    switch (n) {
    case 4:
        return is("time") ? EventFields::Time : is("type") ? EventFields::Type : -1;
    case 5:
        return is("event") ? EventFields::Event : -1;
    case 6:
        return is("reason") ? EventFields::Reason : -1;
    case 7:
        return is("session") ? EventFields::Session
            : is("counter")  ? EventFields::Counter
            : is("written")  ? EventFields::Written
                             : -1;
    case 8:
        return is("recorded") ? EventFields::Recorded : -1;
    case 9:
        return is("direction") ? EventFields::Direction : -1;
    default:
        return -1;
    }
}

// A string without escapes or bytes outside printable ASCII: its end quote, or null.
const char *plainString(const char *p, const char *end)
{
    if (p == end || *p != '"')
        return nullptr;
    ++p;
    // Eight bytes a step while none of them is a quote, a backslash, a control byte or one
    // outside ASCII: the journal's times and session ids are most of its bytes.
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        const std::uint64_t stop = hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\'))
            | ((w - ones * 0x20) & ~w & highs) | (w & highs) | hasZero(w ^ (ones * 0x7F));
        if (stop)
            break;
        p += 8;
    }
    for (; p < end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"')
            return p;
        if (c < 0x20 || c > 0x7E || c == '\\')
            return nullptr;
    }
    return nullptr;
}

// The form the journal's writer gives every event: one flat object without blanks of plain
// strings, integers, true, false and null, no key twice. That is read here, some ten times faster
// than a whole JSON document; false for anything else, which QJsonDocument then reads (a valid
// line the same, an invalid one not at all).
bool readFlatEvent(const QByteArray &line, EventFields *out)
{
    const char *p = line.constData();
    const char *const end = p + line.size();
    if (end - p < 2 || *p != '{' || end[-1] != '}')
        return false;
    ++p;
    unsigned seen = 0;
    if (*p == '}')
        return p + 1 == end;
    for (;;) {
        const char *keyEnd = plainString(p, end);
        if (!keyEnd || keyEnd + 1 >= end || keyEnd[1] != ':')
            return false;
        const int key = eventKey(p + 1, int(keyEnd - p - 1));
        if (key >= 0) {
            if (seen & (1u << key))
                return false;
            seen |= 1u << key;
        }
        p = keyEnd + 2;
        EventFields::Value value;
        if (p < end && *p == '"') {
            const char *stop = plainString(p, end);
            if (!stop)
                return false;
            value.kind = EventFields::Kind::String;
            value.plain = QLatin1String(p + 1, int(stop - p - 1));
            p = stop + 1;
        } else if (end - p >= 4 && std::memcmp(p, "true", 4) == 0) {
            value.kind = EventFields::Kind::Bool;
            value.flag = true;
            p += 4;
        } else if (end - p >= 5 && std::memcmp(p, "false", 5) == 0) {
            value.kind = EventFields::Kind::Bool;
            p += 5;
        } else if (end - p >= 4 && std::memcmp(p, "null", 4) == 0) {
            p += 4;
        } else {
            const bool negative = p < end && *p == '-';
            const char *digits = negative ? p + 1 : p;
            const char *q = digits;
            while (q < end && *q >= '0' && *q <= '9')
                ++q;
            const long n = q - digits;
            // No leading zero (not JSON), and short enough for an int.
            if (n == 0 || n > 9 || (n > 1 && *digits == '0'))
                return false;
            int v = 0;
            for (const char *d = digits; d < q; ++d)
                v = v * 10 + (*d - '0');
            value.kind = EventFields::Kind::Integer;
            value.integer = negative ? -v : v;
            p = q;
        }
        if (key >= 0)
            out->values[key] = std::move(value);
        if (p >= end)
            return false;
        if (*p == '}')
            return p + 1 == end;
        if (*p != ',')
            return false;
        ++p;
    }
}

bool readEventDocument(const QByteArray &line, EventFields *out)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    static const char *const names[EventFields::Keys] = { "event", "session", "time", "direction",
        "recorded", "counter", "type", "written", "reason" };
    for (int k = 0; k < EventFields::Keys; ++k) {
        const QJsonValue v = o.value(QLatin1String(names[k]));
        EventFields::Value &value = out->values[k];
        value = EventFields::Value();
        if (v.isString()) {
            value.kind = EventFields::Kind::String;
            value.text = v.toString();
        } else if (v.isBool()) {
            value.kind = EventFields::Kind::Bool;
            value.flag = v.toBool();
        } else if (v.isDouble() && v.toInt(-1) == v.toInt(0)) {
            value.kind = EventFields::Kind::Integer;
            value.integer = v.toInt();
        }
    }
    return true;
}

} // namespace

bool JournalReader::fill()
{
    if (m_at > 0) {
        m_buffer.remove(0, m_at);
        m_at = 0;
    }
    constexpr int kPiece = 1 << 16;
    const int had = m_buffer.size();
    m_buffer.resize(had + kPiece);
    const qint64 n = m_device->read(m_buffer.data() + had, kPiece);
    m_buffer.resize(had + int(std::max<qint64>(n, 0)));
    return n > 0;
}

bool JournalReader::next(JournalEntry *out)
{
    if (!m_device)
        return false;
    for (;;) {
        const char *from = m_buffer.constData() + m_at;
        const char *end = m_buffer.constData() + m_buffer.size();
        const char *to
            = static_cast<const char *>(std::memchr(from, '\n', std::size_t(end - from)));
        if (!to) {
            if (fill())
                continue;
            from = m_buffer.constData() + m_at;
            to = m_buffer.constData() + m_buffer.size();
            if (from == to)
                return false;
            // The journal's last line, without its end (perhaps being written).
            m_at = m_buffer.size();
        } else {
            m_at = int(to + 1 - m_buffer.constData());
        }
        while (from < to && std::isspace(static_cast<unsigned char>(*from)))
            ++from;
        while (to > from && std::isspace(static_cast<unsigned char>(to[-1])))
            --to;
        if (from == to)
            continue;
        const QByteArray line = QByteArray::fromRawData(from, int(to - from));
        EventFields fields;
        const bool read = readFlatEvent(line, &fields)
            || (fields = EventFields(), readEventDocument(line, &fields));
        const auto &f = fields.values;
        const EventFields::Value &event = f[EventFields::Event];
        const EventFields::Value &session = f[EventFields::Session];
        if (!read || event.isEmptyString() || session.isEmptyString()) {
            ++m_skipped;
            continue;
        }
        JournalEntry e;
        // Event after event of one session: its number without a lookup.
        if (m_lastSession.isNull() || !session.isString(m_lastSession)) {
            const QString name = session.toString();
            auto found = m_sessions.constFind(name);
            if (found == m_sessions.constEnd())
                found = m_sessions.insert(name, m_sessions.size() + 1);
            m_lastSession = name;
            m_lastSessionNumber = found.value();
        }
        e.session = m_lastSessionNumber;
        e.time = f[EventFields::Time].toString();
        e.transmit = f[EventFields::Direction].isString(QLatin1String("tx"));
        e.recorded = f[EventFields::Recorded].toBool(true);
        if (event.isString(QLatin1String("session-start"))) {
            e.kind = JournalEntry::Kind::SessionStart;
        } else if (event.isString(QLatin1String("session-end"))) {
            e.kind = JournalEntry::Kind::SessionEnd;
        } else if (event.isString(QLatin1String("frame"))) {
            e.kind = JournalEntry::Kind::Frame;
            e.counter = f[EventFields::Counter].toInt(-1);
            e.type = f[EventFields::Type].toInt(-1);
            e.written = f[EventFields::Written].toBool(true);
            e.reason = f[EventFields::Reason].toString();
        } else if (event.isString(QLatin1String("reply"))) {
            e.kind = JournalEntry::Kind::Reply;
        } else if (event.isString(QLatin1String("received"))) {
            e.kind = JournalEntry::Kind::Received;
        }
        *out = std::move(e);
        return true;
    }
}

} // namespace kr508
