#ifndef KR508_CONTROLLERS_AREALAYOUT_H
#define KR508_CONTROLLERS_AREALAYOUT_H

#include <QObject>

class QVBoxLayout;
class QWidget;
class ScrollingColumn;

// The window's areas on the screen it has. Narrow: one column, top to bottom, as the form
// stacks them (SPI, serial, register, voltage, log). Wide enough for the areas side by side:
// the serial area across the top (its one row of parameters is the widest thing of the form),
// under it the SPI and register areas with the log below them on the left, the voltage table
// with the readback area below it on the right. It switches as the window is resized; either
// way a window too small for it scrolls instead of cutting anything.
class AreaLayout : public QObject
{
public:
    struct Areas
    {
        QWidget *spi;
        QWidget *serial;
        QWidget *registers;
        QWidget *voltage;
        QWidget *log;
    };

    // central: the widget the areas are children of; it gets the layout.
    AreaLayout(QWidget *central, const Areas &areas, QObject *parent = nullptr);

    ScrollingColumn *column() const { return m_column; }
    // Below the voltage table: empty and hidden until a pane is put in its layout (and shown).
    QWidget *readbackArea() const { return m_readback; }
    bool isWide() const { return m_wide; }
    // The least width of the central widget for two columns, from the areas' sizes now.
    int wideFrom() const;
    // Arranges for the present width; after a change of font or language.
    void update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrange(bool wide);

    QWidget *m_central;
    Areas m_areas;
    ScrollingColumn *m_column;
    QWidget *m_readback;
    bool m_wide = false;
    bool m_arranged = false;
};

#endif
