// A recording file read back at the speed of the disk: the text is taken in blocks of whole
// lines (read, 256 KiB at a time; or, for text in memory such as a mapped file, marked out where
// it lies), each block's lines parsed by one of the stream's threads while the next blocks are
// taken, then followed in the file's order by one decoder (the journal beside the file, the
// counter gaps) on the caller's thread, then put in their output form by the thread that parsed
// them. The journal is read and parsed ahead on a thread of its own, so the caller only pairs its
// events with the lines; each line's millisecond time is made on the block's thread. The records
// are RecordDecoder's, as if the lines were decoded one by one.
//
// A block's records are made, formatted and freed on the one thread that parsed them, and what
// the caller's decoder shares into them (a reason a frame was not written) is freed on the
// caller's thread: memory
// freed on another thread than the one that took it stays with that other thread's allocator
// cache, and every later reallocation of it then locks the first thread's arena, which made the
// threads wait for one another most of their time.
#ifndef RECORDSTREAM_H
#define RECORDSTREAM_H

#include "recorddecoder.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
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
    // block is at least one whole line); 0: 256 KiB.
    // threads: at most this many block threads (0: up to eight, as the machine has cores).
    RecordStream(RecordDecoder decoder, Reader reader, bool keepRecords,
        Formatter formatter = Formatter(), int blockBytes = 0, int threads = 0);
    // The whole text in memory, e.g. a file mapped: its lines are parsed where they are, by the
    // threads alone (on one core, reading a file costs about as much as parsing it on eight).
    // The size bytes at data stay there, unchanged, while the stream lives. blockBytes 0: some
    // four blocks a thread, of 64 KiB to 1 MiB (records kept), or to 1 MiB for every two
    // threads and 4 MiB at most (records formatted and let go).
    RecordStream(RecordDecoder decoder, const char *data, qint64 size, bool keepRecords,
        Formatter formatter = Formatter(), int blockBytes = 0, int threads = 0);
    // Over an open file: mapped and parsed in place where it can be (a regular file that is not
    // empty), otherwise read through reader (standard input, a pipe). file stays open while the
    // stream lives. A mapped file cut shorter meanwhile by another program ends the stream at
    // the blocks wholly before the cut (cutShort()), never the process.

    static std::unique_ptr<RecordStream> overFile(RecordDecoder decoder, QFile &file, Reader reader,
        bool keepRecords, Formatter formatter = Formatter());
    ~RecordStream();

    RecordStream(const RecordStream &) = delete;
    RecordStream &operator=(const RecordStream &) = delete;

    // The next block in the file's order; false once every block was handed out. Reading stops
    // at a read error (readFailed() then); the blocks before it are handed out first. Blocks
    // that hold only blank lines come back empty. What a block's parsing or formatting threw
    // (std::bad_alloc, the formatter's own) is thrown here, in its place among the blocks.
    bool next(RecordBlock *block);
    bool readFailed() const { return m_readFailed; }
    // The text in memory got shorter while it was read (the file mapped, cut by another
    // program): the stream ended before the block the cut fell in.
    bool cutShort() const { return m_sizeAtCut >= 0; }
    // "the file got shorter while it was read (N bytes, was M)"; empty unless cutShort().
    QString cutShortText() const;
    // How long the text in memory is now, before each block is handed out: a shorter text ends
    // the stream. overFile() gives the mapped file's size.
    void setSizeProbe(std::function<qint64()> probe) { m_sizeProbe = std::move(probe); }
    // Records done with, e.g. a kept block's: later blocks parse into them, which keeps their
    // buffers.
    void recycle(std::vector<DecodedRecord> records);

private:
    struct Slot;

    // Reads blocks and queues them while fewer than m_maxPending are under way; starts a thread
    // when none is free for them.
    void topUp();
    // The next block of whole lines into slot, read or (of text in memory) marked out; false
    // when there is none.
    bool readBlock(Slot &slot);
    bool markBlock(Slot &slot);
    // text holds the start of a line longer than kMaxLineBytes: reads on past its end (what
    // follows becomes the carry), with text as the buffer; its length, or -1 on a read error.
    qint64 skipLongLine(QByteArray &text);
    // The journal and the gaps, in the file's order, on the caller's thread.
    void follow(Slot &slot);
    // A block thread: takes the queued blocks in order, parses each, waits for it to be
    // followed, formats it.
    void work();

    RecordDecoder m_decoder; // follows, on the caller's thread
    const QString m_file;
    const bool m_withCodes;
    Reader m_reader;
    bool m_keepRecords;
    Formatter m_formatter;
    int m_blockBytes;
    std::size_t m_maxThreads;
    std::size_t m_maxPending;

    const char *m_data = nullptr; // the text in memory, if given so
    qint64 m_size = 0;
    std::function<qint64()> m_sizeProbe;
    qint64 m_sizeAtCut = -1; // what the probe said when the text was found shorter
    bool m_ended = false; // cut short: nothing more is handed out
    qint64 m_at = 0; // its first byte not in a block yet
    QByteArray m_carry; // the start of a line the last read cut off
    bool m_atEnd = false;
    bool m_readFailed = false;
    int m_linesFollowed = 0; // of the blocks followed
    std::deque<std::unique_ptr<Slot>> m_pending; // in the file's order
    std::vector<std::unique_ptr<Slot>> m_free; // handed out: their buffers kept

    // The threads' side, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_toThreads; // a block queued, or stop
    std::condition_variable m_toCaller; // a block parsed or done
    std::deque<Slot *> m_queue; // read, not yet taken by a thread
    std::vector<std::vector<DecodedRecord>> m_recycled;
    std::size_t m_idle = 0; // threads waiting for a block
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

#endif
