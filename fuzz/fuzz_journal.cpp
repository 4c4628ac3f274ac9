// The journal beside a recording file, on any bytes, paired with any recording text: the input
// up to its first NUL is the recording, the rest the journal. Nothing crashes; a line the
// journal was found for is of the same second and direction; gaps stay within a counter's
// range; every record's JSON form parses.
#include "journal.h"
#include "recorddecoder.h"

#include <QByteArray>
#include <QJsonDocument>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char *what)
{
    std::fprintf(stderr, "journal: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    const int split = bytes.indexOf('\0');
    const QByteArray recording = split < 0 ? bytes : bytes.left(split);
    const QByteArray journal = split < 0 ? QByteArray() : bytes.mid(split + 1);

    kr508::JournalReader reader;
    reader.openText(journal);
    kr508::JournalEntry entry;
    int entries = 0;
    while (reader.next(&entry)) {
        if (entry.session < 1 || entry.session > reader.sessions())
            fail("a session number outside those seen");
        ++entries;
    }
    if (entries > journal.count('\n') + 1)
        fail("more events than lines");

    const QVector<DecodedRecord> records
        = RecordDecoder::decodeText(recording, QStringLiteral("fuzz.txt"), false, journal);
    for (const DecodedRecord &r : records) {
        if (r.journaled && !r.timeMs.startsWith(r.time))
            fail("paired with an event of another second");
        if (r.missingFrames < 0 || r.missingFrames > 255 || r.unrecordedFrames < 0)
            fail("a gap outside a counter's range");
        if (!r.journaled && (!r.written || r.session != 0))
            fail("journal facts on a line without its event");
        QJsonParseError error;
        QJsonDocument::fromJson(recordToJson(r), &error);
        if (error.error != QJsonParseError::NoError)
            fail("JSON form does not parse");
    }
    return 0;
}
