/*
 * Serves the command table over TCP. Sockets from the listeners become Clients, whose readLines()
 * hands whole lines to Server::enqueue(); lines from all clients share one queue, and runNext()
 * runs them one at a time and sends the reply. An Origin, shared by a Client and its waiting
 * lines, outlives the Client, so a line can still run after its connection has gone. The load
 * counters must match the queue: enqueue() adds to them and take() subtracts, once for each line.
 * A running command may spin an event loop, so clients can come, go and send meanwhile.
 */
#include "server.h"

#include "jsonlines.h"
#include "platform_clock.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <vector>

namespace kr508::remote {

const char *framingName(Framing framing)
{
    return framing == Framing::Scpi ? "scpi" : "json";
}

bool parseSubnet(const QString &text, Subnet *out)
{
    const QString t = text.trimmed();
    if (!t.contains(QLatin1Char('/'))) {
        QHostAddress a;
        if (!a.setAddress(t))
            return false;
        *out = { a, a.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128 };
        return true;
    }
    const Subnet s = QHostAddress::parseSubnet(t);
    if (s.first.isNull() || s.second < 0)
        return false;
    *out = s;
    return true;
}

bool parseListenAddress(const QString &text, QHostAddress *address, quint16 *port)
{
    // The last colon splits host and port, so "[::1]:9000" gives "::1" and 9000. A colon in first
    // place means no host and is refused.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return false; // an IPv6 address goes in brackets
    bool ok = false;
    // Port 0 passes. QTcpServer::listen() takes it as a request for a free port, and
    // Server::port() then tells which one was chosen.
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    QHostAddress a;
    if (host == QLatin1String("localhost"))
        a = QHostAddress::LocalHost;
    else if (!a.setAddress(host))
        return false;
    *address = a;
    *port = static_cast<quint16>(p);
    return true;
}

namespace {

// An IPv4 peer reaching a dual-stack listener shows as ::ffff:a.b.c.d; the allow list speaks
// of a.b.c.d.
QHostAddress plain(const QHostAddress &peer)
{
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : peer;
}

QString peerText(const QHostAddress &address, quint16 port)
{
    const QHostAddress a = plain(address);
    if (a.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[%1]:%2").arg(a.toString()).arg(port);
    return QStringLiteral("%1:%2").arg(a.toString()).arg(port);
}

} // namespace

Server::Server(CommandTable &table, QObject *parent)
    : QObject(parent)
    , m_table(table)
{
}

Server::~Server()
{
    close();
}

// With an empty list only loopback peers are served. The peer is brought to its plain form first,
// or a mapped IPv4 address would be compared with the list as IPv6.
bool Server::isAllowed(const QHostAddress &peer) const
{
    const QHostAddress p = plain(peer);
    if (m_allowed.isEmpty())
        return p.isLoopback();
    for (const Subnet &s : m_allowed) {
        if (p.isInSubnet(s))
            return true;
    }
    return false;
}

bool Server::listen(Framing framing, const QHostAddress &address, quint16 port)
{
    if (!address.isLoopback() && m_allowed.isEmpty()) {
        m_error = QStringLiteral("listening on %1 needs an allow list of the peers to serve")
                      .arg(address.toString());
        return false;
    }
    // One listener for each framing, because address() and port() look a listener up by its
    // framing alone.
    for (Listener *l : qAsConst(m_listeners)) {
        if (l->framing == framing) {
            m_error = QStringLiteral("already listening for %1")
                          .arg(QLatin1String(framingName(framing)));
            return false;
        }
    }
    auto *listener = new Listener;
    listener->framing = framing;
    listener->server = new QTcpServer(this);
    if (!listener->server->listen(address, port)) {
        m_error = QStringLiteral("cannot listen on %1: %2")
                      .arg(peerText(address, port), listener->server->errorString());
        delete listener->server;
        delete listener;
        return false;
    }
    // The listener accepts everything; who is served is decided per peer at once.
    listener->server->setMaxPendingConnections(64);
    connect(
        listener->server, &QTcpServer::newConnection, this, [this, listener] { accept(listener); });
    m_listeners << listener;
    return true;
}

QHostAddress Server::address(Framing framing) const
{
    for (const Listener *l : m_listeners) {
        if (l->framing == framing)
            return l->server->serverAddress();
    }
    return {};
}

quint16 Server::port(Framing framing) const
{
    for (const Listener *l : m_listeners) {
        if (l->framing == framing)
            return l->server->serverPort();
    }
    return 0;
}

bool Server::isListening() const
{
    return !m_listeners.isEmpty();
}

// The listeners go first, so no new client can arrive while the others are deleted. A line that is
// running has already left the queue and the counters, and it holds its own Origin, so clearing
// everything here does not pull that from under it.
void Server::close()
{
    for (Listener *l : qAsConst(m_listeners)) {
        l->server->close();
        delete l->server;
        delete l;
    }
    m_listeners.clear();
    // The list is emptied before the deletes, so m_clients holds no dangling pointers while they
    // happen. Deleting a Client does not call forget(); clientsChanged is emitted once, at the
    // end.
    const QVector<Client *> clients = m_clients;
    m_clients.clear();
    for (Client *c : clients)
        delete c;
    m_queue.clear();
    m_load = {};
    m_peerLoad.clear();
    if (!clients.isEmpty())
        emit clientsChanged(0);
}

void Server::accept(Listener *listener)
{
    // One newConnection signal may stand for several sockets, so the loop runs until none is
    // pending.
    while (QTcpSocket *socket = listener->server->nextPendingConnection()) {
        const QString peer = peerText(socket->peerAddress(), socket->peerPort());
        QString refusal;
        if (!isAllowed(socket->peerAddress()))
            refusal = QStringLiteral("not in the allowed peers");
        else if (m_clients.size() >= m_limits.maxClients)
            refusal = QStringLiteral("%1 clients already connected").arg(m_clients.size());
        if (!refusal.isEmpty()) {
            socket->abort();
            socket->deleteLater();
            emit peerRefused(peer, refusal);
            continue;
        }
        // The Client has no QObject parent: m_clients holds it until either Server::close()
        // deletes it or Client::close() removes it and calls deleteLater().
        m_clients << new Client(this, socket, listener->framing);
        emit clientsChanged(m_clients.size());
    }
}

// A 5-byte line counts as 101 bytes and an empty one as 96, so a stream of blank lines uses up the
// byte budgets too.
qint64 waitingBytes(const QByteArray &line)
{
    // The line's allocation and its place in the queue.
    return line.size() + 96;
}

void Server::closeSilent()
{
    const QVector<Client *> clients = m_clients; // a client dropped leaves m_clients
    for (Client *c : clients)
        c->closeIfSilent();
}

// Called from Client::close() while the Client still exists. Marking the Origin closed tells
// runNext() to send no reply and allows makeRoom() to drop the lines that remain.
void Server::forget(Client *client, const QString &reason)
{
    if (m_clients.removeOne(client))
        emit clientsChanged(m_clients.size());
    const std::shared_ptr<Origin> origin = client->origin();
    emit clientClosed(origin->peer, reason);
    origin->open = false;
    origin->client = nullptr;
    // The first few of its lines still run; the rest were meant for a client that is gone.
    int kept = 0;
    int dropped = 0;
    m_queue.erase(std::remove_if(m_queue.begin(), m_queue.end(),
                      [&](const Pending &p) {
                          // kept goes up for each waiting line of this connection, also past the
                          // limit: with a limit of 4 and 10 lines waiting it ends at 10 and
                          // dropped at 6. The message therefore gives the total.
                          if (p.origin != origin || ++kept <= m_limits.maxClosedLines)
                              return false;
                          take(p);
                          ++dropped;
                          return true;
                      }),
        m_queue.end());
    if (dropped > 0)
        emit linesDropped(origin->peer, dropped,
            QStringLiteral("its connection closed with %1 lines waiting; the first %2 run")
                .arg(kept)
                .arg(m_limits.maxClosedLines));
}

// Undoes the counting of enqueue() for one line, at all three levels. It must be called exactly
// once when a line leaves the queue, and it uses the stored p.bytes so that the sums return to
// zero. An address with no lines left is removed, which keeps m_peerLoad from growing with past
// peers.
void Server::take(const Pending &p)
{
    m_load.lines -= 1;
    m_load.bytes -= p.bytes;
    Origin &o = *p.origin;
    o.load.lines -= 1;
    o.load.bytes -= p.bytes;
    o.unfinished -= 1;
    const auto peer = m_peerLoad.find(o.address);
    if (peer != m_peerLoad.end()) {
        peer->lines -= 1;
        peer->bytes -= p.bytes;
        if (peer->lines <= 0)
            m_peerLoad.erase(peer);
    }
}

// Drops waiting lines of closed connections that which() selects, until over() says there is room,
// and returns how many went. Lines of open connections are left alone, so the caller must test its
// budget again afterwards.
template <typename Over, typename Which> int Server::makeRoom(Over over, Which which)
{
    // Marked from the latest back, then taken out in one pass.
    struct Dropped
    {
        const Origin *origin;
        // A copy, because the erase below may release the last reference to the Origin. The raw
        // pointer above is compared only while the queue still holds it.
        QString peer;
        int lines;
    };
    QVector<Dropped> dropped; // by connection, in the order found
    int count = 0;
    // Walks from the last line to the first, so the lines nearest their turn survive longest.
    // over() is asked again at each step, as take() has just lowered the counts it reads; one line
    // too many costs one line.
    for (std::size_t i = m_queue.size(); i-- > 0 && over();) {
        Pending &p = m_queue[i];
        if (p.origin->open || !which(p))
            continue;
        take(p);
        p.dropping = true;
        ++count;
        if (dropped.isEmpty() || dropped.last().origin != p.origin.get())
            dropped.append({ p.origin.get(), p.origin->peer, 0 });
        ++dropped.last().lines;
    }
    if (count == 0)
        return 0;
    m_queue.erase(
        std::remove_if(m_queue.begin(), m_queue.end(), [](const Pending &p) { return p.dropping; }),
        m_queue.end());
    // Signals go out after the erase, so a slot finds the queue and its counters in agreement.
    for (const Dropped &d : qAsConst(dropped))
        emit linesDropped(d.peer, d.lines,
            QStringLiteral("its connection is closed and the lines waiting are over budget"));
    return count;
}

// Tests three budgets from narrow to wide: this connection, its address, then the whole queue. The
// last two first try to make room from closed connections. Where a budget is still exceeded the
// client is dropped and the line is not queued, so the caller must check whether the client is
// closing before it goes on.
void Server::enqueue(Client *client, const QByteArray &line)
{
    const std::shared_ptr<Origin> origin = client->origin();
    const qint64 bytes = waitingBytes(line);
    if (origin->load.lines + 1 > m_limits.maxPendingLines
        || origin->load.bytes + bytes > m_limits.maxPendingBytes) {
        client->drop(QStringLiteral("more than %1 lines or %2 bytes waiting")
                         .arg(m_limits.maxPendingLines)
                         .arg(m_limits.maxPendingBytes));
        return;
    }
    // Connections from one address share this budget, so opening more of them gains no extra room.
    // The lambda looks the load up afresh each time because makeRoom() changes it.
    const auto overPeer = [&] {
        const Waiting w = m_peerLoad.value(origin->address);
        return w.lines + 1 > m_limits.maxPeerLines || w.bytes + bytes > m_limits.maxPeerBytes;
    };
    makeRoom(overPeer, [&](const Pending &p) { return p.origin->address == origin->address; });
    if (overPeer()) {
        client->drop(QStringLiteral("more than %1 lines or %2 bytes waiting from %3")
                         .arg(m_limits.maxPeerLines)
                         .arg(m_limits.maxPeerBytes)
                         .arg(origin->address));
        return;
    }
    const auto overAll = [&] {
        return m_load.lines + 1 > m_limits.maxQueuedLines
            || m_load.bytes + bytes > m_limits.maxQueuedBytes;
    };
    makeRoom(overAll, [](const Pending &) { return true; });
    if (overAll()) {
        client->drop(QStringLiteral("more than %1 lines or %2 bytes waiting over all clients")
                         .arg(m_limits.maxQueuedLines)
                         .arg(m_limits.maxQueuedBytes));
        return;
    }
    emit lineReceived(origin->peer, origin->framing, line);
    // ABORt and *RST act now, not behind the ramp they are to stop.
    if (origin->framing == Framing::Scpi)
        m_table.scpiLineArrived(line);
    else
        jsonLineArrived(line, m_table);
    m_queue.push_back(Pending { origin, line, bytes });
    m_load.lines += 1;
    m_load.bytes += bytes;
    Waiting &peer = m_peerLoad[origin->address];
    peer.lines += 1;
    peer.bytes += bytes;
    origin->load.lines += 1;
    origin->load.bytes += bytes;
    origin->unfinished += 1;
    schedule();
}

qint64 Server::unreadReplies() const
{
    qint64 sum = 0;
    for (const Client *c : m_clients)
        sum += c->unread();
    return sum;
}

void Server::schedule()
{
    // At most one timer is pending at a time. While a line runs no timer is set, since runNext()
    // calls schedule() itself when it finishes with lines left.
    if (m_scheduled || m_running)
        return;
    m_scheduled = true;
    // One line per turn of the event loop, so sockets are read and the window repaints
    // between commands.
    QTimer::singleShot(0, this, [this] {
        m_scheduled = false;
        runNext();
    });
}

void Server::runNext()
{
    if (m_running || m_queue.empty())
        return;
    // A command that waits in an event loop can let new lines arrive; this flag keeps them from
    // starting inside the running one.
    m_running = true;
    // Taken out of the queue and the counters before it runs, so that forget(), makeRoom() or
    // close() during the run cannot drop it or count it off twice.
    const Pending p = std::move(m_queue.front());
    m_queue.pop_front();
    take(p);
    // The line holds its origin while it runs: a ramp waits in an event loop, where its client
    // may close and be deleted. A client gone still has its lines run: what it sent before
    // closing was meant; their errors stay in its own queue, which goes with the last line.
    Origin &origin = *p.origin;
    // take() has just counted the line as no longer waiting. Counting it again for the run keeps
    // closeIfSilent() from dropping a client whose command takes longer than the idle time.
    ++origin.unfinished; // running
    emit lineStarted(origin.peer, origin.framing, p.line);
    const QByteArray reply = origin.framing == Framing::Scpi
        ? m_table.scpiLine(p.line, origin.state)
        : jsonLine(p.line, m_table, origin.state);
    --origin.unfinished;
    // Tested after the run, because the client may have closed meanwhile.
    if (origin.open && origin.client) {
        origin.client->heard(); // its silence starts when its line is done
        // A null reply means there is nothing to send, as for a SCPI line without a query. An
        // empty reply that is not null is still sent as a bare line end.
        if (!reply.isNull())
            origin.client->reply(reply);
    }
    m_running = false;
    if (m_queue.empty())
        emit idle();
    else
        schedule();
}

Client::Client(Server *server, QTcpSocket *socket, Framing framing)
    : QObject(nullptr)
    , m_server(server)
    , m_socket(socket)
    , m_origin(std::make_shared<Origin>())
    , m_idle(new QTimer(this))
{
    m_origin->peer = peerText(socket->peerAddress(), socket->peerPort());
    m_origin->address = plain(socket->peerAddress()).toString();
    m_origin->framing = framing;
    m_origin->client = this;
    // The socket came as a child of its QTcpServer. Without the new parent, Server::close() would
    // delete it together with the listener, before the Client that still points to it.
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // What the socket holds unread is at most a line: the rest waits in the system's buffer.
    socket->setReadBufferSize(server->limits().maxLineBytes + 2);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, &Client::closeIfSilent);
    connect(socket, &QTcpSocket::readyRead, this, &Client::readLines);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_closing)
            return;
        // Lines already in the socket came before the close: they still count.
        readLines();
        if (!m_closing)
            close(QStringLiteral("closed by the client"));
    });
    heard();
    // Bytes may have come with the connection.
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &Client::readLines);
}

Client::~Client()
{
    m_closing = true;
    m_origin->open = false;
    m_origin->client = nullptr;
    // The socket is deleted after this body, as a child object, and may still emit disconnected
    // while it goes. Cutting the connections first keeps the slots from running on a Client that
    // is half destroyed.
    m_socket->disconnect(this);
}

qint64 Client::unread() const
{
    // A closing client counts as zero, so its leftover bytes do not weigh on the total in
    // unreadReplies().
    return m_closing ? 0 : m_socket->bytesToWrite();
}

void Client::readLines()
{
    if (m_closing)
        return;
    heard();
    // Comes after heard(), so that the sweep measures this client's silence from now and not from
    // its previous line.
    m_server->closeSilent();
    const int max = m_server->limits().maxLineBytes;
    while (m_socket->canReadLine()) {
        // The line end counts: a line of max bytes and its '\n' is still whole.
        const QByteArray line = m_socket->readLine(max + 2);
        // With max 10, ten bytes and '\n' make 11 and pass; eleven bytes and '\n' make 12 and are
        // refused.
        if (!line.endsWith('\n') || line.size() > max + 1) {
            drop(QStringLiteral("a line longer than %1 bytes").arg(max));
            return;
        }
        m_server->enqueue(this, line.left(line.size() - 1));
        if (m_closing)
            return; // over a budget
    }
    // What is left has no line end yet. With max 10, ten bytes may still wait for their '\n', but
    // eleven can no longer become a valid line. The read buffer is limited, so waiting on would
    // leave the client stuck.
    if (m_socket->bytesAvailable() > max)
        drop(QStringLiteral("a line longer than %1 bytes").arg(max));
}

void Client::reply(const QByteArray &line)
{
    if (m_closing)
        return;
    heard();
    const Limits &limits = m_server->limits();
    // Measures what earlier replies left unsent, before this one is added, so one long reply to a
    // client that reads is not refused by this test.
    if (m_socket->bytesToWrite() > limits.maxUnreadReplyBytes) {
        drop(QStringLiteral("replies left unread"));
        return;
    }
    if (m_server->unreadReplies() + line.size() > limits.maxUnreadReplyTotal) {
        // The client that reads least makes room.
        Client *most = this;
        // The comparison is strict, so on a tie this client stays the choice. The drop waits until
        // after the loop because it removes an entry from m_clients.
        for (Client *c : qAsConst(m_server->m_clients)) {
            if (c->unread() > most->unread())
                most = c;
        }
        most->drop(QStringLiteral("replies left unread"));
        if (most == this)
            return;
    }
    m_socket->write(line + '\n');
}

void Client::heard()
{
    m_heard = platform::monotonicMs();
    // Starting a running QTimer restarts it, so the full idle time is counted from here.
    m_idle->start(m_server->limits().idleTimeoutMs);
}

void Client::closeIfSilent()
{
    if (m_closing)
        return;
    // A client whose lines wait or run is not silent.
    if (m_origin->unfinished > 0) {
        heard();
        return;
    }
    const int limit = m_server->limits().idleTimeoutMs;
    const qint64 silent = platform::monotonicMs() - m_heard;
    if (silent < limit) {
        // With a limit of 60000 ms and 45000 ms of silence, the timer is set for the remaining
        // 15000 ms.
        m_idle->start(int(limit - silent));
        return;
    }
    drop(QStringLiteral("silent for %1 s").arg(limit / 1000));
}

void Client::close(const QString &reason)
{
    // Set before forget(), whose signals may lead back into this client; readLines(), reply() and
    // drop() then return at once.
    m_closing = true;
    m_server->forget(this, reason);
    // Deleted later and not here, because the call may come from a slot of the client's own
    // socket, with readLines() still on the stack.
    deleteLater();
}

void Client::drop(const QString &reason)
{
    if (m_closing)
        return;
    m_closing = true; // the abort's own signal is not the client's close
    m_socket->abort();
    close(reason);
}

} // namespace kr508::remote
