// `run`: a script of commands over one connection. The whole script is read and checked first,
// so a bad line sends nothing; then the UART is opened once and the steps run in order.
#include "codesfile.h"
#include "controltext.h"
#include "ctl_commands.h"
#include "ctl_options.h"
#include "ctl_safety.h"
#include "ctl_words.h"
#include "platform_sleep.h"
#include "recorddecoder.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <algorithm>
#include <vector>

namespace ctl {

namespace {

// One checked line of a script, kept small: a table of codes is not kept per line but as a
// value, or as an index into the script's shared tables (one per codes file named), so a long
// script costs tens of bytes a line.
struct Step
{
    enum Kind : uint8_t { Codes, Set, Send, Regs, Read, Wait };
    // Where a Codes or Send step's table comes from.
    enum Table : uint8_t { NoTable, SameValue, SharedTable };
    Kind kind = Wait;
    Table table = NoTable;
    int line = 0;
    int commandIndex = 0, groupIndex = 0, subIndex = 0; // Send
    int codes = 0; // the value (SameValue) or the index into Script::tables (SharedTable)
    RegsArgs regs; // Regs; regs.readDac for Read
    int row = 0, column = 0, value = 0;
    unsigned ms = 0;
};

// The tables of codes the steps point into, each read and checked once, at the first line that
// names it.
struct Script
{
    kr508::ChannelMap map; // what --volts and --volts-file are turned into codes by
    std::vector<QVector<int>> tables;
    QHash<QString, int> byFile; // a codes file's name to its table; "-" is never shared

    void keep(const QString &file, const QVector<int> &codes, Step *step)
    {
        step->table = Step::SharedTable;
        step->codes = int(tables.size());
        tables.push_back(codes);
        if (file != QLatin1String("-"))
            byFile.insert(file, step->codes);
    }
    // True, with the step pointing at it, for a codes file read before ("-" never is).
    bool known(const QString &file, Step *step) const
    {
        const auto found = byFile.constFind(file);
        if (found == byFile.constEnd())
            return false;
        step->table = Step::SharedTable;
        step->codes = *found;
        return true;
    }
    // The table a step sets; empty for none.
    QVector<int> codesOf(const Step &step) const
    {
        switch (step.table) {
        case Step::SameValue:
            return QVector<int>(icd::kChannels, step.codes);
        case Step::SharedTable:
            return tables[std::size_t(step.codes)];
        default:
            return {};
        }
    }
};

// The words after the first one, parsed with the subcommand's own options.
bool parseWithOptions(const QString &word, const QStringList &words, bool regs, QTextStream *in,
    Script *script, Step *step, QString *reason)
{
    QCommandLineParser p;
    if (regs) {
        addRegsOptions(p);
    } else {
        addCodesOptions(p);
        addSelectorOptions(p);
    }
    QStringList args = words;
    args[0] = word;
    if (!p.parse(args)) {
        *reason = p.errorText();
        return false;
    }
    if (!eachValueOnce(p, reason))
        return false;
    if (!p.positionalArguments().isEmpty()) {
        *reason = QStringLiteral("unexpected word '%1'").arg(p.positionalArguments().first());
        return false;
    }
    if (regs)
        return takeRegs(p, &step->regs, reason);
    VoltageArgs voltage;
    if (!commandGivenWithCodes(p, reason) || !takeSelectors(p, 0, &voltage, reason))
        return false;
    step->commandIndex = voltage.commandIndex;
    step->groupIndex = voltage.groupIndex;
    step->subIndex = voltage.subIndex;
    // The table's name: the same words give the same table, read and checked at their first
    // line and shared from then on, so the script sends what was checked. Kept apart from the
    // word "codes FILE": these go through the channel map's checks. "-" is never shared.
    const auto given = [&p](const char *option) { return p.isSet(QLatin1String(option)); };
    const int sources = int(given("value")) + int(given("codes")) + int(given("volts"))
        + int(given("volts-file"));
    QString key;
    if (sources == 1 && given("codes"))
        key = QStringLiteral("--codes ") + p.value(QStringLiteral("codes"));
    else if (sources == 1 && given("volts"))
        key = QStringLiteral("--volts ") + p.value(QStringLiteral("volts"));
    else if (sources == 1 && given("volts-file"))
        key = QStringLiteral("--volts-file ") + p.value(QStringLiteral("volts-file"));
    if (key.endsWith(QLatin1String(" -")))
        key = QStringLiteral("-");
    if (!key.isEmpty() && key != QLatin1String("-") && script->known(key, step))
        return true;
    if (!takeCodes(p, in, &voltage, reason, script->map))
        return false;
    if (voltage.haveCodes && given("value")) {
        step->table = Step::SameValue;
        step->codes = voltage.codes.value(0);
    } else if (voltage.haveCodes) {
        script->keep(key, voltage.codes, step);
    }
    return true;
}

bool parseStep(
    const QStringList &words, QTextStream *in, Script *script, Step *step, QString *reason)
{
    const QString word = words.first();
    const int argc = words.size() - 1;
    const auto needs = [&](int n, const char *usage) {
        if (argc == n)
            return true;
        *reason = QStringLiteral("%1 takes %2").arg(word, QLatin1String(usage));
        return false;
    };
    long long v = 0;
    if (word == QLatin1String("codes")) {
        if (!needs(1, "a file name"))
            return false;
        step->kind = Step::Codes;
        if (script->known(words.at(1), step))
            return true;
        const CodesFile::Result r = CodesFile::read(words.at(1));
        if (!r.ok) {
            *reason = r.error;
            return false;
        }
        script->keep(words.at(1), r.codes, step);
        return true;
    }
    if (word == QLatin1String("set")) {
        if (!needs(3, "ROW COL VALUE (rows and columns 1-16, as the table shows them)"))
            return false;
        step->kind = Step::Set;
        // 1-based, as the window's table and the channel numbers count.
        if (!parseInRange(QStringLiteral("ROW"), words.at(1), 1, icd::kRows, &v, reason))
            return false;
        step->row = int(v) - 1;
        if (!parseInRange(QStringLiteral("COL"), words.at(2), 1, icd::kColumns, &v, reason))
            return false;
        step->column = int(v) - 1;
        if (!parseInRange(QStringLiteral("VALUE"), words.at(3), 0, icd::kMaxCode, &v, reason))
            return false;
        step->value = int(v);
        return true;
    }
    if (word == QLatin1String("send")) {
        step->kind = Step::Send;
        return parseWithOptions(word, words, false, in, script, step, reason);
    }
    if (word == QLatin1String("regs")) {
        step->kind = Step::Regs;
        return parseWithOptions(word, words, true, in, script, step, reason);
    }
    if (word == QLatin1String("read")) {
        step->kind = Step::Read;
        return needs(1, "a DAC number 1-20")
            && parseDacNumber(QStringLiteral("read"), words.at(1), &step->regs.readDac, reason);
    }
    if (word == QLatin1String("wait")) {
        step->kind = Step::Wait;
        return needs(1, "a duration (e.g. 100ms, 2s)")
            && parseDuration(words.at(1), &step->ms, reason);
    }
    *reason = QStringLiteral("unknown word '%1'; expected codes, set, send, regs, read, wait")
                  .arg(word);
    return false;
}

// The words of a line, quotes honoured, from a '#' word on dropped.
QStringList wordsOf(const QString &line)
{
    QStringList words = QProcess::splitCommand(line);
    for (int i = 0; i < words.size(); ++i) {
        if (words.at(i).startsWith(QLatin1Char('#'))) {
            words.erase(words.begin() + i, words.end());
            break;
        }
    }
    return words;
}

// A script's lines: a file a line at a time; standard input whole, as a "--codes -" in it
// reads on from its end.
class ScriptLines
{
public:
    // False with *error when the file cannot be opened.
    bool open(const QString &name, QTextStream *in, QString *error)
    {
        if (name == QLatin1String("-")) {
            m_text = in ? in->readAll() : QString();
            return true;
        }
        m_file.setFileName(name);
        if (m_file.open(QIODevice::ReadOnly | QIODevice::Text))
            return true;
        *error = m_file.errorString();
        return false;
    }
    bool next(QString *line)
    {
        if (m_file.isOpen()) {
            if (m_file.atEnd())
                return false;
            QByteArray bytes = m_file.readLine();
            if (bytes.endsWith('\n'))
                bytes.chop(1);
            *line = QString::fromUtf8(bytes);
            return true;
        }
        if (m_at > m_text.size())
            return false;
        int stop = m_text.indexOf(QLatin1Char('\n'), m_at);
        if (stop < 0)
            stop = m_text.size();
        *line = m_text.mid(m_at, stop - m_at);
        m_at = stop + 1;
        return true;
    }
    void close()
    {
        m_file.close();
        m_text.clear();
        m_text.squeeze();
    }

private:
    QFile m_file;
    QString m_text;
    int m_at = 0;
};

// What the run says, in one form: each step done, each line that failed (always on stderr too,
// its controls shown, not obeyed), the recording at the end.
class ScriptOutput
{
public:
    ScriptOutput(Console &c, const QString &name)
        : m_c(c)
        , m_name(name)
    {
    }
    virtual ~ScriptOutput() = default;
    virtual void said(int line, const QString &what, QJsonObject object) = 0;
    virtual void failed(int line, const QString &why)
    {
        *m_c.err << withControlsEscaped(
            m_name + QLatin1Char(':') + QString::number(line) + QLatin1String(": ") + why)
                 << '\n';
    }
    virtual void finished(const QString &) { }

protected:
    Console &m_c;
    QString m_name;
};

class ScriptText : public ScriptOutput
{
public:
    using ScriptOutput::ScriptOutput;
    void said(int line, const QString &what, QJsonObject) override
    {
        *m_c.out << m_name << ':' << line << ": " << what << '\n';
    }
    void finished(const QString &recording) override
    {
        *m_c.err << m_name << ": recording " << recording << '\n';
    }
};

class ScriptJson : public ScriptOutput
{
public:
    using ScriptOutput::ScriptOutput;
    void said(int line, const QString &, QJsonObject object) override
    {
        object.insert(QStringLiteral("line"), line);
        writeJson(m_c, object);
    }
    void failed(int line, const QString &why) override
    {
        writeJson(m_c,
            QJsonObject { { QStringLiteral("file"), m_name }, { QStringLiteral("line"), line },
                { QStringLiteral("error"), why } });
        ScriptOutput::failed(line, why);
    }
};

// The first failure sets the exit status.
struct ScriptStatus
{
    ScriptOutput &output;
    int status = kExitOk;

    void report(int line, const QString &why, int code)
    {
        output.failed(line, why);
        if (status == kExitOk)
            status = code;
    }
};

// Every line checked into steps before anything is sent; false when a bad line ends it
// (without --keep-going).
bool readSteps(ScriptLines &lines, QTextStream *in, bool keepGoing, Script *script,
    std::vector<Step> *steps, ScriptStatus *result)
{
    // Line by line, without a list of them all.
    int lineNumber = 0;
    QString line;
    QString reason;
    while (lines.next(&line)) {
        ++lineNumber;
        const QStringList words = wordsOf(line);
        if (words.isEmpty())
            continue;
        Step step;
        step.line = lineNumber;
        if (!parseStep(words, in, script, &step, &reason)) {
            result->report(step.line, reason, kExitUsage);
            if (!keepGoing)
                return false;
            continue;
        }
        steps->push_back(step);
    }
    lines.close();
    return true;
}

void waitStep(unsigned ms)
{
    // A wait Ctrl-C cuts short: a script may wait for minutes.
    while (ms > 0 && !CtrlCGuard::interrupted())
        ms -= std::min(ms, platform::waitMs(ms));
}

bool readStep(kr508::Session &session, int line, int dac, ScriptOutput &output)
{
    const kr508::RegisterReading reading = session.readRegisters(dac);
    if (reading.fault)
        return false;
    output.said(line, readText(dac, reading.reply, reading.fields),
        readJson(dac, reading.reply, reading.fields));
    return true;
}

// One step on the board; false with the session's fault.
bool runStep(kr508::Session &session, const Script &script, const Step &step, GateShow *show,
    ScriptOutput &output)
{
    int counter = 0;
    switch (step.kind) {
    case Step::Codes:
        session.setCodes(ctl::codesOf(script.codesOf(step)));
        return true;
    case Step::Set:
        session.setCode(step.row, step.column, step.value);
        return true;
    case Step::Wait:
        waitStep(step.ms);
        return true;
    case Step::Send:
        if (step.table != Step::NoTable)
            session.setCodes(ctl::codesOf(script.codesOf(step)));
        if (!sendVoltageArgs(
                session, step.commandIndex, step.groupIndex, step.subIndex, &counter, show))
            return false;
        output.said(step.line,
            voltageText(step.commandIndex, step.groupIndex, step.subIndex, counter),
            voltageJson(step.commandIndex, step.groupIndex, step.subIndex, counter));
        return true;
    case Step::Regs:
        if (step.regs.configure) {
            if (!session.configureRegisters(step.regs.config, &counter))
                return false;
            output.said(step.line, regConfigText(step.regs.config, counter),
                regConfigJson(step.regs.config, counter));
        }
        return step.regs.readDac == 0 || readStep(session, step.line, step.regs.readDac, output);
    case Step::Read:
        return readStep(session, step.line, step.regs.readDac, output);
    }
    return true;
}

// Where Ctrl-C stopped the run: the line (0 when it did not) and how, with where the board
// stands.
struct Stop
{
    int line = 0;
    QString text;
};

Stop runSteps(kr508::Session &session, const Script &script, const std::vector<Step> &steps,
    bool keepGoing, GateShow *show, ScriptStatus *result)
{
    for (const Step &step : steps) {
        if (CtrlCGuard::interrupted()) {
            return { step.line,
                QStringLiteral("stopped by Ctrl-C before this line, the UART is closed; ")
                    + boardStands(session) };
        }
        const bool ok = runStep(session, script, step, show, result->output);
        // Ctrl-C in the last step (a wait at the end) ends the script there; before any other
        // step the check at the top of the loop says so.
        if (ok && CtrlCGuard::interrupted() && &step == &steps.back()) {
            return { step.line,
                QStringLiteral("stopped by Ctrl-C, the UART is closed; ") + boardStands(session) };
        }
        if (ok)
            continue;
        const int why = exitFor(session.lastFault());
        // Ctrl-C ends the script whatever --keep-going says; a ramp's stop says where the
        // board stands.
        if (why == kExitInterrupted)
            return { step.line, session.lastFault().text };
        result->report(step.line, session.lastFault().text, why == kExitOk ? kExitFailure : why);
        if (!keepGoing)
            break;
    }
    return {};
}

// The checked steps over one connection.
int runScript(Console &c, const CommandLine &cl, const UartOptions &uart, const Script &script,
    const std::vector<Step> &steps, ScriptStatus *result)
{
    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    session.setChannelMap(script.map);
    if (const int failed = openSession(c, session, uart, cl.name()); failed >= 0)
        return failed;
    GateShow show;
    show.err = c.err;
    show.progress = c.errIsTerminal && !cl.verbose();
    show.interrupted = &CtrlCGuard::interrupted;
    const CtrlCGuard guard;
    int written = 0; // frames of every kind
    QObject counting;
    QObject::connect(&session, &kr508::Session::frameWritten, &counting, [&written] { ++written; });
    const Stop stop = runSteps(
        session, script, steps, cl.parser().isSet(QStringLiteral("keep-going")), &show, result);
    session.close();
    if (stop.line > 0) {
        result->report(stop.line,
            stop.text
                + QStringLiteral("; %1 frame%2 written; recording %3")
                      .arg(written)
                      .arg(written == 1 ? "" : "s")
                      .arg(recordName(session)),
            kExitInterrupted);
        return kExitInterrupted;
    }
    result->output.finished(recordName(session));
    return result->status;
}

} // namespace

int cmdRun(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    QCommandLineParser &p = cl.parser();
    addUartOptions(p);
    addChannelsOption(p);
    addOption(p, "keep-going",
        QStringLiteral("report a failing line and go on; the exit status is still non-zero"));
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the script; - for stdin"));
    const int parsed = cl.parse(QStringLiteral("[options] FILE"),
        QStringLiteral("Runs a script over one connection, one command a line:\n"
                       "  codes FILE | set ROW COL VALUE | send [--value V | --codes FILE | "
                       "--volts V | --volts-file FILE] [--command C] [--group G] "
                       "[--subgroup S]\n"
                       "  regs [fields] [--read N] | read DAC | wait 100ms | # comment\n"
                       "ROW and COL count 1-16, as the table shows them; codes need --command.\n"
                       "An error stops the run with FILE:LINE: reason."));
    if (parsed >= 0)
        return parsed;
    if (p.positionalArguments().size() != 1)
        return cl.fail(QStringLiteral("one script file is needed"), kExitUsage);
    UartOptions uart;
    QString reason;
    Script script;
    if (!takeUartOptions(p, &uart, &reason) || !takeChannelMap(p, &script.map, &reason))
        return cl.fail(reason, kExitUsage);

    const QString name = p.positionalArguments().first();
    ScriptLines lines;
    if (!lines.open(name, c.in, &reason))
        return cl.fail(QStringLiteral("%1: %2").arg(name, reason), kExitFailure);
    ScriptText text(c, name);
    ScriptJson json(c, name);
    ScriptStatus result { cl.json() ? static_cast<ScriptOutput &>(json) : text };
    std::vector<Step> steps;
    if (!readSteps(lines, c.in, p.isSet(QStringLiteral("keep-going")), &script, &steps, &result))
        return result.status;
    // Nothing to do: no connection, no empty recording file.
    if (steps.empty())
        return result.status;
    return runScript(c, cl, uart, script, steps, &result);
}

} // namespace ctl
