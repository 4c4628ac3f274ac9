#include "userguide.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QTextBrowser>
#include <QVBoxLayout>

// The guide's resource lives in this static library; nothing else refers to it, so the linker
// would leave it out unless asked for here.
static void loadGuideResource()
{
    Q_INIT_RESOURCE(user_guide);
}

UserGuide::UserGuide(QWidget *parent)
    : QDialog(parent)
    , m_browser(new QTextBrowser(this))
{
    loadGuideResource();
    setObjectName(QStringLiteral("dialog_userGuide"));
    m_browser->setObjectName(QStringLiteral("textBrowser_userGuide"));
    m_browser->setOpenExternalLinks(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_browser);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::hide);
    layout->addWidget(buttons);
    // Half the width of a laptop screen, most of its height; the text wraps to it.
    resize(720, 640);
}

QString UserGuide::source(const QString &language)
{
    loadGuideResource();
    const QString name = language == QLatin1String("zh")
        ? QStringLiteral(":/guide/user-guide.zh.md")
        : QStringLiteral(":/guide/user-guide.md");
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool UserGuide::showLanguage(const QString &language)
{
    setWindowTitle(tr("用户指南"));
    const QString text = source(language);
    if (text.isEmpty())
        return false;
    m_browser->setMarkdown(text);
    return true;
}
