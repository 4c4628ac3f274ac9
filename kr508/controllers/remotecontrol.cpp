/*
 * Serves the window's session to remote clients over two loopback listeners, and turns what their
 * commands do into log lines and table steps. Switching on builds one Serving, where the server
 * runs on a command table, the table on a board wrapper, and the wrapper on the session. The
 * lineStarted signal hands the wrapper the line and the peer, which it uses to name the table step
 * and the active client. Whether the switch is on is stored nowhere but in m_serving, from which
 * the ports, client count, check mark and label follow. Switching off inside a running command
 * detaches the Serving first and deletes it later.
 */
#include "remotecontrol.h"

#include "commandtable.h"
#include "server.h"
#include "session.h"
#include "sessionboard.h"
#include "settingsfile.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>

namespace {

const char kEnabledKey[] = "remote/enabled";
// A line shown in the log at most this long: a client's 64 KiB line stays out of the pane.
constexpr int kLoggedLineMax = 200;

// What a client sent, as the log shows it: printable, short.
QString shown(const QByteArray &line)
{
    QString text;
    for (const char c : line.left(kLoggedLineMax)) {
        // Works on bytes, not characters: a two-byte UTF-8 letter becomes two replacement marks,
        // and tabs or line breaks are replaced too, so one command stays on one log line.
        const auto u = static_cast<unsigned char>(c);
        text += (u >= 0x20 && u < 0x7F) ? QChar(c) : QChar(0xFFFD);
    }
    // The size is that of the whole line: 300 bytes give 200 characters, then "… (300 bytes)".
    if (line.size() > kLoggedLineMax)
        text += QStringLiteral("… (%1 bytes)").arg(line.size());
    return text;
}

} // namespace

// The session's board, telling the window of every voltage command that reached the board.
class RemoteControl::WindowBoard : public kr508::remote::SessionBoard
{
public:
    WindowBoard(kr508::Session &session, RemoteControl *owner)
        : SessionBoard(session)
        , m_session(session)
        , m_owner(owner)
    {
    }
    QString command; // the line running
    QString peer; // the client that sent it

    kr508::Fault sendCodes(const kr508::remote::Codes &codes) override
    {
        // Must stay a named local: it is destroyed only after the return expression, so the client
        // is still named while the base sends and while shown() updates the table.
        const Active active(m_owner, peer);
        // Has to be read before sending, because the frames change the session's codes as they go.
        const kr508::remote::Codes before = m_session.codes();
        return shown(before, SessionBoard::sendCodes(codes));
    }
    kr508::Fault sendSameValue(int code) override
    {
        const Active active(m_owner, peer);
        const kr508::remote::Codes before = m_session.codes();
        return shown(before, SessionBoard::sendSameValue(code));
    }
    kr508::Fault sendZero() override
    {
        // Marks the client only; no codes are saved and no table step is made.
        const Active active(m_owner, peer);
        return SessionBoard::sendZero();
    }
    kr508::Fault configureRegisters(const icd::RegConfig &config) override
    {
        const Active active(m_owner, peer);
        return SessionBoard::configureRegisters(config);
    }
    kr508::remote::Reading readRegisters(int dac) override
    {
        const Active active(m_owner, peer);
        return SessionBoard::readRegisters(dac);
    }
    // The zero-parameters command leaves the table as it is, as the window's own does.

private:
    // What the session reports while a client's command runs on it is that client's.
    struct Active
    {
        // Saves the previous name instead of assuming it was empty, so a nested scope gives the
        // outer client's name back when it ends.
        Active(RemoteControl *owner, const QString &peer)
            : m_owner(owner)
            , m_before(owner->m_activeClient)
        {
            owner->m_activeClient = peer;
        }
        ~Active() { m_owner->m_activeClient = m_before; }
        RemoteControl *m_owner;
        QString m_before;
    };
    // The frames set the service's table as they went; the table's step goes from what it
    // showed before the command to what the board holds now.
    kr508::Fault shown(const kr508::remote::Codes &before, const kr508::Fault &fault)
    {
        if (!fault && m_owner->m_showCodes) {
            // Without this reset the step would start from the codes just sent and show no change.
            // With 0 in a cell before and 5 sent, the session already holds 5; it goes back to 0
            // here, and the callback then makes the step from 0 to 5. The held codes are read
            // after the reset, so they have to come from the board's record and not from the
            // session's table.
            m_session.setCodes(before);
            const kr508::remote::Codes held = heldCodes();
            m_owner->m_showCodes(QVector<int>(held.begin(), held.end()), command);
        }
        return fault;
    }
    kr508::Session &m_session;
    RemoteControl *m_owner;
};

// What one switched-on period needs, built and dropped as a unit. The member order matters: each
// member takes a reference to the one before it, and destruction runs in reverse, so the server
// goes while the table and board still exist.
struct RemoteControl::Serving
{
    Serving(kr508::Session &session, RemoteControl *owner)
        : board(session, owner)
        , table(board, QCoreApplication::applicationVersion())
        , server(table)
    {
    }
    WindowBoard board;
    kr508::remote::CommandTable table;
    kr508::remote::Server server;
};

RemoteControl::RemoteControl(kr508::Session *session, QStatusBar *bar, ShowCodes showCodes,
    ShowProblem showProblem, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_showCodes(std::move(showCodes))
    , m_showProblem(std::move(showProblem))
    , m_clients(new QLabel(bar))
{
    m_clients->setObjectName(QStringLiteral("label_remoteClients"));
    bar->addPermanentWidget(m_clients);
    // Stays hidden until showClients() finds the switch on.
    m_clients->hide();
}

RemoteControl::~RemoteControl()
{
    // Before the session goes; the status bar may be gone already, so nothing is shown.
    if (m_serving)
        QObject::disconnect(&m_serving->server, nullptr, this, nullptr);
    // Done in the body while all members are alive: m_activeClient is declared after m_serving and
    // would otherwise be destroyed before the board that writes to it.
    m_serving.reset();
}

void RemoteControl::addMenuEntries(QMenu *menu)
{
    m_action = new QAction(this);
    m_action->setObjectName(QStringLiteral("action_remoteControl"));
    m_action->setCheckable(true);
    m_action->setChecked(isOn());
    retranslate();
    menu->addAction(m_action);
    // Listens to triggered, not toggled, so the setChecked() calls in setOn() neither re-enter
    // this handler nor write the settings.
    connect(m_action, &QAction::triggered, this, [this](bool on) {
        if (!setOn(on) && m_showProblem)
            m_showProblem(m_error);
        // Stores the state reached, not the one asked for: a failed start is remembered as off.
        if (m_settings && settingsDecodable(*m_settings))
            m_settings->setValue(QLatin1String(kEnabledKey), isOn());
    });
}

void RemoteControl::retranslate()
{
    if (m_action) {
        m_action->setText(tr("远程控制(&T)"));
        // While serving, the tooltip shows the ports really bound, which differ from the
        // configured ones when those are 0. While off, the port getters return 0, so the
        // configured values are used.
        m_action->setToolTip(tr("SCPI 于 127.0.0.1:%1，JSON 于 127.0.0.1:%2")
                                 .arg(isOn() ? scpiPort() : m_scpiPort)
                                 .arg(isOn() ? jsonPort() : m_jsonPort));
    }
    showClients();
}

void RemoteControl::restoreSwitch()
{
    const bool on = m_settings && settingsDecodable(*m_settings)
        && m_settings->value(QLatin1String(kEnabledKey), false).toBool();
    // A failure here is shown but not written back, so the remembered switch stays on and the next
    // start tries again.
    if (on && !setOn(true) && m_showProblem)
        m_showProblem(m_error);
}

void RemoteControl::setPorts(quint16 scpi, quint16 json)
{
    // Read only when setOn(true) starts listening; a server already running keeps its ports.
    m_scpiPort = scpi;
    m_jsonPort = json;
}

bool RemoteControl::isOn() const
{
    return m_serving != nullptr;
}

quint16 RemoteControl::scpiPort() const
{
    return m_serving ? m_serving->server.port(kr508::remote::Framing::Scpi) : 0;
}

quint16 RemoteControl::jsonPort() const
{
    return m_serving ? m_serving->server.port(kr508::remote::Framing::Json) : 0;
}

int RemoteControl::clientCount() const
{
    return m_serving ? m_serving->server.clientCount() : 0;
}

bool RemoteControl::setOn(bool on)
{
    m_error.clear();
    // The check mark is set even when nothing changes, since a click may already have flipped it.
    if (on == isOn()) {
        if (m_action)
            m_action->setChecked(on);
        return true;
    }
    if (!on) {
        // Comes before close(), so that clients dropped by the switch-off no longer reach this
        // object's handlers.
        QObject::disconnect(&m_serving->server, nullptr, this, nullptr);
        if (m_serving->server.isRunning()) {
            // Switched off from inside a client's command (its ramp runs the event loop): the
            // clients go now, the server once the command has returned to it.
            m_serving->server.close();
            // After release() isOn() is false at once, while the command still running keeps its
            // board and table.
            Serving *retiring = m_serving.release();
            // Deletion waits one more turn of the event loop, because deleting inside the idle
            // handler would destroy the server while it is still emitting the signal.
            connect(&retiring->server, &kr508::remote::Server::idle, &retiring->server,
                [retiring] { QTimer::singleShot(0, [retiring] { delete retiring; }); });
        } else {
            m_serving.reset();
        }
        qDebug().noquote() << "remote control off";
    } else {
        // Held locally until both ports listen. If the second fails, the early return destroys the
        // object and the first listener with it, so serving on just one port cannot occur.
        auto serving = std::make_unique<Serving>(*m_session, this);
        kr508::remote::Server &server = serving->server;
        if (!server.listen(kr508::remote::Framing::Scpi, QHostAddress::LocalHost, m_scpiPort)
            || !server.listen(kr508::remote::Framing::Json, QHostAddress::LocalHost, m_jsonPort)) {
            m_error = tr("远程控制无法监听：%1").arg(server.errorString());
            if (m_action)
                m_action->setChecked(false);
            return false;
        }
        // Moving the unique_ptr does not move the Serving, so this pointer stays valid as long as
        // the server that emits the signal.
        WindowBoard *board = &serving->board;
        connect(&server, &kr508::remote::Server::lineStarted, this,
            [board](const QString &peer, kr508::remote::Framing framing, const QByteArray &line) {
                board->command = shown(line);
                board->peer = peer;
                qDebug().noquote()
                    << QStringLiteral("remote %1 %2: %3")
                           .arg(peer, QLatin1String(kr508::remote::framingName(framing)),
                               board->command);
            });
        connect(&server, &kr508::remote::Server::clientsChanged, this, [this] { showClients(); });
        connect(&server, &kr508::remote::Server::peerRefused, this,
            [](const QString &peer, const QString &why) {
                qWarning().noquote() << QStringLiteral("remote: refused %1: %2").arg(peer, why);
            });
        connect(&server, &kr508::remote::Server::clientClosed, this,
            [](const QString &peer, const QString &why) {
                qDebug().noquote() << QStringLiteral("remote: %1 closed: %2").arg(peer, why);
            });
        connect(&server, &kr508::remote::Server::linesDropped, this,
            [](const QString &peer, int count, const QString &why) {
                qWarning().noquote() << QStringLiteral("remote: %1 lines of %2 dropped: %3")
                                            .arg(count)
                                            .arg(peer, why);
            });
        // Has to precede the log line and retranslate(), which read the ports through m_serving.
        m_serving = std::move(serving);
        qDebug().noquote() << QStringLiteral(
            "remote control on: scpi 127.0.0.1:%1, json 127.0.0.1:%2")
                                  .arg(scpiPort())
                                  .arg(jsonPort());
    }
    if (m_action)
        m_action->setChecked(isOn());
    retranslate();
    return true;
}

void RemoteControl::showClients()
{
    // Null once the status bar has deleted its label.
    if (!m_clients)
        return;
    m_clients->setVisible(isOn());
    m_clients->setText(tr("远程客户端：%1").arg(clientCount()));
}
