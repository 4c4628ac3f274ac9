// The strip chart: its ring of points, the min/max reduction against every point drawn, the
// widget following, pausing and scrolling back, its legend, its read-out of a point and its
// first time axis. Run offscreen and on a real X display (xcb under Xvfb).
#include "samplering.h"
#include "stripchart.h"

#include <QScrollBar>
#include <QtTest>
#include <cmath>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_item.h>
#include <qwt_scale_div.h>
#include <random>

using kr508::ChartPoint;
using kr508::SampleRing;

namespace {

// Per column, what all its points span: the reduction must keep exactly this.
struct ColumnSpan
{
    bool any = false;
    double low = 0, high = 0, first = 0, last = 0;
};

// Works out by brute force what each column of the window must show, from points in time order.
// The full curve and its reduction both go through this function, so the two results can be
// compared column by column. Points outside x0 to x1 are ignored; x1 must be greater than x0,
// since their difference is a divisor.
std::vector<ColumnSpan> spans(
    const std::vector<ChartPoint> &points, double x0, double x1, int columns)
{
    std::vector<ColumnSpan> out(static_cast<std::size_t>(columns));
    for (const ChartPoint &p : points) {
        if (p.t < x0 || p.t > x1)
            continue;
        // With a window of 0 to 100 and 800 columns, t = 50 falls in column 400. A point exactly
        // at x1 would get column 800, one past the end, so the clamp puts it in column 799.
        int c = int(std::floor((p.t - x0) * columns / (x1 - x0)));
        c = qBound(0, c, columns - 1);
        ColumnSpan &s = out[std::size_t(c)];
        if (!s.any) {
            // The first point seeds all four values. Starting low and high from their zero
            // defaults would give a false low of 0 for a curve near 512.
            s = { true, p.y, p.y, p.y, p.y };
            continue;
        }
        s.low = qMin(s.low, p.y);
        s.high = qMax(s.high, p.y);
        s.last = p.y;
    }
    return out;
}

QList<QwtPlotCurve *> curves(QwtPlot *plot)
{
    QList<QwtPlotCurve *> out;
    // The Rtti filter lets only curve items through, which is what makes the static_cast valid.
    for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        out << static_cast<QwtPlotCurve *>(item);
    return out;
}

// Turns seconds into epoch milliseconds from a fixed start. The chart's axis is checked in seconds
// from the first sample, so at(0) must be the first one appended for the expected values to hold.
// Rounding keeps steps of 0.02 s exactly 20 ms apart, where truncation could lose a millisecond.
qint64 at(double seconds)
{
    static const qint64 start = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)).toMSecsSinceEpoch();
    return start + qint64(std::llround(seconds * 1000));
}

} // namespace

class TestStripChart : public QObject
{
    Q_OBJECT

private slots:
    void ringWrapsAndStaysSorted();
    void reduction_data();
    void reduction();
    void followPauseScroll();
    void marksAreDrawnOverTheirCurve();
    void legendNamesEveryCurve();
    void dashedOverSolid();
    void readoutOfAPoint();
    void firstSpanBeforeAnyPoint();
};

void TestStripChart::ringWrapsAndStaysSorted()
{
    SampleRing ring(5);
    QVERIFY(ring.empty());
    QCOMPARE(ring.lowerBound(1), std::size_t(0));
    // Eight points go into room for five, so times 3 to 7 remain.
    for (int i = 0; i < 8; ++i)
        ring.append(i, 10 * i);
    QCOMPARE(ring.size(), std::size_t(5));
    QCOMPARE(ring.at(0).t, 3.0); // the three oldest went
    QCOMPARE(ring.newest().y, 70.0);
    // Among 3, 4, 5, 6, 7 the first time not below 5.5 is 6, at index 3. A time past the newest
    // gives the size, so a caller must check the result before using it as an index.
    QCOMPARE(ring.lowerBound(5.5), std::size_t(3));
    QCOMPARE(ring.lowerBound(100), std::size_t(5));
    ring.append(6, 1); // a time gone back is taken as the newest's
    QCOMPARE(ring.newest().t, 7.0);
    ring.clear();
    QVERIFY(ring.empty());
}

void TestStripChart::reduction_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("columns");
    QTest::addColumn<double>("x0");
    QTest::addColumn<double>("x1");
    // 125 points fall in each column, so most of them have to be dropped.
    QTest::newRow("many points a column") << 100000 << 800 << 0.0 << 100.0;
    // Points are 2 s apart and columns 0.125 s wide, so most columns are empty and must stay so.
    QTest::newRow("fewer points than columns") << 50 << 800 << 0.0 << 100.0;
    QTest::newRow("a window inside the data") << 100000 << 300 << 40.0 << 41.5;
    // The newest point is at 99.9, which is column 16 of 100; the columns after it have nothing to
    // show.
    QTest::newRow("a window past the newest") << 1000 << 100 << 90.0 << 150.0;
    QTest::newRow("one column") << 5000 << 1 << 0.0 << 100.0;
}

void TestStripChart::reduction()
{
    QFETCH(int, points);
    QFETCH(int, columns);
    QFETCH(double, x0);
    QFETCH(double, x1);

    // The fixed seed repeats the same noise on every run, so a failure can be reproduced.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0, 40);
    // The ring has room for every point, so none is dropped and the plain vector stays an exact
    // copy to compare with.
    SampleRing ring(static_cast<std::size_t>(points));
    std::vector<ChartPoint> all;
    for (int i = 0; i < points; ++i) {
        const double t = 100.0 * i / points;
        const double y = 512 + 300 * std::sin(t) + noise(random);
        ring.append(t, y);
        all.push_back({ t, y });
    }
    std::vector<ChartPoint> reduced;
    kr508::reduceMinMax(ring, x0, x1, columns, &reduced);

    // Four points a column, plus one beyond each edge of the window: at most 6 for the
    // single-column row.
    QVERIFY(reduced.size() <= std::size_t(4 * columns + 2));
    // A subsequence of the points, in time order.
    std::size_t k = 0;
    for (const ChartPoint &p : reduced) {
        // k only moves forward, so a point that is repeated, altered or out of order finds no
        // match and runs k to the end.
        while (k < all.size() && (all[k].t != p.t || all[k].y != p.y))
            ++k;
        QVERIFY2(k < all.size(), "a point that is not one of the curve's, or out of order");
        ++k;
    }
    // Each column keeps its first, lowest, highest and last value.
    const std::vector<ColumnSpan> want = spans(all, x0, x1, columns);
    // The extra points beyond the edges lie outside the window, so spans() leaves them out and
    // they cannot disturb the comparison.
    const std::vector<ColumnSpan> got = spans(reduced, x0, x1, columns);
    for (int c = 0; c < columns; ++c) {
        const ColumnSpan &w = want[std::size_t(c)];
        const ColumnSpan &g = got[std::size_t(c)];
        QCOMPARE(g.any, w.any);
        if (!w.any)
            continue;
        QCOMPARE(g.low, w.low);
        QCOMPARE(g.high, w.high);
        QCOMPARE(g.first, w.first);
        QCOMPARE(g.last, w.last);
    }
    // The line runs to both edges when there are points beyond them.
    if (x0 > 0)
        QVERIFY(reduced.front().t < x0);
    // Of the rows above, only the window of 40 to 41.5 has points beyond its right edge.
    if (x1 < all.back().t)
        QVERIFY(reduced.back().t > x1);
}

void TestStripChart::followPauseScroll()
{
    kr508::StripChart chart(nullptr, 200000);
    chart.resize(900, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const int adc = chart.addCurve(QStringLiteral("DAC 3 ADC_OUT"), Qt::blue);
    const int fb = chart.addCurve(QStringLiteral("DAC 3 D_FB"), Qt::darkGreen);
    QCOMPARE(chart.curveTitle(fb), QStringLiteral("DAC 3 D_FB"));
    chart.setSpan(60);
    // 100,000 samples 20 ms apart: 2000 s.
    for (int i = 0; i < 100000; ++i) {
        chart.append(adc, at(i * 0.02), 700 + (i % 7));
        chart.append(fb, at(i * 0.02), 700);
    }
    QCOMPARE(chart.points(adc), std::size_t(100000));
    const int drawn = chart.refresh();
    const int width = chart.plot()->canvas()->width();
    QVERIFY(drawn > 0);
    // The limit of 4 * width + 2 holds for each of the two curves. On a canvas 800 pixels wide
    // that allows 6404 points out of the 200,000 appended.
    QVERIFY2(drawn <= 2 * (4 * width + 2), qPrintable(QString::number(drawn)));
    // Following: the axis ends at the newest point.
    const QwtScaleDiv &axis = chart.plot()->axisScaleDiv(QwtPlot::xBottom);
    // The newest sample is at 1999.98 s, so a span of 60 starts the axis at 1939.98.
    QCOMPARE(axis.upperBound(), 99999 * 0.02);
    QCOMPARE(axis.lowerBound(), 99999 * 0.02 - 60);
    QCOMPARE(chart.scrollBar()->value(), chart.scrollBar()->maximum());

    // Paused, new points do not move it.
    QSignalSpy paused(&chart, &kr508::StripChart::pausedChanged);
    chart.setPaused(true);
    QCOMPARE(paused.count(), 1);
    // This point lies 120.02 s past the newest, so a chart still following would visibly move.
    chart.append(adc, at(2100), 1);
    chart.refresh();
    QCOMPARE(chart.plot()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 99999 * 0.02);

    // Scrolled back to the start of what is kept.
    chart.scrollBar()->setValue(chart.scrollBar()->minimum());
    chart.refresh();
    QCOMPARE(chart.plot()->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.0);
    QVERIFY(chart.paused());
    // The curve shows the points of that minute.
    const QwtPlotCurve *line = curves(chart.plot()).value(0);
    QVERIFY(line && line->dataSize() > 0);
    // A first sample at or before 0 means the line reaches the left edge of the axis.
    QVERIFY(line->sample(0).x() <= 0.0);

    // Going on follows the newest again.
    chart.setPaused(false);
    chart.refresh();
    // The point appended during the pause was kept, so the axis now ends at it.
    QCOMPARE(chart.plot()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 2100.0);
}

void TestStripChart::marksAreDrawnOverTheirCurve()
{
    kr508::StripChart chart;
    chart.resize(600, 300);
    const int c = chart.addCurve(QStringLiteral("ADC_OUT"), Qt::blue);
    chart.append(c, at(0), 500);
    chart.mark(c, at(1), 900);
    chart.append(c, at(2), 500);
    chart.refresh();
    int symbols = 0;
    for (QwtPlotCurve *curve : curves(chart.plot()))
        if (curve->style() == QwtPlotCurve::NoCurve) {
            // The mark is drawn by a curve of its own without a line, one second after the first
            // sample.
            QCOMPARE(int(curve->dataSize()), 1);
            QCOMPARE(curve->sample(0), QPointF(1, 900));
            ++symbols;
        }
    QCOMPARE(symbols, 1);
    // The mark counts as a point of its curve too: 500, 900 and 500 make three.
    QCOMPARE(chart.points(c), std::size_t(3));
}

// Four DACs in a chart the size of the readback pane, added while it is on the screen as the
// pane adds them at a start: an entry a curve, each shown whole.
void TestStripChart::legendNamesEveryCurve()
{
    kr508::StripChart chart;
    chart.resize(700, 320);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    QStringList titles;
    for (int dac : { 1, 2, 7, 20 })
        for (const char *field : { "ADC_OUT", "D_FB" }) {
            titles << QStringLiteral("DAC %1 %2").arg(dac).arg(QLatin1String(field));
            chart.addCurve(titles.last(), Qt::blue);
        }
    chart.refresh();
    QApplication::processEvents();

    QStringList shown;
    for (QwtPlotItem *item : chart.plot()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        const QList<QWidget *> entries
            = chart.legend()->legendWidgets(chart.plot()->itemToInfo(item));
        if (!item->testItemAttribute(QwtPlotItem::Legend)) {
            QVERIFY(entries.isEmpty());
            continue;
        }
        QCOMPARE(entries.size(), 1);
        auto *label = qobject_cast<QwtLegendLabel *>(entries.first());
        QVERIFY(label);
        shown << label->text().text();
        QVERIFY(label->isVisible());
        // Whole: neither squeezed below its own size nor outside the chart.
        QVERIFY2(label->width() >= label->sizeHint().width()
                && label->height() >= label->sizeHint().height(),
            qPrintable(QStringLiteral("%1: %2x%3 for %4x%5")
                           .arg(label->text().text())
                           .arg(label->width())
                           .arg(label->height())
                           .arg(label->sizeHint().width())
                           .arg(label->sizeHint().height())));
        const QRect inChart(label->mapTo(&chart, QPoint()), label->size());
        QVERIFY(chart.rect().contains(inChart));
        QVERIFY(!label->icon().isNull());
    }
    QCOMPARE(shown, titles);
    // The canvas keeps most of the height.
    QVERIFY(chart.plot()->canvas()->height() > chart.height() / 2);
}

void TestStripChart::dashedOverSolid()
{
    kr508::StripChart chart;
    chart.addCurve(QStringLiteral("ADC_OUT"), Qt::blue);
    chart.addCurve(QStringLiteral("D_FB"), Qt::blue, Qt::DashLine);
    const QList<QwtPlotCurve *> all = curves(chart.plot());
    QList<QwtPlotCurve *> lines;
    for (QwtPlotCurve *c : all)
        if (c->style() != QwtPlotCurve::NoCurve)
            lines << c;
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0)->pen().style(), Qt::SolidLine);
    QCOMPARE(lines.at(1)->pen().style(), Qt::DashLine);
    // Drawn later and wider, the dashes show over the solid line where both lie.
    QVERIFY(lines.at(1)->z() >= lines.at(0)->z());
    QVERIFY(lines.at(1)->pen().widthF() > lines.at(0)->pen().widthF());
}

// A point under the mouse reads as its time, its curve and its value; the mouse far from every
// point reads nothing.
void TestStripChart::readoutOfAPoint()
{
    kr508::StripChart chart;
    chart.resize(700, 320);
    const int adc = chart.addCurve(QStringLiteral("DAC 3 ADC_OUT"), Qt::blue);
    const int fb = chart.addCurve(QStringLiteral("DAC 3 D_FB"), Qt::blue, Qt::DashLine);
    for (int i = 0; i <= 20; ++i) {
        chart.append(adc, at(i), 100);
        chart.append(fb, at(i), 900);
    }
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    chart.refresh();
    QApplication::processEvents();

    QwtPlot *plot = chart.plot();
    const auto pixel = [plot](double t, double y) {
        return QPoint(qRound(plot->transform(QwtPlot::xBottom, t)),
            qRound(plot->transform(QwtPlot::yLeft, y)));
    };
    QCOMPARE(chart.readoutAt(pixel(10, 100)), QStringLiteral("03:04:15.000  DAC 3 ADC_OUT  100"));
    QCOMPARE(chart.readoutAt(pixel(4, 900) + QPoint(2, 2)),
        QStringLiteral("03:04:09.000  DAC 3 D_FB  900"));
    QCOMPARE(chart.readoutAt(pixel(10, 500)), QString());

    // The mouse itself, moved over the canvas as a person moves it.
    QWidget *canvas = plot->canvas();
    QTest::mouseMove(canvas, pixel(12, 900));
    QTRY_COMPARE(chart.hoverText(), QStringLiteral("03:04:17.000  DAC 3 D_FB  900"));
    QTest::mouseMove(canvas, pixel(12, 500));
    QTRY_COMPARE(chart.hoverText(), QString());
}

// Before the first point the axis already shows the span it will follow with; the first points
// fill it from the left, then it scrolls.
void TestStripChart::firstSpanBeforeAnyPoint()
{
    kr508::StripChart chart;
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
    const QwtScaleDiv &before = chart.plot()->axisScaleDiv(QwtPlot::xBottom);
    QCOMPARE(before.lowerBound(), 0.0);
    QCOMPARE(before.upperBound(), 60.0);
    const int c = chart.addCurve(QStringLiteral("ADC_OUT"), Qt::blue);
    chart.append(c, at(0), 1);
    chart.append(c, at(5), 1);
    chart.refresh();
    QCOMPARE(chart.plot()->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 0.0);
    QCOMPARE(chart.plot()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 60.0);
    chart.append(c, at(90), 1);
    chart.refresh();
    QCOMPARE(chart.plot()->axisScaleDiv(QwtPlot::xBottom).lowerBound(), 30.0);
    QCOMPARE(chart.plot()->axisScaleDiv(QwtPlot::xBottom).upperBound(), 90.0);
}

QTEST_MAIN(TestStripChart)
#include "tst_stripchart.moc"
