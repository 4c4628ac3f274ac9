#include "loghandler.h"
#include "mainwindow.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    LogHandler::log_openFile();
    MainWindow window;
    window.show();
    return app.exec();
}
