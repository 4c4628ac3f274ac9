// The journal beside a recording file: the same name with ".jsonl", one JSON object a line, one
// line an event. It says what the recording file cannot: times to the millisecond, whether a
// recorded frame was written to the board at all (and why not), frames whose record was lost,
// every register reply, every readback sample, and where each opening of the device (a
// session) starts and ends, so openings that share a file (within the same second) are told
// apart. The recording file itself keeps its format.
//
// Events, all with "event", "session" (an id unique to the opening) and "time" (local,
// "yyyy-MM-dd hh:mm:ss.zzz"):
//   session-start  program, version, pid, record_file, and what the opener describes (device,
//                  endpoint, line parameters)
//   frame          direction "tx", counter, type, written (bool), reason and reason_text when not
//                  written, recorded (bool: the record line is in the recording file)
//   reply          dac, read (bool), bytes (hex), fields (when 7 bytes or more), recorded
//   received       bytes taken before a read request (hex), recorded
//   sample         a readback sample: dac, fields, fault (when it failed)
//   preset         a preset applied: name, hash (SHA-256 of its codes), frames planned
//   session-end    frames, not_written, records_lost
#ifndef KR508_JOURNALWRITER_H
#define KR508_JOURNALWRITER_H

#include "journalformat.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <appendfile.h>

namespace kr508 {

// Writes one opening's events. Each event is one whole line or nothing (safefile); a line that
// cannot be written is counted in lost(), and the file is opened again at its name when it was
// deleted or replaced, as the recording file is. GUI thread only.
class JournalWriter
{
public:
    JournalWriter() = default;
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    // Starts a session in the journal beside recordFile (ends the one before). The start event
    // is written with the session's first event, so what describe() adds meanwhile is in it.
    void begin(const QString &recordFile, const QDateTime &time, const QJsonObject &about);
    // Adds to the start event not yet written (after it was written: a "session-info" event).
    void describe(const QJsonObject &about);
    bool active() const { return !m_session.isEmpty(); }
    QString session() const { return m_session; }

    // reasonKind: a fault kind name ("write-failed", "not-open") when not written.
    void frame(const QDateTime &time, int counter, int type, bool written,
        const QString &reasonKind, const QString &reasonText, bool recorded);
    void reply(const QDateTime &time, int dac, bool readOk, const QByteArray &bytes, bool recorded);
    void received(const QDateTime &time, const QByteArray &bytes, bool recorded);
    // Any other event (a readback sample): "event" is its name; session and time are added.
    void event(const QString &name, const QDateTime &time, QJsonObject fields);
    // Writes the end event with the session's totals and lets the file go.
    void end(const QDateTime &time);

    // Lines that could not be written, since this object was made.
    int lost() const { return m_lost; }

private:
    void write(QJsonObject object);
    void flushStart();

    safefile::AppendFile m_file;
    QString m_name;
    QString m_session;
    QJsonObject m_start;
    bool m_startWritten = false;
    int m_frames = 0;
    int m_notWritten = 0;
    int m_recordsLost = 0;
    int m_lost = 0;
};

} // namespace kr508

#endif
