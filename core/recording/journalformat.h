// What the journal's writer and its reader agree on beside the events themselves: where a
// recording file's journal lies, and how its times read.
#ifndef KR508_JOURNALFORMAT_H
#define KR508_JOURNALFORMAT_H

#include <QDateTime>
#include <QString>

namespace kr508 {

// "KR508_..._030405.txt" gives "KR508_..._030405.jsonl"; a name without ".txt" gets ".jsonl"
// added.
QString journalNameFor(const QString &recordFile);
// The journal's time text: local time "yyyy-MM-dd hh:mm:ss.zzz" (ASCII digits).
QString journalTime(const QDateTime &time);

} // namespace kr508

#endif
