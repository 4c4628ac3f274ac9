// The SCPI side of the instrument server, as pure functions: a message line split into its
// commands, headers matched against long and short forms, parameters read as numbers, and the
// standard error codes with their texts. No socket, no board.
#ifndef KR508_REMOTE_SCPI_H
#define KR508_REMOTE_SCPI_H

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <deque>

namespace kr508::remote {

// The standard codes this server reports; the texts are the standard's.
enum ErrorCode {
    kNoError = 0,
    kSyntaxError = -102,
    kDataTypeError = -104,
    kParameterNotAllowed = -108,
    kMissingParameter = -109,
    kUndefinedHeader = -113,
    kExecutionError = -200,
    kSettingsConflict = -221,
    kDataOutOfRange = -222,
    kHardwareError = -240,
    kQueueOverflow = -350,
};

// "Syntax error", "Undefined header", ...; "No error" for 0.
QString errorText(int code);

struct Error
{
    int code = kNoError;
    QString detail; // what was wrong, for the message after the standard text

    bool ok() const { return code == kNoError; }
    // "Undefined header; SOUR:FOO" as SYSTem:ERRor? quotes it.
    QString message() const;
};

// A client's error queue: oldest first. When full, the newest entry becomes -350, so the
// client learns that errors were lost.
class ErrorQueue
{
public:
    static constexpr int kCapacity = 32;
    void push(const Error &error);
    Error next(); // code 0 when empty
    int count() const { return static_cast<int>(m_errors.size()); }
    void clear() { m_errors.clear(); }

private:
    std::deque<Error> m_errors;
};

// One command of a message line, as written: header (query mark included) and parameter texts.
struct Command
{
    QString header;
    QStringList params;
};

// Splits one message (its line end already cut off; a trailing '\r' is dropped) into commands
// at ';', each header from its parameters at the first blank, the parameters at ','. Quoted
// strings keep their ';' and ','. False with a -102 error for a character outside printable
// ASCII, an empty command or an empty parameter. A line of blanks gives no command.
bool splitMessage(const QByteArray &line, QVector<Command> *out, Error *error);

// A header pattern such as "SYSTem:ERRor[:NEXT]?" or "*IDN?": upper case is the short form,
// the whole word the long form, a node in brackets may be left out.
class HeaderPattern
{
public:
    explicit HeaderPattern(const char *pattern);
    // The header's nodes (split at ':', leading ':' and trailing '?' already removed) match.
    bool matches(const QStringList &nodes, bool query) const;
    const QString &text() const { return m_text; }

private:
    struct Node
    {
        QString shortForm;
        QString longForm;
        bool optional = false;
    };
    bool matchFrom(int node, const QStringList &nodes, int at) const;

    QString m_text;
    QVector<Node> m_nodes;
    bool m_query = false;
};

// A header split into its nodes: false for an empty node, a node with characters other than
// letters, digits and '_', or a query mark anywhere but at the end. *absolute is true when it
// started with ':' or '*'.
bool splitHeader(const QString &header, QStringList *nodes, bool *query, bool *absolute);

// A decimal numeric parameter ("5", "+5", "5.0", "1e2") that must be a whole number: false with
// -104 for text that is no number, -222 for a fraction or a number outside [min, max].
bool takeInteger(const QString &text, long long min, long long max, long long *out, Error *error);
// Any finite decimal number: false with -104.
bool takeReal(const QString &text, double *out, Error *error);

} // namespace kr508::remote

#endif
