// Reading a journal back (journalwriter.h writes it and lists its events).
#ifndef KR508_JOURNAL_H
#define KR508_JOURNAL_H

#include "journalformat.h"

#include <QByteArray>
#include <QHash>
#include <QIODevice>
#include <QString>
#include <memory>

namespace kr508 {

// One event as the decoder needs it.
struct JournalEntry
{
    enum class Kind { SessionStart, SessionEnd, Frame, Reply, Received, Other };
    Kind kind = Kind::Other;
    int session = 0; // from 1, in the order the sessions appear in the journal
    QString time; // "yyyy-MM-dd hh:mm:ss.zzz"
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
    // Reads the file; false when it cannot be opened (there is no journal).
    bool open(const QString &path);
    // Reads from text held in memory.
    void openText(const QByteArray &text);
    bool next(JournalEntry *out);
    int skipped() const { return m_skipped; }
    // A reader of the same journal at the same place, going on independently (a file is opened
    // again); null when this one has nothing open.
    std::unique_ptr<JournalReader> clone() const;
    int sessions() const { return m_sessions.size(); }

private:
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
    int m_lastSessionNumber = 0;
    int m_skipped = 0;
};

} // namespace kr508

#endif
