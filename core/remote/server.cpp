#include "server.h"

#include "jsonlines.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(QLatin1Char(':')))
        return false; // an IPv6 address goes in brackets
    bool ok = false;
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

void Server::close()
{
    for (Listener *l : qAsConst(m_listeners)) {
        l->server->close();
        delete l->server;
        delete l;
    }
    m_listeners.clear();
    const QVector<Client *> clients = m_clients;
    m_clients.clear();
    for (Client *c : clients)
        delete c;
    m_queue.clear();
    if (!clients.isEmpty())
        emit clientsChanged(0);
}

void Server::accept(Listener *listener)
{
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
        m_clients << new Client(this, socket, listener->framing);
        emit clientsChanged(m_clients.size());
    }
}

void Server::forget(Client *client)
{
    if (m_clients.removeOne(client))
        emit clientsChanged(m_clients.size());
}

void Server::enqueue(Client *client, const QByteArray &line)
{
    emit lineReceived(client->peer(), client->framing(), line);
    // ABORt and *RST act now, not behind the ramp they are to stop.
    if (client->framing() == Framing::Scpi)
        m_table.scpiLineArrived(line);
    else
        jsonLineArrived(line, m_table);
    m_queue.enqueue(Pending { client, client->framing(), line, client->peer() });
    schedule();
}

void Server::schedule()
{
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
    if (m_running || m_queue.isEmpty())
        return;
    m_running = true;
    const Pending p = m_queue.dequeue();
    // A client gone still has its lines run: what it sent before closing was meant.
    ClientState &state = p.client ? p.client->state() : m_orphan;
    emit lineStarted(p.peer, p.framing, p.line);
    const QByteArray reply = p.framing == Framing::Scpi ? m_table.scpiLine(p.line, state)
                                                        : jsonLine(p.line, m_table, state);
    if (p.client) {
        p.client->finished();
        if (!reply.isNull())
            p.client->reply(reply);
    }
    m_orphan.errors.clear();
    m_running = false;
    if (m_queue.isEmpty())
        emit idle();
    else
        schedule();
}

Client::Client(Server *server, QTcpSocket *socket, Framing framing)
    : QObject(nullptr)
    , m_server(server)
    , m_socket(socket)
    , m_framing(framing)
    , m_peer(peerText(socket->peerAddress(), socket->peerPort()))
    , m_idle(new QTimer(this))
{
    socket->setParent(this);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_idle->setSingleShot(true);
    m_idle->setInterval(server->limits().idleTimeoutMs);
    connect(m_idle, &QTimer::timeout, this, &Client::onIdle);
    connect(socket, &QTcpSocket::readyRead, this, &Client::readLines);
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        if (m_closing)
            return;
        m_closing = true;
        m_server->forget(this);
        emit m_server->clientClosed(m_peer, QStringLiteral("closed by the client"));
        deleteLater();
    });
    m_idle->start();
    // Bytes may have come with the connection.
    if (socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &Client::readLines);
}

Client::~Client()
{
    m_closing = true;
    m_socket->disconnect(this);
}

void Client::readLines()
{
    if (m_closing)
        return;
    m_idle->start();
    const int max = m_server->limits().maxLineBytes;
    while (m_socket->canReadLine()) {
        // The line end counts: a line of max bytes and its '\n' is still whole.
        const QByteArray line = m_socket->readLine(max + 2);
        if (!line.endsWith('\n') || line.size() > max + 1) {
            drop(QStringLiteral("a line longer than %1 bytes").arg(max));
            return;
        }
        if (m_pending >= m_server->limits().maxPendingLines) {
            drop(QStringLiteral("more than %1 lines waiting")
                     .arg(m_server->limits().maxPendingLines));
            return;
        }
        ++m_pending;
        m_server->enqueue(this, line.left(line.size() - 1));
    }
    if (m_socket->bytesAvailable() > max)
        drop(QStringLiteral("a line longer than %1 bytes").arg(max));
}

void Client::reply(const QByteArray &line)
{
    if (m_closing)
        return;
    m_idle->start();
    if (m_socket->bytesToWrite() > m_server->limits().maxUnreadReplyBytes) {
        drop(QStringLiteral("replies left unread"));
        return;
    }
    m_socket->write(line + '\n');
}

void Client::onIdle()
{
    if (m_pending > 0) {
        m_idle->start();
        return;
    }
    drop(QStringLiteral("silent for %1 s").arg(m_server->limits().idleTimeoutMs / 1000));
}

void Client::drop(const QString &reason)
{
    if (m_closing)
        return;
    m_closing = true;
    m_server->forget(this);
    emit m_server->clientClosed(m_peer, reason);
    m_socket->abort();
    deleteLater();
}

} // namespace kr508::remote
