// The two readers of files a person may have edited, on any bytes: a recording-file line and a
// codes file. Neither crashes; the hex read sixteen bytes a step gives what a pair a step gives;
// a line taken as a frame holds 340 bytes whose checks are what the
// slow reference computes, and written back the way the service writes it decodes the same; an
// accepted codes file holds 256 codes 0..1023 and reads back from its own grid unchanged.
#include "codesfile.h"
#include "recorddecoder.h"
#include "recordhex.h"
#include "wire_reference.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "record reader: %s\n", what);
    std::abort();
}

void checkLine(const QByteArray &line)
{
    RecordDecoder decoder(QStringLiteral("fuzz.txt"), true);
    DecodedRecord r;
    if (!decoder.decodeLine(line, 1, &r))
        return;
    QJsonParseError error;
    QJsonDocument::fromJson(recordToJson(r), &error);
    if (error.error != QJsonParseError::NoError)
        fail("JSON form does not parse");
    if (!r.wellFormed()) {
        if (r.error.isEmpty())
            fail("malformed without a reason");
        return;
    }
    if (r.kind != DecodedRecord::Kind::Frame)
        return;
    const auto *b = reinterpret_cast<const uint8_t *>(r.bytes.constData());
    if (r.bytes.size() != 340 || r.codes.size() != 256)
        fail("a frame that is not 340 bytes");
    const uint16_t crc = wireref::crcA(b + 17, 320);
    if (r.checks.headerSum != (wireref::sum(b, 15) == b[15])
        || r.checks.crc != (b[337] == (crc & 0xFF) && b[338] == (crc >> 8))
        || r.checks.frameSum != (wireref::sum(b, 339) == b[339]))
        fail("checks differ from the reference");

    const QByteArray canonical = r.time.toLatin1() + (r.transmit ? " tx data: " : " rx data: ")
        + r.bytes.toHex(' ').toUpper();
    RecordDecoder again(QStringLiteral("fuzz.txt"), true);
    DecodedRecord back;
    if (!again.decodeLine(canonical, 1, &back) || back.kind != r.kind || back.bytes != r.bytes
        || back.codes != r.codes)
        fail("the line as the service writes it decodes differently");
}

void checkHex(const QByteArray &text)
{
    QByteArray wide;
    QByteArray pairs;
    const bool wideOk = recordhex::parseWellFormed(text.constData(), text.constEnd(), &wide, true);
    const bool pairsOk
        = recordhex::parseWellFormed(text.constData(), text.constEnd(), &pairs, false);
    if (wideOk != pairsOk || (pairsOk && wide != pairs))
        fail("the hex read sixteen bytes a step differs from a pair a step");
}

void checkCodes(const QByteArray &text)
{
    const CodesFile::Result r = CodesFile::parse(text, QStringLiteral("fuzz.csv"));
    if (!r.ok) {
        if (!r.error.startsWith(QLatin1String("fuzz.csv:")) || !r.codes.isEmpty())
            fail("a refusal without its place");
        return;
    }
    if (r.codes.size() != 256)
        fail("not 256 codes");
    for (int code : r.codes)
        if (code < 0 || code > 1023)
            fail("a code out of range");
    const CodesFile::Result back
        = CodesFile::parse(CodesFile::format(r.codes), QStringLiteral("x"));
    if (!back.ok || back.codes != r.codes)
        fail("the grid does not read back");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    checkLine(bytes);
    checkHex(bytes);
    checkCodes(bytes);
    return 0;
}
