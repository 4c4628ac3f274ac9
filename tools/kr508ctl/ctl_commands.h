// The subcommands of kr508ctl. Each takes its own arguments (the first one names it, as in
// "kr508ctl send") and returns the exit status.
#ifndef CTL_COMMANDS_H
#define CTL_COMMANDS_H

#include "ctl.h"
#include "ctl_session.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QJsonObject>

namespace ctl {

int cmdList(const QStringList &args, Console &c);
int cmdSend(const QStringList &args, Console &c);
int cmdRegs(const QStringList &args, Console &c);
int cmdSweep(const QStringList &args, Console &c);
int cmdRun(const QStringList &args, Console &c);
int cmdDecode(const QStringList &args, Console &c);
int cmdSpi(const QStringList &args, Console &c);
int cmdServe(const QStringList &args, Console &c);
int cmdPreset(const QStringList &args, Console &c); // ctl_preset.cpp

// Adds --help, --json and --verbose, parses, and shows help or the error. -1 to go on;
// otherwise the exit status (0 after help, 2 for bad usage).
int parseCommandLine(QCommandLineParser &parser, const QString &synopsis,
    const QString &description, const QStringList &args, Console &c);
// One object on one line of standard output.
void writeJson(Console &c, const QJsonObject &object);

// What a subcommand says on standard output, in the form asked for: each thing said is a text
// line, or the same as one JSON object on its line.
class Output
{
public:
    Output(Console &console, bool json)
        : m_console(console)
        , m_json(json)
    {
    }
    void say(const QString &text, const QJsonObject &object) const
    {
        if (m_json)
            writeJson(m_console, object);
        else
            *m_console.out << text << '\n';
    }

private:
    Console &m_console;
    bool m_json;
};

// A subcommand's command line, shared by the subcommands: its own options go on parser()
// first, then parse() adds the common ones and reads it.
class CommandLine
{
public:
    // args: the subcommand's, its name first ("kr508ctl send").
    CommandLine(const QStringList &args, Console &console)
        : m_args(args)
        , m_console(console)
    {
    }
    QCommandLineParser &parser() { return m_parser; }
    const QCommandLineParser &parser() const { return m_parser; }
    // parseCommandLine: -1 to go on, else the exit status.
    int parse(const QString &synopsis, const QString &description)
    {
        return parseCommandLine(m_parser, synopsis, description, m_args, m_console);
    }
    const QString &name() const { return m_args.first(); }
    bool json() const { return m_parser.isSet(QStringLiteral("json")); }
    bool verbose() const { return m_parser.isSet(QStringLiteral("verbose")); }
    Output output() const { return Output(m_console, json()); }
    // fail() under the subcommand's name.
    int fail(const QString &reason, int status) const;

private:
    QCommandLineParser m_parser;
    QStringList m_args;
    Console &m_console;
};

// Opens the UART on the session, its driver first given to the console (Console::prepareUart).
// -1 to go on, else the exit status after "kr508ctl command: fault" on stderr.
int openSession(
    Console &c, kr508::Session &session, const UartOptions &uart, const QString &command);
struct GateShow;
// A voltage command from the panel's list positions, through the gate (ctl_safety.h); show may
// be null.
bool sendVoltageArgs(kr508::Session &session, int commandIndex, int groupIndex, int subIndex,
    int *counter, GateShow *show = nullptr);
// "kr508ctl send: reason" on stderr; returns status.
int fail(Console &c, const QString &command, const QString &reason, int status);

// Two upper-case hexadecimal digits, as selectors and register bytes are shown.
QString hex2(int v);

// Output lines shared by the subcommands and the script runner; the caller may add keys to the
// JSON objects before writing each whole on its line (writeJson).
QString voltageText(int commandIndex, int groupIndex, int subIndex, int counter);
QJsonObject voltageJson(int commandIndex, int groupIndex, int subIndex, int counter);
QString regConfigText(const icd::RegConfig &config, int counter);
QJsonObject regConfigJson(const icd::RegConfig &config, int counter);
QString readText(int dac, const QByteArray &reply, const ParsedData &fields);
QJsonObject readJson(int dac, const QByteArray &reply, const ParsedData &fields);

} // namespace ctl

#endif
