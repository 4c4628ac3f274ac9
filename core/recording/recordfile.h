#ifndef RECORDFILE_H
#define RECORDFILE_H

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <appendfile.h>

// The current transfer recording file, kept open between records. Before each record the name is
// checked against the open file, so a file deleted, renamed or replaced meanwhile is created
// again under its name, as if it were opened for every record. A record that cannot be written
// whole leaves nothing in the file, and the loss is logged as a warning (at most one a second,
// counting the records lost since the last one; losses not yet reported are reported when the
// file is let go), since the operator must know that the file is incomplete. GUI thread only.
class RecordFile
{
public:
    RecordFile() = default;
    // Reports losses not yet reported.
    ~RecordFile();
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;

    // Opens name (created when missing, appended to when present) as the file to keep open.
    // False when it cannot be used; the file open before stays open then.
    bool start(const QString &name);
    // Appends one record line to the file called name: time as "yyyy-MM-dd hh:mm:ss", the tag
    // " tx data: " (transmit) or " rx data: ", the bytes as upper-case hex pairs separated by
    // single spaces, and the platform's line end.
    bool append(const QString &name, const QDateTime &time, bool transmit, const QByteArray &bytes);
    // Lets the file go; the next append opens it again.
    void close();
    // Records that could not be written, since this object was made.
    int lost() const { return m_lostTotal; }

private:
    void reportLoss(const QString &name);
    void flushLossReport();
    // The time text of the record, formatted once a second.
    const std::string &timeText(const QDateTime &time);

    safefile::AppendFile m_file;
    QString m_name;
    QString m_lostFile;
    int m_lostSinceReport = 0;
    int m_lostTotal = 0;
    QDateTime m_lastReport;
    // Reused for every record: the line being built, and the last second's time text.
    std::string m_line;
    QDate m_textDate;
    QTime m_textTime;
    std::string m_timeText;
};

#endif
