/*
 * Watches the whole application for message boxes through an event filter on qApp, which must
 * therefore exist before a catcher is made. When a box gets its Show event, its properties are
 * noted at once, but the answer is queued: it runs only when the event loop next turns, after the
 * box has finished showing. The event itself is passed on, so the box appears as usual.
 */
#include "boxcatcher.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QPushButton>

BoxCatcher::BoxCatcher()
{
    qApp->installEventFilter(this);
}

BoxCatcher::~BoxCatcher()
{
    qApp->removeEventFilter(this);
}

bool BoxCatcher::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Show)
        return QObject::eventFilter(watched, event);
    auto *box = qobject_cast<QMessageBox *>(watched);
    if (!box)
        return QObject::eventFilter(watched, event);

    ShownBox seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.buttons = box->standardButtons();
    seen.yesNoButtons = seen.buttons == (QMessageBox::Yes | QMessageBox::No);
    seen.yesIsDefault = box->defaultButton() != nullptr
        && static_cast<QAbstractButton *>(box->defaultButton()) == box->button(QMessageBox::Yes);
    seen.icon = box->icon();
    seen.parent = box->parentWidget();
    seen.modal = box->isModal();
    shown << seen;

    // The box may be deleted before the queued call runs; the guarded pointer then reads null. The
    // hook is copied, so the call does not depend on the catcher still living.
    QPointer<QMessageBox> guarded(box);
    const std::function<void(QMessageBox &)> hook = whileShown;
    QMetaObject::invokeMethod(
        box,
        [guarded, hook] {
            if (!guarded)
                return;
            if (hook)
                hook(*guarded);
            if (QAbstractButton *yes = guarded->button(QMessageBox::Yes))
                yes->click();
            else if (QAbstractButton *ok = guarded->button(QMessageBox::Ok))
                ok->click();
            else
                guarded->done(QMessageBox::Ok);
        },
        Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}
