/*
 * Defines the window's key bindings as plain values, with no state; an action with several keys
 * gets a list, the others a single sequence.
 */
#include "shortcuts.h"

namespace Shortcuts {

QList<QKeySequence> undo()
{
    return QKeySequence::keyBindings(QKeySequence::Undo);
}

QList<QKeySequence> redo()
{
    QList<QKeySequence> keys;
    // Keeps the first of equal keys and drops empty ones. Where the platform already binds Ctrl+Y
    // to redo, the later add() of it changes nothing.
    const auto add = [&keys](const QKeySequence &key) {
        if (!key.isEmpty() && !keys.contains(key))
            keys << key;
    };
    for (const QKeySequence &key : QKeySequence::keyBindings(QKeySequence::Redo))
        add(key);
#ifndef Q_OS_MACOS
    // Both are what operators coming from either desktop press; neither means anything else in
    // the window. (On macOS, Cmd+Shift+Z is the platform's and Cmd+Y opens the history.)
    add(QKeySequence(Qt::CTRL | Qt::Key_Y));
    add(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
#endif
    return keys;
}

QList<QKeySequence> fill()
{
    // Qt reports the main Return key and the keypad's Enter as different keys, so both are listed.
    return { QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter) };
}

QKeySequence send()
{
    // The keypad's Enter is not bound here, unlike in fill().
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Return);
}

QKeySequence stopRamp()
{
    return QKeySequence(Qt::Key_Escape);
}

QKeySequence openUart()
{
    return QKeySequence(Qt::CTRL | Qt::Key_O);
}

QKeySequence closeUart()
{
    return QKeySequence(Qt::CTRL | Qt::Key_W);
}

QKeySequence openSpi()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O);
}

QKeySequence closeSpi()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_W);
}

QKeySequence initSpi()
{
    return QKeySequence(Qt::CTRL | Qt::Key_I);
}

QKeySequence writeRegisters()
{
    return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R);
}

QKeySequence readRegisters()
{
    return QKeySequence(Qt::CTRL | Qt::Key_R);
}

} // namespace Shortcuts
