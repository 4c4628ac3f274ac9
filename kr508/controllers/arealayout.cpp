/*
 * Holds the window's areas in a scrolling column and moves them between a stacked and a
 * side-by-side arrangement. The constructor stacks them and starts watching the central widget;
 * its resize and layout events lead to update, which compares the width with wideFrom and hands
 * the answer to arrange. The areas are rearranged only when that answer changes.
 */
#include "arealayout.h"

#include "scrollingcolumn.h"

#include <QEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// Between the areas, and between the two columns.
constexpr int kSpacing = 1;
constexpr int kColumnGap = 3;

} // namespace

AreaLayout::AreaLayout(QWidget *central, const Areas &areas, QObject *parent)
    : QObject(parent)
    , m_central(central)
    , m_areas(areas)
    , m_column(new ScrollingColumn(central))
    , m_readback(new QWidget(central))
{
    m_readback->setObjectName(QStringLiteral("widget_readbackArea"));
    auto *slot = new QVBoxLayout(m_readback);
    slot->setContentsMargins(0, 0, 0, 0);
    m_readback->hide();

    QVBoxLayout *column = m_column->column();
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    // The device and register areas keep their height; the table takes what it needs for its
    // 16 rows and the log pane everything beyond.
    for (QWidget *area : { areas.spi, areas.serial, areas.registers }) {
        area->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        m_column->addArea(area);
    }
    m_column->addArea(areas.voltage);
    m_column->addArea(m_readback);
    m_column->addArea(areas.log, 1);
    // The areas were just added in the narrow order, which matches m_wide being false, so a first
    // arrange(false) has nothing to do.
    m_arranged = true;
    central->installEventFilter(this);
}

// With left 600, right 400, serial 900 and a bar of 16, the result is max(900, 600 + 3 + 400) + 16
// = 1019. The bar is counted whether or not it shows, so its coming and going does not flip the
// arrangement.
int AreaLayout::wideFrom() const
{
    int left = 0;
    for (QWidget *area : { m_areas.spi, m_areas.registers, m_areas.log })
        left = qMax(left, area->minimumSizeHint().width());
    const int right
        = qMax(m_areas.voltage->sizeHint().width(), m_readback->minimumSizeHint().width());
    const int bar = m_column->verticalBar()->sizeHint().width();
    return qMax(m_areas.serial->minimumSizeHint().width(), left + kColumnGap + right) + bar;
}

void AreaLayout::update()
{
    arrange(m_central->width() >= wideFrom());
}

void AreaLayout::arrange(bool wide)
{
    // Rearranging can raise another layout request, which comes back here through the event
    // filter; this return ends that circle.
    if (wide == m_wide && m_arranged)
        return;
    m_wide = wide;
    if (wide) {
        m_column->arrange({ { m_areas.serial, 0 } },
            { { { m_areas.spi, 0 }, { m_areas.registers, 0 }, { m_areas.log, 1 } },
                { { m_areas.voltage, 0 }, { m_readback, 1 } } },
            { 1, 0 });
    } else {
        m_column->arrange({ { m_areas.spi, 0 }, { m_areas.serial, 0 }, { m_areas.registers, 0 },
                              { m_areas.voltage, 0 }, { m_readback, 0 }, { m_areas.log, 1 } },
            {});
    }
    m_column->activate();
}

bool AreaLayout::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_central
        && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        update();
    return QObject::eventFilter(watched, event);
}
