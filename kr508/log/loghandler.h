#ifndef LOGHANDLER_H
#define LOGHANDLER_H

#include <QAtomicPointer>
#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWidget>

// The process-wide Qt message handler: stamps every message with the time of day and a level
// word and hands the line to the log pane through log_messageLogged (connect it queued), or to
// standard error while no pane is set. Created on first use, never destroyed.
class LogHandler : public QObject
{
    Q_OBJECT

public:
    static LogHandler *log_instance();
    // Sets the pane and installs the handler; the handler installed before is dropped.
    static void log_install(QWidget *target);
    static void log_messageHandler(
        QtMsgType type, const QMessageLogContext &context, const QString &msg);
    // "[hh:mm:ss.zzz] [LEVEL] text"; "%" sequences in the text are kept as they are.
    static QString log_formatLine(QtMsgType type, const QDateTime &time, const QString &msg);

    QWidget *logTarget;

signals:
    void log_messageLogged(const QString &formattedMsg);

private:
    explicit LogHandler(QObject *parent = nullptr);

    static QAtomicPointer<LogHandler> s_instance;
    static QMutex s_creationMutex;
};

#endif
