#ifndef KR508_CONTROLLERS_AREALAYOUT_H
#define KR508_CONTROLLERS_AREALAYOUT_H

#include <QCoreApplication>
#include <QObject>
#include <QSize>
#include <functional>

class QTabBar;
class QVBoxLayout;
class QWidget;
class ScrollingColumn;

// The window's areas on the screen it has. Narrow: one column, top to bottom, as the form
// stacks them (SPI, serial, register, voltage, log). Wide enough for the areas side by side:
// the serial area across the top (its one row of parameters is the widest thing of the form),
// under it the SPI and register areas with the log below them on the left, the voltage table
// with the readback area below it on the right, or, when the height under the table is too
// little for it (a laptop's screen), as a tab beside the log inside the log area, so no area
// moves when it opens. It switches as the window is resized; either way a window too small for
// it scrolls instead of cutting anything.
class AreaLayout : public QObject
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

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
    // Below the voltage table: empty and hidden until a pane is put in its layout and shown.
    QWidget *readbackArea() const { return m_readback; }
    // The log area's own layout (the log and its tools): where the readback area goes as a tab.
    void setLogLayout(QVBoxLayout *log);
    // Shows or hides the readback area wherever it is, brought into view when shown.
    void showReadback(bool on);
    bool isWide() const { return m_wide; }
    // True while the readback area is a tab of the log area.
    bool readbackBesideLog() const { return m_beside; }
    // Told when the readback area goes beside the log (true) or back, to fit what it holds.
    std::function<void(bool)> besideChanged;
    // The least width of the central widget for two columns, from the areas' sizes now.
    int wideFrom() const;
    // Arranges for the present width; after a change of font or language.
    void update();
    void retranslate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void arrange(bool wide, bool beside);
    bool goesBeside() const;
    void showTab(int index);

    QWidget *m_central;
    Areas m_areas;
    ScrollingColumn *m_column;
    QWidget *m_readback;
    QVBoxLayout *m_logLayout = nullptr;
    QTabBar *m_tabs = nullptr;
    bool m_shown = false;
    QSize m_full; // the readback area's least size where it is not beside the log
    bool m_wide = false;
    bool m_beside = false;
    bool m_arranged = false;
};

#endif
