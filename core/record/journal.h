// Reading a journal back (journalwriter.h writes it and lists its events).
#ifndef KR508_JOURNAL_H
#define KR508_JOURNAL_H

#include "journalformat.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <QVector>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kr508 {

// A text of an event: short ASCII (the writer's times) kept in place, anything else as a QString.
// Events parsed on one thread and used on another then carry no allocation of the first.
class JournalText
{
public:
    JournalText() = default;
    JournalText(const QString &text) { *this = text; }
    JournalText(const JournalText &) = default;
    JournalText(JournalText &&) = default;
    JournalText &operator=(const QString &text);
    // The text's part only where either has one: a copy per line otherwise costs a call.
    JournalText &operator=(const JournalText &other)
    {
        std::memcpy(m_ascii, other.m_ascii, sizeof m_ascii);
        m_size = other.m_size;
        if (!m_text.isNull() || !other.m_text.isNull())
            m_text = other.m_text;
        return *this;
    }
    JournalText &operator=(JournalText &&other) noexcept
    {
        std::memcpy(m_ascii, other.m_ascii, sizeof m_ascii);
        m_size = other.m_size;
        if (!m_text.isNull() || !other.m_text.isNull())
            m_text.swap(other.m_text);
        return *this;
    }
    // n bytes of ASCII at p.
    void assignAscii(const char *p, int n);

    bool isNull() const { return m_size < 0 && m_text.isNull(); }
    int size() const { return m_size >= 0 ? m_size : m_text.size(); }
    QString toString() const;
    operator QString() const { return toString(); }
    // Into out, keeping its buffer where it has room (a record reused line after line).
    void copyTo(QString *out) const;
    // The first n units are those at s.
    bool startsWith(const QChar *s, int n) const;

private:
    static constexpr int kInPlace = 31;
    char m_ascii[kInPlace];
    signed char m_size = -1; // -1: the text is m_text
    QString m_text;
};

// One event as the decoder needs it.
struct JournalEntry
{
    enum class Kind { SessionStart, SessionEnd, Frame, Reply, Received, Other };
    Kind kind = Kind::Other;
    int session = 0; // from 1, in the order the sessions appear in the journal
    JournalText time; // "yyyy-MM-dd hh:mm:ss.zzz"
    bool transmit = false;
    int counter = -1;
    int type = -1;
    bool written = true;
    QString reason; // kind name, when not written
    bool recorded = true;

    // An event that has a line in the recording file.
    bool hasRecord() const
    {
        return recorded && (kind == Kind::Frame || kind == Kind::Reply || kind == Kind::Received);
    }
};

// Reads a journal event by event. Lines that are not JSON objects of a known event (a line
// cut by a crash) are skipped and counted.
class JournalReader
{
public:
    JournalReader();
    // Reads the file; false when it cannot be opened (there is no journal).
    bool open(const QString &path);
    // Reads from text held in memory.
    void openText(const QByteArray &text);
    ~JournalReader();
    JournalReader(const JournalReader &) = delete;
    JournalReader &operator=(const JournalReader &) = delete;
    bool next(JournalEntry *out);
    // The event next() would give, left where it is (until next(), pop() or another peek());
    // null where next() would return false.
    const JournalEntry *peek();
    // Takes the event peek() gave.
    void pop() { ++m_batchAt; }
    // From here on the journal is read and parsed ahead of next() on threads of its own, in
    // pieces of whole lines, and next() only takes the events; once the threads have read to
    // the end, next() reads on itself (a journal that grows is read as it grows, its last line
    // without an end too). What next() gives is the same either way.
    void readAhead();
    // Lines skipped, sessions met: while reading ahead, up to where the thread has read.
    int skipped() const;
    int sessions() const;
    // A reader of the same journal at the same place, going on independently (a file is opened
    // again); null when this one has nothing open. A reader reading ahead stops doing so.
    std::unique_ptr<JournalReader> clone() const;

private:
    // Sessions numbered from 1 in the order met; the last event's found again without a lookup.
    struct Sessions
    {
        QHash<QString, int> numbers;
        QVector<QString> names; // by number, from 1
        QString last;
        QByteArray lastAscii; // last as the line gave it, when it was plain ASCII
        int lastNumber = 0;

        int meet(const QString &name);
        int meetAscii(QLatin1String ascii);
    };
    struct Piece;
    struct Ahead;

    // One line [from, to), not blank, into *out; false when it is no event (skipped).
    static bool parseLine(const char *from, const char *to, JournalEntry *out, Sessions &sessions);
    // The next event from the device, read here.
    bool parseNext(JournalEntry *out);
    // A reading thread: pieces of whole lines read in turn and parsed, until the end or stop.
    void readPieces(Ahead *ahead);
    // A piece parsed apart, in its turn: its sessions numbered as this reader's, its skipped
    // lines counted.
    void settle(Piece &piece) const;
    // Ends the reading threads; the events they read stay to be taken, and the device is read
    // on from where they stopped.
    void stopAhead() const;

    // Reads from device, from its start, as a reader just made.
    void start(std::unique_ptr<QIODevice> device);
    // Takes more of the device into m_buffer, after what is not yet read; false when nothing
    // more came.
    bool fill();

    std::unique_ptr<QIODevice> m_device;
    QString m_path; // what open() opened
    QByteArray m_text; // what openText() read from
    // Read from the device in large pieces, lines taken where they lie: the device's own line
    // reading costs more per event than the event's parsing.
    mutable QByteArray m_buffer;
    mutable int m_at = 0; // the first byte of m_buffer not read yet
    mutable Sessions m_sessions;
    mutable int m_skipped = 0;
    // Reading ahead: the threads, the events they parsed and the caller has not taken yet, the
    // batch being taken.
    mutable std::unique_ptr<Ahead> m_ahead;
    mutable std::deque<std::vector<JournalEntry>> m_batches; // settled, once the threads stopped
    std::vector<JournalEntry> m_batch;
    std::size_t m_batchAt = 0;
};

} // namespace kr508

#endif
