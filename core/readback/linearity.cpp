/*
 * Fits a least-squares line through the measured points, then takes INL and DNL from the separate
 * line through the two end points, and last looks for skipped readings. The result stays invalid,
 * with its defaults, when no line can be drawn.
 */
#include "linearity.h"

#include <QSet>
#include <climits>
#include <cmath>

namespace kr508 {

Linearity measureLinearity(const QVector<int> &codes, const QVector<double> &readings)
{
    Linearity l;
    const int n = qMin(codes.size(), readings.size());
    // Equal end codes would make the end-point slope below divide by zero. Surplus entries of the
    // longer vector are ignored.
    if (n < 2 || codes.first() == codes.at(n - 1))
        return l;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        const double x = codes.at(i), y = readings.at(i);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    // Zero only when the codes do not vary: codes 0, 1, 2 give 3 * 5 - 3 * 3 = 6.
    const double d = n * sxx - sx * sx;
    if (d == 0)
        return l;
    l.valid = true;
    l.gain = (n * sxy - sx * sy) / d;
    l.offset = (sy - l.gain * sx) / n;

    const double x0 = codes.first(), y0 = readings.first();
    l.endGain = (readings.at(n - 1) - y0) / (codes.at(n - 1) - x0);
    for (int i = 0; i < n; ++i) {
        const double inl = readings.at(i) - (y0 + l.endGain * (codes.at(i) - x0));
        l.inl << inl;
        // Strictly greater, so the first of several equal departures keeps its code.
        if (std::fabs(inl) > std::fabs(l.inlMax)) {
            l.inlMax = inl;
            l.inlMaxAt = codes.at(i);
        }
    }
    for (int i = 0; i + 1 < n; ++i) {
        const double ideal = l.endGain * (codes.at(i + 1) - codes.at(i));
        // With an ideal step of 2, a measured step of 3 gives 3 / 2 - 1 = 0.5. A flat end-point
        // line or a repeated code has no ideal step and counts as 0.
        const double dnl = ideal != 0 ? (readings.at(i + 1) - readings.at(i)) / ideal - 1 : 0;
        l.dnl << dnl;
        l.dnlMax = i == 0 ? dnl : qMax(l.dnlMax, dnl);
        l.dnlMin = i == 0 ? dnl : qMin(l.dnlMin, dnl);
    }

    bool unitSteps = true;
    for (int i = 0; i + 1 < n; ++i)
        unitSteps = unitSteps && std::abs(codes.at(i + 1) - codes.at(i)) == 1;
    l.missingLookedFor = unitSteps;
    if (unitSteps) {
        QSet<int> seen;
        int lo = INT_MAX, hi = INT_MIN;
        for (int i = 0; i < n; ++i) {
            const int r = int(std::lround(readings.at(i)));
            seen.insert(r);
            lo = qMin(lo, r);
            hi = qMax(hi, r);
        }
        // Readings 3, 4, 6 report 5.
        for (int r = lo + 1; r < hi; ++r)
            if (!seen.contains(r))
                l.missing << r;
    }
    return l;
}

} // namespace kr508
