#ifndef TESTS_SUPPORT_BOXCATCHER_H
#define TESTS_SUPPORT_BOXCATCHER_H

#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <functional>

// A message box the window opened, as the operator saw it.
struct ShownBox
{
    QString title;
    QString text;
    bool yesNoButtons = false; // exactly the buttons Yes and No
    bool yesIsDefault = false;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QWidget *parent = nullptr;
    bool modal = false;
};

// While it lives, notes every message box as it is shown and answers it from inside the box's
// own event loop: Yes when it has that button, else Ok. whileShown, when set, runs first, with
// the box on screen.
class BoxCatcher : public QObject
{
public:
    BoxCatcher();
    ~BoxCatcher() override;

    QList<ShownBox> shown;
    std::function<void(QMessageBox &)> whileShown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

#endif
