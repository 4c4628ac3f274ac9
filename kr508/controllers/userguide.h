#ifndef KR508_CONTROLLERS_USERGUIDE_H
#define KR508_CONTROLLERS_USERGUIDE_H

#include <QCoreApplication>
#include <QDialog>

class QTextBrowser;

// The user guide inside the program: the same Markdown the package installs under
// /usr/share/doc/kr508/, built into the program, in the window's language. Not modal.
class UserGuide : public QDialog
{
    Q_DECLARE_TR_FUNCTIONS(MainWindow)

public:
    explicit UserGuide(QWidget *parent = nullptr);

    // Shows the guide in language ("zh" or "en"); false when the program holds no guide for it.
    bool showLanguage(const QString &language);
    QTextBrowser *browser() const { return m_browser; }
    // The guide's text built into the program; empty when there is none.
    static QString source(const QString &language);

private:
    QTextBrowser *m_browser;
};

#endif
