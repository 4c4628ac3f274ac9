#ifndef KR508_CONTROLLERS_WINDOWGEOMETRY_H
#define KR508_CONTROLLERS_WINDOWGEOMETRY_H

#include <QByteArray>
#include <QRect>

class QWidget;

// The window's place on the screen it opens on: never larger than the screen's free area,
// never partly off it.
namespace WindowGeometry {

// The free area of the screen the window is on (or would open on); empty without a screen.
QRect available(const QWidget *window);
// The first start: most of the screen's free area, centred on it; on a laptop's screen (up to
// 1600 × 900) maximised, with that size to go back to.
void fitFirstStart(QWidget *window);
// A saved geometry, then fitted to the current screen: a geometry saved on a larger or scaled
// screen is shrunk and moved onto this one rather than refused. False only for bytes that are
// not a saved geometry.
bool restore(QWidget *window, const QByteArray &saved);
// Shrinks and moves the window's geometry into area (the frame's margins counted).
void fitInto(QWidget *window, const QRect &area);

} // namespace WindowGeometry

#endif
