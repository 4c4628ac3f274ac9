// Reading a journal back (journalwriter.h writes it and lists its events).
#ifndef KR508_JOURNAL_H
#define KR508_JOURNAL_H

#include "journalformat.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <condition_variable>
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
    JournalText &operator=(const QString &text);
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
    // From here on the journal is read and parsed on a thread of its own, ahead of next(), which
    // then only takes the events; once that thread has read to the end, next() reads on itself
    // (a journal that grows is read as it grows). What next() gives is the same either way.
    void readAhead();
    // Lines skipped, sessions met: while reading ahead, up to where the thread has read.
    int skipped() const;
    int sessions() const;
    // A reader of the same journal at the same place, going on independently (a file is opened
    // again); null when this one has nothing open. A reader reading ahead stops doing so.
    std::unique_ptr<JournalReader> clone() const;

private:
    struct Ahead;

    // The last event's session is name: its number, given it if it is new.
    void meetSession(const QString &name);
    int sessionNumber(QLatin1String ascii);
    // The next event from the device, on whichever thread reads it.
    bool parseNext(JournalEntry *out);
    // The reading thread: batches of events until the end or stop.
    void readBatches();
    // Ends the reading thread; the events it read stay to be taken.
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
    QByteArray m_buffer;
    int m_at = 0; // the first byte of m_buffer not read yet
    QHash<QString, int> m_sessions;
    QString m_lastSession; // the last event's, and its number
    QByteArray m_lastSessionAscii; // the same in the line's bytes, when the line gave it so
    int m_lastSessionNumber = 0;
    int m_skipped = 0;
    // Reading ahead: events taken from the thread in batches, the batch being taken.
    mutable std::unique_ptr<Ahead> m_ahead;
    mutable std::deque<std::vector<JournalEntry>> m_batches; // the thread's, once it stopped
    std::vector<JournalEntry> m_batch;
    std::size_t m_batchAt = 0;
};

} // namespace kr508

#endif
