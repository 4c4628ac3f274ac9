#include "recordstream.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <thread>

// What a block's thread hands back: the records up to the block's first frame, whose counter
// gap needs the blocks before it, unformatted; every record after it already formatted.
struct RecordStream::Decoded
{
    std::vector<DecodedRecord> head;
    RecordBlock rest;
    int lastCounter = -1; // of the block's last frame
    QByteArray text; // the block's text, its buffer for a later block
};

struct RecordStream::Pending
{
    std::future<Decoded> decoded;
};

RecordStream::RecordStream(const QString &fileName, Reader reader, bool withCodes,
    bool keepRecords, Formatter formatter, int blockBytes)
    : m_file(fileName)
    , m_reader(std::move(reader))
    , m_withCodes(withCodes)
    , m_keepRecords(keepRecords)
    , m_formatter(std::move(formatter))
    , m_blockBytes(std::max(1, blockBytes))
{
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    m_maxPending = std::clamp<std::size_t>(2 * cores, 2, 16);
}

RecordStream::~RecordStream()
{
    // The block threads hold nothing of ours, but their futures wait for them.
    m_pending.clear();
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
        // Read until the block holds a line end, or the file ends.
        int cut = -1;
        while (cut < 0) {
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
        if (cut < text.size()) {
            m_carry.append(text.constData() + cut, text.size() - cut);
            text.resize(cut);
        }
        if (text.isEmpty())
            return;

        // Each block counts its own lines; its first line number waits only for the count of
        // the blocks before it, not for their decoding.
        std::promise<int> linesThrough;
        std::shared_future<int> linesBefore = m_linesBefore;
        m_linesBefore = linesThrough.get_future().share();

        auto pending = std::make_unique<Pending>();
        pending->decoded = std::async(std::launch::async,
            [text = std::move(text), linesBefore, linesThrough = std::move(linesThrough),
                file = m_file, withCodes = m_withCodes, keep = m_keepRecords,
                formatter = m_formatter]() mutable {
                const char *p = text.constData();
                const char *end = p + text.size();
                int lines = int(std::count(p, end, '\n'));
                if (end[-1] != '\n')
                    ++lines; // the file's last line, without its end
                const int before = linesBefore.valid() ? linesBefore.get() : 0;
                linesThrough.set_value(before + lines);

                Decoded d;
                // A name of this block's own: records copy it line by line, and a count of
                // references shared by every block's thread would pass between their cores.
                RecordDecoder decoder(QString(file.constData(), file.size()), withCodes);
                d.rest.out.reserve(text.size() / 4);
                DecodedRecord record;
                bool frameSeen = false;
                int number = before + 1;
                while (p < end) {
                    const char *stop = static_cast<const char *>(
                        std::memchr(p, '\n', std::size_t(end - p)));
                    if (!stop)
                        stop = end;
                    const QByteArray line = QByteArray::fromRawData(p, int(stop - p));
                    if (decoder.decodeLine(line, number, &record)) {
                        const bool frame = record.kind == DecodedRecord::Kind::Frame;
                        const bool head = !frameSeen;
                        if (frame) {
                            frameSeen = true;
                            d.lastCounter = record.counter;
                        }
                        if (head) {
                            d.head.push_back(std::move(record));
                        } else {
                            if (formatter)
                                formatter(record, &d.rest.out, &d.rest.err);
                            d.rest.allGood = d.rest.allGood && record.good();
                            // Moved out: the next line fills it afresh either way.
                            if (keep)
                                d.rest.records.push_back(std::move(record));
                        }
                    }
                    ++number;
                    p = stop + 1;
                }
                d.text = std::move(text);
                return d;
            });
        m_pending.push_back(std::move(pending));
    }
}

bool RecordStream::next(RecordBlock *block)
{
    topUp();
    if (m_pending.empty())
        return false;
    Decoded d = m_pending.front()->decoded.get();
    m_pending.pop_front();
    m_spare.push_back(std::move(d.text));
    // Start the next reads before this block's few records are finished here.
    topUp();

    RecordBlock &b = *block;
    b.records.clear();
    b.out.clear();
    b.err.clear();
    b.allGood = true;
    for (DecodedRecord &r : d.head) {
        if (r.kind == DecodedRecord::Kind::Frame) {
            if (m_lastCounter >= 0)
                r.missingFrames = (r.counter - m_lastCounter - 1 + 256) % 256;
        }
        if (m_formatter)
            m_formatter(r, &b.out, &b.err);
        b.allGood = b.allGood && r.good();
    }
    if (d.lastCounter >= 0)
        m_lastCounter = d.lastCounter;
    b.allGood = b.allGood && d.rest.allGood;
    b.out += d.rest.out;
    b.err += d.rest.err;
    if (m_keepRecords) {
        b.records = std::move(d.head);
        b.records.insert(b.records.end(), std::make_move_iterator(d.rest.records.begin()),
            std::make_move_iterator(d.rest.records.end()));
    }
    return true;
}
