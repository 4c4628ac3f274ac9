// A converter's transfer measured point by point (codes sent, readings back) summed up as a
// straight line and its departures from it.
//
//   gain, offset   least-squares line through every point: reading = gain * code + offset
//   end points     the line through the first and the last point (slope endGain)
//   INL[i]         reading[i] - endpoint line at code[i], in LSB of the reading
//   DNL[i]         (reading[i+1] - reading[i]) / (endGain * (code[i+1] - code[i])) - 1, in LSB:
//                  0 for a step of the ideal size, -1 for a step that did not move
//   missing codes  readings between the lowest and the highest one that no point gave, looked
//                  for only when the codes step by 1 (a larger step skips readings by itself)
#ifndef KR508_LINEARITY_H
#define KR508_LINEARITY_H

#include <QVector>

namespace kr508 {

struct Linearity
{
    bool valid = false; // at least two points with different codes
    double gain = 0;
    double offset = 0;
    double endGain = 0;
    QVector<double> inl; // one a point
    QVector<double> dnl; // one a step: points - 1
    double inlMax = 0; // the largest |INL|, signed
    int inlMaxAt = 0; // its code
    double dnlMax = 0;
    double dnlMin = 0;
    bool missingLookedFor = false;
    QVector<int> missing;
};

// codes ascending or descending, one reading each (a mean of several reads may be fractional;
// missing codes then count rounded readings).
Linearity measureLinearity(const QVector<int> &codes, const QVector<double> &readings);

} // namespace kr508

#endif
