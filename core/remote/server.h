// The instrument server: SCPI lines on one listener, JSON lines on another, one command table
// behind both. Commands of every client run one at a time in the order their lines arrived, on
// the thread the server lives in (the session's); each client has its own error queue. Who may
// connect and how much a client may send are limited here; a client that breaks a limit loses
// its connection and nothing else.
#ifndef KR508_REMOTE_SERVER_H
#define KR508_REMOTE_SERVER_H

#include "commandtable.h"

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVector>
#include <deque>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace kr508::remote {

enum class Framing { Scpi, Json };
const char *framingName(Framing framing); // "scpi", "json"

using Subnet = QPair<QHostAddress, int>;

// "127.0.0.1/32", "10.0.0.0/8", "::1/128"; a bare address is the one host. False when malformed.
bool parseSubnet(const QString &text, Subnet *out);
// "127.0.0.1:5025", "[::1]:5025": false when malformed or the port is outside 0-65535.
bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port);

// What waits is bounded per connection, per peer address (over its connections, those closed
// too, so reconnecting gains nothing) and over the whole server. A line that would break a
// budget first makes room by dropping lines of closed connections, then closes its own.
struct Limits
{
    int maxLineBytes = 64 * 1024; // a longer line closes its connection
    int maxClients = 16; // over both listeners
    int idleTimeoutMs = 10 * 60 * 1000; // silent this long with nothing pending: closed
    int maxPendingLines = 4096; // lines waiting to run, per connection
    qint64 maxPendingBytes = 4 * 1024 * 1024; // their bytes, per connection
    int maxPeerLines = 8192; // per peer address
    qint64 maxPeerBytes = 8 * 1024 * 1024;
    int maxQueuedLines = 16384; // over all clients
    qint64 maxQueuedBytes = 16 * 1024 * 1024;
    int maxClosedLines = 64; // of a closed connection, still run; the rest are dropped
    qint64 maxUnreadReplyBytes = 16 * 1024 * 1024; // replies the client does not read
    qint64 maxUnreadReplyTotal = 32 * 1024 * 1024; // over all clients
};

// What a waiting line counts against the budgets: its bytes and its bookkeeping.
qint64 waitingBytes(const QByteArray &line);

// Lines waiting to run and what they count against the budgets.
struct Waiting
{
    int lines = 0;
    qint64 bytes = 0;
};

class Client;
struct Origin;

class Server : public QObject
{
    Q_OBJECT

public:
    Server(CommandTable &table, QObject *parent = nullptr);
    ~Server() override;

    void setLimits(const Limits &limits) { m_limits = limits; }
    const Limits &limits() const { return m_limits; }
    // Peers served; empty means loopback peers only.
    void setAllowed(const QVector<Subnet> &allowed) { m_allowed = allowed; }

    // Listens for one framing. A non-loopback address needs an allow list. False with
    // errorString() when it cannot listen; port 0 picks a free port.
    bool listen(Framing framing, const QHostAddress &address, quint16 port);
    QHostAddress address(Framing framing) const;
    quint16 port(Framing framing) const; // 0 when not listening
    bool isListening() const;
    QString errorString() const { return m_error; }
    // Stops listening and closes every client; lines not yet run are dropped.
    void close();

    int clientCount() const { return m_clients.size(); }
    bool isAllowed(const QHostAddress &peer) const;
    // A command is running (it may wait in a local event loop for its ramp's frames).
    bool isRunning() const { return m_running; }
    // Commands received and not yet finished, over all clients.
    int pendingCount() const { return int(m_queue.size()) + (m_running ? 1 : 0); }
    // What waits to run now, over all clients (waitingBytes of each line).
    qint64 queuedBytes() const { return m_load.bytes; }

signals:
    void clientsChanged(int count);
    // A peer closed at once: outside the allow list, or one client too many.
    void peerRefused(const QString &peer, const QString &reason);
    // A connection this server closed for breaking a limit, or one the client closed.
    void clientClosed(const QString &peer, const QString &reason);
    // Lines of a closed connection that will not run: beyond what a closed connection keeps,
    // or to make room for others.
    void linesDropped(const QString &peer, int count, const QString &reason);
    // A command line as received, before it runs: for the log and the window's table.
    void lineReceived(const QString &peer, kr508::remote::Framing framing, const QByteArray &line);
    // A line about to run, in the order lines run: what the board is doing next, and for whom.
    void lineStarted(const QString &peer, kr508::remote::Framing framing, const QByteArray &line);
    // Every line has run: nothing is pending.
    void idle();

private:
    friend class Client;
    struct Listener
    {
        QTcpServer *server = nullptr;
        Framing framing = Framing::Scpi;
    };
    struct Pending
    {
        std::shared_ptr<Origin> origin;
        QByteArray line;
        qint64 bytes = 0;
        bool dropping = false; // being made room of
    };

    void accept(Listener *listener);
    void enqueue(Client *client, const QByteArray &line);
    // The client's connection is gone: it keeps a few of its lines.
    void forget(Client *client, const QString &reason);
    // Closes every client silent for the idle limit by the program's monotonic clock. Each
    // client's timer asks for itself; a line from any client asks for all, so the limit holds
    // when timers run late on a busy host, and under a test's clock.
    void closeSilent();
    // Drops closed connections' lines, the latest first, until over is false; how many.
    template <typename Over, typename Which> int makeRoom(Over over, Which which);
    void take(const Pending &p); // out of the budgets
    void schedule();
    void runNext();
    qint64 unreadReplies() const;

    CommandTable &m_table;
    Limits m_limits;
    QVector<Subnet> m_allowed;
    QVector<Listener *> m_listeners;
    QVector<Client *> m_clients;
    std::deque<Pending> m_queue;
    Waiting m_load;
    QHash<QString, Waiting> m_peerLoad; // by peer address, only those with lines waiting
    bool m_running = false;
    bool m_scheduled = false;
    QString m_error;
};

// What a client's lines need while they wait and run, apart from its connection: a line that
// waits in a ramp while its client closes keeps it, so its errors go to a queue nobody reads.
struct Origin
{
    ClientState state;
    QString peer; // address:port
    QString address; // of the budget per peer
    Framing framing = Framing::Scpi;
    QPointer<Client> client; // while the connection is open
    Waiting load; // its lines waiting
    int unfinished = 0; // waiting or running
    bool open = true;
};

// One connection: owns its socket, reads whole lines, keeps the client's error queue.
class Client : public QObject
{
    Q_OBJECT

public:
    Client(Server *server, QTcpSocket *socket, Framing framing);
    ~Client() override;

    QString peer() const { return m_origin->peer; }
    Framing framing() const { return m_origin->framing; }
    const std::shared_ptr<Origin> &origin() const { return m_origin; }
    qint64 unread() const;
    void reply(const QByteArray &line); // appends '\n'
    void drop(const QString &reason); // closes the connection for a broken limit

private:
    friend class Server; // closeIfSilent
    void readLines();
    void heard(); // the client is active: its silence starts again
    void closeIfSilent();

    void close(const QString &reason);

    Server *m_server;
    QTcpSocket *m_socket;
    std::shared_ptr<Origin> m_origin;
    QTimer *m_idle;
    qint64 m_heard = 0; // platform::monotonicMs() of its last line or reply
    bool m_closing = false;
};

} // namespace kr508::remote

#endif
