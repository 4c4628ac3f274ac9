// `run`: a script of commands over one connection. The whole script is read and checked first,
// so a bad line sends nothing; then the UART is opened once and the steps run in order.
#include "codesfile.h"
#include "ctl_commands.h"
#include "ctl_options.h"
#include "ctl_words.h"
#include "platform_sleep.h"
#include "recorddecoder.h"

#include <QFile>
#include <QProcess>

namespace ctl {

namespace {

struct Step
{
    enum Kind { Codes, Set, Send, Regs, Read, Wait };
    Kind kind = Wait;
    int line = 0;
    VoltageArgs voltage; // Codes, Send
    RegsArgs regs; // Regs; regs.readDac for Read
    int row = 0, column = 0, value = 0;
    unsigned ms = 0;
};

// The words after the first one, parsed with the subcommand's own options.
bool parseWithOptions(const QString &word, const QStringList &words, bool regs, QTextStream *in,
    Step *step, QString *reason)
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
    if (!p.positionalArguments().isEmpty()) {
        *reason = QStringLiteral("unexpected word '%1'").arg(p.positionalArguments().first());
        return false;
    }
    return regs
        ? takeRegs(p, &step->regs, reason)
        : (takeSelectors(p, 0, &step->voltage, reason) && takeCodes(p, in, &step->voltage, reason));
}

bool parseStep(const QStringList &words, QTextStream *in, Step *step, QString *reason)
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
        const CodesFile::Result r = CodesFile::read(words.at(1));
        if (!r.ok) {
            *reason = r.error;
            return false;
        }
        step->kind = Step::Codes;
        step->voltage.haveCodes = true;
        step->voltage.codes = r.codes;
        return true;
    }
    if (word == QLatin1String("set")) {
        if (!needs(3, "ROW COL VALUE (rows and columns 0-15)"))
            return false;
        step->kind = Step::Set;
        if (!parseInRange(QStringLiteral("ROW"), words.at(1), 0, icd::kRows - 1, &v, reason))
            return false;
        step->row = int(v);
        if (!parseInRange(QStringLiteral("COL"), words.at(2), 0, icd::kColumns - 1, &v, reason))
            return false;
        step->column = int(v);
        if (!parseInRange(QStringLiteral("VALUE"), words.at(3), 0, icd::kMaxCode, &v, reason))
            return false;
        step->value = int(v);
        return true;
    }
    if (word == QLatin1String("send")) {
        step->kind = Step::Send;
        return parseWithOptions(word, words, false, in, step, reason);
    }
    if (word == QLatin1String("regs")) {
        step->kind = Step::Regs;
        return parseWithOptions(word, words, true, in, step, reason);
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
    p.addOption({ QStringLiteral("keep-going"),
        QStringLiteral("report a failing line and go on; the exit status is still non-zero") });
    p.addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("the script; - for stdin"));
    const int parsed = parseCommandLine(p, QStringLiteral("[options] FILE"),
        QStringLiteral("Runs a script over one connection, one command a line:\n"
                       "  codes FILE | set ROW COL VALUE | send [--value V | --codes FILE] "
                       "[--command C] [--group G] [--subgroup S]\n"
                       "  regs [fields] [--read N] | read DAC | wait 100ms | # comment\n"
                       "An error stops the run with FILE:LINE: reason."),
        args, c);
    if (parsed >= 0)
        return parsed;
    if (p.positionalArguments().size() != 1)
        return fail(c, args.first(), QStringLiteral("one script file is needed"), kExitUsage);
    UartOptions uart;
    QString reason;
    if (!takeUartOptions(p, &uart, &reason))
        return fail(c, args.first(), reason, kExitUsage);
    const bool keepGoing = p.isSet(QStringLiteral("keep-going"));
    const bool json = p.isSet(QStringLiteral("json"));

    const QString name = p.positionalArguments().first();
    QString text;
    if (name == QLatin1String("-")) {
        text = c.in ? c.in->readAll() : QString();
    } else {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return fail(c, args.first(), QStringLiteral("%1: %2").arg(name, file.errorString()),
                kExitFailure);
        text = QString::fromUtf8(file.readAll());
    }

    int status = kExitOk;
    const auto report = [&](int line, const QString &why, int code) {
        if (json) {
            writeJson(c,
                QJsonObject { { QStringLiteral("file"), name }, { QStringLiteral("line"), line },
                    { QStringLiteral("error"), why } });
        }
        *c.err << name << ':' << line << ": " << why << '\n';
        if (status == kExitOk)
            status = code;
    };

    QVector<Step> steps;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList words = wordsOf(lines.at(i));
        if (words.isEmpty())
            continue;
        Step step;
        step.line = i + 1;
        if (!parseStep(words, c.in, &step, &reason)) {
            report(step.line, reason, kExitUsage);
            if (!keepGoing)
                return status;
            continue;
        }
        steps.append(step);
    }

    // Nothing to do: no connection, no empty recording file.
    if (steps.isEmpty())
        return status;

    MessageSink sink(c.err, p.isSet(QStringLiteral("verbose")));
    Session session(sink);
    if (!session.openUart(uart, &reason))
        return fail(c, args.first(), reason, kExitFailure);

    const auto said = [&](int line, const QString &what, QJsonObject object) {
        if (json) {
            object.insert(QStringLiteral("line"), line);
            writeJson(c, object);
        } else {
            *c.out << name << ':' << line << ": " << what << '\n';
        }
    };
    for (const Step &step : steps) {
        bool ok = true;
        int counter = 0;
        switch (step.kind) {
        case Step::Codes:
            session.setCodes(step.voltage.codes);
            break;
        case Step::Set:
            session.setCode(step.row, step.column, step.value);
            break;
        case Step::Wait:
            platform::sleepMs(step.ms);
            break;
        case Step::Send: {
            const VoltageArgs &v = step.voltage;
            if (v.haveCodes)
                session.setCodes(v.codes);
            ok = session.sendVoltage(v.commandIndex, v.groupIndex, v.subIndex, &counter, &reason);
            if (ok) {
                said(step.line, voltageText(v.commandIndex, v.groupIndex, v.subIndex, counter),
                    voltageJson(v.commandIndex, v.groupIndex, v.subIndex, counter));
            }
            break;
        }
        case Step::Regs:
            if (step.regs.configure) {
                ok = session.sendRegConfig(step.regs.config, &counter, &reason);
                if (ok) {
                    said(step.line, regConfigText(step.regs.config, counter),
                        regConfigJson(step.regs.config, counter));
                }
            }
            if (!ok || step.regs.readDac == 0)
                break;
            [[fallthrough]];
        case Step::Read: {
            QByteArray reply;
            ParsedData fields;
            ok = session.readRegisters(step.regs.readDac, &reply, &fields, &reason);
            if (ok) {
                said(step.line, readText(step.regs.readDac, reply, fields),
                    readJson(step.regs.readDac, reply, fields));
            }
            break;
        }
        }
        if (!ok) {
            report(step.line, reason, kExitFailure);
            if (!keepGoing)
                break;
        }
    }
    session.closeUart();
    if (!json)
        *c.err << name << ": recording " << session.recordFile() << '\n';
    return status;
}

} // namespace ctl
