// The record lines of `kr508ctl decode --json` written directly: the bytes QJsonDocument's
// compact form gives recordToJsonObject's object (tst_recordjson and fuzz_record_json hold the
// two together), at a fraction of its cost, since QtCore builds and escapes a container for
// every key and value.
#include "recorddecoder.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// Pieces written at p, into room made beforehand; each gives where it ends.
template <std::size_t N> char *put(char *p, const char (&text)[N])
{
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}

char *put(char *p, const QByteArray &bytes)
{
    std::memcpy(p, bytes.constData(), std::size_t(bytes.size()));
    return p + bytes.size();
}

char *boolean(char *p, bool b)
{
    return b ? put(p, "true") : put(p, "false");
}

// At most eleven bytes.
char *decimal(char *p, int v)
{
    unsigned u = v < 0 ? 0u - unsigned(v) : unsigned(v);
    if (v < 0)
        *p++ = '-';
    char digits[10];
    int n = 0;
    do {
        digits[n++] = char('0' + u % 10);
        u /= 10;
    } while (u > 0);
    while (n > 0)
        *p++ = digits[--n];
    return p;
}

// At most six bytes a UTF-16 unit and the quotes.
char *escaped(char *p, const QString &text);

// The output grows through one pointer; room is made before each piece whose size is bounded.
class Writer
{
public:
    explicit Writer(QByteArray &out)
        : m_out(out)
        , m_p(out.data())
        , m_at(out.size())
    {
    }
    ~Writer() { m_out.resize(int(m_at)); }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    // Room for n more bytes at m_at: the buffer's whole capacity, which a block's lines fill
    // one after another, and twice as much when that is not enough.
    char *room(qsizetype n)
    {
        const qsizetype need = m_at + n;
        if (need > m_out.size()) {
            const qsizetype capacity = m_out.capacity();
            m_out.resize(
                int(need <= capacity ? capacity : std::max<qsizetype>(need, 2 * capacity + 256)));
            m_p = m_out.data();
        }
        return m_p + m_at;
    }
    // The bytes written at room() end before end.
    void advance(const char *end) { m_at = end - m_p; }
    void raw(const char *text, qsizetype n)
    {
        std::memcpy(room(n), text, std::size_t(n));
        m_at += n;
    }
    template <std::size_t N> void raw(const char (&text)[N]) { raw(text, qsizetype(N - 1)); }
    void raw(const QByteArray &bytes) { raw(bytes.constData(), bytes.size()); }
    void number(int v) { advance(decimal(room(11), v)); }
    void boolean(bool b) { advance(::boolean(room(5), b)); }
    void string(const QString &text)
    {
        advance(escaped(room(6 * qsizetype(text.size()) + 2), text));
    }

private:
    QByteArray &m_out;
    char *m_p;
    qsizetype m_at;
};

// As QJsonDocument escapes a string: '"', '\\' and the controls below 0x20 escaped (\b \f \n \r
// \t by name, the rest \u00xx), DEL and everything else as UTF-8, a surrogate without its other
// half as \uxxxx; hex digits in lower case.
char *escaped(char *p, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    const ushort *s = reinterpret_cast<const ushort *>(text.constData());
    const ushort *const end = s + text.size();
    *p++ = '"';
    while (s < end) {
        // Four units a step while all are printable ASCII but the quote and the backslash (a
        // time, a name): each 16-bit lane's top bit tells, as none of them carries into the next.
        constexpr std::uint64_t tops = 0x8000800080008000ull;
        constexpr std::uint64_t lanes = 0x0001000100010001ull;
        while (end - s >= 4) {
            std::uint64_t w;
            std::memcpy(&w, s, 8);
            const bool ascii = (w & (lanes * 0xFF80)) == 0;
            const std::uint64_t fromBlank = w + lanes * (0x8000 - 0x20); // top set: >= 0x20
            const std::uint64_t notQuote = (w ^ (lanes * '"')) + lanes * 0x7FFF; // top set: != '"'
            const std::uint64_t notBackslash = (w ^ (lanes * '\\')) + lanes * 0x7FFF;
            if (!ascii || (fromBlank & notQuote & notBackslash & tops) != tops)
                break;
            for (int i = 0; i < 4; ++i)
                *p++ = char(s[i]);
            s += 4;
        }
        if (s == end)
            break;
        const unsigned u = *s++;
        if (u >= 0x20 && u < 0x80 && u != '"' && u != '\\') {
            *p++ = char(u);
        } else if (u < 0x80) {
            *p++ = '\\';
            switch (u) {
            case '"':
            case '\\':
                *p++ = char(u);
                break;
            case '\b':
                *p++ = 'b';
                break;
            case '\f':
                *p++ = 'f';
                break;
            case '\n':
                *p++ = 'n';
                break;
            case '\r':
                *p++ = 'r';
                break;
            case '\t':
                *p++ = 't';
                break;
            default:
                *p++ = 'u';
                *p++ = '0';
                *p++ = '0';
                *p++ = hex[u >> 4];
                *p++ = hex[u & 0xF];
            }
        } else if (u < 0x800) {
            *p++ = char(0xC0 | (u >> 6));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xD800 || u > 0xDFFF) {
            *p++ = char(0xE0 | (u >> 12));
            *p++ = char(0x80 | ((u >> 6) & 0x3F));
            *p++ = char(0x80 | (u & 0x3F));
        } else if (u < 0xDC00 && s < end && *s >= 0xDC00 && *s <= 0xDFFF) {
            const unsigned c = 0x10000 + ((u - 0xD800) << 10) + (*s++ - 0xDC00);
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            *p++ = '\\';
            *p++ = 'u';
            for (int shift = 12; shift >= 0; shift -= 4)
                *p++ = hex[(u >> shift) & 0xF];
        }
    }
    *p++ = '"';
    return p;
}

// The register fields by name in QJsonObject's order (its keys are sorted; these are ASCII, so
// byte order is its order), each key written out once.
struct FieldOrder
{
    std::array<std::size_t, icd::kRegisterFieldCount> index;
    std::array<QByteArray, icd::kRegisterFieldCount> key; // "\"NAME\":"

    FieldOrder()
    {
        const auto f = icd::registerFields(ParsedData());
        for (std::size_t i = 0; i < index.size(); ++i)
            index[i] = i;
        std::sort(index.begin(), index.end(),
            [&f](std::size_t a, std::size_t b) { return std::strcmp(f[a].name, f[b].name) < 0; });
        for (std::size_t i = 0; i < index.size(); ++i)
            key[i] = '"' + QByteArray(f[index[i]].name) + "\":";
    }
};

void fieldsObject(Writer &w, const ParsedData &fields)
{
    static const FieldOrder order;
    const auto f = icd::registerFields(fields);
    w.raw("{");
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (i > 0)
            w.raw(",");
        w.raw(order.key[i]);
        w.number(int(f[order.index[i]].value));
    }
    w.raw("}");
}

// A file's name is the same on every line: escaped once a thread and name.
const QByteArray &escapedName(const QString &name)
{
    thread_local QString last;
    thread_local QByteArray escaped;
    if (last.isNull() || (last.constData() != name.constData() && last != name)) {
        last = name;
        escaped.clear();
        Writer(escaped).string(name);
    }
    return escaped;
}

void hexBytes(Writer &w, const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    char *p = w.room(3 * qsizetype(bytes.size()) + 2);
    *p++ = '"';
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            *p++ = ' ';
        const auto b = static_cast<unsigned char>(bytes.at(i));
        *p++ = digits[b >> 4];
        *p++ = digits[b & 0xF];
    }
    *p++ = '"';
    w.advance(p);
}

} // namespace

void appendRecordJson(QByteArray &out, const DecodedRecord &r)
{
    Writer w(out);
    // The keys in QJsonObject's order, which is sorted.
    if (!r.wellFormed()) {
        w.raw("{\"error\":");
        w.string(r.error);
        w.raw(",\"file\":");
        w.raw(escapedName(r.file));
        w.raw(",\"line\":");
        w.number(r.line);
        w.raw("}");
        return;
    }
    const auto direction
        = [&w, &r] { w.raw(r.transmit ? "\"direction\":\"tx\"" : "\"direction\":\"rx\""); };
    const auto fileName = [&w, &r] {
        w.raw(",\"file\":");
        w.raw(escapedName(r.file));
    };
    const auto lineNumber = [&w, &r] {
        w.raw(",\"line\":");
        w.number(r.line);
    };
    // session, time, time_ms: the journal's and the line's in their order.
    const auto sessionAndTimes = [&w, &r] {
        if (r.journaled) {
            w.raw(",\"session\":");
            w.number(r.session);
        }
        w.raw(",\"time\":");
        w.string(r.time);
        if (r.journaled) {
            w.raw(",\"time_ms\":");
            w.string(r.timeMs);
        }
    };
    switch (r.kind) {
    case DecodedRecord::Kind::Frame: {
        w.raw("{");
        if (!r.codes.isEmpty()) {
            w.raw("\"codes\":[");
            for (int i = 0; i < r.codes.size(); ++i) {
                if (i > 0)
                    w.raw(",");
                w.number(r.codes.at(i));
            }
            w.raw("],");
        }
        // The rest in room made once: the keys and nine numbers, the name, and at most six bytes
        // a unit of the strings.
        const QByteArray &name = escapedName(r.file);
        const bool notWritten = r.journaled && !r.written;
        const qsizetype units = qsizetype(r.time.size()) + r.timeMs.size()
            + (notWritten ? r.notWrittenReason.size() : 0);
        char *p = w.room(name.size() + 6 * units + 400);
        p = put(p, "\"counter\":");
        p = decimal(p, r.counter);
        p = put(p, ",\"crc_ok\":");
        p = boolean(p, r.checks.crc);
        p = put(p, r.transmit ? ",\"direction\":\"tx\"" : ",\"direction\":\"rx\"");
        p = put(p, ",\"file\":");
        p = put(p, name);
        p = put(p, ",\"frame_sum_ok\":");
        p = boolean(p, r.checks.frameSum);
        p = put(p, ",\"header_sum_ok\":");
        p = boolean(p, r.checks.headerSum);
        p = put(p, ",\"line\":");
        p = decimal(p, r.line);
        if (r.missingFrames > 0) {
            p = put(p, ",\"missing_frames\":");
            p = decimal(p, r.missingFrames);
        }
        p = put(p, ",\"mode\":");
        p = decimal(p, r.mode);
        if (notWritten) {
            p = put(p, ",\"not_written_reason\":");
            p = escaped(p, r.notWrittenReason);
        }
        p = put(p, ",\"p0\":");
        p = decimal(p, r.p0);
        p = put(p, ",\"p1\":");
        p = decimal(p, r.p1);
        if (r.journaled) {
            p = put(p, ",\"session\":");
            p = decimal(p, r.session);
        }
        p = put(p, ",\"time\":");
        p = escaped(p, r.time);
        if (r.journaled) {
            p = put(p, ",\"time_ms\":");
            p = escaped(p, r.timeMs);
        }
        p = put(p, ",\"type\":");
        p = decimal(p, r.type);
        if (r.journaled && r.unrecordedFrames > 0) {
            p = put(p, ",\"unrecorded_frames\":");
            p = decimal(p, r.unrecordedFrames);
        }
        if (r.journaled) {
            p = put(p, ",\"written\":");
            p = boolean(p, r.written);
        }
        p = put(p, "}");
        w.advance(p);
        return;
    }
    case DecodedRecord::Kind::RegisterReply:
        w.raw("{");
        direction();
        w.raw(",\"fields\":");
        fieldsObject(w, r.fields);
        break;
    case DecodedRecord::Kind::Received:
        w.raw("{\"bytes\":");
        hexBytes(w, r.bytes);
        w.raw(",");
        direction();
        break;
    case DecodedRecord::Kind::Malformed: // written above
        return;
    }
    fileName();
    lineNumber();
    sessionAndTimes();
    w.raw("}");
}
