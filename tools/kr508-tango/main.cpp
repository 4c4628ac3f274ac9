// kr508-tango: the KR508 boards as devices of a Tango control system, one device of class
// KR508 a board, each on its own session.
#include "platform_process.h"

#include <QCoreApplication>
#include <cstring>
#include <iostream>
#include <tango.h>

namespace {

const char kHelp[]
    = R"(Usage: kr508-tango INSTANCE [-file=FILE] [-ORBendPoint giop:tcp:127.0.0.1:PORT]
A Tango device server for KR508 boards: one device of class KR508 a board, each opened
through its own session (the board's lock and state record, the recording file, the gate),
as kr508ctl opens it. With -file=FILE the devices and their properties come from Tango's
file database and no Tango database is needed; without it, from the Tango database that
TANGO_HOST names. Give the endpoint as 127.0.0.1: with localhost or none, Tango's event
socket listens on every interface. SIGINT and SIGTERM finish the frame in flight, close
every board and exit 0.

Device properties: Bridge (default 0), Port (a serial port instead of a bridge),
ChannelMap (a channel map file), ReadbackDacs and ReadbackPeriodMs (the readback poller,
off by default), BaudRate (115200), StopBits, Parity, DataBits (8), ByteTimeout,
RecordingDirectory (the working directory by default; one a device). The server writes
its file database back as it starts: run it on a copy.

Options:
  -file=FILE            Tango's file database: devices and properties
  -ORBendPoint EP       where the server listens, e.g. giop:tcp:127.0.0.1:10000
  -v[N]                 Tango's trace level
  --help                this text
  --version             the version
)";

// The drivers' debug lines are for a person at a terminal; warnings reach the journal.
void showWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        std::cerr << text.toStdString() << std::endl;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        std::cout << kHelp;
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::cout << "kr508-tango " KR508_VERSION "\n";
        return 0;
    }
    platform::keepRunningPastFileSizeLimit();
    // The sessions' threads run Qt event loops; Qt wants its application object first. Tango
    // takes the command line.
    qInstallMessageHandler(showWarnings);
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kr508-tango"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KR508_VERSION));
    try {
        Tango::Util *tango = Tango::Util::init(argc, argv);
        tango->server_init(false);
        tango->server_run();
        tango->server_cleanup();
    } catch (const CORBA::Exception &e) {
        Tango::Except::print_exception(e);
        return 1;
    }
    return 0;
}
