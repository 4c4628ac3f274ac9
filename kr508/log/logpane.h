#ifndef LOGPANE_H
#define LOGPANE_H

#include <QObject>
#include <QString>

class QPlainTextEdit;

// Feeds log lines into the log pane and bounds it: past maxLines the oldest lines go, a
// hundredth of the cap at a time, and one first line says how many went and names the log file
// of the run (LogHandler::log_filePath), where every line is kept.
class LogPane : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxLines = 100000;

    // maxLines counts every line of the pane, the notice included; at least 3.
    explicit LogPane(QPlainTextEdit *pane, int maxLines = kMaxLines);

    long long log_droppedLines() const { return m_dropped; }
    // The pane's first line once lines were dropped.
    static QString log_dropNotice(long long dropped, const QString &logFile);

public slots:
    void log_appendLine(const QString &line);

private:
    void dropOldest(int count, bool hasNotice);

    QPlainTextEdit *m_pane;
    int m_maxLines;
    long long m_dropped = 0;
    QString m_notice; // the first line, once lines were dropped
};

#endif
