// The instrument server: SCPI lines on one listener, JSON lines on another, one command table
// behind both. Commands of every client run one at a time in the order their lines arrived, on
// the thread the server lives in (the session's); each client has its own error queue. Who may
// connect and how much a client may send are limited here; a client that breaks a limit loses
// its connection and nothing else.
#ifndef KR508_REMOTE_SERVER_H
#define KR508_REMOTE_SERVER_H

#include "commandtable.h"

#include <QHostAddress>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QQueue>
#include <QVector>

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

struct Limits
{
    int maxLineBytes = 64 * 1024; // a longer line closes its connection
    int maxClients = 16; // over both listeners
    int idleTimeoutMs = 10 * 60 * 1000; // silent this long with nothing pending: closed
    int maxPendingLines = 4096; // lines waiting to run, per client
    qint64 maxUnreadReplyBytes = 16 * 1024 * 1024; // replies the client does not read
};

class Client;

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
    int pendingCount() const { return m_queue.size() + (m_running ? 1 : 0); }

signals:
    void clientsChanged(int count);
    // A peer closed at once: outside the allow list, or one client too many.
    void peerRefused(const QString &peer, const QString &reason);
    // A connection this server closed for breaking a limit, or one the client closed.
    void clientClosed(const QString &peer, const QString &reason);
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
        QPointer<Client> client;
        Framing framing;
        QByteArray line;
        QString peer;
    };

    void accept(Listener *listener);
    void enqueue(Client *client, const QByteArray &line);
    void forget(Client *client);
    void schedule();
    void runNext();

    CommandTable &m_table;
    Limits m_limits;
    QVector<Subnet> m_allowed;
    QVector<Listener *> m_listeners;
    QVector<Client *> m_clients;
    QQueue<Pending> m_queue;
    ClientState m_orphan; // the state lines of a client gone run against
    bool m_running = false;
    bool m_scheduled = false;
    QString m_error;
};

// One connection: owns its socket, reads whole lines, keeps the client's error queue.
class Client : public QObject
{
    Q_OBJECT

public:
    Client(Server *server, QTcpSocket *socket, Framing framing);
    ~Client() override;

    QString peer() const { return m_peer; }
    Framing framing() const { return m_framing; }
    ClientState &state() { return m_state; }
    int pending() const { return m_pending; }
    void reply(const QByteArray &line); // appends '\n'
    void finished() { --m_pending; }
    void drop(const QString &reason); // closes the connection for a broken limit

private:
    void readLines();
    void onIdle();

    Server *m_server;
    QTcpSocket *m_socket;
    Framing m_framing;
    QString m_peer;
    QTimer *m_idle;
    ClientState m_state;
    int m_pending = 0;
    bool m_closing = false;
};

} // namespace kr508::remote

#endif
