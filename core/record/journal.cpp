#include "journal.h"

#include "platform_file.h"
#include "platform_process.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <map>

namespace kr508 {

namespace {

// A blank as std::isspace takes it, without its call for the bytes no locale takes for one.
bool isBlank(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return (u <= ' ' || u >= 0x7F) && std::isspace(u);
}

// Past the bytes of a string that are its text as they lie, eight a step while none is a quote,
// a backslash or outside ASCII: the journal's times and session ids are most of its bytes. The
// step that holds one is left for the caller to look at byte by byte.
const char *skipPlainText(const char *p, const char *end)
{
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const auto hasZero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (hasZero(w ^ (ones * '"')) | hasZero(w ^ (ones * '\\')) | (w & highs))
            break;
        p += 8;
    }
    return p;
}

} // namespace

JournalText &JournalText::operator=(const QString &text)
{
    const bool ascii = text.size() <= kInPlace
        && std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (ascii && !text.isNull()) {
        m_size = static_cast<signed char>(text.size());
        for (int i = 0; i < text.size(); ++i)
            m_ascii[i] = char(text.at(i).unicode());
        m_text = QString();
    } else {
        m_size = -1;
        m_text = text;
    }
    return *this;
}

void JournalText::assignAscii(const char *p, int n)
{
    if (n > kInPlace) {
        *this = QString::fromLatin1(p, n);
        return;
    }
    std::memcpy(m_ascii, p, std::size_t(n));
    m_size = static_cast<signed char>(n);
    m_text = QString();
}

QString JournalText::toString() const
{
    return m_size >= 0 ? QString::fromLatin1(m_ascii, m_size) : m_text;
}

void JournalText::copyTo(QString *out) const
{
    if (m_size < 0) {
        *out = m_text;
        return;
    }
    out->resize(m_size);
    QChar *to = out->data();
    for (int i = 0; i < m_size; ++i)
        to[i] = QLatin1Char(m_ascii[i]);
}

bool JournalText::startsWith(const QChar *s, int n) const
{
    if (m_size < 0)
        return m_text.size() >= n
            && std::memcmp(m_text.constData(), s, std::size_t(n) * sizeof(QChar)) == 0;
    if (m_size < n)
        return false;
    for (int i = 0; i < n; ++i) {
        if (s[i].unicode() != static_cast<unsigned char>(m_ascii[i]))
            return false;
    }
    return true;
}

// A piece of the journal's whole lines parsed on a reading thread: its sessions numbered from 1
// within it, until it is settled.
struct JournalReader::Piece
{
    std::uint64_t number = 0; // in the journal's order
    std::vector<JournalEntry> entries;
    Sessions sessions;
    int skipped = 0;
};

// The reading threads' side: the device read in turn, the pieces parsed, their entries' buffers
// handed back.
struct JournalReader::Ahead
{
    static constexpr int kPieceBytes = 1 << 18; // some 1,500 events
    static constexpr std::uint64_t kMostPieces = 16; // read, not yet taken

    std::vector<std::thread> threads;
    std::mutex mutex;
    std::condition_variable toThreads; // room for a piece, or stop
    std::condition_variable toCaller; // a piece parsed, or a thread ended
    QByteArray carry; // the start of a line the last piece read cut off
    bool atEnd = false;
    bool stop = false;
    std::uint64_t read = 0; // pieces read
    std::uint64_t taken = 0; // pieces the caller took
    std::map<std::uint64_t, Piece> parsed;
    std::vector<std::vector<JournalEntry>> spare;
    int running = 0;
    std::exception_ptr failure; // what parsing threw (out of memory): next() throws it
};

JournalReader::JournalReader() = default;

JournalReader::~JournalReader()
{
    stopAhead();
}

void JournalReader::readAhead()
{
    if (m_ahead || !m_device)
        return;
    m_ahead = std::make_unique<Ahead>();
    Ahead *a = m_ahead.get();
    a->carry = m_buffer.mid(m_at);
    m_buffer.clear();
    m_at = 0;
    // A journal's line takes about as long to parse as a recording's line on a few block threads.
    const int threads = std::clamp(platform::usableCores() / 4, 1, 3);
    a->running = threads;
    for (int i = 0; i < threads; ++i)
        a->threads.emplace_back([this, a] { readPieces(a); });
}

void JournalReader::readPieces(Ahead *ahead)
{
    Ahead &a = *ahead;
    QByteArray text; // this thread's, kept from piece to piece
    std::unique_lock<std::mutex> lock(a.mutex);
    for (;;) {
        a.toThreads.wait(
            lock, [&a] { return a.stop || a.atEnd || a.read - a.taken < Ahead::kMostPieces; });
        if (a.stop || a.atEnd)
            break;
        Piece piece;
        piece.number = a.read++;
        if (!a.spare.empty()) {
            piece.entries = std::move(a.spare.back());
            a.spare.pop_back();
        }
        // Read in turn, under the lock: the lines up to the last line end, the rest carried.
        text.resize(0);
        text.append(a.carry);
        a.carry.resize(0);
        int cut = -1;
        while (cut < 0) {
            const int had = text.size();
            text.resize(had + Ahead::kPieceBytes);
            const qint64 n = m_device->read(text.data() + had, Ahead::kPieceBytes);
            text.resize(had + int(std::max<qint64>(n, 0)));
            if (n <= 0) {
                // What follows the last line end is left for next() to read on from.
                a.atEnd = true;
                cut = text.lastIndexOf('\n') + 1;
                break;
            }
            for (const char *p = text.constData() + text.size(); p > text.constData() + had; --p) {
                if (p[-1] == '\n') {
                    cut = int(p - text.constData());
                    break;
                }
            }
        }
        a.carry.append(text.constData() + cut, text.size() - cut);
        text.resize(cut);
        lock.unlock();

        bool failed = false;
        try {
            piece.entries.clear();
            const char *p = text.constData();
            const char *const end = p + text.size();
            while (p < end) {
                const char *from = p;
                const char *to
                    = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
                p = to + 1;
                while (from < to && isBlank(*from))
                    ++from;
                while (to > from && isBlank(to[-1]))
                    --to;
                if (from == to)
                    continue;
                piece.entries.emplace_back();
                if (!parseLine(from, to, &piece.entries.back(), piece.sessions)) {
                    piece.entries.pop_back();
                    ++piece.skipped;
                }
            }
        } catch (...) {
            failed = true;
            lock.lock();
            a.failure = std::current_exception();
            a.stop = true;
            a.toThreads.notify_all();
        }
        if (!failed) {
            lock.lock();
            const std::uint64_t number = piece.number;
            a.parsed.emplace(number, std::move(piece));
        }
        a.toCaller.notify_one();
    }
    --a.running;
    a.toCaller.notify_one();
}

void JournalReader::settle(Piece &piece) const
{
    const Sessions &own = piece.sessions;
    bool same = true;
    std::vector<int> numbers(std::size_t(own.names.size()) + 1, 0);
    for (int k = 0; k < own.names.size(); ++k) {
        numbers[std::size_t(k) + 1] = m_sessions.meet(own.names.at(k));
        same = same && numbers[std::size_t(k) + 1] == k + 1;
    }
    if (!same) {
        for (JournalEntry &e : piece.entries)
            e.session = numbers[std::size_t(e.session)];
    }
    // The last event's session, as reading the lines here would have left it.
    if (own.lastNumber > 0)
        m_sessions.meet(own.names.at(own.lastNumber - 1));
    m_skipped += piece.skipped;
}

void JournalReader::stopAhead() const
{
    if (!m_ahead)
        return;
    Ahead &a = *m_ahead;
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        a.stop = true;
    }
    a.toThreads.notify_all();
    for (std::thread &t : a.threads)
        t.join();
    // Every piece read was parsed: taken in order (up to one that failed).
    for (auto found = a.parsed.find(a.taken); found != a.parsed.end();
         found = a.parsed.find(++a.taken)) {
        settle(found->second);
        m_batches.push_back(std::move(found->second.entries));
    }
    m_buffer = a.carry;
    m_at = 0;
    m_ahead.reset();
}

int JournalReader::skipped() const
{
    stopAhead();
    return m_skipped;
}

int JournalReader::sessions() const
{
    stopAhead();
    return m_sessions.numbers.size();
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
    stopAhead();
    m_batches.clear();
    m_batch.clear();
    m_batchAt = 0;
    m_device = std::move(device);
    m_buffer.clear();
    m_at = 0;
    m_sessions = Sessions();
    m_skipped = 0;
}

std::unique_ptr<JournalReader> JournalReader::clone() const
{
    if (!m_device)
        return nullptr;
    stopAhead();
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
    copy->m_skipped = m_skipped;
    // The events read ahead and not yet taken come first.
    if (m_batchAt < m_batch.size())
        copy->m_batches.emplace_back(m_batch.begin() + long(m_batchAt), m_batch.end());
    for (const std::vector<JournalEntry> &batch : m_batches)
        copy->m_batches.push_back(batch);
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
            // A non-null plain.data() marks a string from the fast parser, even an empty one, as
            // it points into the line. The result is a copy and outlives the read buffer, which
            // plain itself does not.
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
    // The values index both the array below and the bits of seen in readFlatEvent(), and the names
    // in readEventDocument() stand in this same order; change them together. Keys is the count,
    // not a key.
    enum Key { Event, Session, Time, Direction, Recorded, Counter, Type, Written, Reason, Keys };
    Value values[Keys];
};

// Index of a key the decoder uses, or -1 for one whose value is parsed and dropped. The switch on
// the length comes first, so memcmp() compares names of exactly n bytes.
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

// One line read as one JSON value, in place, with what QJsonDocument::fromJson would take from
// it: the same lines are objects (tst_journal's eventLines, fuzz_journal_line), the same fields
// have the same values, a key given twice keeps its last value, nesting ends at the same depth
// and numbers outside a double's range are refused as it refuses them. The fields the decoder
// needs are kept; anything else is checked and passed over.
//
// Where the two differ on purpose: QJsonDocument also takes an unknown escape ("\x" as "x") and
// a number with nothing on one side of its point ("1.", ".5"), which are no JSON and which the
// journal's writer never writes; they are refused here. A raw control character inside a
// string (a TAB typed into an edited journal) is taken by both, as it always was.
class EventParser
{
public:
    EventParser(const char *p, const char *end)
        : m_p(p)
        , m_end(end)
    {
    }

    bool event(EventFields *out)
    {
        // QJsonDocument passes over a byte-order mark before the document.
        if (m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        blanks();
        if (m_p == m_end || *m_p != '{')
            return false;
        if (!object(1, out))
            return false;
        blanks();
        return m_p == m_end;
    }

private:
    // QJsonDocument's depth: a value nested in more than this many objects and arrays is refused.
    static constexpr int kMaxDepth = 1024;

    void blanks()
    {
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
    }
    bool take(char c)
    {
        blanks();
        if (m_p == m_end || *m_p != c)
            return false;
        ++m_p;
        return true;
    }

    // At '{'. fields: the top level's, whose known keys are kept; null below it.
    bool object(int depth, EventFields *fields)
    {
        if (depth > kMaxDepth)
            return false;
        ++m_p;
        blanks();
        if (m_p < m_end && *m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            blanks();
            EventFields::Value key;
            if (m_p == m_end || *m_p != '"' || !string(&key) || !take(':'))
                return false;
            blanks();
            const int known = fields ? keyOf(key) : -1;
            EventFields::Value value;
            if (!this->value(depth, known >= 0 ? &value : nullptr))
                return false;
            if (known >= 0)
                fields->values[known] = std::move(value);
            blanks();
            if (m_p == m_end)
                return false;
            if (*m_p++ == '}')
                return true;
            if (m_p[-1] != ',')
                return false;
        }
    }

    bool array(int depth)
    {
        if (depth > kMaxDepth)
            return false;
        ++m_p;
        blanks();
        if (m_p < m_end && *m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            blanks();
            if (!value(depth, nullptr))
                return false;
            blanks();
            if (m_p == m_end)
                return false;
            if (*m_p++ == ']')
                return true;
            if (m_p[-1] != ',')
                return false;
        }
    }

    static int keyOf(const EventFields::Value &key)
    {
        if (key.plain.data())
            return eventKey(key.plain.data(), key.plain.size());
        const QByteArray latin1 = key.text.toLatin1();
        return latin1.size() == key.text.size() && QString::fromLatin1(latin1) == key.text
            ? eventKey(latin1.constData(), latin1.size())
            : -1;
    }

    // A value at m_p inside something depth deep; kept in *out when out is not null.
    bool value(int depth, EventFields::Value *out)
    {
        if (m_p == m_end)
            return false;
        EventFields::Value ignored;
        EventFields::Value &v = out ? *out : ignored;
        switch (*m_p) {
        case '{':
            return object(depth + 1, nullptr);
        case '[':
            return array(depth + 1);
        case '"':
            return string(out ? &v : nullptr);
        case 't':
            v.kind = EventFields::Kind::Bool;
            v.flag = true;
            return word("true", 4);
        case 'f':
            v.kind = EventFields::Kind::Bool;
            return word("false", 5);
        case 'n':
            return word("null", 4);
        default:
            return number(&v);
        }
    }

    bool word(const char *text, long n)
    {
        if (m_end - m_p < n || std::memcmp(m_p, text, std::size_t(n)) != 0)
            return false;
        m_p += n;
        return true;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?, within a double's range (a value
    // that would round to infinity, or to zero from digits that are not all zero, is refused);
    // kept as an integer when it is a whole number an int holds.
    bool number(EventFields::Value *out)
    {
        const char *const start = m_p;
        const auto digits = [this] {
            const char *from = m_p;
            while (m_p < m_end && *m_p >= '0' && *m_p <= '9')
                ++m_p;
            return m_p - from;
        };
        if (m_p < m_end && *m_p == '-')
            ++m_p;
        const char *const whole = m_p;
        const long wholeDigits = digits();
        if (wholeDigits == 0 || (wholeDigits > 1 && *whole == '0'))
            return false;
        bool plain = true;
        if (m_p < m_end && *m_p == '.') {
            ++m_p;
            if (digits() == 0)
                return false;
            plain = false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p < m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (digits() == 0)
                return false;
            plain = false;
        }
        if (plain && wholeDigits <= 9) {
            int v = 0;
            for (const char *d = whole; d < m_p; ++d)
                v = v * 10 + (*d - '0');
            out->kind = EventFields::Kind::Integer;
            out->integer = *start == '-' ? -v : v;
            return true;
        }
        double d = 0;
        const std::from_chars_result r = std::from_chars(start, m_p, d);
        if (r.ec != std::errc() || r.ptr != m_p)
            return false;
        if (d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()
            && d == double(int(d))) {
            out->kind = EventFields::Kind::Integer;
            out->integer = int(d);
        }
        return true;
    }

    // At '"'. Kept in *out (when not null) as the line's bytes when they are ASCII without
    // escapes, which the writer's strings are; otherwise decoded. UTF-8 must be valid.
    bool string(EventFields::Value *out)
    {
        const char *const from = ++m_p;
        m_p = skipPlainText(m_p, m_end);
        for (; m_p < m_end; ++m_p) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                if (out) {
                    out->kind = EventFields::Kind::String;
                    out->plain = QLatin1String(from, int(m_p - from));
                }
                ++m_p;
                return true;
            }
            if (c == '\\' || c >= 0x80)
                return decoded(from, out);
        }
        return false;
    }

    // The string that starts at from, with escapes or UTF-8: decoded unit by unit.
    bool decoded(const char *from, EventFields::Value *out)
    {
        QString text;
        text.reserve(int(m_p - from) + 16);
        text.append(QLatin1String(from, int(m_p - from)));
        while (m_p < m_end) {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '"') {
                ++m_p;
                if (out) {
                    out->kind = EventFields::Kind::String;
                    out->text = std::move(text);
                }
                return true;
            }
            if (c == '\\') {
                if (!escape(&text))
                    return false;
            } else if (c < 0x80) {
                text += QChar(c);
                ++m_p;
            } else if (!utf8(&text)) {
                return false;
            } else if (m_p - from == 3 && text.size() == 1 && text.front() == QChar(0xFEFF)) {
                // As QJsonDocument reads it: U+FEFF in UTF-8 first in a string is taken for a
                // byte-order mark and dropped (escaped, or later on, it is kept).
                text.clear();
            }
        }
        return false;
    }

    // At '\\'.
    bool escape(QString *text)
    {
        if (m_end - m_p < 2)
            return false;
        const char c = m_p[1];
        m_p += 2;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            *text += QLatin1Char(c);
            return true;
        case 'b':
            *text += QLatin1Char('\b');
            return true;
        case 'f':
            *text += QLatin1Char('\f');
            return true;
        case 'n':
            *text += QLatin1Char('\n');
            return true;
        case 'r':
            *text += QLatin1Char('\r');
            return true;
        case 't':
            *text += QLatin1Char('\t');
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        if (m_end - m_p < 4)
            return false;
        // One UTF-16 unit, a surrogate half alone included, as QJsonDocument keeps it.
        unsigned u = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *m_p++;
            const int v = h >= '0' && h <= '9' ? h - '0'
                : h >= 'a' && h <= 'f'         ? h - 'a' + 10
                : h >= 'A' && h <= 'F'         ? h - 'A' + 10
                                               : -1;
            if (v < 0)
                return false;
            u = (u << 4) | unsigned(v);
        }
        *text += QChar(ushort(u));
        return true;
    }

    // One character of valid UTF-8 at m_p (a lead byte at least 0x80): no overlong form, no
    // surrogate, nothing above U+10FFFF.
    bool utf8(QString *text)
    {
        const auto b = [this](long i) { return static_cast<unsigned char>(m_p[i]); };
        const unsigned lead = b(0);
        long n;
        unsigned c;
        unsigned least;
        if (lead >= 0xC2 && lead <= 0xDF) {
            n = 2;
            c = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            n = 3;
            c = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            n = 4;
            c = lead & 0x07;
            least = 0x10000;
        } else {
            return false;
        }
        if (m_end - m_p < n)
            return false;
        for (long i = 1; i < n; ++i) {
            if ((b(i) & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (b(i) & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        m_p += n;
        if (c >= 0x10000) {
            *text += QChar(QChar::highSurrogate(c));
            *text += QChar(QChar::lowSurrogate(c));
        } else {
            *text += QChar(ushort(c));
        }
        return true;
    }

    const char *m_p;
    const char *const m_end;
};

// A frame's event exactly as the writer gives it, keys in its order, plain ASCII strings:
// {"counter":1,"direction":"tx","event":"frame","recorded":true,"session":"...","time":"...",
// "type":3,"written":true}. Most of a journal's lines are so; they are taken here key by key
// where they lie, with what EventParser takes from them, and every other line (a reason, an
// escape, a blank, another order) goes to EventParser.
class WritersFrame
{
public:
    // The event's fields as they lie in the line.
    struct Fields
    {
        int counter = 0;
        QLatin1String direction;
        QLatin1String event;
        bool recorded = false;
        QLatin1String session;
        QLatin1String time;
        int type = 0;
        bool written = false;
    };

    WritersFrame(const char *p, const char *end)
        : m_p(p)
        , m_end(end)
    {
    }

    bool read(Fields *f)
    {
        if (!(word(R"({"counter":)") && integer(&f->counter) && word(R"(,"direction":)")
                && string(&f->direction) && word(R"(,"event":)") && string(&f->event)
                && word(R"(,"recorded":)") && flag(&f->recorded) && word(R"(,"session":)")
                && string(&f->session) && word(R"(,"time":)") && string(&f->time)
                && word(R"(,"type":)") && integer(&f->type) && word(R"(,"written":)")
                && flag(&f->written) && word("}")))
            return false;
        return m_p == m_end;
    }

private:
    template <std::size_t N> bool word(const char (&text)[N])
    {
        constexpr long n = long(N) - 1;
        if (m_end - m_p < n || std::memcmp(m_p, text, std::size_t(n)) != 0)
            return false;
        m_p += n;
        return true;
    }
    // 0, or up to nine digits without a leading zero: what EventParser keeps as it is.
    bool integer(int *out)
    {
        const char *const from = m_p;
        // A tenth digit is read only to refuse it: the sum is wide enough for ten.
        qint64 v = 0;
        while (m_p < m_end && *m_p >= '0' && *m_p <= '9' && m_p - from < 10)
            v = v * 10 + (*m_p++ - '0');
        const long digits = m_p - from;
        if (digits == 0 || digits > 9 || (digits > 1 && *from == '0'))
            return false;
        *out = int(v);
        return true;
    }
    bool flag(bool *out)
    {
        *out = word("true");
        return *out || word("false");
    }
    // ASCII up to the closing quote, no backslash: the line's bytes are the text.
    bool string(QLatin1String *out)
    {
        if (m_p == m_end || *m_p != '"')
            return false;
        const char *const from = ++m_p;
        m_p = skipPlainText(m_p, m_end);
        while (m_p < m_end && *m_p != '"') {
            const auto c = static_cast<unsigned char>(*m_p);
            if (c == '\\' || c >= 0x80)
                return false;
            ++m_p;
        }
        if (m_p == m_end)
            return false;
        *out = QLatin1String(from, int(m_p - from));
        ++m_p;
        return true;
    }

    const char *m_p;
    const char *const m_end;
};

} // namespace

int JournalReader::Sessions::meet(const QString &name)
{
    auto found = numbers.constFind(name);
    if (found == numbers.constEnd()) {
        found = numbers.insert(name, numbers.size() + 1);
        names.append(name);
    }
    last = name;
    lastAscii = QByteArray();
    lastNumber = found.value();
    return lastNumber;
}

int JournalReader::Sessions::meetAscii(QLatin1String ascii)
{
    if (lastAscii.isNull() || lastAscii.size() != ascii.size()
        || std::memcmp(lastAscii.constData(), ascii.data(), std::size_t(ascii.size())) != 0) {
        meet(QString(ascii));
        lastAscii = QByteArray(ascii.data(), ascii.size());
    }
    return lastNumber;
}

// Drops the consumed bytes and appends up to 64 KiB. False at the end of the data or on a read
// error. The buffer may move even then, so pointers into it must be taken again after the call.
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
    if (!peek())
        return false;
    *out = std::move(m_batch[m_batchAt++]);
    return true;
}

const JournalEntry *JournalReader::peek()
{
    while (m_batchAt == m_batch.size()) {
        if (!m_batches.empty()) {
            m_batch = std::move(m_batches.front());
            m_batches.pop_front();
            m_batchAt = 0;
            continue;
        }
        if (!m_ahead) {
            // A batch of one, read here.
            m_batch.resize(1);
            m_batchAt = 1;
            if (!parseNext(&m_batch.front()))
                return nullptr;
            m_batchAt = 0;
            break;
        }
        Ahead &a = *m_ahead;
        std::unique_lock<std::mutex> lock(a.mutex);
        a.toCaller.wait(lock, [&a] { return a.parsed.count(a.taken) > 0 || a.running == 0; });
        const auto found = a.parsed.find(a.taken);
        if (found == a.parsed.end()) {
            // At the end: from here on this thread reads, where the others stopped.
            const std::exception_ptr failure = a.failure;
            lock.unlock();
            stopAhead();
            if (failure)
                std::rethrow_exception(failure);
            continue;
        }
        Piece piece = std::move(found->second);
        a.parsed.erase(found);
        ++a.taken;
        // The batch taken goes back empty, its buffer kept for a later piece.
        m_batch.clear();
        if (m_batch.capacity() > 0)
            a.spare.push_back(std::move(m_batch));
        a.toThreads.notify_one();
        lock.unlock();
        settle(piece);
        m_batch = std::move(piece.entries);
        m_batchAt = 0;
    }
    return &m_batch[m_batchAt];
}

bool JournalReader::parseNext(JournalEntry *out)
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
        while (from < to && isBlank(*from))
            ++from;
        while (to > from && isBlank(to[-1]))
            --to;
        if (from == to)
            continue;
        if (parseLine(from, to, out, m_sessions))
            return true;
        ++m_skipped;
    }
}

bool JournalReader::parseLine(
    const char *from, const char *to, JournalEntry *out, Sessions &sessions)
{
    {
        // Most lines: a frame's event as the writer gives it, its fields taken straight into
        // the entry (the entry and the general parser's fields cost more than reading it).
        WritersFrame::Fields w;
        const auto is = [](QLatin1String text, const char *word, int n) {
            return text.size() == n && std::memcmp(text.data(), word, std::size_t(n)) == 0;
        };
        if (WritersFrame(from, to).read(&w) && is(w.event, "frame", 5) && !w.session.isEmpty()) {
            out->kind = JournalEntry::Kind::Frame;
            out->session = sessions.meetAscii(w.session);
            out->time.assignAscii(w.time.data(), w.time.size());
            out->transmit = is(w.direction, "tx", 2);
            out->counter = w.counter;
            out->type = w.type;
            out->written = w.written;
            out->reason = QString();
            out->recorded = w.recorded;
            return true;
        }
        EventFields fields;
        const bool read = EventParser(from, to).event(&fields);
        const auto &f = fields.values;
        const EventFields::Value &event = f[EventFields::Event];
        const EventFields::Value &session = f[EventFields::Session];
        if (!read || event.isEmptyString() || session.isEmptyString())
            return false;
        JournalEntry e;
        // Event after event of one session: its number without a lookup.
        if (sessions.last.isNull() || !session.isString(sessions.last))
            sessions.meet(session.toString());
        e.session = sessions.lastNumber;
        const EventFields::Value &time = f[EventFields::Time];
        if (time.kind == EventFields::Kind::String && time.plain.data())
            e.time.assignAscii(time.plain.data(), time.plain.size());
        else
            e.time = time.toString();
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
