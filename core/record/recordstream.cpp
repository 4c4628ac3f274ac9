#include "recordstream.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>

// What a block's thread hands back: its records, each as its line alone says, and its text's
// buffer for a later block.
struct RecordStream::Parsed
{
    // Without a journal, only the records up to the block's first frame, whose counter gap
    // needs the blocks before it; the others are followed and formatted on the block's thread
    // (their memory then stays with the thread that made it).
    std::vector<DecodedRecord> records;
    RecordBlock rest;
    int lastCounter = -1; // of the block's last frame, when the rest was followed here
    QByteArray text;
};

struct RecordStream::Pending
{
    std::future<Parsed> parsed;
    bool settled = false;
    std::future<RecordBlock> formatted; // with a formatter, formatted on a thread
    RecordBlock block; // without, or formatted already
    bool done = false; // block holds the result
};

namespace {

// f on a thread of the pool, its result in the future. The pool takes its work in order.
template <typename F> auto runOn(QThreadPool &pool, F f) -> std::future<decltype(f())>
{
    auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
    std::future<decltype(f())> result = task->get_future();
    pool.start([task] { (*task)(); });
    return result;
}

// The '\n' in [p, end): memchr goes many bytes a step where a plain count goes one, and the
// next block's line numbers wait for this count.
int countLineEnds(const char *p, const char *end)
{
    int n = 0;
    while (p < end) {
        const void *hit = std::memchr(p, '\n', std::size_t(end - p));
        if (!hit)
            break;
        ++n;
        p = static_cast<const char *>(hit) + 1;
    }
    return n;
}

} // namespace

RecordStream::RecordStream(RecordDecoder decoder, Reader reader, bool keepRecords,
    Formatter formatter, int blockBytes, int threads)
    : m_decoder(std::move(decoder))
    , m_reader(std::move(reader))
    , m_keepRecords(keepRecords)
    , m_formatter(std::move(formatter))
    , m_blockBytes(std::max(1, blockBytes))
{
    // A few threads take nearly all there is to take: beyond them the threads mostly wait for
    // one another's memory (the JSON form above all, which allocates a great deal).
    const int cores = threads > 0 ? threads : std::clamp(QThread::idealThreadCount(), 1, 4);
    m_pool.setMaxThreadCount(cores);
    m_maxPending = std::clamp<std::size_t>(3 * std::size_t(cores), 4, 48);
}

RecordStream::~RecordStream()
{
    // A block's thread may wait for the line count of the block before it, which is queued
    // before it: every one finishes.
    m_pool.waitForDone();
}

void RecordStream::topUp()
{
    while (!m_atEnd && m_pending.size() < m_maxPending) {
        // A buffer that an earlier block is done with: its pages are there already.
        QByteArray text;
        if (!m_spare.empty()) {
            text = std::move(m_spare.back());
            m_spare.pop_back();
            text.resize(0);
        } else {
            text.reserve(m_blockBytes + (m_blockBytes >> 4) + 64);
        }
        text += m_carry;
        m_carry.resize(0);
        // Read until the block holds a line end, or the file ends. What a long line's last
        // read brought after it may hold whole lines: those are a block already.
        int cut = -1;
        const int carried = text.lastIndexOf('\n');
        if (carried >= 0)
            cut = carried + 1;
        qint64 longLine = -1; // the length of a line too long to keep, the block's only one
        while (cut < 0) {
            // No line end yet: text is the start of one line.
            if (text.size() > kMaxLineBytes) {
                longLine = skipLongLine(text);
                if (longLine < 0)
                    return;
                cut = 0;
                break;
            }
            const int had = text.size();
            text.resize(had + m_blockBytes);
            const qint64 n = m_reader(text.data() + had, m_blockBytes);
            text.resize(had + int(std::max<qint64>(n, 0)));
            if (n < 0) {
                m_readFailed = true;
                m_atEnd = true;
                return;
            }
            if (n == 0) {
                m_atEnd = true;
                cut = text.size();
                break;
            }
            const char *start = text.constData() + had;
            for (const char *p = start + n; p > start; --p) {
                if (p[-1] == '\n') {
                    cut = int(p - text.constData());
                    break;
                }
            }
        }
        // The line end came with the read that took the line past the longest.
        if (longLine < 0 && text.size() > kMaxLineBytes) {
            const char *start = text.constData();
            const char *end
                = static_cast<const char *>(std::memchr(start, '\n', std::size_t(text.size())));
            const qint64 first = end ? end - start : text.size();
            if (first > kMaxLineBytes) {
                longLine = first;
                if (end)
                    m_carry.append(end + 1, int(text.size() - (end + 1 - start)));
                text.resize(0);
            }
        }
        if (longLine < 0 && cut < text.size()) {
            m_carry.append(text.constData() + cut, text.size() - cut);
            text.resize(cut);
        }
        if (longLine < 0 && text.isEmpty())
            return;

        // Each block counts its own lines; its first line number waits only for the count of
        // the blocks before it, not for their decoding.
        std::promise<int> linesThrough;
        std::shared_future<int> linesBefore = m_linesBefore;
        m_linesBefore = linesThrough.get_future().share();

        std::vector<DecodedRecord> reuse;
        if (!m_recycled.empty()) {
            reuse = std::move(m_recycled.back());
            m_recycled.pop_back();
        }
        auto pending = std::make_unique<Pending>();
        pending->parsed = runOn(m_pool,
            [text = std::move(text), reuse = std::move(reuse), linesBefore,
                linesThrough = std::move(linesThrough), file = m_decoder.fileName(),
                withCodes = m_decoder.withCodes(), longLine,
                alone = !m_decoder.hasJournal() && bool(m_formatter), formatter = m_formatter,
                keep = m_keepRecords]() mutable {
                const char *p = text.constData();
                const char *end = p + text.size();
                int lines = longLine >= 0 ? 1 : countLineEnds(p, end);
                if (longLine < 0 && end[-1] != '\n')
                    ++lines; // the file's last line, without its end
                const int before = linesBefore.valid() ? linesBefore.get() : 0;
                linesThrough.set_value(before + lines);

                Parsed parsed;
                if (longLine >= 0) {
                    DecodedRecord record;
                    record.file = QString(file.constData(), file.size());
                    record.line = before + 1;
                    record.error = QStringLiteral("a line of %1 bytes; a record line has at most "
                                                  "%2 (256 MiB)")
                                       .arg(longLine)
                                       .arg(kMaxLineBytes);
                    parsed.records.push_back(std::move(record));
                    parsed.text = std::move(text);
                    return parsed;
                }
                parsed.records.reserve(std::size_t(lines));
                // A name of this block's own: records copy it line by line, and a count of
                // references shared by every block's thread would pass between their cores.
                RecordDecoder decoder(QString(file.constData(), file.size()), withCodes);
                DecodedRecord record;
                bool movedOut = false;
                bool frameSeen = false;
                int number = before + 1;
                while (p < end) {
                    const char *stop
                        = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
                    if (!stop)
                        stop = end;
                    const QByteArray line = QByteArray::fromRawData(p, int(stop - p));
                    ++number;
                    p = stop + 1;
                    if (movedOut && !reuse.empty()) {
                        record = std::move(reuse.back());
                        reuse.pop_back();
                    }
                    movedOut = false;
                    if (!decoder.parseLine(line, number - 1, &record))
                        continue;
                    const bool frame = record.kind == DecodedRecord::Kind::Frame;
                    if (!alone || !frameSeen) {
                        if (alone && frame) {
                            // The gaps after it are counted from it, here.
                            DecodedRecord first = record;
                            decoder.follow(&first);
                            frameSeen = true;
                            parsed.lastCounter = record.counter;
                        }
                        // Moved out: the next line fills it afresh either way.
                        parsed.records.push_back(std::move(record));
                        movedOut = true;
                        continue;
                    }
                    decoder.follow(&record);
                    if (frame)
                        parsed.lastCounter = record.counter;
                    formatter(record, &parsed.rest.out, &parsed.rest.err);
                    parsed.rest.allGood = parsed.rest.allGood && record.good();
                    if (keep) {
                        parsed.rest.records.push_back(std::move(record));
                        movedOut = true;
                    }
                }
                parsed.text = std::move(text);
                return parsed;
            });
        m_pending.push_back(std::move(pending));
    }
}

qint64 RecordStream::skipLongLine(QByteArray &text)
{
    qint64 length = text.size();
    for (;;) {
        text.resize(m_blockBytes);
        const qint64 n = m_reader(text.data(), m_blockBytes);
        if (n < 0) {
            m_readFailed = true;
            m_atEnd = true;
            return -1;
        }
        if (n == 0) {
            m_atEnd = true;
            break;
        }
        const char *start = text.constData();
        const char *end = static_cast<const char *>(std::memchr(start, '\n', std::size_t(n)));
        if (end) {
            length += end - start;
            m_carry.append(end + 1, int(n - (end + 1 - start)));
            break;
        }
        length += n;
    }
    text.resize(0);
    return length;
}

void RecordStream::settle(Pending &pending)
{
    Parsed parsed = pending.parsed.get();
    m_spare.push_back(std::move(parsed.text));
    for (DecodedRecord &r : parsed.records)
        m_decoder.follow(&r);
    pending.settled = true;
    if (parsed.lastCounter >= 0) {
        // Formatted on the block's thread already, but for its first few records.
        m_decoder.resumeAfter(parsed.lastCounter);
        RecordBlock &b = pending.block;
        for (const DecodedRecord &r : parsed.records) {
            m_formatter(r, &b.out, &b.err);
            b.allGood = b.allGood && r.good();
        }
        b.out += parsed.rest.out;
        b.err += parsed.rest.err;
        b.allGood = b.allGood && parsed.rest.allGood;
        if (m_keepRecords) {
            b.records = std::move(parsed.records);
            b.records.insert(b.records.end(), std::make_move_iterator(parsed.rest.records.begin()),
                std::make_move_iterator(parsed.rest.records.end()));
        }
        pending.done = true;
        return;
    }
    if (!m_formatter) {
        for (const DecodedRecord &r : parsed.records)
            pending.block.allGood = pending.block.allGood && r.good();
        if (m_keepRecords)
            pending.block.records = std::move(parsed.records);
        return;
    }
    pending.formatted = runOn(m_pool,
        [records = std::move(parsed.records), formatter = m_formatter,
            keep = m_keepRecords]() mutable {
            RecordBlock b;
            b.out.reserve(int(records.size()) * 160);
            for (const DecodedRecord &r : records) {
                formatter(r, &b.out, &b.err);
                b.allGood = b.allGood && r.good();
            }
            if (keep)
                b.records = std::move(records);
            return b;
        });
}

void RecordStream::recycle(std::vector<DecodedRecord> records)
{
    if (!records.empty() && m_recycled.size() < m_maxPending)
        m_recycled.push_back(std::move(records));
}

bool RecordStream::next(RecordBlock *block)
{
    topUp();
    if (m_pending.empty())
        return false;
    // The front block is followed first; so are those after it already parsed, so that their
    // formatting runs while the front's is finished.
    if (!m_pending.front()->settled)
        settle(*m_pending.front());
    for (std::size_t i = 1; i < m_pending.size(); ++i) {
        Pending &p = *m_pending[i];
        if (p.settled)
            continue;
        if (p.parsed.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            break;
        settle(p);
    }
    Pending &front = *m_pending.front();
    *block = (m_formatter && !front.done) ? front.formatted.get() : std::move(front.block);
    m_pending.pop_front();
    topUp();
    return true;
}
