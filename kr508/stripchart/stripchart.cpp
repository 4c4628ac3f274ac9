/*
 * Turns samples into a scrolling plot in two stages. Adding a point only converts its time to
 * seconds after a shared origin, stores it in the curve's ring and starts a timer; the timer's
 * refresh later reduces what the view covers, hands it to the Qwt curves and replots once. The
 * view is held as a right edge and a width: new points push the edge forward while the chart
 * follows, and once paused only scrolling or resuming moves it, apart from a clear. The scroll bar
 * is both set from that edge and able to change it, so a flag tells the two directions apart.
 */
#include "stripchart.h"

#include <QScrollBar>
#include <QVBoxLayout>
#include <qwt_legend.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

namespace kr508 {

namespace {

// The scroll bar's steps over all that is kept.
constexpr int kScrollSteps = 10000;
// How near the mouse must be to a point to read it out, in pixels.
constexpr double kReadoutPixels = 8;

// Seconds after the origin shown as the time of day.
class TimeScaleDraw : public QwtScaleDraw
{
public:
    explicit TimeScaleDraw(const qint64 *originMs)
        : m_originMs(originMs)
    {
    }
    // With the origin at 10:00:00, an axis value of 90 is labelled 10:01:30.
    QwtText label(double v) const override
    {
        const QDateTime t = QDateTime::fromMSecsSinceEpoch(*m_originMs + qint64(v * 1000));
        return QwtText(t.toString(QStringLiteral("hh:mm:ss")));
    }

private:
    const qint64 *m_originMs;
};

QVector<QPointF> toPoints(const std::vector<ChartPoint> &points)
{
    QVector<QPointF> out;
    out.reserve(int(points.size()));
    for (const ChartPoint &p : points)
        out.append(QPointF(p.t, p.y));
    return out;
}

} // namespace

// Shows the read-out of the point under the mouse, and keeps it for whoever asks.
class ReadoutPicker : public QwtPlotPicker
{
public:
    explicit ReadoutPicker(StripChart *chart)
        : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand,
            QwtPicker::AlwaysOn, chart->plot()->canvas())
        , m_chart(chart)
    {
    }

protected:
    QwtText trackerText(const QPoint &pos) const override
    {
        // Qwt asks for this text while tracking the mouse, so the hover text changes only then; an
        // empty text shows no tracker.
        m_chart->m_hover = m_chart->readoutAt(pos);
        QwtText text(m_chart->m_hover);
        text.setBackgroundBrush(QColor(255, 255, 255, 230));
        return text;
    }

private:
    StripChart *m_chart;
};

struct StripChart::Curve
{
    // Marks get a sixteenth of the points' capacity: 200000 points leave room for 12501 marks. The
    // added 1 keeps room for one mark when the capacity is below 16.
    Curve(std::size_t capacity)
        : ring(capacity)
        , marks(capacity / 16 + 1)
    {
    }
    SampleRing ring;
    SampleRing marks;
    // Both Qwt curves belong to the plot once attached, and it deletes them with itself. Dropping
    // a Curve does not free them, so clear() deletes them by hand.
    QwtPlotCurve *line = nullptr;
    QwtPlotCurve *markSymbols = nullptr;
};

StripChart::StripChart(QWidget *parent, std::size_t capacity)
    : QWidget(parent)
    , m_capacity(capacity)
{
    m_plot = new QwtPlot(this);
    m_plot->setObjectName(QStringLiteral("stripChartPlot"));
    // Without automatic replots, the many setter calls in a refresh cost one replot at its end.
    m_plot->setAutoReplot(false);
    m_plot->setCanvasBackground(Qt::white);
    m_legend = new QwtLegend();
    m_legend->setObjectName(QStringLiteral("stripChartLegend"));
    m_plot->insertLegend(m_legend, QwtPlot::BottomLegend);
    m_plot->setAxisScaleDraw(QwtPlot::xBottom, new TimeScaleDraw(&m_originMs));
    m_plot->setAxisScale(QwtPlot::yLeft, 0, 1023);
    // The first span from now, not Qwt's default of 1000 s, until the first point.
    m_originMs = QDateTime::currentMSecsSinceEpoch();
    m_plot->setAxisScale(QwtPlot::xBottom, 0, m_span);
    m_plot->updateAxes();
    auto *grid = new QwtPlotGrid();
    grid->setPen(QColor(0xE0, 0xE0, 0xE0), 0, Qt::DotLine);
    grid->attach(m_plot);

    m_scroll = new QScrollBar(Qt::Horizontal, this);
    m_scroll->setObjectName(QStringLiteral("stripChartScroll"));
    m_scroll->setRange(0, kScrollSteps);
    m_scroll->setValue(kScrollSteps);
    connect(m_scroll, &QScrollBar::valueChanged, this, &StripChart::onScrolled);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_scroll);

    m_timer.setSingleShot(true);
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &StripChart::refresh);
    m_picker = new ReadoutPicker(this);
}

// Defined here because destroying the unique_ptr members needs the complete Curve type, which the
// header only declares.
StripChart::~StripChart() = default;

int StripChart::addCurve(const QString &title, const QColor &color, Qt::PenStyle style)
{
    auto curve = std::make_unique<Curve>(m_capacity);
    curve->line = new QwtPlotCurve(title);
    // A dashed line is drawn wider, so it shows over a solid one where both lie.
    curve->line->setPen(color, style == Qt::SolidLine ? 1 : 2, style);
    curve->line->setLegendAttribute(QwtPlotCurve::LegendShowLine, true);
    curve->line->setLegendIconSize(QSize(24, 10));
    // Reduced points are few; antialiasing them costs little and reads better.
    curve->line->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    curve->line->attach(m_plot);
    curve->markSymbols = new QwtPlotCurve(title);
    curve->markSymbols->setStyle(QwtPlotCurve::NoCurve);
    curve->markSymbols->setSymbol(
        new QwtSymbol(QwtSymbol::Ellipse, QBrush(Qt::red), QPen(Qt::darkRed), QSize(7, 7)));
    // The symbols carry the same title as the line, so a legend entry of their own would name the
    // curve twice.
    curve->markSymbols->setItemAttribute(QwtPlotItem::Legend, false);
    curve->markSymbols->attach(m_plot);
    m_curves.push_back(std::move(curve));
    m_curvesChanged = true;
    scheduleRefresh();
    return int(m_curves.size()) - 1;
}

QString StripChart::curveTitle(int curve) const
{
    if (curve < 0 || curve >= curveCount())
        return QString();
    return m_curves[std::size_t(curve)]->line->title().text();
}

void StripChart::clear()
{
    for (const auto &c : m_curves) {
        c->line->detach();
        delete c->line;
        c->markSymbols->detach();
        delete c->markSymbols;
    }
    // Numbers handed out by addCurve() end here; the next curve added is 0 again.
    m_curves.clear();
    m_curvesChanged = true;
    m_haveOrigin = false;
    m_originMs = QDateTime::currentMSecsSinceEpoch();
    m_right = m_span;
    updateScrollBar();
    refresh();
}

// The first call after construction or clear() fixes the origin, so that point lies at 0. With an
// origin of 1000000 ms, a point at 1002500 ms lies at 2.5.
double StripChart::toChart(qint64 ms)
{
    if (!m_haveOrigin) {
        m_haveOrigin = true;
        m_originMs = ms;
    }
    return double(ms - m_originMs) / 1000.0;
}

void StripChart::append(int curve, qint64 time, double value)
{
    if (curve < 0 || curve >= curveCount())
        return;
    const double t = toChart(time);
    m_curves[std::size_t(curve)]->ring.append(t, value);
    // The view stays at 0 to the span until the points outgrow it: with a span of 60, a point at
    // 20 leaves the edge at 60, and one at 75 shows 15 to 75.
    if (!m_paused)
        m_right = qMax(m_span, t);
    scheduleRefresh();
}

void StripChart::mark(int curve, qint64 time, double value)
{
    if (curve < 0 || curve >= curveCount())
        return;
    // The point goes in both rings: the symbol is drawn from marks, while the line and the mouse
    // read-out use the curve's own ring.
    m_curves[std::size_t(curve)]->marks.append(toChart(time), value);
    append(curve, time, value);
}

std::size_t StripChart::points(int curve) const
{
    return curve >= 0 && curve < curveCount() ? m_curves[std::size_t(curve)]->ring.size() : 0;
}

void StripChart::setSpan(double seconds)
{
    // The floor keeps the axis from having no width or running backwards.
    m_span = qMax(0.1, seconds);
    scheduleRefresh();
}

void StripChart::setPaused(bool paused)
{
    if (paused == m_paused)
        return;
    m_paused = paused;
    // Points appended during the pause did not move the edge, so it is brought up to the newest of
    // all curves here instead of waiting for the next point.
    if (!paused) {
        double newest = 0;
        for (const auto &c : m_curves)
            if (!c->ring.empty())
                newest = qMax(newest, c->ring.newest().t);
        m_right = qMax(m_span, newest);
    }
    scheduleRefresh();
    emit pausedChanged(paused);
}

void StripChart::scrollTo(double rightEdge)
{
    // Without the pause, the next appended point would pull the edge back to the newest time.
    setPaused(true);
    m_right = rightEdge;
    scheduleRefresh();
}

QString StripChart::readoutAt(const QPoint &pos) const
{
    const QwtPlotCurve *nearest = nullptr;
    int index = -1;
    double best = kReadoutPixels;
    for (const auto &c : m_curves) {
        double distance = 0;
        const int i = c->line->closestPoint(pos, &distance);
        // The limit shrinks to the best distance so far, so the nearest curve wins and a tie goes
        // to the one added later. The index counts the line's reduced samples, not the ring's
        // points.
        if (i >= 0 && distance <= best) {
            best = distance;
            nearest = c->line;
            index = i;
        }
    }
    if (!nearest)
        return QString();
    const QPointF point = nearest->sample(std::size_t(index));
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(m_originMs + qRound64(point.x() * 1000));
    return QStringLiteral("%1  %2  %3")
        .arg(time.toString(QStringLiteral("hh:mm:ss.zzz")), nearest->title().text(),
            QString::number(point.y()));
}

void StripChart::scheduleRefresh()
{
    m_dirty = true;
    // A running timer is left alone; restarting it for each point would let a steady stream put
    // the refresh off for good.
    if (!m_timer.isActive())
        m_timer.start();
}

// The bar spans from the oldest point kept (plus a span) to the newest.
void StripChart::updateScrollBar()
{
    double oldest = 0, newest = 0;
    bool any = false;
    for (const auto &c : m_curves) {
        if (c->ring.empty())
            continue;
        // The first curve with points sets both ends. Starting from 0 would be wrong once old
        // points are overwritten: with the oldest at 500, the minimum would still be 0.
        oldest = any ? qMin(oldest, c->ring.at(0).t) : c->ring.at(0).t;
        newest = any ? qMax(newest, c->ring.newest().t) : c->ring.newest().t;
        any = true;
    }
    const double lo = oldest + m_span;
    const double hi = qMax(lo, newest);
    // setValue() emits valueChanged at once; without the flag, onScrolled() would take it for the
    // user's move and pause the chart.
    m_settingScroll = true;
    // With points from 0 to 600 and a span of 60, lo is 60 and hi is 600, so an edge at 330 puts
    // the bar at 5000 and the page step is 1000.
    const double where = hi > lo ? (m_right - lo) / (hi - lo) : 1.0;
    m_scroll->setValue(int(qBound(0.0, where, 1.0) * kScrollSteps));
    m_scroll->setPageStep(
        hi > lo ? qMax(1, int(m_span / (hi - lo + m_span) * kScrollSteps)) : kScrollSteps);
    m_scroll->setProperty("lo", lo);
    m_scroll->setProperty("hi", hi);
    m_settingScroll = false;
}

void StripChart::onScrolled(int value)
{
    if (m_settingScroll)
        return;
    // These are the ends the bar was last placed with, so its value is read on the same scale even
    // if points have arrived since. With 60 and 600, a value of 2500 gives an edge of 195.
    const double lo = m_scroll->property("lo").toDouble();
    const double hi = m_scroll->property("hi").toDouble();
    if (value >= kScrollSteps && !m_paused)
        return;
    scrollTo(lo + (hi - lo) * value / kScrollSteps);
}

int StripChart::refresh()
{
    m_timer.stop();
    m_dirty = false;
    const double x1 = m_right;
    const double x0 = x1 - m_span;
    // A canvas not yet laid out may have no width, and the reduction divides the range into
    // columns.
    const int columns = qMax(1, m_plot->canvas()->width());
    int drawn = 0;
    for (const auto &c : m_curves) {
        reduceMinMax(c->ring, x0, x1, columns, &m_reduced);
        drawn += int(m_reduced.size());
        c->line->setSamples(toPoints(m_reduced));
        // Marks are few: the visible ones as they are.
        m_reduced.clear();
        // Marks are in time order, so the search skips those left of the view and the loop ends at
        // the first one past its right edge. They are not counted in the returned total.
        for (std::size_t i = c->marks.lowerBound(x0); i < c->marks.size(); ++i) {
            if (c->marks.at(i).t > x1)
                break;
            m_reduced.push_back(c->marks.at(i));
        }
        c->markSymbols->setSamples(toPoints(m_reduced));
    }
    m_plot->setAxisScale(QwtPlot::xBottom, x0, x1);
    updateScrollBar();
    if (m_curvesChanged) {
        // Entries added to a legend on the screen are laid out by nobody else: the legend
        // keeps the height it had and they lie squeezed in it.
        m_curvesChanged = false;
        m_plot->updateLayout();
    }
    m_plot->replot();
    return drawn;
}

} // namespace kr508
