#ifndef KR508_CONTROLLERS_COMMANDKEYS_H
#define KR508_CONTROLLERS_COMMANDKEYS_H

#include <QCoreApplication>
#include <QHash>
#include <QKeySequence>
#include <QObject>
#include <functional>

class QAction;
class QMenu;
class QPushButton;

namespace kr508 {
class Session;
}

// The window's buttons as menu entries with their keys. An entry clicks its button, so the key
// runs the button's own handler and passes the gate as a click does; it is off while its button
// is, and a key of an entry that is off is left to the focused widget. Stopping a ramp is on
// only while one runs, so Escape still closes a cell's editor otherwise.
class CommandKeys : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    explicit CommandKeys(kr508::Session *session, QObject *parent = nullptr);

    // The entry for button in menu; objectName names the action.
    QAction *addButton(QMenu *menu, QPushButton *button, const QString &text,
        const QKeySequence &key, const char *objectName);
    // "停止渐变": asks the session to stop its ramp after the frame in flight.
    QAction *addStopRamp(QMenu *menu, const QKeySequence &key);

    // Runs before an entry clicks its button: a cell still being edited is stored first.
    std::function<void()> beforeClick;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    kr508::Session *m_session;
    QHash<QObject *, QAction *> m_entries;
};

#endif
