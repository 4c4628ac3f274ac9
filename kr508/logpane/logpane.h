#ifndef LOGPANE_H
#define LOGPANE_H

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QPlainTextEdit;

// Feeds log lines into the log pane and bounds it: past maxLines the oldest lines go, a
// hundredth of the cap at a time, and one first line says how many went and names the log file
// of the run (LogHandler::log_filePath), where every line is kept. Lines are in the pane's text
// as soon as they are appended; the pane is painted at most kPaintEveryMs apart while lines keep
// coming (the first after a quiet spell at once), so a burst of frames, each with its line,
// costs one paint of the pane a tenth of a second, not one a line.
class LogPane : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaxLines = 100000;
    static constexpr int kPaintEveryMs = 100;

    // maxLines counts every line of the pane, the notice included; at least 3.
    explicit LogPane(QPlainTextEdit *pane, int maxLines = kMaxLines);

    long long log_droppedLines() const { return m_dropped; }
    // The pane's first line once lines were dropped.
    static QString log_dropNotice(long long dropped, const QString &logFile);

public slots:
    void log_appendLine(const QString &line);
    // The same pane as appending the lines one by one, in one append of the pane.
    void log_appendLines(const QStringList &lines);
    // For a queued connection (the only one to this object): takes along the lines queued
    // after this one that wait in this thread's event queue, and appends them all at once, in
    // the order queued. A burst of messages then costs one layout of the pane, not one each.
    void log_queueLine(const QString &line);

private:
    // How many of the oldest lines go before one more line is added to blocks lines.
    int linesToDrop(int blocks, bool hasNotice) const;
    void dropOldest(int count, bool hasNotice);
    // Before lines go in: paints them with this pass of the event loop, or holds the pane's
    // painting until kPaintEveryMs after the last paint.
    void paintSoon();
    void paintNow();

    QPlainTextEdit *m_pane;
    int m_maxLines;
    long long m_dropped = 0;
    QString m_notice; // the first line, once lines were dropped
    QStringList *m_gathering = nullptr; // while log_queueLine takes the queued lines along
    QElapsedTimer m_sincePaint;
    QTimer m_paint;
};

#endif
