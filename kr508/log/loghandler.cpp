/*
 * Turns each Qt message into one text line and routes it. The handler may run on any thread that
 * logs, so it formats first, then either emits a signal or writes to standard error. Both the
 * installer and the handler reach the shared state through one lazily created instance.
 */
#include "loghandler.h"

#include "platform_clock.h"

#include <QLocale>
#include <QMutexLocker>
#include <cstdio>

QAtomicPointer<LogHandler> LogHandler::s_instance;
QMutex LogHandler::s_creationMutex;

LogHandler::LogHandler(QObject *parent)
    : QObject(parent)
    , logTarget(nullptr)
{
}

LogHandler *LogHandler::log_instance()
{
    LogHandler *instance = s_instance.loadAcquire();
    if (instance)
        return instance;

    QMutexLocker lock(&s_creationMutex);
    // Looked up again under the lock: another thread may have created the instance since the first
    // check.
    instance = s_instance.loadAcquire();
    if (!instance) {
        instance = new LogHandler(nullptr);
        s_instance.storeRelease(instance);
    }
    return instance;
}

void LogHandler::log_install(QWidget *target)
{
    // Set before the handler goes in, so its first message already takes the signal path.
    log_instance()->logTarget = target;
    qInstallMessageHandler(log_messageHandler);
}

QString LogHandler::log_formatLine(QtMsgType type, const QDateTime &time, const QString &msg)
{
    // Stays empty for an unlisted type, which gives "[]" in the line.
    QString level;
    switch (static_cast<int>(type)) {
    case QtDebugMsg:
        level = QStringLiteral("DEBUG");
        break;
    case QtWarningMsg:
        level = QStringLiteral("WARN");
        break;
    case QtCriticalMsg: // also QtSystemMsg
        level = QStringLiteral("ERROR");
        break;
    case QtFatalMsg:
        level = QStringLiteral("FATAL");
        break;
    case QtInfoMsg:
        level = QStringLiteral("INFO");
        break;
    default:
        break;
    }
    // The C locale keeps the digits ASCII; one-pass arg() leaves "%" in the text alone.
    const QString timeText = QLocale::c().toString(time, QStringLiteral("[hh:mm:ss.zzz] "));
    return QStringLiteral("%1[%2] %3").arg(timeText, level, msg);
}

void LogHandler::log_messageHandler(
    QtMsgType type, const QMessageLogContext &context, const QString &msg)
{
    Q_UNUSED(context)
    LogHandler *instance = log_instance();
    const QString line = log_formatLine(type, platform::now(), msg);

    // The handler returns normally on a fatal message too; Qt's logger ends the process.
    if (instance->logTarget) {
        // The target is only tested, not touched; showing the line is up to the connected slot.
        emit instance->log_messageLogged(line);
    } else {
        QByteArray bytes = line.toUtf8();
        bytes += '\n';
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
        // Flushed before returning, since a fatal message ends the process right after.
        std::fflush(stderr);
    }
}
