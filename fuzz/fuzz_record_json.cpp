// The record lines' writer on fuzzed records: any shape, any numbers, and strings of any UTF-16
// units (unpaired surrogates included) as the file name, times, reason and error. Its bytes must
// be QJsonDocument's compact form of the same record's object, exactly.
#include "recorddecoder.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Takes the input from the front; zeros once it is used up.
class Input
{
public:
    Input(const uint8_t *data, size_t size)
        : m_p(data)
        , m_end(data + size)
    {
    }
    unsigned byte() { return m_p < m_end ? *m_p++ : 0u; }
    int number()
    {
        unsigned v = 0;
        for (int i = 0; i < 4; ++i)
            v = (v << 8) | byte();
        return int(v);
    }
    bool flag() { return byte() & 1u; }
    // A length byte, then as many UTF-16 units, two bytes each.
    QString text()
    {
        const unsigned n = byte();
        QString s;
        for (unsigned i = 0; i < n && m_p < m_end; ++i)
            s += QChar(ushort((byte() << 8) | byte()));
        return s;
    }

private:
    const uint8_t *m_p;
    const uint8_t *m_end;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    DecodedRecord r;
    r.kind = DecodedRecord::Kind(in.byte() % 4);
    r.file = in.text();
    r.line = in.number();
    r.error = in.text();
    r.time = in.text();
    r.transmit = in.flag();
    r.type = in.number();
    r.p0 = in.number();
    r.p1 = in.number();
    r.counter = in.number();
    r.mode = in.number();
    r.checks.headerSum = in.flag();
    r.checks.crc = in.flag();
    r.checks.frameSum = in.flag();
    r.missingFrames = in.number();
    if (in.flag()) {
        r.codes.resize(int(in.byte()) + 1);
        for (int &code : r.codes)
            code = in.number();
    }
    r.bytes = QByteArray(int(in.byte() % 16), char(in.byte()));
    if (r.bytes.size() >= 7)
        icd::decodeRegisterReply(r.bytes, &r.fields);
    r.journaled = in.flag();
    r.timeMs = in.text();
    r.session = in.number();
    r.written = in.flag();
    r.notWrittenReason = in.text();
    r.unrecordedFrames = in.number();

    const QByteArray expected = QJsonDocument(recordToJsonObject(r)).toJson(QJsonDocument::Compact);
    QByteArray actual("x");
    appendRecordJson(actual, r);
    if (actual.size() != expected.size() + 1 || actual[0] != 'x'
        || std::memcmp(actual.constData() + 1, expected.constData(), size_t(expected.size()))
            != 0) {
        std::fprintf(stderr, "record JSON: the writer gives\n%s\nQJsonDocument\n%s\n",
            actual.mid(1).toHex(' ').constData(), expected.toHex(' ').constData());
        std::abort();
    }
    return 0;
}
