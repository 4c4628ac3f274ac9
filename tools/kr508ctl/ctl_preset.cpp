// kr508ctl preset: presets saved from the board (or from codes given), listed, shown, compared
// and applied through the gate, on the core's operations (presets.h, presetops.h).
#include "app_icd.h"
#include "codesfile.h"
#include "controltext.h"
#include "ctl_commands.h"
#include "ctl_options.h"
#include "ctl_safety.h"
#include "presetops.h"

#include <QFileInfo>
#include <QJsonArray>

namespace ctl {

namespace {

// The usage line and the error for an unknown subcommand both print this text. cmdPreset
// dispatches from its own table, so a subcommand added or renamed there has to be changed here as
// well.
const char kSubcommands[] = "save|list|show|diff|apply|rm";

// diff(1)'s statuses: 0 equal, 1 they differ, 2 trouble.
constexpr int kDiffDiffer = 1;
// presetDiff passes this where the other subcommands pass kExitFailure, whose status 1 would tell
// a script that the comparison worked and found a difference.
constexpr int kDiffTrouble = 2;

// The array carries no channel numbers: position alone names the channel, index 0 being channel 1.
// Zeros are therefore written like any other code.
QJsonArray codesArray(const kr508::Codes &codes)
{
    QJsonArray a;
    for (const int v : codes)
        a.append(v);
    return a;
}

// Save, list and show share this form. "time" is missing when the preset has no valid time, so a
// reader must test for it; the other keys are written even when empty. UTC keeps the text the same
// in every time zone.
QJsonObject originObject(const kr508::PresetOrigin &o)
{
    QJsonObject out;
    if (o.time.isValid())
        out.insert(QStringLiteral("time"), o.time.toUTC().toString(Qt::ISODateWithMs));
    out.insert(QStringLiteral("board"), o.board);
    out.insert(QStringLiteral("map_file"), o.mapFile);
    out.insert(QStringLiteral("map_sha256"), o.mapHash);
    out.insert(QStringLiteral("program"), o.program);
    out.insert(QStringLiteral("version"), o.version);
    out.insert(QStringLiteral("note"), o.note);
    return out;
}

// Unknown parts are left out, not shown as blanks: a preset made from given codes, without time,
// map or program, reads just "codes given". Nothing is escaped here; presetList and presetShow
// escape the whole line they build from it.
QString originText(const kr508::PresetOrigin &o)
{
    QStringList parts;
    if (o.time.isValid())
        parts << o.time.toUTC().toString(Qt::ISODateWithMs);
    parts << (o.board.isEmpty() ? QStringLiteral("codes given")
                                : QStringLiteral("from %1").arg(o.board));
    // Twelve characters of the hash are enough to compare by eye, and originObject gives it whole.
    // Both values go into one arg() call, so a "%2" inside a file name is not taken for a place
    // marker.
    if (!o.mapFile.isEmpty())
        parts << QStringLiteral("map %1 (%2)").arg(o.mapFile, o.mapHash.left(12));
    // An empty version would leave a space at the end, which trimmed() takes off.
    if (!o.program.isEmpty())
        parts << QStringLiteral("%1 %2").arg(o.program, o.version).trimmed();
    return parts.join(QStringLiteral(", "));
}

// Diff, dry run and apply build their JSON on this object. "frames" and "ms" come from the gate's
// plan and say what a ramp would take; what was really sent is the "written" that showApplied
// adds.
QJsonObject diffObject(const QString &name, const kr508::PresetDiff &d)
{
    QJsonArray changes;
    for (const kr508::PresetChange &ch : d.changes) {
        QJsonObject o { { QStringLiteral("channel"), ch.channel },
            { QStringLiteral("from"), ch.from }, { QStringLiteral("to"), ch.to } };
        // Without volts from the map the two keys are absent, so an unknown voltage can't be read
        // as 0 V.
        if (ch.hasVolts) {
            o.insert(QStringLiteral("from_volts"), ch.fromVolts);
            o.insert(QStringLiteral("to_volts"), ch.toVolts);
        }
        changes.append(o);
    }
    QJsonObject out { { QStringLiteral("name"), name }, { QStringLiteral("equal"), d.equal() },
        { QStringLiteral("changes"), changes }, { QStringLiteral("largest_step"), d.largestStep },
        { QStringLiteral("largest_channel"), d.largestChannel },
        { QStringLiteral("frames"), d.frames() }, { QStringLiteral("ms"), d.plan.totalMs } };
    // A refusal has two forms. Channels that are refused themselves are listed with the reason; a
    // plan that fails as a whole has a reason but no channel list. The second form is skipped for
    // equal codes, where there is nothing to send.
    if (!d.refused.isEmpty()) {
        QJsonArray refused;
        for (const int ch : d.refused)
            refused.append(ch);
        out.insert(QStringLiteral("refused"), refused);
        out.insert(QStringLiteral("refusal"), d.refusal);
    } else if (!d.plan.ok && !d.equal()) {
        out.insert(QStringLiteral("refusal"), d.plan.refusal);
    }
    return out;
}

// JSON is one object, text is one line for each change and then the summary. Each text line is
// escaped whole and its newline added afterwards, so the line breaks printed are this function's
// own.
void showDiff(Console &c, bool json, const QString &name, const kr508::PresetDiff &d,
    const kr508::ChannelMap &map)
{
    if (json) {
        writeJson(c, diffObject(name, d));
        return;
    }
    for (const kr508::PresetChange &ch : d.changes)
        *c.out << withControlsEscaped(kr508::describeChange(ch, map)) << '\n';
    *c.out << withControlsEscaped(kr508::describeDiff(d)) << '\n';
}

// The session on the board the line options name, under the map, for the operations that
// need what it holds. -1 to go on, else the exit status (after the reason on stderr).
int openBoard(Console &c, const QCommandLineParser &p, kr508::Session &session,
    const QString &command, int failure)
{
    UartOptions uart;
    kr508::ChannelMap map;
    QString reason;
    // Bad options end with the usage status whatever failure says; failure is only for a session
    // that does not open. That lets presetDiff ask for 2 there while save and apply ask for 1.
    if (!takeUartOptions(p, &uart, &reason) || !takeChannelMap(p, &map, &reason))
        return fail(c, command, reason, kExitUsage);
    // The map goes in before the session opens, so whatever the caller does with the open session
    // is already judged by these limits.
    session.setChannelMap(map);
    // The hook is optional, and it gets the UART object before open() uses it.
    if (c.prepareUart)
        c.prepareUart(*session.service()->icd_uart);
    if (!session.open(uart.endpoint(), uart.line()))
        return fail(c, command, session.lastFault().text, failure);
    // The session stays open from here on, and closing it is the caller's part on each path that
    // follows.
    return -1;
}

// The name, the map and the codes are checked before a board is opened, and the file is written
// last. A wrong option or a failed read of the board therefore ends the command with no preset
// saved.
int presetSave(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    QCommandLineParser &p = cl.parser();
    addUartOptions(p);
    addChannelsOption(p);
    addCodesOptions(p);
    addOption(p, "note", QStringLiteral("a note kept with the preset"), "TEXT");
    addOption(p, "force", QStringLiteral("replace a preset of that name"));
    const int parsed = cl.parse(QStringLiteral("NAME [options]"),
        QStringLiteral("Saves what the board holds (from its record; nothing is sent), or the "
                       "codes given (--value, --codes, --volts, --volts-file; no board), as "
                       "the preset NAME in %1, or in the file NAME when it ends in .json.")
            .arg(kr508::PresetStore::defaultDirectory()));
    if (parsed >= 0)
        return parsed;
    if (p.positionalArguments().size() != 1)
        return cl.fail(QStringLiteral("one NAME is needed"), kExitUsage);
    const QString given = p.positionalArguments().first();
    const kr508::PresetStore store;
    QString path;
    QString reason;
    if (!store.resolve(given, &path, &reason))
        return cl.fail(reason, kExitUsage);
    // A file name gives the preset its name without folder or last suffix: "bench/run.v2.json"
    // becomes "run.v2", as completeBaseName drops only what follows the last dot. The result must
    // still pass checkPresetName, just as a plain name must.
    const QString name = given.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
        ? QFileInfo(given).completeBaseName()
        : given;
    if (!kr508::checkPresetName(name, &reason))
        return cl.fail(reason, kExitUsage);
    const QString note = p.value(QStringLiteral("note"));

    kr508::ChannelMap map;
    if (!takeChannelMap(p, &map, &reason))
        return cl.fail(reason, kExitUsage);
    VoltageArgs v;
    if (!takeCodes(p, c.in, &v, &reason, map))
        return cl.fail(reason, kExitUsage);
    kr508::Preset preset;
    // Codes on the command line win and no board is opened. The map read above serves this branch
    // and takeCodes; in the other branch openBoard takes the map from the options again for its
    // session.
    if (v.haveCodes) {
        preset = kr508::presetOfCodes(codesOf(v.codes), name, note, map);
    } else {
        MessageSink sink(c.err, cl.verbose());
        kr508::Session session;
        if (const int failed = openBoard(c, p, session, cl.name(), kExitFailure); failed >= 0)
            return failed;
        const kr508::Fault f = kr508::presetFromBoard(session, name, note, &preset);
        // Closing comes before the fault is looked at, so success and failure share one close.
        session.close();
        if (f)
            return cl.fail(f.text, kExitFailure);
    }
    // The store gets the name as given, not the resolved path, which is kept for the message. The
    // --force flag is handed on, so whether an existing preset is replaced is settled by the
    // store.
    if (!store.save(given, preset, p.isSet(QStringLiteral("force")), &reason))
        return cl.fail(reason, kExitFailure);
    cl.output().say(QStringLiteral("saved preset %1 (%2): %3")
                        .arg(withControlsEscaped(name), withControlsEscaped(path),
                            kr508::describeCodes(preset.codes)),
        QJsonObject { { QStringLiteral("name"), name }, { QStringLiteral("path"), path },
            { QStringLiteral("codes"), codesArray(preset.codes) },
            { QStringLiteral("origin"), originObject(preset.origin) } });
    return kExitOk;
}

// One unreadable file does not end the listing: its reason is printed, the rest still follow, and
// the status remembers the failure to the end.
int presetList(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    const int parsed = cl.parse(QStringLiteral("[options]"),
        QStringLiteral("The presets in %1: name, when, where from, the note; a file that cannot "
                       "be read is named with its reason (exit status 1).")
            .arg(kr508::PresetStore::defaultDirectory()));
    if (parsed >= 0)
        return parsed;
    const kr508::PresetStore store;
    int status = kExitOk;
    const Output output = cl.output();
    for (const kr508::PresetStore::Entry &e : store.list()) {
        if (!e.ok) {
            // Called for its message alone; the 0 it is given as a status is dropped.
            cl.fail(e.error, 0);
            status = kExitFailure;
            continue;
        }
        // Name, origin and note are joined raw and escaped once as a finished line. The JSON
        // object gets them unescaped.
        QString line = e.name + QStringLiteral(": ") + originText(e.preset.origin);
        if (!e.preset.origin.note.isEmpty())
            line += QStringLiteral("; ") + e.preset.origin.note;
        output.say(withControlsEscaped(line),
            QJsonObject { { QStringLiteral("name"), e.name }, { QStringLiteral("path"), e.path },
                { QStringLiteral("origin"), originObject(e.preset.origin) } });
    }
    return status;
}

int presetShow(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    QCommandLineParser &p = cl.parser();
    addChannelsOption(p);
    const int parsed = cl.parse(QStringLiteral("NAME [options]"),
        QStringLiteral("A preset: where it came from, its codes as a 16 x 16 grid (volts of "
                       "the channels the map gives them)."));
    if (parsed >= 0)
        return parsed;
    if (p.positionalArguments().size() != 1)
        return cl.fail(QStringLiteral("one NAME is needed"), kExitUsage);
    kr508::ChannelMap map;
    QString reason;
    if (!takeChannelMap(p, &map, &reason))
        return cl.fail(reason, kExitUsage);
    const kr508::PresetRead r = kr508::PresetStore().load(p.positionalArguments().first());
    if (!r.ok)
        return cl.fail(r.error, kExitFailure);
    const kr508::Preset &preset = r.preset;
    if (cl.json()) {
        writeJson(c,
            QJsonObject { { QStringLiteral("name"), preset.name },
                { QStringLiteral("codes"), codesArray(preset.codes) },
                { QStringLiteral("registers"), int(preset.registers.size()) },
                { QStringLiteral("origin"), originObject(preset.origin) } });
        return kExitOk;
    }
    *c.out << withControlsEscaped(preset.name + QStringLiteral(": ") + originText(preset.origin))
           << '\n';
    if (!preset.origin.note.isEmpty())
        *c.out << "note: " << withControlsEscaped(preset.origin.note) << '\n';
    *c.out << kr508::describeCodes(preset.codes) << '\n';
    // Channels count from 1 and codes from 0, so channel 1 reads codes[0] and channel 256 reads
    // codes[255]. Channels without volts are skipped here but still appear in the grid below.
    for (int ch = 1; ch <= kr508::ChannelMap::kChannels; ++ch) {
        if (map.channel(ch).hasVolts())
            *c.out << "  " << map.channelLabel(ch) << ": " << preset.codes[std::size_t(ch - 1)]
                   << " = " << kr508::formatVolts(map.volts(ch, preset.codes[std::size_t(ch - 1)]))
                   << '\n';
    }
    *c.out << CodesFile::format(QVector<int>(preset.codes.begin(), preset.codes.end()));
    if (!preset.registers.isEmpty())
        *c.out << "register configuration of " << preset.registers.size() << " DACs\n";
    return kExitOk;
}

// With one name the board is the old side and NAME the new one; with two, NAME becomes the old
// side and OTHER the new one. Each failure returns kDiffTrouble or the usage status, which is also
// 2, so that 1 keeps its single meaning.
int presetDiff(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    QCommandLineParser &p = cl.parser();
    addUartOptions(p);
    addChannelsOption(p);
    const int parsed = cl.parse(QStringLiteral("NAME [OTHER] [options]"),
        QStringLiteral("The channels that differ between what the board holds and the preset "
                       "NAME (or between the presets NAME and OTHER), old -> new, volts where "
                       "the map gives them, the largest step and the gate's ramp.\nExit status "
                       "as diff(1): 0 equal, 1 they differ, 2 trouble."));
    if (parsed >= 0)
        return parsed;
    const QStringList names = p.positionalArguments();
    if (names.size() != 1 && names.size() != 2)
        return cl.fail(QStringLiteral("NAME, or NAME and OTHER, are needed"), kDiffTrouble);
    const kr508::PresetStore store;
    const kr508::PresetRead a = store.load(names.first());
    if (!a.ok)
        return cl.fail(a.error, kDiffTrouble);
    kr508::PresetDiff diff;
    kr508::ChannelMap map;
    QString reason;
    // Two presets are compared from their files alone: the UART options are accepted but not read,
    // and no session is made.
    if (names.size() == 2) {
        const kr508::PresetRead b = store.load(names.at(1));
        if (!b.ok)
            return cl.fail(b.error, kDiffTrouble);
        if (!takeChannelMap(p, &map, &reason))
            return cl.fail(reason, kDiffTrouble);
        diff = kr508::diffCodes(a.preset.codes, b.preset.codes, map);
    } else {
        MessageSink sink(c.err, cl.verbose());
        kr508::Session session;
        if (const int failed = openBoard(c, p, session, cl.name(), kDiffTrouble); failed >= 0)
            return failed;
        const kr508::Fault f = kr508::diffWithBoard(session, a.preset, &diff);
        // The local map is still empty in this branch, as openBoard gave the chosen one to the
        // session. Without this copy showDiff would lack the map the comparison was made under.
        map = session.channelMap();
        session.close();
        if (f)
            return cl.fail(f.text, kDiffTrouble);
    }
    showDiff(c, cl.json(), a.preset.name, diff, map);
    return diff.equal() ? kExitOk : kDiffDiffer;
}

// The preset through the gate, its ramp run to its end or to Ctrl-C; the fault that ended it.
kr508::Fault applyWatched(
    Console &c, kr508::Session &session, const kr508::Preset &preset, int *frames)
{
    // The connections below end with this object. The session outlives the call, and the lambdas
    // hold the address of the caller's counter and a reference to a local, so they must not stay
    // connected to it.
    QObject context;
    QObject::connect(&session, &kr508::Session::frameWritten, &context,
        [frames](int, int, const QByteArray &) { ++*frames; });
    QObject::connect(&session, &kr508::Session::gateNotice, &context, [&c](const QString &text) {
        *c.err << "kr508ctl: " << text << '\n' << Qt::flush;
    });
    kr508::Fault ended;
    QObject::connect(&session, &kr508::Session::rampEnded, &context,
        [&ended](const kr508::Fault &fault, const kr508::Codes &) { ended = fault; });
    // With sleeping timers runUntilIdle waits out the pauses between frames itself, so the call
    // blocks until the ramp is over.
    session.queue().setTimersSleep(true);
    // The guard comes before the check that reads its flag, since its constructor clears that
    // flag.
    const CtrlCGuard guard;
    session.queue().setInterruptCheck(&CtrlCGuard::interrupted);
    // A fault returned here means the ramp is not run, and it goes back as it is. Otherwise the
    // outcome is known only after the queue is idle, through the fault that rampEnded delivered.
    kr508::Fault f = kr508::applyPreset(session, preset);
    if (!f) {
        session.queue().runUntilIdle();
        f = ended;
    }
    // The check is taken out again because the flag stays set after a Ctrl-C and would also stop
    // later work on this queue.
    session.queue().setInterruptCheck({});
    return f;
}

// The diff was made before anything was sent, so equal() here means that the board already held
// the preset. "written" counts frames that went out, and the recording is named in JSON only when
// there was at least one.
void showApplied(Console &c, bool json, const kr508::Preset &preset, const kr508::PresetDiff &diff,
    int frames, const QString &recording)
{
    if (json) {
        QJsonObject o = diffObject(preset.name, diff);
        o.insert(QStringLiteral("written"), frames);
        o.insert(QStringLiteral("hash"), kr508::presetHash(preset));
        if (frames > 0)
            o.insert(QStringLiteral("record_file"), recording);
        writeJson(c, o);
    } else if (diff.equal()) {
        *c.out << "the board holds preset " << withControlsEscaped(preset.name)
               << " already: nothing sent\n";
    } else {
        *c.out << "applied preset " << withControlsEscaped(preset.name) << ": "
               << diff.changes.size() << " channels in " << frames << " frames; recording "
               << recording << '\n';
    }
}

// The comparison with the board before anything is sent: -1 to go on, else the exit status
// (after the reason on stderr), the session closed.
int checkBeforeApply(Console &c, const QString &command, kr508::Session &session,
    const kr508::Preset &preset, kr508::PresetDiff *diff)
{
    if (const kr508::Fault f = kr508::diffWithBoard(session, preset, diff)) {
        session.close();
        return fail(c, command, f.text, exitFor(f));
    }
    // The notice goes to stderr, which keeps JSON on stdout readable, and it comes before the
    // refusal test, so a map that differs from the preset's is mentioned even when the preset is
    // then refused.
    const QString notice = kr508::presetMapNotice(preset, session.channelMap());
    if (!notice.isEmpty())
        *c.err << command << ": " << withControlsEscaped(notice) << '\n';
    if (!diff->refused.isEmpty()) {
        session.close();
        return fail(c, command, QStringLiteral("preset '%1': %2").arg(preset.name, diff->refusal),
            kExitUsage);
    }
    return -1;
}

// The steps run from harmless to final: load the file, open the board, compare, stop there for a
// dry run, and only then send. Nothing before applyWatched asks for a voltage frame.
int presetApply(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    QCommandLineParser &p = cl.parser();
    addUartOptions(p);
    addChannelsOption(p);
    addOption(p, "dry-run", QStringLiteral("print the plan; send nothing"));
    const int parsed = cl.parse(QStringLiteral("NAME [options]"),
        QStringLiteral("Applies the preset NAME through the gate: the channels that change, "
                       "then the gate's ramp, its frames within every channel's max step, "
                       "stoppable with Ctrl-C. A code outside the map's limits refuses the "
                       "whole preset (exit status 2, nothing sent); a preset saved under "
                       "another channel map says so first."));
    if (parsed >= 0)
        return parsed;
    if (p.positionalArguments().size() != 1)
        return cl.fail(QStringLiteral("one NAME is needed"), kExitUsage);
    const kr508::PresetRead r = kr508::PresetStore().load(p.positionalArguments().first());
    if (!r.ok)
        return cl.fail(r.error, kExitFailure);

    // Declared before the session and so destroyed after it: the sink still stands while the
    // session is torn down.
    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    if (const int failed = openBoard(c, p, session, cl.name(), kExitFailure); failed >= 0)
        return failed;
    kr508::PresetDiff diff;
    if (const int failed = checkBeforeApply(c, cl.name(), session, r.preset, &diff); failed >= 0)
        return failed;
    // This stands after checkBeforeApply, so a dry run of a refused preset ends with the same
    // status as a real one.
    if (p.isSet(QStringLiteral("dry-run"))) {
        showDiff(c, cl.json(), r.preset.name, diff, session.channelMap());
        session.close();
        return kExitOk;
    }
    int frames = 0;
    const kr508::Fault f = applyWatched(c, session, r.preset, &frames);
    session.close();
    // The frame count decides whether the message names a recording: a fault before the first
    // frame has none to point to, while a ramp stopped midway does.
    if (f) {
        const QString where
            = frames > 0 ? QStringLiteral("; recording %1").arg(recordName(session)) : QString();
        return cl.fail(f.text + where, exitFor(f));
    }
    showApplied(c, cl.json(), r.preset, diff, frames, recordName(session));
    return kExitOk;
}

int presetRemove(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    const int parsed
        = cl.parse(QStringLiteral("NAME [options]"), QStringLiteral("Deletes the preset NAME."));
    if (parsed >= 0)
        return parsed;
    const QStringList names = cl.parser().positionalArguments();
    if (names.size() != 1)
        return cl.fail(QStringLiteral("one NAME is needed"), kExitUsage);
    QString reason;
    if (!kr508::PresetStore().remove(names.first(), &reason))
        return cl.fail(reason, kExitFailure);
    return kExitOk;
}

} // namespace

// Each subcommand is run as if it were a command of its own, with its name first and its arguments
// after.
int cmdPreset(const QStringList &args, Console &c)
{
    using Run = int (*)(const QStringList &, Console &);
    static const QHash<QString, Run> subcommands {
        { QStringLiteral("save"), presetSave },
        { QStringLiteral("list"), presetList },
        { QStringLiteral("show"), presetShow },
        { QStringLiteral("diff"), presetDiff },
        { QStringLiteral("apply"), presetApply },
        { QStringLiteral("rm"), presetRemove },
    };
    // value() gives an empty string when no subcommand was typed. That matches nothing in the
    // table, so it ends in the "expected ..." error below and needs no test of its own.
    const QString what = args.value(1);
    if (what == QLatin1String("--help") || what == QLatin1String("-h")) {
        *c.out << "Usage: " << args.first() << ' ' << kSubcommands
               << " NAME [options]\n\nPresets: the board's 256 codes kept by name in "
               << kr508::PresetStore::defaultDirectory()
               << ", compared with the board and applied through the gate.\n'" << args.first()
               << " save --help' shows the options of one.\n";
        return kExitOk;
    }
    // An unknown key yields a null function pointer, which is what the next test relies on.
    const Run run = subcommands.value(what);
    if (!run)
        return fail(c, args.first(), QStringLiteral("expected %1").arg(QLatin1String(kSubcommands)),
            kExitUsage);
    // The first two words become one: {"X", "save", "bench"} turns into {"X save", "bench"}, so
    // the subcommand's parser does not see its own name as a positional argument.
    QStringList rest = args.mid(2);
    rest.prepend(args.first() + QLatin1Char(' ') + what);
    return run(rest, c);
}

} // namespace ctl
