#include "windowgeometry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowGeometry {

namespace {

// Of the free area on the first start: room for the desktop's own panels and a border.
constexpr double kFirstStartShare = 0.94;
// A screen up to this size is given to the window whole (maximised) on the first start: every
// pixel counts there, and a share of it would not hold the areas side by side.
constexpr int kSmallScreenWidth = 1600;
constexpr int kSmallScreenHeight = 900;
// Title bar and borders of a window manager, before the window has shown them.
constexpr int kGuessedTitle = 32;
constexpr int kGuessedBorder = 4;

QScreen *screenOf(const QWidget *window)
{
    QScreen *screen = QGuiApplication::screenAt(window->geometry().center());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QRect available(const QWidget *window)
{
    const QScreen *screen = screenOf(window);
    return screen ? screen->availableGeometry() : QRect();
}

void fitInto(QWidget *window, const QRect &area)
{
    if (area.isEmpty())
        return;
    // The frame the window manager adds: known once shown, guessed before.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    int left = inner.left() - frame.left();
    int top = inner.top() - frame.top();
    int right = frame.right() - inner.right();
    int bottom = frame.bottom() - inner.bottom();
    if (!window->isVisible() || (left == 0 && top == 0)) {
        left = right = bottom = kGuessedBorder;
        top = kGuessedTitle;
    }
    const int width = qMin(inner.width(), area.width() - left - right);
    const int height = qMin(inner.height(), area.height() - top - bottom);
    const QSize size(qMax(width, window->minimumWidth()), qMax(height, window->minimumHeight()));
    if (size != inner.size())
        window->resize(size);
    QPoint at = inner.topLeft();
    at.setX(qBound(area.left() + left, at.x(),
        qMax(area.left() + left, area.right() - right - size.width() + 1)));
    at.setY(qBound(area.top() + top, at.y(),
        qMax(area.top() + top, area.bottom() - bottom - size.height() + 1)));
    if (at != inner.topLeft())
        window->move(at - QPoint(left, top));
}

void fitFirstStart(QWidget *window)
{
    const QRect area = available(window);
    if (area.isEmpty())
        return;
    const QSize size(int(area.width() * kFirstStartShare), int(area.height() * kFirstStartShare));
    window->resize(size - QSize(2 * kGuessedBorder, kGuessedTitle + kGuessedBorder));
    const QPoint corner = area.center() - QPoint(size.width() / 2, size.height() / 2);
    window->move(corner);
    fitInto(window, area);
    if (area.width() <= kSmallScreenWidth || area.height() <= kSmallScreenHeight)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

bool restore(QWidget *window, const QByteArray &saved)
{
    if (!window->restoreGeometry(saved))
        return false;
    // Maximised or full screen, the window manager places it.
    if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        fitInto(window, available(window));
    return true;
}

} // namespace WindowGeometry
