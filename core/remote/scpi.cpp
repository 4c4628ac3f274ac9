/*
 * Pure text handling for SCPI: splitMessage() cuts a line into commands, splitHeader() cuts a
 * header into upper-case nodes, and HeaderPattern compares those nodes with a pattern. The take
 * functions then read parameter texts as numbers. Failures come back as false with an Error filled
 * in, except in splitHeader(), which returns only false. ErrorQueue is the one type here that
 * changes after it is built; it holds errors until next() takes them out, oldest first.
 */
#include "scpi.h"

#include <cmath>

namespace kr508::remote {

QString errorText(int code)
{
    switch (code) {
    case kNoError:
        return QStringLiteral("No error");
    case kSyntaxError:
        return QStringLiteral("Syntax error");
    case kDataTypeError:
        return QStringLiteral("Data type error");
    case kParameterNotAllowed:
        return QStringLiteral("Parameter not allowed");
    case kMissingParameter:
        return QStringLiteral("Missing parameter");
    case kUndefinedHeader:
        return QStringLiteral("Undefined header");
    case kExecutionError:
        return QStringLiteral("Execution error");
    case kSettingsConflict:
        return QStringLiteral("Settings conflict");
    case kDataOutOfRange:
        return QStringLiteral("Data out of range");
    case kHardwareError:
        return QStringLiteral("Hardware error");
    case kQueueOverflow:
        return QStringLiteral("Queue overflow");
    }
    return QStringLiteral("Error");
}

QString Error::message() const
{
    if (detail.isEmpty())
        return errorText(code);
    return errorText(code) + QStringLiteral("; ") + detail;
}

void ErrorQueue::push(const Error &error)
{
    if (error.ok())
        return;
    // With 32 entries held, a further push replaces the newest and leaves the oldest 31 as they
    // are. Pushing again while full just writes -350 over -350.
    if (count() >= kCapacity) {
        m_errors.back() = Error { kQueueOverflow, {} };
        return;
    }
    m_errors.push_back(error);
}

Error ErrorQueue::next()
{
    if (m_errors.empty())
        return {};
    Error e = m_errors.front();
    m_errors.pop_front();
    return e;
}

namespace {

Error syntax(const QString &detail)
{
    return Error { kSyntaxError, detail };
}

// Splits at separator outside double quotes; quotes stay in the pieces.
QStringList splitOutsideQuotes(const QString &text, QChar separator)
{
    QStringList pieces;
    QString current;
    bool quoted = false;
    for (const QChar c : text) {
        // A doubled quote inside a string flips the state twice and so leaves it unchanged. The
        // result has at least one piece, and a separator at the end gives a last empty piece,
        // which is how "A;" comes to be refused as an empty command.
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c == separator && !quoted) {
            pieces << current;
            current.clear();
        } else {
            current += c;
        }
    }
    pieces << current;
    return pieces;
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

bool splitMessage(const QByteArray &line, QVector<Command> *out, Error *error)
{
    out->clear();
    QByteArray bytes = line;
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    for (const char b : bytes) {
        // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative
        // numbers and be reported with a wrong value.
        const auto u = static_cast<unsigned char>(b);
        if ((u < 0x20 && u != '\t') || u > 0x7E) {
            *error = syntax(QStringLiteral("invalid character 0x%1")
                                .arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0')));
            return false;
        }
    }
    const QString text = QString::fromLatin1(bytes);
    // Quotes must pair up before the splitting, or the rest of the line after an odd quote would
    // be taken as quoted and its separators missed.
    if (text.count(QLatin1Char('"')) % 2 != 0) {
        *error = syntax(QStringLiteral("unterminated string"));
        return false;
    }
    if (text.trimmed().isEmpty())
        return true;

    for (const QString &piece : splitOutsideQuotes(text, QLatin1Char(';'))) {
        const QString command = piece.trimmed();
        if (command.isEmpty()) {
            *error = syntax(QStringLiteral("empty command"));
            return false;
        }
        // "SOUR:CODE 5, 6" gives the header "SOUR:CODE" and the parameters "5" and "6". Later
        // blanks stay inside the parameter they stand in.
        int blank = 0;
        while (blank < command.size() && !isBlank(command.at(blank)))
            ++blank;
        Command c;
        c.header = command.left(blank);
        const QString rest = command.mid(blank).trimmed();
        if (!rest.isEmpty()) {
            for (const QString &p : splitOutsideQuotes(rest, QLatin1Char(','))) {
                const QString param = p.trimmed();
                if (param.isEmpty()) {
                    *error = syntax(QStringLiteral("empty parameter"));
                    return false;
                }
                c.params << param;
            }
        }
        out->append(c);
    }
    return true;
}

bool splitHeader(const QString &header, QStringList *nodes, bool *query, bool *absolute)
{
    QString h = header;
    *query = h.endsWith(QLatin1Char('?'));
    if (*query)
        h.chop(1);
    *absolute = h.startsWith(QLatin1Char(':')) || h.startsWith(QLatin1Char('*'));
    if (h.startsWith(QLatin1Char(':')))
        h.remove(0, 1);
    nodes->clear();
    if (h.isEmpty())
        return false;
    // A common command keeps its star in the node and has just one node: "*idn?" gives "*IDN" with
    // *query set, while "*RST:X" is refused.
    const bool common = h.startsWith(QLatin1Char('*'));
    const QStringList parts = h.split(QLatin1Char(':'));
    for (int i = 0; i < parts.size(); ++i) {
        QString node = parts.at(i);
        if (common && i == 0)
            node.remove(0, 1);
        if (node.isEmpty() || (common && parts.size() > 1))
            return false;
        // isLetterOrNumber() also accepts letters outside ASCII, hence the second test. A '?' that
        // is not at the end fails here too.
        for (const QChar c : node) {
            if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 0x7F)
                return false;
        }
        nodes->append(common && i == 0 ? QLatin1Char('*') + node.toUpper() : node.toUpper());
    }
    return true;
}

HeaderPattern::HeaderPattern(const char *pattern)
    : m_text(QString::fromLatin1(pattern))
{
    QString p = m_text;
    m_query = p.endsWith(QLatin1Char('?'));
    if (m_query)
        p.chop(1);
    // "SYSTem:ERRor[:NEXT]" -> SYSTem, ERRor, [NEXT]
    p.replace(QLatin1String("[:"), QLatin1String(":["));
    // Moving the colon out of the bracket lets one split serve both kinds of node. An optional
    // first node leaves an empty part in front, which SkipEmptyParts removes. A bracket may hold
    // one node only, since just its two ends are cut off.
    for (QString word : p.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        Node n;
        if (word.startsWith(QLatin1Char('['))) {
            n.optional = true;
            word = word.mid(1, word.size() - 2);
        }
        n.longForm = word.toUpper();
        // The short form is the leading run of capitals, digits and '*': "SYSTem" gives "SYST"
        // beside the long form "SYSTEM". The run ends at the first other character.
        for (const QChar c : word) {
            if (c.isUpper() || c.isDigit() || c == QLatin1Char('*'))
                n.shortForm += c;
            else
                break;
        }
        m_nodes << n;
    }
}

// Tries to use up a header node first and to skip an optional pattern node second. For
// "SYSTem:ERRor[:NEXT]?" and the nodes SYST, ERR, the third pattern node finds nothing left, is
// skipped, and both lists end together. Only the two exact forms count, so "SYSTE" fails; nodes
// must already be upper case, as splitHeader() leaves them.
bool HeaderPattern::matchFrom(int node, const QStringList &nodes, int at) const
{
    if (node == m_nodes.size())
        return at == nodes.size();
    const Node &n = m_nodes.at(node);
    if (at < nodes.size() && (nodes.at(at) == n.shortForm || nodes.at(at) == n.longForm)
        && matchFrom(node + 1, nodes, at + 1))
        return true;
    return n.optional && matchFrom(node + 1, nodes, at);
}

bool HeaderPattern::matches(const QStringList &nodes, bool query) const
{
    return query == m_query && matchFrom(0, nodes, 0);
}

bool takeReal(const QString &text, double *out, Error *error)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    // QString::toDouble takes "inf" and "nan", which are not SCPI numbers.
    if (!ok || !std::isfinite(v) || text.contains(QLatin1Char('x'), Qt::CaseInsensitive)) {
        *error = Error { kDataTypeError, QStringLiteral("'%1' is not a number").arg(text) };
        return false;
    }
    *out = v;
    return true;
}

bool takeInteger(const QString &text, long long min, long long max, long long *out, Error *error)
{
    bool ok = false;
    // Read as an integer first, so that long values keep all their digits. "1e2" and "5.0" fail
    // here and go through takeReal() instead.
    long long v = text.toLongLong(&ok);
    if (!ok) {
        double d = 0;
        if (!takeReal(text, &d, error))
            return false;
        // The size bound keeps the cast below exact and defined; "2.5" fails the first test and
        // 1e20 the second.
        if (d != std::floor(d) || std::fabs(d) > 9.0e15) {
            *error
                = Error { kDataOutOfRange, QStringLiteral("%1 is not a whole number").arg(text) };
            return false;
        }
        v = static_cast<long long>(d);
    }
    if (v < min || v > max) {
        *error = Error { kDataOutOfRange,
            QStringLiteral("%1 outside %2 to %3").arg(text).arg(min).arg(max) };
        return false;
    }
    *out = v;
    return true;
}

} // namespace kr508::remote
