// The instrument server's one command table: a command's text in, its reply values and error
// out, against a Board. Both framings (SCPI lines, JSON lines) run through it, so a command
// means the same on either socket. No socket here.
#ifndef KR508_REMOTE_COMMANDTABLE_H
#define KR508_REMOTE_COMMANDTABLE_H

#include "board.h"
#include "scpi.h"

#include <QVariant>
#include <QVector>

namespace kr508::remote {

// One value of a reply: a number, or a text sent bare (the *IDN? fields) or quoted
// (the message of SYSTem:ERRor?).
struct Value
{
    QVariant value;
    bool quoted = false;
};

struct Outcome
{
    bool query = false;
    QVector<Value> values; // a query's answer; empty for other commands
    Error error;
};

// What the table keeps per client.
struct ClientState
{
    ErrorQueue errors;
};

class CommandTable
{
public:
    // version: the fourth field of *IDN?.
    CommandTable(Board &board, const QString &version);

    // One SCPI message line (without its '\n'). Every command of the line is checked before any
    // runs, so a line with a bad command changes nothing; a command that fails while running
    // stops the rest of its line. Errors go to the client's queue. Returns the answers of the
    // line's queries joined by ';', or a null array when no query answered.
    QByteArray scpiLine(const QByteArray &line, ClientState &client);

    // One command as the JSON framing gives it. Its error is returned, not queued.
    Outcome run(const Command &command, ClientState &client);

    // ABORt and *RST stop a ramp under way the moment their line arrives, not in their turn
    // behind it (its frames may be minutes apart): the server calls these for every line it
    // receives, before queueing it. Nothing for any other command.
    void scpiLineArrived(const QByteArray &line);
    void commandArrived(const Command &command);

    // The SCPI text of a reply: values joined by ','.
    static QByteArray format(const QVector<Value> &values);

    // Every header the table knows, in its pattern form ("SOURce:CODE:ALL?").
    static QStringList headers();

private:
    struct Prepared;
    bool prepare(const Command &command, QStringList *path, Prepared *out, Error *error) const;
    Outcome execute(const Prepared &p, ClientState &client);

    Board &m_board;
    QString m_version;
};

} // namespace kr508::remote

#endif
