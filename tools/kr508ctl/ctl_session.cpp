/*
 * Routes Qt's log messages to a text stream while a MessageSink lives, and converts a session's
 * file path and a list of codes for kr508ctl. Qt takes a plain function as its message handler, so
 * the static handle finds its object through s_current.
 */
#include "ctl_session.h"

#include <QDir>

namespace ctl {

MessageSink *MessageSink::s_current = nullptr;

MessageSink::MessageSink(QTextStream *err, bool verbose)
    : m_err(err)
    , m_verbose(verbose)
{
    // Set before the handler is installed, so the first message routed here already finds its
    // sink.
    s_current = this;
    m_previous = qInstallMessageHandler(&MessageSink::handle);
}

MessageSink::~MessageSink()
{
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
}

void MessageSink::handle(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    MessageSink *self = s_current;
    if (!self || (!self->m_verbose && type == QtDebugMsg))
        return;
    // The drivers stream one string, which the debug stream puts in quotes.
    const bool quoted = message.size() >= 2 && message.startsWith(QLatin1Char('"'))
        && message.endsWith(QLatin1Char('"'));
    *self->m_err << (quoted ? message.mid(1, message.size() - 2) : message) << '\n' << Qt::flush;
}

QString recordName(const kr508::Session &session)
{
    const QString path = session.recordFile();
    return path.isEmpty() ? path : QDir::current().relativeFilePath(path);
}

kr508::Codes codesOf(const QVector<int> &codes)
{
    // Value-initialised, so channels past the end of a short list stay 0; codes beyond the array's
    // size are dropped.
    kr508::Codes out {};
    for (int i = 0; i < codes.size() && i < int(out.size()); ++i)
        out[size_t(i)] = codes.at(i);
    return out;
}

} // namespace ctl
