// What the form's layout tests share: each case builds its own MainWindow, in one fresh current
// directory for the files the window writes, and goes back to Chinese after it.
#ifndef TESTS_WINDOW_FORMTEST_H
#define TESTS_WINDOW_FORMTEST_H

#include "language.h"
#include "mainwindow.h"

#include <QDir>
#include <QObject>
#include <QPlainTextEdit>
#include <QScopedPointer>
#include <QTableWidget>
#include <QTemporaryDir>

class FormTest : public QObject
{
protected:
    // For initTestCase.
    bool enterDirectory() { return m_dir.isValid() && QDir::setCurrent(m_dir.path()); }
    // For cleanup: no window, and the language the next case starts from.
    void dropWindow()
    {
        m_window.reset();
        Language::install(QString::fromLatin1(Language::kChinese));
    }

    QWidget *central() const { return m_window->centralWidget(); }
    QTableWidget *table() const
    {
        return m_window->findChild<QTableWidget *>(QStringLiteral("tableWidget_volInput"));
    }
    QPlainTextEdit *pane() const
    {
        return m_window->findChild<QPlainTextEdit *>(QStringLiteral("plainTextEdit_logOutput"));
    }

    QScopedPointer<MainWindow> m_window;

private:
    QTemporaryDir m_dir;
};

#endif
