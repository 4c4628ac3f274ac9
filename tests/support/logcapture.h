#ifndef TESTS_SUPPORT_LOGCAPTURE_H
#define TESTS_SUPPORT_LOGCAPTURE_H

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every Qt message sent while it lives, as the program's handler would receive it.
// Debug-level messages are kept as they are; any other level is prefixed with its name, so an
// unexpected level shows up as a mismatch.
class LogCapture
{
public:
    enum class Forward {
        No,
        ToPrevious // each message also goes on to the handler that was installed before
    };

    explicit LogCapture(Forward forward = Forward::No)
    {
        lines().clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
        next() = forward == Forward::ToPrevious ? m_previous : nullptr;
    }
    ~LogCapture()
    {
        next() = nullptr;
        qInstallMessageHandler(m_previous);
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Keeps collecting, but passes nothing on any more.
    void stopForwarding() { next() = nullptr; }

    QStringList take()
    {
        QStringList taken = lines();
        lines().clear();
        return taken;
    }
    QStringList kept() const { return lines(); }

    // A QString streamed into a QDebug arrives in double quotes.
    static QString quoted(const QString &text)
    {
        return QLatin1Char('"') + text + QLatin1Char('"');
    }
    static QStringList quoted(const QStringList &texts)
    {
        QStringList out;
        for (const QString &text : texts)
            out << quoted(text);
        return out;
    }

private:
    static QStringList &lines()
    {
        static QStringList collected;
        return collected;
    }
    static QtMessageHandler &next()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        switch (type) {
        case QtDebugMsg:
            lines() << message;
            break;
        case QtInfoMsg:
            lines() << QStringLiteral("[info] ") + message;
            break;
        case QtWarningMsg:
            lines() << QStringLiteral("[warning] ") + message;
            break;
        default:
            lines() << QStringLiteral("[critical] ") + message;
            break;
        }
        if (next())
            next()(type, context, message);
    }

    QtMessageHandler m_previous = nullptr;
};

#endif
