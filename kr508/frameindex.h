// The frame view's index of a recording: one small entry per record, made by the record
// decoder in a worker thread, so that a file of millions of frames is listed without keeping
// its decoded records. Texts are made from an entry when they are shown.
#ifndef FRAMEINDEX_H
#define FRAMEINDEX_H

#include "recorddecoder.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One record of a recording file: where its line is and what the decoder found in it.
struct FrameIndexEntry
{
    enum Check : uint8_t { HeaderSum = 1, Crc = 2, FrameSum = 4, AllChecks = 7 };

    int64_t offset = 0; // of the line's first character in its file
    uint32_t length = 0; // of the line, without its end
    uint32_t line = 0; // from 1
    uint32_t byteCount = 0; // bytes on the line (a frame's 340, a received line's any)
    // Malformed: index into FrameIndex::errors; register reply: into FrameIndex::replies.
    int32_t aux = -1;
    uint32_t date = 0; // yyyymmdd, as written
    uint32_t clock = 0; // hhmmss, as written
    uint16_t file = 0; // index into the shown files
    uint8_t kind = uint8_t(DecodedRecord::Kind::Malformed);
    uint8_t transmit = 1;
    uint8_t type = 0;
    uint8_t para[4] = {}; // the frame's four parameter bytes
    uint8_t counter = 0;
    uint8_t checks = 0; // Check bits that hold
    uint8_t missing = 0; // frames left out before this one, by the counters
    // From the journal beside the file: the line's milliseconds, and a frame recorded but
    // never written to the board.
    enum Journal : uint8_t { Journaled = 1, NotWritten = 2 };
    uint8_t journal = 0;
    uint16_t ms = 0;

    DecodedRecord::Kind recordKind() const { return DecodedRecord::Kind(kind); }
    bool wellFormed() const { return recordKind() != DecodedRecord::Kind::Malformed; }
    // As DecodedRecord::good().
    bool good() const
    {
        return wellFormed() && (recordKind() != DecodedRecord::Kind::Frame || checks == AllChecks);
    }
};

// Where the decoder is in one file: the next line to read and the state the decoder carries
// from line to line (the previous frame's counter), so a growing file is read on from there.
struct FrameFileCursor
{
    // The journal beside the file, when there is one, gives the lines their milliseconds and
    // tells the frames never written and the sessions apart.
    explicit FrameFileCursor(const QString &path, const QString &name)
        : path(path)
        , decoder(name)
    {
        decoder.attachJournal(kr508::journalNameFor(path));
    }
    QString path;
    RecordDecoder decoder;
    int64_t offset = 0;
    uint32_t nextLine = 1;
};

// What one slice of decoding adds: entries and the texts and fields they point into (aux
// counts from 0 in each slice; the receiver moves it on).
struct FrameIndexSlice
{
    std::vector<FrameIndexEntry> entries;
    std::vector<QString> errors;
    std::vector<ParsedData> replies;
    // The last entry is of a line whose end has not been written yet: it is decoded as it
    // stands and taken back when the file is read on.
    bool provisionalTail = false;
};

// The entry of one decoded record (the decoder seam: everything the index keeps of a record).
// Texts and fields go into slice; the entry is not added.
FrameIndexEntry frameIndexEntry(
    const DecodedRecord &record, int64_t offset, uint32_t length, FrameIndexSlice *slice);

// Decodes one file from cursor->offset to its end in a thread of its own, handing over the
// entries in slices (the first as soon as it has a few rows, then about every 20 ms) with the
// bytes read so far. A last line without its end is a record too, as kr508ctl decode reads it;
// in a followed file it may still grow, so there it is marked provisional and read again by
// the next run.
class FrameLoader : public QObject
{
    Q_OBJECT

public:
    FrameLoader(std::shared_ptr<FrameFileCursor> cursor, uint16_t fileIndex, bool followed,
        QObject *parent = nullptr);
    // Stops the thread and waits for it.
    ~FrameLoader() override;

    void start();
    void cancel() { m_cancel.store(true); }
    bool cancelled() const { return m_cancel.load(); }
    int64_t fileSize() const { return m_size; }

signals:
    // Queued to the loader's thread of creation, in order.
    void slice(std::shared_ptr<FrameIndexSlice> slice, qint64 bytesRead);
    // Last: the file's end reached, cancelled, or problem set when the file could not be read.
    void finished(bool cancelled, const QString &problem);

private:
    void run();

    std::shared_ptr<FrameFileCursor> m_cursor;
    uint16_t m_fileIndex;
    bool m_followed;
    int64_t m_size = 0;
    std::atomic<bool> m_cancel { false };
    QThread *m_thread = nullptr;
};

Q_DECLARE_METATYPE(std::shared_ptr<FrameIndexSlice>)

#endif
