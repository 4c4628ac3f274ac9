#ifndef KR508_CONTROLLERS_SHORTCUTS_H
#define KR508_CONTROLLERS_SHORTCUTS_H

#include <QKeySequence>
#include <QList>

// The window's own key bindings, each key bound once: a key in two actions' lists (or twice in
// one) makes Qt refuse both as an ambiguous overload on a real display.
namespace Shortcuts {

// The platform's undo keys (Ctrl+Z).
QList<QKeySequence> undo();
// The platform's redo keys with Ctrl+Y and Ctrl+Shift+Z where the platform binds neither to
// anything else, each once.
QList<QKeySequence> redo();
// Fill the selection with the current cell's code: Ctrl+Return and Ctrl+Enter.
QList<QKeySequence> fill();

// The commands of the window's buttons. Send is not Ctrl+Return: that fills the selection, and
// a fill mistaken for a send would write a frame to the board.
QKeySequence send(); // Ctrl+Shift+Return
QKeySequence stopRamp(); // Escape, only while a ramp runs
QKeySequence openUart(); // Ctrl+O
QKeySequence closeUart(); // Ctrl+W
QKeySequence openSpi(); // Ctrl+Shift+O
QKeySequence closeSpi(); // Ctrl+Shift+W
QKeySequence initSpi(); // Ctrl+I
QKeySequence writeRegisters(); // Ctrl+Shift+R
QKeySequence readRegisters(); // Ctrl+R

} // namespace Shortcuts

#endif
