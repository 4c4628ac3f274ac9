#ifndef KR508_TABLE_HEATSHADE_H
#define KR508_TABLE_HEATSHADE_H

#include <QColor>

// The heat map's shade of a code: light at 0, dark at 1023, getting darker with every step.
QColor heatBackground(int code);
// Black or white, whichever stands out more against the shade.
QColor heatText(const QColor &background);

#endif
