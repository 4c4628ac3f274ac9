// `serve`: the board as a lab instrument, SCPI and JSON lines on loopback sockets until SIGINT
// or SIGTERM. Every command goes through the same session as the other subcommands, so frames
// and recording lines are theirs.
#include "commandtable.h"
#include "ctl_commands.h"
#include "ctl_options.h"
#include "ctl_safety.h"
#include "ctl_stop.h"
#include "ctl_words.h"
#include "server.h"
#include "sessionboard.h"

#include <QCoreApplication>

namespace ctl {

namespace {

namespace remote = kr508::remote;

// Reads the option called name, so both sockets share one parser and one wording. A refused value
// is quoted back with its option, as in "--listen: 'abc' is not ADDRESS:PORT".
bool takeListen(const QCommandLineParser &p, const QString &name, QHostAddress *address,
    quint16 *port, QString *reason)
{
    if (remote::parseListenAddress(p.value(name), address, port))
        return true;
    *reason = QStringLiteral("--%1: '%2' is not ADDRESS:PORT").arg(name, p.value(name));
    return false;
}

// What the options give once checked. takeServeArgs fills it before the UART is opened, and serve
// only reads it.
struct ServeArgs
{
    UartOptions uart;
    QHostAddress scpiAddress, jsonAddress;
    quint16 scpiPort = 0, jsonPort = 0;
    long long idleSeconds = 0;
    // From --allow, in the order given. Empty is accepted only when both listen addresses are
    // loopback.
    QVector<remote::Subnet> allowed;
    kr508::ChannelMap map;
};

// The defaults are text, so an option left out goes through the same parsing and range checks as
// one typed in; the take functions need no separate case for it.
void addServeOptions(QCommandLineParser &p)
{
    addUartOptions(p);
    addOption(p, "listen",
        QStringLiteral("SCPI lines on ADDRESS:PORT (default 127.0.0.1:5025; port 0: a free one)"),
        "ADDR:PORT", "127.0.0.1:5025");
    addOption(p, "json-listen",
        QStringLiteral("JSON lines on ADDRESS:PORT (default 127.0.0.1:5026)"), "ADDR:PORT",
        "127.0.0.1:5026");
    // No default here: takeAllowed relies on an empty list to tell that the option was not given.
    addOption(p, "allow",
        QStringLiteral("serve only peers in this network (repeatable); needed to listen on an "
                       "address other than loopback. Default: loopback peers only"),
        "CIDR");
    addChannelsOption(p);
    addOption(p, "idle-timeout",
        QStringLiteral("close a client silent this long, seconds (default 600)"), "S", "600");
}

// The two 'listening' lines quoted here are written by listenOnBoth, and programs that start the
// server may wait for them: change the form in both places.
const QString kServeDescription = QStringLiteral(
    "Opens the UART and serves the board as a lab instrument: SCPI on one socket, JSON "
    "lines on the other, one command at a time in arrival order, each frame recorded as "
    "the window records it. Prints 'listening scpi ADDRESS:PORT' and 'listening json "
    "ADDRESS:PORT' once it listens; SIGINT or SIGTERM finish the frame in flight, close "
    "the UART and exit 0. It does not start when the folder of what each board holds "
    "(kr508ctl state) cannot be written.\n"
    "Commands (docs/remote.md): *IDN? *RST *CLS *OPC? *WAI ABORt SYSTem:ERRor[:NEXT]? "
    "SOURce:CODE[?] SOURce:CODE:ALL[?] SOURce:VOLTage[?] SOURce:ZERO CONFigure:REGister "
    "MEASure:REGister? MEASure:ADC? *SAV *RCL MEMory:SAVE MEMory:RECall MEMory:CATalog? "
    "MEMory:DIFF?. ABORt and *RST stop a ramp under way after its frame in flight as soon "
    "as "
    "they arrive; *RST clears the client's error queue and changes no "
    "output.\n"
    "A line over 64 KiB, a 17th client or a client silent past --idle-timeout loses its "
    "connection only; a peer outside --allow is closed at once.");

// Needs both listen addresses already parsed. A QHostAddress not yet set is not loopback, so an
// earlier call would refuse even the default start when --allow is absent.
bool takeAllowed(const QCommandLineParser &p, ServeArgs *a, QString *reason)
{
    for (const QString &text : p.values(QStringLiteral("allow"))) {
        remote::Subnet s;
        if (!remote::parseSubnet(text, &s)) {
            *reason = QStringLiteral("--allow: '%1' is not an address or ADDRESS/BITS").arg(text);
            return false;
        }
        a->allowed << s;
    }
    // One address outside loopback is enough to require --allow: with --json-listen left at its
    // default and --listen moved to a network interface, the start is still refused.
    for (const QHostAddress &address : { a->scpiAddress, a->jsonAddress }) {
        if (!address.isLoopback() && a->allowed.isEmpty()) {
            *reason = QStringLiteral("listening on %1 needs --allow with the peers to serve")
                          .arg(address.toString());
            return false;
        }
    }
    return true;
}

// The chain stops at the first failure, so reason holds that failure's text. The order matters
// too: both takeListen calls come before takeAllowed, which reads what they stored.
bool takeServeArgs(const QCommandLineParser &p, ServeArgs *a, QString *reason)
{
    if (!takeUartOptions(p, &a->uart, reason)
        || !takeListen(p, QStringLiteral("listen"), &a->scpiAddress, &a->scpiPort, reason)
        || !takeListen(p, QStringLiteral("json-listen"), &a->jsonAddress, &a->jsonPort, reason)
        || !takeInRange(p, "idle-timeout", 1, 7 * 24 * 3600, &a->idleSeconds, reason)
        || !takeAllowed(p, a, reason) || !takeChannelMap(p, &a->map, reason))
        return false;
    // serve takes options only. A bare word, such as 600 typed without --idle-timeout, is an error
    // rather than being silently ignored.
    if (!p.positionalArguments().isEmpty()) {
        *reason = QStringLiteral("unexpected argument '%1'").arg(p.positionalArguments().first());
        return false;
    }
    return true;
}

// Both sockets listening, each said on stdout; false with the server's error.
bool listenOnBoth(remote::Server &server, const ServeArgs &a, Console &c)
{
    const struct
    {
        remote::Framing framing;
        QHostAddress address;
        quint16 port;
    } listeners[] = { { remote::Framing::Scpi, a.scpiAddress, a.scpiPort },
        { remote::Framing::Json, a.jsonAddress, a.jsonPort } };
    for (const auto &l : listeners) {
        // When the second socket fails, the line for the first has already been printed, so a
        // program waiting for the server should wait for both lines. The caller takes the reason
        // from server.errorString().
        if (!server.listen(l.framing, l.address, l.port))
            return false;
        // Address and port are asked back from the server, not copied from the options: with port
        // 0 the system picks the port, and only the server knows it. An IPv6 address gets brackets
        // to keep its colons apart from the port's, as in [::1]:5026. The flush lets a reader on a
        // pipe see the line at once.
        const QHostAddress address = server.address(l.framing);
        *c.out << "listening " << remote::framingName(l.framing) << ' '
               << (address.protocol() == QAbstractSocket::IPv6Protocol
                          ? QStringLiteral("[%1]").arg(address.toString())
                          : address.toString())
               << ':' << server.port(l.framing) << '\n'
               << Qt::flush;
    }
    return true;
}

// The server's refusals and closes on stderr, as they happen.
void showServerEvents(remote::Server &server, Console &c)
{
    // The lambdas keep a reference to the console, so it must outlive the server. It does: the
    // server is local to serve, the console belongs to the caller.
    QObject::connect(
        &server, &remote::Server::peerRefused, [&c](const QString &peer, const QString &why) {
            *c.err << "refused " << peer << ": " << why << '\n' << Qt::flush;
        });
    QObject::connect(
        &server, &remote::Server::clientClosed, [&c](const QString &peer, const QString &why) {
            *c.err << "closed " << peer << ": " << why << '\n' << Qt::flush;
        });
    QObject::connect(&server, &remote::Server::linesDropped,
        [&c](const QString &peer, int count, const QString &why) {
            *c.err << "dropped " << count << " lines of " << peer << ": " << why << '\n'
                   << Qt::flush;
        });
}

// The board served until SIGINT or SIGTERM.
int serve(Console &c, const CommandLine &cl, const ServeArgs &a)
{
    // Declared first, so it is in place while the UART opens and is destroyed last, after the
    // session and server.
    MessageSink sink(c.err, cl.verbose());
    kr508::Session session;
    // A negative result means the session is open; zero or more is the exit status to return.
    if (const int failed = openSession(c, session, a.uart, cl.name()); failed >= 0)
        return failed;
    // Board, table and server are each built on the one before. Keep this order, as destruction
    // runs in reverse and the session must go after them.
    remote::SessionBoard board(session);
    board.setChannelMap(a.map);
    remote::CommandTable table(board, QCoreApplication::applicationVersion());
    remote::Server server(table);
    remote::Limits limits;
    // Fits an int: the longest timeout accepted is 604800 s, which gives 604800000 ms.
    limits.idleTimeoutMs = static_cast<int>(a.idleSeconds * 1000);
    server.setLimits(limits);
    // Limits and allowed networks are set before listening, so they already hold for the first
    // peer to connect.
    server.setAllowed(a.allowed);
    if (!listenOnBoth(server, a, c)) {
        session.close();
        return cl.fail(server.errorString(), kExitFailure);
    }
    showServerEvents(server, c);

    // Frames are written on this thread, so a stop is seen between two of them: the frame in
    // flight is always finished; a ramp under way ends after it, the commands waiting are
    // dropped.
    StopSignals stop([&session] {
        session.queue().requestStop();
        session.queue().clearPending();
        QCoreApplication::quit();
    });
    // Blocks here until the stop handler calls quit.
    QCoreApplication::exec();
    // The server closes first, so that clients can add no more commands. The queue is then stopped
    // and emptied again, because quit only asks the loop to return and a command may have been
    // queued after the handler ran. The UART is closed last.
    server.close();
    session.queue().requestStop();
    session.queue().clearPending();
    session.close();
    // A stop by signal is the normal end of this command, hence success.
    return kExitOk;
}

} // namespace

int cmdServe(const QStringList &args, Console &c)
{
    CommandLine cl(args, c);
    addServeOptions(cl.parser());
    const int parsed = cl.parse(QStringLiteral("[options]"), kServeDescription);
    // Zero or more is an exit status and ends the command here; a negative value means carry on.
    if (parsed >= 0)
        return parsed;
    ServeArgs a;
    QString reason;
    if (!takeServeArgs(cl.parser(), &a, &reason))
        return cl.fail(reason, kExitUsage);
    // The event loop and the sockets need an application object, so its absence is reported before
    // anything is opened.
    if (!QCoreApplication::instance())
        return cl.fail(QStringLiteral("no application object"), kExitFailure);

    // A server that cannot keep what the board holds would refuse every voltage command, or
    // after a restart take the board to be at 0: it does not start.
    const QString stateFolder = kr508::BoardState::defaultDirectory();
    // Has to come before serve, which opens the UART: the message promises that nothing was
    // opened.
    if (!stateFolderWritable(stateFolder, &reason)) {
        return cl.fail(
            QStringLiteral("the state folder %1 cannot be written (%2): nothing was opened; give "
                           "it a folder it can write with KR508_STATE_DIR")
                .arg(stateFolder, reason),
            kExitFailure);
    }
    return serve(c, cl, a);
}

} // namespace ctl
