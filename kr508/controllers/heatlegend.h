#ifndef KR508_CONTROLLERS_HEATLEGEND_H
#define KR508_CONTROLLERS_HEATLEGEND_H

#include <QWidget>

// The heat map's key: its shades from code 0 to 1023 in one strip, with the codes at the ends
// and the middle written under it.
class HeatLegend : public QWidget
{
public:
    explicit HeatLegend(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The code the strip shows at x (in the widget's coordinates), for tests.
    int codeAt(int x) const;
    QRect strip() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};

#endif
