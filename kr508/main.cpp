#include "mainwindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    MainWindow window;
    window.mw_restoreSerialSwitches(app.arguments().contains(QStringLiteral("--serial-ports")));
    window.show();
    return app.exec();
}
