// A recording file read back at the speed of the disk: the text is read in blocks of whole
// lines (a megabyte, about a thousand frames, by default), each block's lines parsed by
// a thread of the stream's pool while the next blocks are read, then followed in the file's order
// by one decoder (the journal beside the file, the counter gaps) and, when asked, put in their
// output form on a thread again. The records are RecordDecoder's, as if the lines were decoded one
// by one.
#ifndef RECORDSTREAM_H
#define RECORDSTREAM_H

#include "recorddecoder.h"

#include <QByteArray>
#include <QString>
#include <QThreadPool>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <vector>

// The records of one block of lines, in order, and what the formatter made of them.
struct RecordBlock
{
    std::vector<DecodedRecord> records; // empty unless the stream keeps them
    QByteArray out; // the formatter's output, e.g. for standard output
    QByteArray err; // the formatter's output for the malformed lines, e.g. for standard error
    bool allGood = true; // every record good()
};

class RecordStream
{
public:
    // The longest line decoded: far above any line the program writes (a frame's line is about
    // a kilobyte; the bytes before a register read, at 256 MiB of text, some 89 million). A
    // longer line is read past, not kept, and becomes one malformed record with its length, so
    // a line of any size costs bounded memory and the lines after it keep their numbers.
    static constexpr qint64 kMaxLineBytes = qint64(256) << 20;

    // Reads up to max bytes into buffer: the count, 0 at the end, -1 on a read error.
    using Reader = std::function<qint64(char *buffer, qint64 max)>;
    // Appends the record's output to out (or to err, for a malformed line). Runs on the block
    // threads, several at once.
    using Formatter
        = std::function<void(const DecodedRecord &record, QByteArray *out, QByteArray *err)>;

    // decoder: the file's name, whether frames' codes are wanted, and its journal if any.
    // keepRecords: the blocks carry their records. blockBytes: how much is read at a time (a
    // block is at least one whole line).
    // threads: at most this many block threads (0: up to four, as the machine has cores).
    RecordStream(RecordDecoder decoder, Reader reader, bool keepRecords,
        Formatter formatter = Formatter(), int blockBytes = 1 << 20, int threads = 0);
    ~RecordStream();

    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    // The next block in the file's order; false once every block was handed out. Reading stops
    // at a read error (readFailed() then); the blocks before it are handed out first. Blocks
    // that hold only blank lines come back empty.
    bool next(RecordBlock *block);
    bool readFailed() const { return m_readFailed; }
    // Records done with, e.g. a kept block's: later blocks parse into them, which keeps their
    // buffers (and frees what is left of them on the threads that parse).
    void recycle(std::vector<DecodedRecord> records);

private:
    struct Parsed;
    struct Pending;

    // Reads blocks and starts their threads while fewer than m_maxPending are under way.
    void topUp();
    // text holds the start of a line longer than kMaxLineBytes: reads on past its end (what
    // follows becomes the carry), with text as the buffer; its length, or -1 on a read error.
    qint64 skipLongLine(QByteArray &text);
    // The journal and the gaps, in order, then the formatter on a thread of its own.
    void settle(Pending &pending);

    RecordDecoder m_decoder;
    Reader m_reader;
    bool m_keepRecords;
    Formatter m_formatter;
    int m_blockBytes;
    std::size_t m_maxPending;

    QByteArray m_carry; // the start of a line the last read cut off
    std::vector<QByteArray> m_spare; // buffers of blocks handed out
    std::vector<std::vector<DecodedRecord>> m_recycled;
    std::shared_future<int> m_linesBefore; // lines of every block read so far
    bool m_atEnd = false;
    bool m_readFailed = false;
    std::deque<std::unique_ptr<Pending>> m_pending;
    QThreadPool m_pool; // the blocks' threads, kept from block to block
};

#endif
