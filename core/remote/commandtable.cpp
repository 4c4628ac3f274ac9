/*
 * Matches remote command headers against a table of patterns, checks the parameters and carries
 * the commands out on the board. prepare() turns a command into a Prepared without sending
 * anything, and execute() turns that into an Outcome with values or an error. scpiLine() prepares
 * its whole line before it executes the first command, and puts errors in the client's queue;
 * run() does a single command and returns the error in the Outcome. commandArrived() and
 * scpiLineArrived() execute nothing: they only ask the board to stop a ramp.
 */
#include "commandtable.h"

#include "presets.h"

namespace kr508::remote {

namespace {

// A new command needs an enumerator here, a row in kEntries and a case in execute(). It needs a
// case in prepare() too when it has parameters, since the default there accepts the command
// without storing them.
enum class Op {
    Idn,
    Rst,
    Abort,
    Cls,
    Opc,
    Wai,
    ErrorNext,
    ErrorCount,
    Code,
    CodeQuery,
    CodeAll,
    CodeAllQuery,
    Volt,
    VoltQuery,
    Zero,
    ConfigureRegister,
    MeasureRegister,
    MeasureAdc,
    Save,
    Recall,
    PresetSave,
    PresetRecall,
    PresetCatalog,
    PresetDiff,
};

// prepare() checks the parameter count against the row before a case reads params by index, so
// minParams is what keeps those reads in range.
struct Entry
{
    Op op;
    const char *pattern;
    int minParams;
    int maxParams;
};

// SOURce is the root a bare CODE or VOLTage falls under, as SCPI instruments keep it optional.
const Entry kEntries[] = {
    { Op::Idn, "*IDN?", 0, 0 },
    { Op::Rst, "*RST", 0, 0 },
    { Op::Abort, "ABORt", 0, 0 },
    { Op::Cls, "*CLS", 0, 0 },
    { Op::Opc, "*OPC?", 0, 0 },
    { Op::Wai, "*WAI", 0, 0 },
    { Op::ErrorNext, "SYSTem:ERRor[:NEXT]?", 0, 0 },
    { Op::ErrorCount, "SYSTem:ERRor:COUNt?", 0, 0 },
    { Op::Code, "[SOURce]:CODE", 2, 2 },
    { Op::CodeQuery, "[SOURce]:CODE?", 1, 1 },
    { Op::CodeAll, "[SOURce]:CODE:ALL", 1, icd::kChannels },
    { Op::CodeAllQuery, "[SOURce]:CODE:ALL?", 0, 0 },
    { Op::Volt, "[SOURce]:VOLTage", 2, 2 },
    { Op::VoltQuery, "[SOURce]:VOLTage?", 1, 1 },
    { Op::Zero, "[SOURce]:ZERO", 0, 0 },
    { Op::ConfigureRegister, "CONFigure:REGister", 9, 9 },
    { Op::MeasureRegister, "MEASure:REGister?", 1, 1 },
    { Op::MeasureAdc, "MEASure:ADC?", 1, 1 },
    // Presets: *SAV n and *RCL n are the presets slot0..slot9.
    { Op::Save, "*SAV", 1, 1 },
    { Op::Recall, "*RCL", 1, 1 },
    { Op::PresetSave, "MEMory:SAVE", 1, 1 },
    { Op::PresetRecall, "MEMory:RECall", 1, 1 },
    { Op::PresetCatalog, "MEMory:CATalog?", 0, 0 },
    { Op::PresetDiff, "MEMory:DIFF?", 1, 1 },
};

// Index i here is the same command as kEntries[i]; prepare() relies on that to get from the
// matching pattern to its row. The list is built on first use and then kept.
const QVector<HeaderPattern> &patterns()
{
    static const QVector<HeaderPattern> all = [] {
        QVector<HeaderPattern> v;
        for (const Entry &e : kEntries)
            v << HeaderPattern(e.pattern);
        return v;
    }();
    return all;
}

const char kMaker[] = "KR508 development team";

// Call it only with a fault that is set: a kind other than Refused and Stopped, None included,
// comes out as a hardware error.
Error fromFault(const Fault &fault)
{
    // The gate refuses a code outside the channel's limits before anything is sent.
    if (fault.kind == Fault::Kind::Refused)
        return Error { kDataOutOfRange, fault.text };
    // ABORt, *RST or the server's own stop ended it: nothing went wrong with the board.
    if (fault.kind == Fault::Kind::Stopped)
        return Error { kExecutionError, fault.text };
    return Error { kHardwareError, fault.text };
}

// The QVariant keeps the type double, by which format() knows to write the value with 10
// significant digits.
Value number(double v)
{
    return Value { QVariant(v), false };
}

// Kept as long long so that format() writes every digit; as a double, a number of more than 10
// digits would be rounded.
Value integer(long long v)
{
    return Value { QVariant(v), false };
}

// Matches from the root only, without the path left by earlier commands. A header that does not
// split counts as no match.
bool isHeader(const Command &command, const HeaderPattern &pattern)
{
    QStringList nodes;
    bool query = false;
    bool absolute = false;
    return splitHeader(command.header, &nodes, &query, &absolute) && pattern.matches(nodes, query);
}

// A client waits for the answer of *OPC? whatever became of the commands before it.
bool isOpc(const Command &command)
{
    static const HeaderPattern opc("*OPC?");
    return isHeader(command, opc);
}

// A preset's name: a quoted SCPI string ("" inside for a quote), or the bare text the JSON
// framing gives.
bool takeName(const QString &param, QString *name, Error *error)
{
    QString text = param;
    const bool quoted = text.size() >= 2
        && (text.startsWith(QLatin1Char('"')) || text.startsWith(QLatin1Char('\'')))
        && text.endsWith(text.at(0));
    if (quoted) {
        // Only the quote that encloses the text is undoubled: 'a''b' gives a'b, while a double
        // quote inside single quotes stays as it is.
        const QChar quote = text.at(0);
        text = text.mid(1, text.size() - 2);
        text.replace(QString(2, quote), QString(quote));
    }
    QString why;
    // Checked after unquoting, so the rules apply to the name itself and not to its quotes.
    if (!checkPresetName(text, &why)) {
        *error = Error { kDataOutOfRange, why };
        return false;
    }
    *name = text;
    return true;
}

} // namespace

// Carries checked values from prepare() to execute(), which indexes ints without testing. The
// entries follow the order of the parameters, except that VOLTage stores a code worked out from
// its volts as the second one.
struct CommandTable::Prepared
{
    Op op = Op::Idn;
    QString header;
    QVector<long long> ints;
    Codes codes {};
    bool table = false; // CODE:ALL with 256 codes
    QString name; // a preset's
};

CommandTable::CommandTable(Board &board, const QString &version)
    : m_board(board)
    , m_version(version)
{
}

QStringList CommandTable::headers()
{
    QStringList h;
    for (const Entry &e : kEntries)
        h << QString::fromLatin1(e.pattern);
    return h;
}

// Sends nothing to the board, which is what lets a line be refused whole. path is read and
// written: it comes in from the command before and leaves as the nodes of this one without the
// last. It changes as soon as the header matches, before the parameters are checked.
bool CommandTable::prepare(
    const Command &command, QStringList *path, Prepared *out, Error *error) const
{
    QStringList nodes;
    bool query = false;
    bool absolute = false;
    if (!splitHeader(command.header, &nodes, &query, &absolute)) {
        *error = Error { kSyntaxError, QStringLiteral("bad header '%1'").arg(command.header) };
        return false;
    }
    int found = -1;
    // A header without a leading ':' after another command of the line may continue from that
    // command's path ("SOUR:CODE 1,5;CODE? 1"); from the root first.
    const QVector<QStringList> tries = (absolute || path->isEmpty())
        ? QVector<QStringList> { nodes }
        : QVector<QStringList> { nodes, *path + nodes };
    // In "MEM:CAT?;DIFF? x" the path is MEM when DIFF? is looked up: DIFF alone matches nothing,
    // then MEM:DIFF does. nodes takes the form that matched, so the next path again counts from
    // the root.
    for (const QStringList &t : tries) {
        for (int i = 0; i < patterns().size() && found < 0; ++i) {
            if (patterns().at(i).matches(t, query)) {
                found = i;
                nodes = t;
            }
        }
        if (found >= 0)
            break;
    }
    if (found < 0) {
        *error = Error { kUndefinedHeader, command.header };
        return false;
    }
    const bool common = nodes.first().startsWith(QLatin1Char('*'));
    *path = common ? QStringList() : nodes.mid(0, nodes.size() - 1);

    const Entry &e = kEntries[found];
    const int n = command.params.size();
    out->op = e.op;
    out->header = command.header;
    out->ints.clear();
    if (n < e.minParams) {
        *error = Error { kMissingParameter, command.header };
        return false;
    }
    if (n > e.maxParams) {
        *error = Error { kParameterNotAllowed, command.header };
        return false;
    }
    // The row in kEntries can only give a range, 1 to 256, so the counts in between are turned
    // away here: 16 codes are refused as a missing parameter.
    if (e.op == Op::CodeAll && n != 1 && n != icd::kChannels) {
        *error = Error { n < icd::kChannels ? kMissingParameter : kParameterNotAllowed,
            QStringLiteral("one code or 256, not %1").arg(n) };
        return false;
    }

    // Adds one entry to ints for each parameter it accepts. The && chains below stop at the first
    // failure, so ints.at(i) belongs to parameter i. The name put before the detail tells the
    // client which parameter was wrong.
    const auto take = [&](int i, long long min, long long max, const char *what) {
        long long v = 0;
        if (!takeInteger(command.params.at(i), min, max, &v, error)) {
            error->detail = QStringLiteral("%1: %2").arg(QLatin1String(what), error->detail);
            return false;
        }
        out->ints << v;
        return true;
    };
    switch (e.op) {
    case Op::Code:
        return take(0, 1, icd::kChannels, "channel") && take(1, 0, icd::kMaxCode, "code");
    case Op::CodeQuery:
    case Op::VoltQuery:
        return take(0, 1, icd::kChannels, "channel");
    case Op::CodeAll:
        for (int i = 0; i < n; ++i) {
            if (!take(i, 0, icd::kMaxCode, "code"))
                return false;
        }
        // With one code, only codes[0] is filled and table stays false, by which execute() chooses
        // sendSameValue().
        out->table = n == icd::kChannels;
        for (int i = 0; i < n; ++i)
            out->codes[static_cast<std::size_t>(i)] = static_cast<int>(out->ints.at(i));
        return true;
    case Op::Volt: {
        if (!take(0, 1, icd::kChannels, "channel"))
            return false;
        double volts = 0;
        if (!takeReal(command.params.at(1), &volts, error))
            return false;
        // Converted here and not in execute(), so that volts out of range or a missing calibration
        // refuse the line before any command of it has run. The code becomes ints.at(1), the same
        // layout as for CODE, and execute() handles both in one case.
        int code = 0;
        QString why;
        const int channel = static_cast<int>(out->ints.at(0));
        switch (m_board.codeForVolts(channel, volts, &code, &why)) {
        case Board::Volts::Ok:
            out->ints << code;
            return true;
        case Board::Volts::NoCalibration:
            *error = Error { kSettingsConflict, why };
            return false;
        case Board::Volts::OutOfRange:
            *error = Error { kDataOutOfRange, why };
            return false;
        }
        return false;
    }
    case Op::ConfigureRegister:
        return take(0, 1, icd::kMaxDacNumber, "dac") && take(1, 1, icd::kChannels, "channel")
            && take(2, 0, 1, "en_tadc") && take(3, 0, 1, "fbk_en") && take(4, 0, 1, "temptest_en")
            && take(5, 0, 1, "test_tadc") && take(6, 0, 1, "trig_tadc")
            && take(7, 0, icd::reg::kMaxIcon18, "icon18")
            && take(8, 0, icd::reg::kMaxNClkDiv18, "n_clkdiv18");
    case Op::MeasureRegister:
    case Op::MeasureAdc:
        return take(0, 1, icd::kMaxDacNumber, "dac");
    case Op::Save:
    case Op::Recall:
        if (!take(0, 0, 9, "slot"))
            return false;
        // *SAV 3 gives "slot3". From here on it is a preset like a named one, and execute() shares
        // the cases with MEMory:SAVE and MEMory:RECall.
        out->name = QStringLiteral("slot%1").arg(out->ints.at(0));
        return true;
    case Op::PresetSave:
    case Op::PresetRecall:
    case Op::PresetDiff:
        return takeName(command.params.at(0), &out->name, error);
    default:
        return true;
    }
}

// Expects what prepare() accepted. A failure is returned in the Outcome and not queued here, so
// that each caller can report it in its own way.
Outcome CommandTable::execute(const Prepared &p, ClientState &client)
{
    Outcome o;
    const auto sent = [&](const Fault &fault) {
        if (fault)
            o.error = fromFault(fault);
    };
    switch (p.op) {
    case Op::Idn:
        o.values = { Value { QString::fromLatin1(kMaker) }, Value { QStringLiteral("KR508") },
            Value { m_board.identity() }, Value { m_version } };
        break;
    case Op::Rst: // no output changes: a client's reset clears only what is its own
    case Op::Cls:
        client.errors.clear();
        break;
    case Op::Abort: // its work was done as its line arrived
        break;
    case Op::Opc: // commands run one at a time: everything before this one has finished
        o.values = { integer(1) };
        break;
    case Op::Wai:
        break;
    case Op::ErrorNext: {
        // The queued error is the answer, so it goes into the values and o.error stays clear;
        // otherwise the values would be dropped at the end.
        const Error e = client.errors.next();
        o.values = { integer(e.code), Value { e.message(), true } };
        break;
    }
    case Op::ErrorCount:
        o.values = { integer(client.errors.count()) };
        break;
    case Op::Code:
    case Op::Volt: {
        // The board takes all 256 codes together, so one channel is changed in a copy of those it
        // holds. Channels count from 1 and the array from 0: CODE 3,100 sets codes[2]. The copy is
        // taken now and not in prepare(), so that in "CODE 1,5;CODE 2,7" the second command keeps
        // the change of the first.
        Codes codes = m_board.heldCodes();
        codes[static_cast<std::size_t>(p.ints.at(0) - 1)] = static_cast<int>(p.ints.at(1));
        sent(m_board.sendCodes(codes));
        break;
    }
    case Op::CodeQuery:
        o.values = { integer(m_board.heldCodes()[static_cast<std::size_t>(p.ints.at(0) - 1)]) };
        break;
    case Op::CodeAll:
        sent(p.table ? m_board.sendCodes(p.codes) : m_board.sendSameValue(p.codes[0]));
        break;
    case Op::CodeAllQuery:
        for (const int c : m_board.heldCodes())
            o.values << integer(c);
        break;
    case Op::VoltQuery: {
        const int channel = static_cast<int>(p.ints.at(0));
        double volts = 0;
        QString why;
        // The answer is worked out from the code held, so it can differ slightly from the volts a
        // client asked for, which were turned into a whole code.
        const int code = m_board.heldCodes()[static_cast<std::size_t>(channel - 1)];
        switch (m_board.voltsForCode(channel, code, &volts, &why)) {
        case Board::Volts::Ok:
            o.values = { number(volts) };
            break;
        case Board::Volts::NoCalibration:
            o.error = Error { kSettingsConflict, why };
            break;
        case Board::Volts::OutOfRange:
            o.error = Error { kDataOutOfRange, why };
            break;
        }
        break;
    }
    case Op::Zero:
        sent(m_board.sendZero());
        break;
    case Op::ConfigureRegister: {
        icd::RegConfig c;
        c.dacNumber = static_cast<int>(p.ints.at(0));
        c.channel = static_cast<int>(p.ints.at(1));
        c.enTadc = p.ints.at(2) != 0;
        c.fbkEn = p.ints.at(3) != 0;
        c.tempTestEn = p.ints.at(4) != 0;
        c.testTadc = p.ints.at(5) != 0;
        c.trigTadc = p.ints.at(6) != 0;
        c.icon18 = static_cast<int>(p.ints.at(7));
        c.nClkDiv18 = static_cast<int>(p.ints.at(8));
        sent(m_board.configureRegisters(c));
        break;
    }
    case Op::MeasureRegister:
    case Op::MeasureAdc: {
        // Both queries read the registers of the DAC; they differ only in what they answer,
        // ADC_OUT alone or one integer for each register field.
        const Reading r = m_board.readRegisters(static_cast<int>(p.ints.at(0)));
        if (r.fault) {
            o.error = fromFault(r.fault);
            break;
        }
        if (p.op == Op::MeasureAdc) {
            o.values = { integer(r.fields.ADC_OUT) };
            break;
        }
        for (const icd::RegisterField &f : icd::registerFields(r.fields))
            o.values << integer(f.value);
        break;
    }
    case Op::Save:
    case Op::PresetSave:
        sent(m_board.savePreset(p.name));
        break;
    case Op::Recall:
    case Op::PresetRecall:
        sent(m_board.recallPreset(p.name));
        break;
    case Op::PresetCatalog:
        for (const QString &name : m_board.presetNames())
            o.values << Value { name, true };
        break;
    case Op::PresetDiff: {
        Board::PresetDifference d;
        sent(m_board.diffPreset(p.name, &d));
        o.values
            = { integer(d.channels), integer(d.largestStep), integer(d.frames), integer(d.ms) };
        break;
    }
    }
    // Taken from the header and not from the values, because a query with nothing to list, such as
    // MEMory:CATalog? without presets, must still answer.
    o.query = p.header.endsWith(QLatin1Char('?'));
    // A failed command gives no values, even where its case has filled some in, as MEMory:DIFF?
    // does whether or not its call succeeded.
    if (!o.error.ok())
        o.values.clear();
    return o;
}

Outcome CommandTable::run(const Command &command, ClientState &client)
{
    // The path starts empty for each call, so a header here cannot continue from an earlier
    // command.
    Prepared p;
    QStringList path;
    Outcome o;
    if (!prepare(command, &path, &p, &o.error)) {
        o.query = command.header.endsWith(QLatin1Char('?'));
        return o;
    }
    return execute(p, client);
}

QByteArray CommandTable::format(const QVector<Value> &values)
{
    QByteArray out;
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        const Value &v = values.at(i);
        // The type decides before the quoted flag does: doubles get 10 significant digits, and
        // other unquoted values are written as their plain text.
        if (v.value.userType() == QMetaType::Double) {
            out += QByteArray::number(v.value.toDouble(), 'g', 10);
        } else if (v.quoted) {
            // Quotes inside are doubled, the form takeName() undoes: a"b goes out as "a""b".
            QString s = v.value.toString();
            s.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out += '"' + s.toUtf8() + '"';
        } else {
            out += v.value.toString().toUtf8();
        }
    }
    return out;
}

// Belongs to the moment a command comes in, not to its turn to run: execute() may still be blocked
// in the ramp that this ends, and by its own turn ABORt has nothing left to do.
void CommandTable::commandArrived(const Command &command)
{
    static const HeaderPattern abort("ABORt");
    static const HeaderPattern reset("*RST");
    if (isHeader(command, abort) || isHeader(command, reset))
        m_board.stopRamp();
}

void CommandTable::scpiLineArrived(const QByteArray &line)
{
    // A line that does not split runs nothing, so it stops nothing either.
    QVector<Command> commands;
    Error error;
    if (!splitMessage(line, &commands, &error))
        return;
    for (const Command &c : qAsConst(commands))
        commandArrived(c);
}

// Returns a null array when the line has no answer, and an array that is empty but not null when
// its answer is empty.
QByteArray CommandTable::scpiLine(const QByteArray &line, ClientState &client)
{
    QVector<Command> commands;
    Error error;
    if (!splitMessage(line, &commands, &error)) {
        client.errors.push(error);
        return {};
    }
    QByteArray reply;
    bool answered = false;
    // The separator depends on answered and not on whether reply has text, so an empty answer
    // keeps its place: "MEM:CAT?;*OPC?" without presets gives ";1".
    const auto answer = [&](const QByteArray &text) {
        if (answered)
            reply += ';';
        reply += text;
        answered = true;
    };
    // After a command that failed, nothing more of the line runs, but each *OPC? still answers:
    // everything before it has finished, and the error waits in the queue.
    const auto answerOpcFrom = [&](int first) {
        for (int i = first; i < commands.size(); ++i) {
            if (isOpc(commands.at(i)))
                answer("1");
        }
    };
    // Every command is prepared before the first one runs. In "CODE 1,5;CODE 999,5" the second
    // channel is out of range, so the first code is not sent either.
    QVector<Prepared> prepared(commands.size());
    QStringList path;
    for (int i = 0; i < commands.size(); ++i) {
        if (!prepare(commands.at(i), &path, &prepared[i], &error)) {
            client.errors.push(error);
            // Nothing has run at this point, so each *OPC? of the line is answered, also those
            // before the bad command.
            answerOpcFrom(0);
            return answered ? reply : QByteArray();
        }
    }
    for (int i = 0; i < prepared.size(); ++i) {
        const Outcome o = execute(prepared.at(i), client);
        if (!o.error.ok()) {
            client.errors.push(o.error);
            // Commands before this one have already acted on the board, and their answers stay in
            // the reply. Only an *OPC? after the failed command is still to be answered, hence i +
            // 1.
            answerOpcFrom(i + 1);
            break;
        }
        if (o.query)
            answer(format(o.values));
    }
    if (!answered)
        return {};
    // When only empty texts were added, reply can still be null, which would read as no answer at
    // all.
    return reply.isNull() ? QByteArray("") : reply;
}

} // namespace kr508::remote
