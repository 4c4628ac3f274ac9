/*
 * Paints the key one pixel column at a time, shading each by the code that codeAt() gives for its
 * x, then writes 0, 512 and 1023 under it, with strip() giving both painting and codeAt() their
 * geometry so that they agree at any width.
 */
#include "heatlegend.h"

#include "heatshade.h"

#include <QPainter>

namespace {

constexpr int kMaxCode = 1023;
constexpr int kStripHeight = 10;

} // namespace

HeatLegend::HeatLegend(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("widget_heatLegend"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize HeatLegend::sizeHint() const
{
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("0 512 1023")) * 4,
        kStripHeight + fontMetrics().height() + 2);
}

QSize HeatLegend::minimumSizeHint() const
{
    return QSize(
        fontMetrics().horizontalAdvance(QStringLiteral("0  512  1023")), sizeHint().height());
}

QRect HeatLegend::strip() const
{
    // Half the width of 1023 stays free beside each end, so the end labels can be centred there.
    const int margin = fontMetrics().horizontalAdvance(QStringLiteral("1023")) / 2;
    return QRect(margin, 0, qMax(1, width() - 2 * margin), kStripHeight);
}

int HeatLegend::codeAt(int x) const
{
    const QRect s = strip();
    const int offset = qBound(0, x - s.left(), s.width() - 1);
    // A strip 101 pixels wide shows 511 at offset 50, as 50 * 1023 / 100 rounds down; a single
    // pixel would divide by zero.
    return s.width() > 1 ? offset * kMaxCode / (s.width() - 1) : 0;
}

void HeatLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect s = strip();
    for (int x = s.left(); x <= s.right(); ++x)
        painter.fillRect(QRect(x, s.top(), 1, s.height()), heatBackground(codeAt(x)));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(s.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::WindowText));
    const int baseline = s.bottom() + 1 + fontMetrics().ascent();
    const auto label = [&](int code, int x) {
        const QString text = QString::number(code);
        const int w = fontMetrics().horizontalAdvance(text);
        painter.drawText(qBound(0, x - w / 2, width() - w), baseline, text);
    };
    label(0, s.left());
    label(512, s.left() + s.width() / 2);
    label(kMaxCode, s.right());
}
