/*
 * Picks the subcommand named by the first argument, runs it and hands its exit status back.
 * moveGlobalChannels rearranges the arguments first, then version and help requests are answered,
 * then the table of commands is searched. The same table feeds the usage text, so a command added
 * there is both callable and listed. A name that matches nothing ends with the usage text on
 * standard error and the usage status.
 */
#include "boardlock.h"
#include "controltext.h"
#include "ctl.h"
#include "ctl_commands.h"
#include "ctl_monitor.h"
#include "ctl_safety.h"

#include <QCoreApplication>

namespace ctl {

namespace {

struct Command
{
    const char *name;
    int (*run)(const QStringList &, Console &);
    const char *summary;
};

// Searched from the top by run, which stops at the first match, so the names must differ. The
// order here is also the order of the usage text.
const Command kCommands[] = {
    { "list", cmdList, "the UART and SPI bridges, as the window lists them" },
    { "send", cmdSend, "one voltage command over the UART, recorded as the window does" },
    { "regs", cmdRegs, "register configuration; --read DAC prints the decoded readback" },
    { "sweep", cmdSweep, "a same-value sweep --from A --to B --step S --dwell MS" },
    { "monitor", cmdMonitor, "the registers of DACs read back every interval, timed to the ms" },
    { "characterize", cmdCharacterize,
        "codes sent on a channel, ADC_OUT read back: gain, offset, INL, DNL" },
    { "run", cmdRun, "a script of commands over one connection (FILE or -)" },
    { "decode", cmdDecode, "recording files read back, every check shown" },
    { "state", cmdState, "what each board holds, as the program last left it" },
    { "spi", cmdSpi, "spi list, spi send: the same over the spibridge library" },
    { "serve", cmdServe, "the board as an instrument: SCPI and JSON lines on loopback sockets" },
    { "preset", cmdPreset, "presets: save what the board holds, list, show, diff, apply, rm" },
};

void usage(QTextStream &s)
{
    s << "Usage: kr508ctl [--channels FILE] COMMAND [options]\n"
         "       kr508ctl --version | --help\n\n"
         "The KR508 board from the command line, on the window's command service.\n\n"
         "Commands:\n";
    // Names are padded on the right to 12 columns: "characterize" has exactly 12 letters, so a
    // longer name would push its summary out of line.
    for (const Command &c : kCommands)
        s << QStringLiteral("  %1 %2\n")
                 .arg(QLatin1String(c.name), -12)
                 .arg(QLatin1String(c.summary));
    s << "\n'kr508ctl COMMAND --help' shows a command's options. Exit status: 0 success, 1 a "
         "device or file failure, 2 a usage error or a code outside the channel map's limits, 130 "
         "stopped by Ctrl-C.\n"
         "--channels FILE (or $KR508_CHANNELS) names the channel map every voltage frame is "
         "checked against.\n";
}

} // namespace

int run(const QStringList &given, Console &console)
{
    const QStringList arguments = moveGlobalChannels(given);
    const QString first = arguments.value(1);
    if (first == QLatin1String("--version") || first == QLatin1String("-v")) {
        *console.out << "kr508ctl " << QCoreApplication::applicationVersion() << '\n';
        return kExitOk;
    }
    if (first == QLatin1String("--help") || first == QLatin1String("-h")
        || first == QLatin1String("help")) {
        usage(*console.out);
        return kExitOk;
    }
    for (const Command &c : kCommands) {
        if (first == QLatin1String(c.name)) {
            // Program and command become one first element: kr508ctl send --json turns into
            // "kr508ctl send", "--json". CommandLine::name() returns that element, and error lines
            // start with it.
            QStringList args = arguments.mid(2);
            args.prepend(QStringLiteral("kr508ctl ") + first);
            // How a program refused the board names this one.
            kr508::BoardLock::setProgram(args.first());
            const int status = c.run(args, console);
            *console.out << Qt::flush;
            *console.err << Qt::flush;
            return status;
        }
    }
    // value(1) gives an empty string when there is no such argument, so a bare kr508ctl and an
    // empty argument both end here.
    if (first.isEmpty())
        *console.err << "kr508ctl: a command is needed\n";
    else
        *console.err << "kr508ctl: unknown command '" << withControlsEscaped(first) << "'\n";
    usage(*console.err);
    return kExitUsage;
}

} // namespace ctl
