#include "arealayout.h"

#include "scrollingcolumn.h"

#include <QEvent>
#include <QScrollBar>
#include <QTabBar>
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

void AreaLayout::setLogLayout(QVBoxLayout *log)
{
    m_logLayout = log;
    m_tabs = new QTabBar(log->parentWidget());
    m_tabs->setObjectName(QStringLiteral("tabBar_logArea"));
    m_tabs->setDocumentMode(true);
    m_tabs->setExpanding(false);
    m_tabs->addTab(QString());
    m_tabs->addTab(QString());
    m_tabs->hide();
    log->insertWidget(0, m_tabs);
    connect(m_tabs, &QTabBar::currentChanged, this, &AreaLayout::showTab);
    retranslate();
}

void AreaLayout::retranslate()
{
    if (!m_tabs)
        return;
    m_tabs->setTabText(0, tr("日志输出"));
    m_tabs->setTabText(1, tr("读回监视区"));
}

// The pane goes beside the log when the height the two columns leave under the table is less
// than it needs below it; measured from the areas' own sizes and the pane's where it is not
// beside the log, so where it is now does not change it.
bool AreaLayout::goesBeside() const
{
    if (!m_logLayout || m_readback->layout()->isEmpty())
        return false;
    const QSize full = m_beside ? m_full : m_readback->minimumSizeHint();
    const int under = m_central->height() - m_areas.serial->sizeHint().height()
        - m_areas.voltage->sizeHint().height() - 2 * kSpacing;
    return under < full.height();
}

int AreaLayout::wideFrom() const
{
    // Beside the log the pane fits itself to the log area, whose own size counts it.
    const bool beside = goesBeside();
    const int pane = m_readback->minimumSizeHint().width();
    int left = 0;
    for (QWidget *area : { m_areas.spi, m_areas.registers, m_areas.log })
        left = qMax(left, area->minimumSizeHint().width());
    const int right = qMax(m_areas.voltage->sizeHint().width(), beside ? 0 : pane);
    const int bar = m_column->verticalBar()->sizeHint().width();
    return qMax(m_areas.serial->minimumSizeHint().width(), left + kColumnGap + right) + bar;
}

void AreaLayout::update()
{
    const bool wide = m_central->width() >= wideFrom();
    arrange(wide, wide && goesBeside());
}

void AreaLayout::showReadback(bool on)
{
    m_shown = on;
    update();
    showTab(on ? 1 : 0);
    if (!m_beside)
        m_readback->setVisible(on);
    m_column->activate();
    if (on && !m_beside)
        m_column->ensureVisible(m_readback);
}

// Beside the log: the tab bar while the pane is open, and either the log's own widgets or the
// pane below it.
void AreaLayout::showTab(int index)
{
    if (!m_tabs)
        return;
    const bool pane = m_beside && m_shown && index == 1;
    m_tabs->setVisible(m_beside && m_shown);
    m_tabs->setCurrentIndex(pane ? 1 : 0);
    for (int i = 0; i < m_logLayout->count(); ++i) {
        QWidget *widget = m_logLayout->itemAt(i)->widget();
        if (widget && widget != m_tabs)
            widget->setVisible(widget == m_readback ? pane : !pane);
    }
}

void AreaLayout::arrange(bool wide, bool beside)
{
    if (wide == m_wide && beside == m_beside && m_arranged)
        return;
    m_wide = wide;
    if (beside != m_beside) {
        m_beside = beside;
        if (beside) {
            m_full = m_readback->minimumSizeHint();
            m_logLayout->addWidget(m_readback, 1);
        } else {
            m_logLayout->removeWidget(m_readback);
            m_readback->setParent(m_central);
            m_readback->setVisible(m_shown);
        }
        if (besideChanged)
            besideChanged(beside);
        showTab(m_shown ? 1 : 0);
    }
    const ScrollingColumn::Area readback { m_readback, wide ? 1 : 0 };
    if (wide) {
        QList<ScrollingColumn::Area> right { { m_areas.voltage, 0 } };
        if (!beside)
            right << readback;
        m_column->arrange({ { m_areas.serial, 0 } },
            { { { m_areas.spi, 0 }, { m_areas.registers, 0 }, { m_areas.log, 1 } }, right },
            { 1, 0 });
    } else {
        m_column->arrange({ { m_areas.spi, 0 }, { m_areas.serial, 0 }, { m_areas.registers, 0 },
                              { m_areas.voltage, 0 }, readback, { m_areas.log, 1 } },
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
