/*
 * Builds menu actions that stand in for buttons: an event filter on each button copies its enabled
 * state to its action, and a triggered action runs beforeClick, then clicks the button. The stop
 * entry has no button; it follows the session's ramp signals and asks the session's queue to stop.
 */
#include "commandkeys.h"

#include "session.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QPushButton>

CommandKeys::CommandKeys(kr508::Session *session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
}

QAction *CommandKeys::addButton(QMenu *menu, QPushButton *button, const QString &text,
    const QKeySequence &key, const char *objectName)
{
    auto *action = new QAction(text, this);
    action->setObjectName(QLatin1String(objectName));
    action->setShortcut(key);
    // The event filter reports only changes, so the starting state is copied here.
    action->setEnabled(button->isEnabled());
    connect(action, &QAction::triggered, button, [this, button] {
        // The key may come while its button is being disabled by the step before.
        if (!button->isEnabled())
            return;
        if (beforeClick)
            beforeClick();
        // click() does nothing on a disabled button, so a beforeClick that disables it also
        // cancels the click.
        button->click();
    });
    m_entries.insert(button, action);
    button->installEventFilter(this);
    // A later object at the same address must not find this button's action.
    connect(button, &QObject::destroyed, this, [this, button] { m_entries.remove(button); });
    menu->addAction(action);
    return action;
}

QAction *CommandKeys::addStopRamp(QMenu *menu, const QKeySequence &key)
{
    auto *action = new QAction(tr("停止渐变(&T)"), this);
    action->setObjectName(QStringLiteral("action_stopRamp"));
    action->setShortcut(key);
    action->setEnabled(m_session->rampActive());
    connect(action, &QAction::triggered, &m_session->queue(), &kr508::WorkQueue::requestStop);
    connect(
        m_session, &kr508::Session::rampStarted, action, [action] { action->setEnabled(true); });
    connect(m_session, &kr508::Session::rampEnded, action, [action] { action->setEnabled(false); });
    menu->addAction(action);
    return action;
}

bool CommandKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::EnabledChange) {
        if (QAction *action = m_entries.value(watched))
            action->setEnabled(static_cast<QWidget *>(watched)->isEnabled());
    }
    return QObject::eventFilter(watched, event);
}
