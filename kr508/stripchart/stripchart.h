// A strip chart of a few curves over time on Qwt: each curve's points are kept in a ring
// (samplering.h) and drawn reduced to what each pixel column shows, so a hundred thousand
// points a curve replot within a display frame. It follows the newest point, showing the last
// span() seconds; paused, it stays where it is and its scroll bar moves back through all that
// is kept. Points can be marked (a sample outside its limits) and are drawn as symbols on top.
// A legend under the canvas names each curve with its line; the mouse over a point shows its
// time, curve and value. GUI thread only.
#ifndef KR508_STRIPCHART_H
#define KR508_STRIPCHART_H

#include "samplering.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

class QScrollBar;
class QwtLegend;
class QwtPlot;
class QwtPlotCurve;
class QwtPlotPicker;

namespace kr508 {

class StripChart : public QWidget
{
    Q_OBJECT

public:
    // capacity: points kept a curve (the oldest go first).
    explicit StripChart(QWidget *parent = nullptr, std::size_t capacity = 200000);
    ~StripChart() override;

    // A curve with its legend text; returns its number (0, 1, ...). Two curves that lie on each
    // other are told apart by their style (a dashed one over a solid one).
    int addCurve(const QString &title, const QColor &color, Qt::PenStyle style = Qt::SolidLine);
    int curveCount() const { return int(m_curves.size()); }
    QString curveTitle(int curve) const;
    // Removes every curve and point; the time origin starts again with the next point.
    void clear();

    // One point at msSinceEpoch (the time of a sample, converted once for all its curves: a
    // local QDateTime's conversion costs more than the rest of an append). The first point of
    // all is the chart's origin; the axis shows times of day.
    void append(int curve, qint64 msSinceEpoch, double value);
    void append(int curve, const QDateTime &time, double value)
    {
        append(curve, time.toMSecsSinceEpoch(), value);
    }
    // A point marked, drawn as a symbol over its curve too.
    void mark(int curve, qint64 msSinceEpoch, double value);
    void mark(int curve, const QDateTime &time, double value)
    {
        mark(curve, time.toMSecsSinceEpoch(), value);
    }
    std::size_t points(int curve) const;

    // The width of the time axis while following, in seconds (default 60).
    void setSpan(double seconds);
    double span() const { return m_span; }
    void setPaused(bool paused);
    bool paused() const { return m_paused; }
    // The right edge of the view, seconds after the origin (pauses the chart).
    void scrollTo(double rightEdge);
    double rightEdge() const { return m_right; }

    // Reduces and replots now (otherwise a timer does, at most every kRefreshMs, when something
    // changed). Returns how many points were drawn, summed over the curves.
    int refresh();

    // The nearest drawn point to pos (canvas pixels) within a few pixels, as "time  curve  value";
    // empty when none is that near.
    QString readoutAt(const QPoint &pos) const;
    // What the mouse over the canvas showed last (empty once it showed nothing).
    QString hoverText() const { return m_hover; }

    QwtPlot *plot() const { return m_plot; }
    QwtLegend *legend() const { return m_legend; }
    QScrollBar *scrollBar() const { return m_scroll; }

    static constexpr int kRefreshMs = 40;

signals:
    void pausedChanged(bool paused);

private:
    struct Curve;
    double toChart(qint64 ms);
    void scheduleRefresh();
    void updateScrollBar();
    void onScrolled(int value);

    friend class ReadoutPicker;
    QwtPlot *m_plot = nullptr;
    QwtLegend *m_legend = nullptr;
    QwtPlotPicker *m_picker = nullptr;
    QScrollBar *m_scroll = nullptr;
    mutable QString m_hover;
    std::vector<std::unique_ptr<Curve>> m_curves;
    std::size_t m_capacity;
    qint64 m_originMs = 0;
    bool m_haveOrigin = false;
    double m_span = 60;
    double m_right = 60;
    bool m_paused = false;
    bool m_dirty = false;
    bool m_curvesChanged = false;
    bool m_settingScroll = false;
    QTimer m_timer;
    std::vector<ChartPoint> m_reduced;
};

} // namespace kr508

#endif
