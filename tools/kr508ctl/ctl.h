// kr508ctl: the board from the command line, on the same command service and drivers as the
// window. Everything but main() is here, so the tests drive it in-process on the stand-in.
#ifndef CTL_H
#define CTL_H

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>

class DRV_Uart;

namespace ctl {

enum Exit {
    kExitOk = 0,
    kExitFailure = 1, // a device or file failure
    kExitUsage = 2, // unknown option, value out of range, unreadable codes file
    kExitInterrupted = 130, // Ctrl-C, as shells report a SIGINT
};

// Where the program writes; the tests give it strings.
struct Console
{
    QTextStream *out;
    QTextStream *err;
    // stderr is a terminal: the sweep shows its progress bar there.
    bool errIsTerminal = false;
    // Stands in for standard input where "-" names a file.
    QTextStream *in = nullptr;
    // Given every UART driver kr508ctl makes, before it is used: tests list their own system
    // ports and give a board process more time this way. Empty in the program.
    std::function<void(DRV_Uart &)> prepareUart;
};

// arguments: as main() gets them, the program name first. Returns the exit status.
int run(const QStringList &arguments, Console &console);

} // namespace ctl

#endif
