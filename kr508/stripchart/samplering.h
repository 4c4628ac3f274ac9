// The points of one chart curve: a ring of (time, value) of fixed capacity, oldest first, the
// oldest overwritten once it is full, so a run of hours keeps the chart's memory bounded.
// Times are seconds on the chart's own scale and never go back, which keeps the ring sorted by
// time and lets a visible range be found by binary search.
#ifndef KR508_SAMPLERING_H
#define KR508_SAMPLERING_H

#include <cstddef>
#include <vector>

namespace kr508 {

struct ChartPoint
{
    double t;
    double y;
};

class SampleRing
{
public:
    explicit SampleRing(std::size_t capacity);

    // A time before the newest one is taken as the newest one's, so the order holds.
    void append(double t, double y);
    void clear();

    std::size_t size() const { return m_size; }
    std::size_t capacity() const { return m_points.size(); }
    bool empty() const { return m_size == 0; }
    // i from 0 (oldest) to size() - 1 (newest).
    const ChartPoint &at(std::size_t i) const
    {
        std::size_t k = m_start + i;
        if (k >= m_points.size())
            k -= m_points.size();
        return m_points[k];
    }
    const ChartPoint &newest() const { return at(m_size - 1); }
    // The first index whose time is t or later; size() when none is.
    std::size_t lowerBound(double t) const;

private:
    std::vector<ChartPoint> m_points;
    std::size_t m_start = 0;
    std::size_t m_size = 0;
};

// What a pixel column can show of many points: for each of columns columns of the time range
// [x0, x1], its first, lowest, highest and last point in time order (fewer when they
// coincide), plus the nearest point outside the range on each side so the line reaches the
// edges. Drawn as one polyline this looks exactly like all the points drawn, at most four a
// column. out is replaced.
void reduceMinMax(
    const SampleRing &ring, double x0, double x1, int columns, std::vector<ChartPoint> *out);

} // namespace kr508

#endif
