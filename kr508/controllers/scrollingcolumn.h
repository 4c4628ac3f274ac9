#ifndef SCROLLINGCOLUMN_H
#define SCROLLINGCOLUMN_H

#include <QLayout>
#include <QObject>
#include <QPointer>

class QScrollBar;
class QVBoxLayout;

// Stacks a widget's areas top to bottom like a QVBoxLayout. The widget asks its window for
// almost no room of its own: when it is given less than the areas' minimum, they take their
// preferred sizes and scroll bars move them, so a small screen scrolls the form instead of
// cutting or squeezing it.
// The areas stay children of the widget itself.
class ScrollingColumn : public QLayout
{
    Q_OBJECT

public:
    explicit ScrollingColumn(QWidget *parent);
    ~ScrollingColumn() override;

    // Adds an area below the others; stretch as in QBoxLayout.
    void addArea(QWidget *area, int stretch = 0);
    // An area, stretch as in QBoxLayout.
    struct Area
    {
        QWidget *widget;
        int stretch;
    };
    // Lays the areas out again: first the areas of top, each across the whole width, then the
    // columns side by side, each stacked top to bottom; columnStretch: each column's share of
    // the width. The areas stay where they are in the widget tree.
    void arrange(const QList<Area> &top, const QList<QList<Area>> &columns,
        const QList<int> &columnStretch = {});
    // The areas' layout: margins and spacing.
    QVBoxLayout *column() const { return m_column; }
    QScrollBar *verticalBar() const { return m_vertical; }
    QScrollBar *horizontalBar() const { return m_horizontal; }
    // Scrolls the least needed to bring a descendant of the widget into view.
    void ensureVisible(QWidget *descendant);

    void addItem(QLayoutItem *item) override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void invalidate() override;
    void setGeometry(const QRect &rect) override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeColumn();

    QVBoxLayout *m_column;
    QScrollBar *m_vertical;
    QScrollBar *m_horizontal;
    QRect m_shown; // the part of the widget the areas are shown in
    QSize m_content; // the size the areas are laid out at
};

#endif
