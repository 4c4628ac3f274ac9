/*
 * Turns a recording into compact index entries in a worker thread. FrameLoader::run reads the file
 * in blocks from the shared cursor's offset, cuts them into lines, has the cursor's decoder read
 * each one, and frameIndexEntry packs the result into the current slice. Slices leave by signal,
 * and finished is the last signal on each path out of run. The cursor's offset, line number and
 * decoder state move on together, line by line, so that a later loader can go on from the same
 * cursor; two loaders must not run on one cursor at once.
 */
#include "frameindex.h"

#include <QElapsedTimer>
#include <QFile>
#include <cstring>

namespace {

// Read a block at a time; a line longer than a block is carried over to the next.
constexpr qint64 kBlockSize = 1 << 20;
// The first slice goes out with this many rows, so the view shows rows at once.
constexpr std::size_t kFirstSliceRows = 200;
constexpr qint64 kSliceEveryMs = 20;
constexpr std::size_t kMostSliceRows = 1 << 16;

// No check here: text must hold n decimal digits at from, else the subtraction gives nonsense. For
// "2024-05-17", from 5 and n 2 give 5.
uint32_t digits(const QString &text, int from, int n)
{
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = v * 10 + uint32_t(text.at(from + i).unicode() - '0');
    return v;
}

// A million records in the index cost under 50 MB.
static_assert(sizeof(FrameIndexEntry) <= 48, "the index entry has grown");

const int kSliceType = qRegisterMetaType<std::shared_ptr<FrameIndexSlice>>();

} // namespace

FrameIndexEntry frameIndexEntry(
    const DecodedRecord &r, int64_t offset, uint32_t length, FrameIndexSlice *slice)
{
    FrameIndexEntry e;
    e.offset = offset;
    e.length = length;
    e.line = uint32_t(r.line);
    e.kind = uint8_t(r.kind);
    if (!r.wellFormed()) {
        // A malformed entry keeps the defaults for date, clock and the rest; aux is the place its
        // text is about to take, 2 for the slice's third error.
        e.aux = int32_t(slice->errors.size());
        slice->errors.push_back(r.error);
        return e;
    }
    // The decoder checked the form "yyyy-MM-dd hh:mm:ss".
    e.date = digits(r.time, 0, 4) * 10000 + digits(r.time, 5, 2) * 100 + digits(r.time, 8, 2);
    // 17:04:09 becomes 170409.
    e.clock = digits(r.time, 11, 2) * 10000 + digits(r.time, 14, 2) * 100 + digits(r.time, 17, 2);
    if (r.journaled) {
        e.journal
            = uint8_t(FrameIndexEntry::Journaled | (r.written ? 0 : FrameIndexEntry::NotWritten));
        // "yyyy-MM-dd hh:mm:ss.zzz"
        e.ms = uint16_t(digits(r.timeMs, 20, 3));
    }
    e.transmit = r.transmit ? 1 : 0;
    e.byteCount = uint32_t(r.bytes.size());
    if (r.kind == DecodedRecord::Kind::Frame) {
        // The bytes are read without a length check, so a Frame record must hold at least
        // kParaOffset + 4 of them.
        const auto *b = reinterpret_cast<const uint8_t *>(r.bytes.constData());
        e.type = uint8_t(r.type);
        for (int i = 0; i < 4; ++i)
            e.para[i] = b[icd::kParaOffset + i];
        e.counter = uint8_t(r.counter);
        e.checks = uint8_t((r.checks.headerSum ? FrameIndexEntry::HeaderSum : 0)
            | (r.checks.crc ? FrameIndexEntry::Crc : 0)
            | (r.checks.frameSum ? FrameIndexEntry::FrameSum : 0));
        e.missing = uint8_t(r.missingFrames);
    } else if (r.kind == DecodedRecord::Kind::RegisterReply) {
        e.aux = int32_t(slice->replies.size());
        slice->replies.push_back(r.fields);
    }
    return e;
}

FrameLoader::FrameLoader(
    std::shared_ptr<FrameFileCursor> cursor, uint16_t fileIndex, bool followed, QObject *parent)
    : QObject(parent)
    , m_cursor(std::move(cursor))
    , m_fileIndex(fileIndex)
    , m_followed(followed)
{
    (void)kSliceType;
}

FrameLoader::~FrameLoader()
{
    // run() uses this object's members, so the thread has to end before they go; cancelling first
    // keeps the wait to the block or line in hand.
    cancel();
    if (m_thread) {
        m_thread->wait();
        delete m_thread;
    }
}

void FrameLoader::start()
{
    m_thread = QThread::create([this]() { run(); });
    m_thread->start();
}

void FrameLoader::run()
{
    FrameFileCursor &cursor = *m_cursor;
    QFile file(cursor.path);
    if (!file.open(QIODevice::ReadOnly)) {
        emit finished(false, file.errorString());
        return;
    }
    m_size = file.size();
    if (cursor.offset > 0 && !file.seek(cursor.offset)) {
        emit finished(false, file.errorString());
        return;
    }

    auto slice = std::make_shared<FrameIndexSlice>();
    QElapsedTimer sinceSlice;
    sinceSlice.start();
    bool first = true;
    // The new slice counts aux from 0 again. this->slice is the signal; plain slice is the local
    // pointer, empty after the move.
    const auto handOver = [&]() {
        emit this->slice(std::move(slice), qint64(cursor.offset));
        slice = std::make_shared<FrameIndexSlice>();
        sinceSlice.restart();
        first = false;
    };
    DecodedRecord record;
    const auto decode = [&](const char *p, int64_t n) {
        // Counts lines the decoder gives no record for as well, so numbers stay those of the file.
        const uint32_t lineNumber = cursor.nextLine++;
        if (cursor.decoder.decodeLine(
                QByteArray::fromRawData(p, int(n)), int(lineNumber), &record)) {
            FrameIndexEntry e = frameIndexEntry(record, cursor.offset, uint32_t(n), slice.get());
            e.file = m_fileIndex;
            slice->entries.push_back(e);
        }
    };

    QByteArray carry; // the start of a line not ended in the blocks read so far
    QString problem;
    while (!m_cancel.load()) {
        QByteArray block = file.read(kBlockSize);
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError)
                problem = file.errorString();
            break;
        }
        if (!carry.isEmpty())
            block.prepend(carry);
        const char *data = block.constData();
        const int64_t size = block.size();
        int64_t start = 0;
        while (!m_cancel.load()) {
            const void *nl = std::memchr(data + start, '\n', std::size_t(size - start));
            if (!nl)
                break;
            const int64_t stop = static_cast<const char *>(nl) - data;
            decode(data + start, stop - start);
            // Plus one for the line end: from "abc\nde" three characters are decoded, the offset
            // moves by 4 and "de" is carried over.
            cursor.offset += stop - start + 1;
            start = stop + 1;
            const std::size_t rows = slice->entries.size();
            // The clock is read only every 256 lines, so a timed slice can come later than
            // kSliceEveryMs.
            if ((first && rows >= kFirstSliceRows) || rows >= kMostSliceRows
                || ((cursor.nextLine & 255) == 0 && sinceSlice.elapsed() >= kSliceEveryMs))
                handOver();
        }
        carry = block.mid(int(start));
    }
    // A file read to its end whose last line has no line end: that line is a record too, as
    // kr508ctl decode reads it, unless more of it may still come.
    if (!m_cancel.load() && problem.isEmpty() && !carry.isEmpty()) {
        if (!m_followed) {
            decode(carry.constData(), carry.size());
            cursor.offset += carry.size();
        } else {
            // Decoded with a copy: the cursor stays at the line's start.
            const RecordDecoder before = cursor.decoder;
            const uint32_t nextLine = cursor.nextLine;
            const std::size_t rows = slice->entries.size();
            decode(carry.constData(), carry.size());
            slice->provisionalTail = slice->entries.size() > rows;
            // Put back, or the next run would compare the line's counter with its own and give the
            // following lines numbers one too high.
            cursor.decoder = before;
            cursor.nextLine = nextLine;
        }
    }
    // A run without entries still sends one empty slice: FrameModel::takeSlice uses it to take
    // back the provisional row of the run before.
    if (!slice->entries.empty() || first)
        handOver();
    emit finished(m_cancel.load(), problem);
}
