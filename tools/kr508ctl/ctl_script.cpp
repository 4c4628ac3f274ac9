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

} // namespace

int cmdRun(const QStringList &args, Console &c)
{
    QCommandLineParser p;
    addUartOptions(p);
    addChannelsOption(p);
    p.addOption({ QStringLiteral("keep-going"),
        QStringLiteral("report a failing line and go on; the exit status is still non-zero") });
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the script; - for stdin"));
    const int parsed = parseCommandLine(p, QStringLiteral("[options] FILE"),
        QStringLiteral("Runs a script over one connection, one command a line:\n"
                       "  codes FILE | set ROW COL VALUE | send [--value V | --codes FILE | "
                       "--volts V | --volts-file FILE] [--command C] [--group G] "
                       "[--subgroup S]\n"
                       "  regs [fields] [--read N] | read DAC | wait 100ms | # comment\n"
                       "ROW and COL count 1-16, as the table shows them; codes need --command.\n"
                       "An error stops the run with FILE:LINE: reason."),
        args, c);
    if (parsed >= 0)
        return parsed;
    if (p.positionalArguments().size() != 1)
        return fail(c, args.first(), QStringLiteral("one script file is needed"), kExitUsage);
    UartOptions uart;
    QString reason;
    Script script;
    if (!takeUartOptions(p, &uart, &reason) || !takeChannelMap(p, &script.map, &reason))
        return fail(c, args.first(), reason, kExitUsage);
    const bool keepGoing = p.isSet(QStringLiteral("keep-going"));
    const bool json = p.isSet(QStringLiteral("json"));

    const QString name = p.positionalArguments().first();
    // A file is read a line at a time; standard input whole, as a "--codes -" in it reads on
    // from its end.
    QString text;
    QFile file;
    if (name == QLatin1String("-")) {
        text = c.in ? c.in->readAll() : QString();
    } else {
        file.setFileName(name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(c, args.first(), QStringLiteral("%1: %2").arg(name, file.errorString()),
                kExitFailure);
    }
    int textAt = 0;
    const auto nextLine = [&](QString *line) {
        if (file.isOpen()) {
            if (file.atEnd())
                return false;
            QByteArray bytes = file.readLine();
            if (bytes.endsWith('\n'))
                bytes.chop(1);
            *line = QString::fromUtf8(bytes);
            return true;
        }
        if (textAt > text.size())
            return false;
        int stop = text.indexOf(QLatin1Char('\n'), textAt);
        if (stop < 0)
            stop = text.size();
        *line = text.mid(textAt, stop - textAt);
        textAt = stop + 1;
        return true;
    };

    int status = kExitOk;
    const auto report = [&](int line, const QString &why, int code) {
        if (json) {
            writeJson(c,
                QJsonObject { { QStringLiteral("file"), name }, { QStringLiteral("line"), line },
                    { QStringLiteral("error"), why } });
        }
        // A script's words reach the terminal: its controls are shown, not obeyed.
        *c.err << withControlsEscaped(
            name + QLatin1Char(':') + QString::number(line) + QLatin1String(": ") + why)
               << '\n';
        if (status == kExitOk)
            status = code;
    };

    std::vector<Step> steps;
    // Line by line, without a list of them all.
    int lineNumber = 0;
    QString line;
    while (nextLine(&line)) {
        ++lineNumber;
        const QStringList words = wordsOf(line);
        if (words.isEmpty())
            continue;
        Step step;
        step.line = lineNumber;
        if (!parseStep(words, c.in, &script, &step, &reason)) {
            report(step.line, reason, kExitUsage);
            if (!keepGoing)
                return status;
            continue;
        }
        steps.push_back(step);
    }
    file.close();
    text.clear();
    text.squeeze();

    // Nothing to do: no connection, no empty recording file.
    if (steps.empty())
        return status;

    MessageSink sink(c.err, p.isSet(QStringLiteral("verbose")));
    kr508::Session session;
    session.setChannelMap(script.map);
    if (const int failed = openSession(c, session, uart, args.first()); failed >= 0)
        return failed;
    GateShow show;
    show.err = c.err;
    show.progress = c.errIsTerminal && !p.isSet(QStringLiteral("verbose"));
    show.interrupted = &CtrlCGuard::interrupted;
    const CtrlCGuard guard;
    int written = 0; // frames of every kind
    QObject counting;
    QObject::connect(&session, &kr508::Session::frameWritten, &counting, [&written] { ++written; });
    int stoppedAt = 0; // the line Ctrl-C stopped the run at
    QString stop; // how it stopped, and where the board stands

    const auto said = [&](int line, const QString &what, QJsonObject object) {
        if (json) {
            object.insert(QStringLiteral("line"), line);
            writeJson(c, object);
        } else {
            *c.out << name << ':' << line << ": " << what << '\n';
        }
    };
    for (const Step &step : steps) {
        if (CtrlCGuard::interrupted()) {
            stoppedAt = step.line;
            stop = QStringLiteral("stopped by Ctrl-C before this line, the UART is closed; ")
                + boardStands(session);
            break;
        }
        bool ok = true;
        int counter = 0;
        switch (step.kind) {
        case Step::Codes:
            session.setCodes(ctl::codesOf(script.codesOf(step)));
            break;
        case Step::Set:
            session.setCode(step.row, step.column, step.value);
            break;
        case Step::Wait: {
            // A wait Ctrl-C cuts short: a script may wait for minutes.
            unsigned left = step.ms;
            while (left > 0 && !CtrlCGuard::interrupted())
                left -= std::min(left, platform::waitMs(left));
            break;
        }
        case Step::Send: {
            if (step.table != Step::NoTable)
                session.setCodes(ctl::codesOf(script.codesOf(step)));
            ok = sendVoltageArgs(
                session, step.commandIndex, step.groupIndex, step.subIndex, &counter, &show);
            if (ok) {
                said(step.line,
                    voltageText(step.commandIndex, step.groupIndex, step.subIndex, counter),
                    voltageJson(step.commandIndex, step.groupIndex, step.subIndex, counter));
            }
            break;
        }
        case Step::Regs:
            if (step.regs.configure) {
                ok = session.configureRegisters(step.regs.config, &counter);
                if (ok) {
                    said(step.line, regConfigText(step.regs.config, counter),
                        regConfigJson(step.regs.config, counter));
                }
            }
            if (!ok || step.regs.readDac == 0)
                break;
            [[fallthrough]];
        case Step::Read: {
            const kr508::RegisterReading reading = session.readRegisters(step.regs.readDac);
            ok = !reading.fault;
            if (ok) {
                said(step.line, readText(step.regs.readDac, reading.reply, reading.fields),
                    readJson(step.regs.readDac, reading.reply, reading.fields));
            }
            break;
        }
        }
        // Ctrl-C in the last step (a wait at the end) ends the script there; before any other
        // step the check at the top of the loop says so.
        if (ok && CtrlCGuard::interrupted() && &step == &steps.back()) {
            stoppedAt = step.line;
            stop = QStringLiteral("stopped by Ctrl-C, the UART is closed; ") + boardStands(session);
            break;
        }
        if (!ok) {
            const int why = exitFor(session.lastFault());
            // Ctrl-C ends the script whatever --keep-going says; a ramp's stop says where the
            // board stands.
            if (why == kExitInterrupted) {
                stoppedAt = step.line;
                stop = session.lastFault().text;
                break;
            }
            report(step.line, session.lastFault().text, why == kExitOk ? kExitFailure : why);
            if (!keepGoing)
                break;
        }
    }
    session.close();
    if (stoppedAt > 0) {
        report(stoppedAt,
            stop
                + QStringLiteral("; %1 frame%2 written; recording %3")
                      .arg(written)
                      .arg(written == 1 ? "" : "s")
                      .arg(recordName(session)),
            kExitInterrupted);
        return kExitInterrupted;
    }
    if (!json)
        *c.err << name << ": recording " << recordName(session) << '\n';
    return status;
}

} // namespace ctl
