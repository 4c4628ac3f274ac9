/*
 * Lays a widget's areas out in an inner QVBoxLayout and, when the widget is too small for them,
 * shifts that layout under two scroll bars. setGeometry decides which bars are needed, the visible
 * rectangle and the content size; placeColumn then offsets the inner layout by the bars' values,
 * and runs again when a bar moves. To Qt the inner layout is this layout's single item. Wheel
 * events and focus changes act only by moving the bars.
 */
#include "scrollingcolumn.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidget>
#include <QWidgetItem>

namespace {

// The smallest size the widget claims: room for the scroll bars and a little of the areas.
constexpr int kLeastSide = 120;

// Qt's own widget item keeps a widget inside its parent's top left corner; a scrolled area
// must be able to start above or left of it.
class ScrolledArea : public QWidgetItem
{
public:
    using QWidgetItem::QWidgetItem;
    void setGeometry(const QRect &rect) override
    {
        // A hidden widget is left alone. The size is capped at the widget's maximum, while the
        // corner is taken as given, negative coordinates included.
        if (!isEmpty())
            widget()->setGeometry(QRect(rect.topLeft(), rect.size().boundedTo(maximumSize())));
    }
};

} // namespace

// The parent must not be null: its events are filtered here, and the bars are its children.
ScrollingColumn::ScrollingColumn(QWidget *parent)
    : QLayout(parent)
    , m_column(new QVBoxLayout)
    , m_vertical(new QScrollBar(Qt::Vertical, parent))
    , m_horizontal(new QScrollBar(Qt::Horizontal, parent))
{
    setContentsMargins(0, 0, 0, 0);
    // Made a child directly, because addItem of this class forwards to the column itself.
    addChildLayout(m_column);
    m_vertical->setObjectName(QStringLiteral("qt_scrollingcolumn_vbar"));
    m_horizontal->setObjectName(QStringLiteral("qt_scrollingcolumn_hbar"));
    m_vertical->hide();
    m_horizontal->hide();
    connect(m_vertical, &QScrollBar::valueChanged, this, &ScrollingColumn::placeColumn);
    connect(m_horizontal, &QScrollBar::valueChanged, this, &ScrollingColumn::placeColumn);
    // Wheel turns that no area takes bubble up to the widget; Tab into a hidden area scrolls it
    // into view.
    parent->installEventFilter(this);
    // The signal covers the whole application, so focus that lands outside this widget is ignored.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && parentWidget() && parentWidget()->isAncestorOf(now))
            ensureVisible(now);
    });
}

ScrollingColumn::~ScrollingColumn()
{
    // Null once takeAt has handed the column out; deleting null does nothing.
    delete m_column;
}

void ScrollingColumn::addArea(QWidget *area, int stretch)
{
    // Makes the area a child of the layout's widget, which adding the bare item below does not do.
    // arrange relies on it: it takes its widgets as children already and never reparents them.
    addChildWidget(area);
    m_column->addItem(new ScrolledArea(area));
    m_column->setStretch(m_column->count() - 1, stretch);
}

// A widget named in neither list loses its item: it stays visible where it last was and no longer
// moves with the rest.
void ScrollingColumn::arrange(
    const QList<Area> &top, const QList<QList<Area>> &columns, const QList<int> &columnStretch)
{
    // The items go, with the layouts of the columns; the areas they held stay.
    while (QLayoutItem *item = m_column->takeAt(0))
        delete item;
    for (const Area &area : top) {
        m_column->addItem(new ScrolledArea(area.widget));
        m_column->setStretch(m_column->count() - 1, area.stretch);
    }
    if (columns.isEmpty()) {
        m_column->invalidate();
        return;
    }
    auto *row = new QHBoxLayout;
    row->setSpacing(m_column->spacing() + 2);
    for (int c = 0; c < columns.size(); ++c) {
        auto *column = new QVBoxLayout;
        column->setSpacing(m_column->spacing());
        for (const Area &area : columns.at(c)) {
            column->addItem(new ScrolledArea(area.widget));
            column->setStretch(column->count() - 1, area.stretch);
        }
        // Height no area takes stays below them, not between them.
        column->addStretch(0);
        // A column without a stretch of its own gets 0: with three columns and stretches {2, 1},
        // the third takes no share of the spare width.
        row->addLayout(column, c < columnStretch.size() ? columnStretch.at(c) : 0);
    }
    m_column->addLayout(row, 1);
    m_column->invalidate();
}

void ScrollingColumn::addItem(QLayoutItem *item)
{
    m_column->addItem(item);
}

QLayoutItem *ScrollingColumn::itemAt(int index) const
{
    return index == 0 && m_column ? m_column : nullptr;
}

QLayoutItem *ScrollingColumn::takeAt(int index)
{
    if (index != 0 || !m_column)
        return nullptr;
    // Ownership passes to the caller. From here on m_column is null, which is why the size and
    // geometry methods check it.
    QLayoutItem *taken = m_column;
    m_column = nullptr;
    return taken;
}

int ScrollingColumn::count() const
{
    return m_column ? 1 : 0;
}

QSize ScrollingColumn::sizeHint() const
{
    return m_column ? m_column->sizeHint() : QSize();
}

QSize ScrollingColumn::minimumSize() const
{
    // Independent of the areas, or the window could not shrink below them and nothing would ever
    // scroll. Bars 15 pixels thick give a minimum of 135 by 135.
    const QSize bars(m_vertical->sizeHint().width(), m_horizontal->sizeHint().height());
    return bars + QSize(kLeastSide, kLeastSide);
}

QSize ScrollingColumn::maximumSize() const
{
    return QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX);
}

Qt::Orientations ScrollingColumn::expandingDirections() const
{
    return Qt::Horizontal | Qt::Vertical;
}

void ScrollingColumn::invalidate()
{
    QLayout::invalidate();
    // The inner column caches its size hints too; kept, they would make the next setGeometry
    // measure old sizes.
    if (m_column)
        m_column->invalidate();
}

void ScrollingColumn::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    if (!m_column)
        return;
    const QSize least = m_column->minimumSize();
    const int barWidth = m_vertical->sizeHint().width();
    const int barHeight = m_horizontal->sizeHint().height();

    // Each bar takes room from the other direction, so settle the pair together.
    bool vertical = rect.height() < least.height();
    // Areas needing 390 by 310 in a 400 by 300 rectangle with 15-pixel bars: 300 < 310 sets the
    // vertical bar, which leaves 385 < 390, so the horizontal one is needed as well.
    bool horizontal = rect.width() - (vertical ? barWidth : 0) < least.width();
    // The other way round: a need of 410 by 290 sets the horizontal bar first, and 300 - 15 = 285
    // < 290 then adds the vertical one. With both on there is nothing left to settle.
    if (horizontal && !vertical)
        vertical = rect.height() - barHeight < least.height();
    m_shown = QRect(rect.topLeft(),
        QSize(rect.width() - (vertical ? barWidth : 0),
            rect.height() - (horizontal ? barHeight : 0)));
    // Once it scrolls anyway, every area gets its preferred size: nothing is squeezed.
    const QSize preferred = m_column->sizeHint().expandedTo(least);
    // A direction without a bar takes exactly the visible size, so that stretch can fill it.
    m_content = QSize(horizontal ? preferred.width() : m_shown.width(),
        vertical ? preferred.height() : m_shown.height());

    const auto configure = [](QScrollBar *bar, bool needed, int content, int shown) {
        // The range is what stays hidden: content 500 in 300 shown gives 0 to 200. setRange also
        // clamps the value, so enlarging the widget pulls the areas back, and a bar no longer
        // needed returns to 0.
        bar->setRange(0, needed ? content - shown : 0);
        bar->setPageStep(shown);
        bar->setSingleStep(20);
        bar->setVisible(needed);
    };
    configure(m_vertical, vertical, m_content.height(), m_shown.height());
    configure(m_horizontal, horizontal, m_content.width(), m_shown.width());
    // QRect::right() is the last pixel inside, hence the + 1.
    m_vertical->setGeometry(m_shown.right() + 1, rect.top(), barWidth, m_shown.height());
    m_horizontal->setGeometry(rect.left(), m_shown.bottom() + 1, m_shown.width(), barHeight);
    // Scrolled areas reach past the visible rectangle and would otherwise cover the bars.
    m_vertical->raise();
    m_horizontal->raise();
    // Needed even when no bar changed its value, since valueChanged is not sent then.
    placeColumn();
}

void ScrollingColumn::placeColumn()
{
    if (!m_column || !m_shown.isValid())
        return;
    m_column->setGeometry(
        QRect(m_shown.topLeft() - QPoint(m_horizontal->value(), m_vertical->value()), m_content));
}

void ScrollingColumn::ensureVisible(QWidget *descendant)
{
    QWidget *owner = parentWidget();
    if (!owner || !descendant || !owner->isAncestorOf(descendant) || !m_shown.isValid())
        return;
    // Already includes the current scroll offset, so the steps below are added to the bars'
    // values.
    const QRect at(descendant->mapTo(owner, QPoint(0, 0)), descendant->size());
    const auto bringIn = [](QScrollBar *bar, int start, int end, int shownStart, int shownEnd) {
        // Something larger than the view shows its start: shown 0 to 299, item 320 to 719, the
        // smaller of 420 and 320 puts its top at the top.
        if (end > shownEnd)
            bar->setValue(bar->value() + qMin(end - shownEnd, start - shownStart));
        else if (start < shownStart)
            bar->setValue(bar->value() - (shownStart - start));
    };
    bringIn(m_vertical, at.top(), at.bottom(), m_shown.top(), m_shown.bottom());
    bringIn(m_horizontal, at.left(), at.right(), m_shown.left(), m_shown.right());
}

bool ScrollingColumn::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Wheel) {
        auto *wheel = static_cast<QWheelEvent *>(event);
        QScrollBar *bar = wheel->angleDelta().y() != 0 ? m_vertical : m_horizontal;
        // With the bar hidden the event is not consumed and goes on to the widget as usual.
        if (bar->isVisible()) {
            QApplication::sendEvent(bar, event);
            return true;
        }
    }
    return QLayout::eventFilter(watched, event);
}
