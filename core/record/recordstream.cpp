#include "recordstream.h"

#include "platform_mapped.h"
#include "platform_process.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

// One block on its way: read by the caller, parsed by a thread, followed by the caller,
// formatted by the same thread, handed out by the caller.
struct RecordStream::Slot
{
    enum class State { Queued, Parsed, Followed, Done };

    QByteArray text; // the caller's buffer, kept from block to block
    const char *begin = nullptr; // the block's lines: in text, or in the text in memory
    qint64 size = 0;
    qint64 longLine = -1; // read past: the length of a line too long to keep, the block's only one
    // Of the text in memory: begin and size fall anywhere, and the block is the lines that
    // start in them.
    bool inPlace = false;
    qint64 endsAt = 0; // of the text in memory: where the block's last line ends
    bool cut = false; // of the text in memory: a page of it was gone while it was parsed
    State state = State::Queued;
    int lines = 0; // blank ones too
    std::condition_variable followed; // the thread waits on it
    // The thread's records, while it waits for them to be followed.
    std::vector<DecodedRecord> *records = nullptr;
    // The journal's texts the caller's decoder shared into the records: the caller lets go of
    // them last, after the thread has.
    std::vector<QString> shared;
    RecordBlock result;
    std::exception_ptr failure; // what the thread's parsing or formatting threw
};

namespace {

// A line too long to decode, as its record.
void longLineRecord(qint64 length, int number, RecordDecoder &decoder, DecodedRecord *record)
{
    *record = DecodedRecord();
    record->file = decoder.fileName();
    record->line = number;
    record->error = QStringLiteral("a line of %1 bytes; a record line has at most %2 (256 MiB)")
                        .arg(length)
                        .arg(RecordStream::kMaxLineBytes);
}

// The lines of [p, end) as records into records (reusing those there), numbered from 1; a
// block's only line was read past when longLine >= 0. view: the caller's, pointed at each line
// in turn, so that parsing a line allocates nothing a fault in a file mapped would leak. The
// count of lines, blank ones too: counted here, as a pass of its own read the block twice.
int parseBlock(const char *p, const char *end, qint64 longLine, RecordDecoder &decoder,
    std::vector<DecodedRecord> &records, QByteArray &view)
{
    std::size_t n = 0;
    const auto nextRecord = [&]() -> DecodedRecord & {
        if (n == records.size())
            records.emplace_back();
        return records[n];
    };
    if (longLine >= 0) {
        longLineRecord(longLine, 1, decoder, &nextRecord());
        records.resize(1);
        return 1;
    }
    int number = 1;
    while (p < end) {
        const char *stop = static_cast<const char *>(std::memchr(p, '\n', std::size_t(end - p)));
        if (!stop)
            stop = end;
        const qint64 length = stop - p;
        if (length > RecordStream::kMaxLineBytes) {
            longLineRecord(length, number++, decoder, &nextRecord());
            ++n;
        } else {
            view.setRawData(p, uint(length));
            if (decoder.parseLine(view, number++, &nextRecord()))
                ++n;
        }
        p = stop + 1;
    }
    records.resize(n);
    return number - 1;
}

} // namespace

RecordStream::RecordStream(RecordDecoder decoder, Reader reader, bool keepRecords,
    Formatter formatter, int blockBytes, int threads)
    : m_decoder(std::move(decoder))
    , m_file(m_decoder.fileName())
    , m_withCodes(m_decoder.withCodes())
    , m_reader(std::move(reader))
    , m_keepRecords(keepRecords)
    , m_formatter(std::move(formatter))
    , m_blockBytes(blockBytes > 0 ? blockBytes : 1 << 18)
{
    const int cores = threads > 0 ? threads : std::min(platform::usableCores(), 8);
    m_maxThreads = std::size_t(cores);
    m_maxPending = std::clamp<std::size_t>(3 * m_maxThreads, 4, 48);
    // Parsing the journal on the caller's thread held up every block behind it.
    m_decoder.readJournalAhead();
}

RecordStream::RecordStream(RecordDecoder decoder, const char *data, qint64 size, bool keepRecords,
    Formatter formatter, int blockBytes, int threads)
    : RecordStream(
        std::move(decoder), Reader(), keepRecords, std::move(formatter), blockBytes, threads)
{
    m_data = data;
    m_size = data ? std::max<qint64>(size, 0) : 0;
    // Enough blocks for every thread, few enough that handing them over costs little. Each block
    // waits on the caller's few wake-ups in turn: with many threads those are what limits, and
    // blocks grow up to a megabyte for every two threads; with few, a block's records stay in
    // the cache between their parsing and their formatting. Kept records stay in blocks of a
    // megabyte at most, as every block waiting holds them.
    const qint64 most = qint64(1 << 20)
        * (m_keepRecords ? 1 : std::clamp<qint64>(qint64(m_maxThreads) / 2, 1, 4));
    if (blockBytes <= 0)
        m_blockBytes = int(std::clamp<qint64>(m_size / qint64(4 * m_maxThreads), 1 << 16, most));
}

std::unique_ptr<RecordStream> RecordStream::overFile(
    RecordDecoder decoder, QFile &file, Reader reader, bool keepRecords, Formatter formatter)
{
    const uchar *mapped = file.isOpen() && !file.isSequential() && file.size() > 0
        ? file.map(0, file.size())
        : nullptr;
    if (mapped) {
        auto stream = std::make_unique<RecordStream>(std::move(decoder),
            reinterpret_cast<const char *>(mapped), file.size(), keepRecords, std::move(formatter));
        stream->setSizeProbe([&file] { return file.size(); });
        return stream;
    }
    return std::make_unique<RecordStream>(
        std::move(decoder), std::move(reader), keepRecords, std::move(formatter));
}

RecordStream::~RecordStream()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
        for (const std::unique_ptr<Slot> &slot : m_pending)
            slot->followed.notify_all();
    }
    m_toThreads.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

bool RecordStream::readBlock(Slot &slot)
{
    // The buffer an earlier block was read into: its pages are there already.
    QByteArray &text = slot.text;
    text.resize(0);
    if (text.capacity() == 0)
        text.reserve(m_blockBytes + (m_blockBytes >> 4) + 64);
    text += m_carry;
    m_carry.resize(0);
    // Read until the block holds a line end, or the file ends. What a long line's last read
    // brought after it may hold whole lines: those are a block already.
    int cut = -1;
    const int carried = text.lastIndexOf('\n');
    if (carried >= 0)
        cut = carried + 1;
    qint64 longLine = -1;
    while (cut < 0) {
        // No line end yet: text is the start of one line.
        if (text.size() > kMaxLineBytes) {
            longLine = skipLongLine(text);
            if (longLine < 0)
                return false;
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
            return false;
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
    slot.longLine = longLine;
    slot.inPlace = false;
    slot.begin = text.constData();
    slot.size = text.size();
    return longLine >= 0 || !text.isEmpty();
}

bool RecordStream::markBlock(Slot &slot)
{
    if (m_at >= m_size) {
        m_atEnd = true;
        return false;
    }
    if (m_sizeProbe) {
        // Cut: the blocks before the cut are still made and handed out, none after it.
        const qint64 now = m_sizeProbe();
        if (now >= 0 && now <= m_at) {
            m_sizeAtCut = now;
            m_atEnd = true;
            return false;
        }
    }
    // The next blockBytes as they fall: the thread moves both ends to where lines start, so
    // that nothing of the text is touched here.
    slot.longLine = -1;
    slot.begin = m_data + m_at;
    slot.size = std::min<qint64>(m_blockBytes, m_size - m_at);
    slot.inPlace = true;
    m_at += slot.size;
    return true;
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

void RecordStream::topUp()
{
    while (!m_atEnd && m_pending.size() < m_maxPending) {
        std::unique_ptr<Slot> slot;
        if (!m_free.empty()) {
            slot = std::move(m_free.back());
            m_free.pop_back();
        } else {
            slot = std::make_unique<Slot>();
        }
        if (!(m_data ? markBlock(*slot) : readBlock(*slot))) {
            m_free.push_back(std::move(slot));
            return;
        }
        slot->state = Slot::State::Queued;
        Slot *queued = slot.get();
        m_pending.push_back(std::move(slot));
        bool start = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(queued);
            start = m_idle < m_queue.size() && m_threads.size() < m_maxThreads;
        }
        m_toThreads.notify_one();
        if (start)
            m_threads.emplace_back([this] { work(); });
    }
}

void RecordStream::follow(Slot &slot)
{
    const int before = m_linesFollowed;
    m_linesFollowed += slot.lines;
    for (DecodedRecord &r : *slot.records) {
        r.line += before;
        m_decoder.follow(&r);
        if (!r.notWrittenReason.isNull())
            slot.shared.push_back(r.notWrittenReason);
    }
}

void RecordStream::work()
{
    platform::nameThisThread("kr508-decode");
    // A name of this thread's own: records copy it line by line, and a count of references
    // shared by every thread would pass between their cores.
    RecordDecoder decoder(QString(m_file.constData(), m_file.size()), m_withCodes);
    std::vector<DecodedRecord> records;
    QByteArray view; // the line being parsed, where it lies
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_toThreads.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        --m_idle;
        if (m_stop)
            return;
        Slot &slot = *m_queue.front();
        m_queue.pop_front();
        if (records.empty() && !m_recycled.empty()) {
            records = std::move(m_recycled.back());
            m_recycled.pop_back();
        }
        lock.unlock();

        // Numbered within the block: the caller, following the blocks in order, knows where
        // each starts.
        const char *begin = slot.begin;
        const char *end = begin + slot.size;
        int lines = 1;
        const auto parse = [&] {
            if (slot.inPlace) {
                // The lines that start in [begin, end): a line that starts before begin is the
                // block's before; one that starts in it and goes on past end is this block's.
                if (begin > m_data) {
                    const void *stop = std::memchr(begin - 1, '\n', std::size_t(end - (begin - 1)));
                    begin = stop ? static_cast<const char *>(stop) + 1 : end;
                }
                if (begin < end && end < m_data + m_size) {
                    const void *stop
                        = std::memchr(end - 1, '\n', std::size_t(m_data + m_size - (end - 1)));
                    end = stop ? static_cast<const char *>(stop) + 1 : m_data + m_size;
                }
            }
            lines = parseBlock(begin, end, slot.longLine, decoder, records, view);
        };
        bool cut = false;
        try {
            // A mapped file cut shorter takes pages away under the parse.
            if (slot.inPlace)
                cut = !platform::readMapped(parse);
            else
                parse();
        } catch (...) {
            // Out of memory, say: the caller has it thrown from next(), as from a read there.
            slot.failure = std::current_exception();
            records.clear();
        }
        if (cut)
            records.clear();

        lock.lock();
        slot.lines = lines;
        slot.cut = cut;
        slot.endsAt = end - m_data;
        slot.records = &records;
        slot.state = Slot::State::Parsed;
        m_toCaller.notify_one();
        slot.followed.wait(lock, [&] { return m_stop || slot.state == Slot::State::Followed; });
        if (m_stop)
            return;
        lock.unlock();

        RecordBlock &b = slot.result;
        try {
            if (m_formatter && !records.empty())
                b.out.reserve(int(std::min<qint64>(slot.size / 3, 1 << 24)));
            for (DecodedRecord &r : records) {
                RecordDecoder::takeJournalTime(&r);
                if (m_formatter)
                    m_formatter(r, &b.out, &b.err);
                b.allGood = b.allGood && r.good();
            }
        } catch (...) {
            if (!slot.failure)
                slot.failure = std::current_exception();
        }
        if (!m_keepRecords) {
            // The journal's texts go back to the caller, who frees them; the times were made
            // here, in the records' own buffers.
            for (DecodedRecord &r : records) {
                r.journalTime = kr508::JournalText();
                r.notWrittenReason = QString();
            }
        }
        // Kept for the next block, whose lines are parsed into them, unless handed out.
        if (m_keepRecords)
            b.records = std::move(records);

        lock.lock();
        slot.records = nullptr;
        slot.state = Slot::State::Done;
        m_toCaller.notify_one();
    }
}

void RecordStream::recycle(std::vector<DecodedRecord> records)
{
    if (records.empty())
        return;
    // What the journal gave them is the caller's to free.
    for (DecodedRecord &r : records) {
        r.journalTime = kr508::JournalText();
        r.notWrittenReason = QString();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_recycled.size() < m_maxPending)
        m_recycled.push_back(std::move(records));
}

QString RecordStream::cutShortText() const
{
    if (!cutShort())
        return QString();
    return QStringLiteral("the file got shorter while it was read (%1 bytes, was %2)")
        .arg(m_sizeAtCut)
        .arg(m_size);
}

bool RecordStream::next(RecordBlock *block)
{
    if (m_ended)
        return false;
    topUp();
    if (m_pending.empty())
        return false;
    Slot &front = *m_pending.front();
    {
        // Every block parsed is followed as soon as those before it are, so that its thread
        // goes on to format it while the front one finishes.
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            Slot *toFollow = nullptr;
            for (const std::unique_ptr<Slot> &s : m_pending) {
                if (s->state == Slot::State::Queued)
                    break;
                if (s->state == Slot::State::Parsed) {
                    toFollow = s.get();
                    break;
                }
            }
            if (toFollow) {
                lock.unlock();
                follow(*toFollow);
                lock.lock();
                toFollow->state = Slot::State::Followed;
                toFollow->followed.notify_one();
                continue;
            }
            if (front.state == Slot::State::Done)
                break;
            m_toCaller.wait(lock);
        }
    }
    if (m_data && m_sizeProbe) {
        // The text mapped may have been cut while the block was parsed: pages past the cut read
        // as zeros up to the page's end, or were not there at all.
        const qint64 now = m_sizeProbe();
        if (front.cut || (now >= 0 && now < front.endsAt)) {
            m_sizeAtCut = std::max<qint64>(now, 0);
            m_ended = true;
            return false;
        }
    }
    *block = std::move(front.result);
    front.result = RecordBlock();
    front.shared.clear();
    const std::exception_ptr failure = std::exchange(front.failure, nullptr);
    m_free.push_back(std::move(m_pending.front()));
    m_pending.pop_front();
    if (failure)
        std::rethrow_exception(failure);
    topUp();
    return true;
}
