#ifndef LOGHANDLER_H
#define LOGHANDLER_H

#include <QAtomicPointer>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>

class QWidget;

// The process-wide Qt message handler: stamps every message with the time of day and a level
// word and hands the line to the log pane through log_messageLogged (connect it queued), or to
// standard error while no pane is set. Created on first use, never destroyed.
//
// Once log_openFile has run, every line also goes, whole and at once, to the log file of the
// run, so that what the pane drops (LogPane) is still kept.
class LogHandler : public QObject
{
    Q_OBJECT

public:
    static LogHandler *log_instance();
    // Sets the pane and installs the handler; the handler installed before is dropped. The pane
    // is only compared with null, never reached, so the handler needs no widget code: the window
    // connects log_messageLogged to it.
    static void log_install(QWidget *target);
    static void log_messageHandler(
        QtMsgType type, const QMessageLogContext &context, const QString &msg);
    // "[hh:mm:ss.zzz] [LEVEL] text"; "%" sequences in the text are kept as they are.
    static QString log_formatLine(QtMsgType type, const QDateTime &time, const QString &msg);

    // Starts the log file of this run, "KR508_<yyyyMMdd_hhmmss>.log" by the program's clock, in
    // folder (empty: the user's application data folder), creating the folder; first removes
    // the log files there that are older than 30 days. A second start within the same second
    // appends to the same file. False, with a line on standard error, when it cannot be opened.
    static bool log_openFile(const QString &folder = QString());
    // The file lines go to; empty while none is open.
    static QString log_filePath();
    // Closes the file; later lines reach the pane or standard error only.
    static void log_closeFile();

    QWidget *logTarget; // compared with null only

    // While one lives on a thread, the debug and info lines logged there are routine (a
    // readback poll's reads, many a second): the log file keeps them as every line, and the
    // pane is told of them apart, through log_routineLogged. Warnings and errors stay lines.
    class Routine
    {
    public:
        Routine();
        ~Routine();
        Routine(const Routine &) = delete;
        Routine &operator=(const Routine &) = delete;
        static bool active();
    };

signals:
    void log_messageLogged(const QString &formattedMsg);
    void log_routineLogged(const QString &formattedMsg);

private:
    explicit LogHandler(QObject *parent = nullptr);

    static QAtomicPointer<LogHandler> s_instance;
    static QMutex s_creationMutex;
};

#endif
