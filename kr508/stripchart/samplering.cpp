/*
 * Stores chart points in a ring and picks from it the few that a plot of a given pixel width
 * needs. Positions count from m_start, the oldest slot, so lowerBound() can bisect and
 * reduceMinMax() can walk forward in time.
 */
#include "samplering.h"

#include <algorithm>
#include <cmath>

namespace kr508 {

// A capacity of 0 becomes 1, because append() needs at least one slot to write to.
SampleRing::SampleRing(std::size_t capacity)
    : m_points(std::max<std::size_t>(capacity, 1))
{
}

void SampleRing::append(double t, double y)
{
    if (m_size > 0 && t < newest().t)
        t = newest().t;
    if (m_size < m_points.size()) {
        std::size_t k = m_start + m_size;
        if (k >= m_points.size())
            k -= m_points.size();
        m_points[k] = { t, y };
        ++m_size;
        return;
    }
    m_points[m_start] = { t, y };
    if (++m_start == m_points.size())
        m_start = 0;
}

void SampleRing::clear()
{
    m_start = 0;
    m_size = 0;
}

std::size_t SampleRing::lowerBound(double t) const
{
    std::size_t lo = 0;
    std::size_t hi = m_size;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (at(mid).t < t)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void reduceMinMax(
    const SampleRing &ring, double x0, double x1, int columns, std::vector<ChartPoint> *out)
{
    out->clear();
    // Written as !(x1 > x0) so that a NaN bound is turned away too.
    if (ring.empty() || columns < 1 || !(x1 > x0))
        return;
    std::size_t begin = ring.lowerBound(x0);
    std::size_t end = ring.lowerBound(x1);
    // Points at x1 itself belong to the last column; then one beyond each edge.
    while (end < ring.size() && ring.at(end).t <= x1)
        ++end;
    if (begin > 0)
        --begin;
    if (end < ring.size())
        ++end;

    // With x0 = 0, x1 = 10 and 5 columns this is 0.5, so a point at t = 3 gives 1.5 and falls in
    // column 1.
    const double perColumn = columns / (x1 - x0);
    std::size_t i = begin;
    while (i < end) {
        const double c = std::floor((ring.at(i).t - x0) * perColumn);
        // Every point of this column, tracked by index so they come out in time order.
        std::size_t first = i, last = i, low = i, high = i;
        for (++i; i < end; ++i) {
            const ChartPoint &p = ring.at(i);
            if (std::floor((p.t - x0) * perColumn) != c)
                break;
            last = i;
            if (p.y < ring.at(low).y)
                low = i;
            if (p.y > ring.at(high).y)
                high = i;
        }
        std::size_t picks[4] = { first, std::min(low, high), std::max(low, high), last };
        // end is no valid pick, so the first one is always taken. The picks ascend, so equal ones
        // are neighbours: 4, 4, 7, 9 gives 4, 7, 9.
        std::size_t previous = end;
        for (std::size_t k : picks) {
            if (k != previous)
                out->push_back(ring.at(k));
            previous = k;
        }
    }
}

} // namespace kr508
