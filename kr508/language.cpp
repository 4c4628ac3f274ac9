/*
 * Switches the program between Chinese, the language of the source texts, and English, which a
 * translator supplies. While English is installed, each translation handed out is noted with its
 * source text, so sourceOf() can lead a shown text back to it, even after a switch.
 */
#include "language.h"

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QTranslator>

namespace {

// Remembers what it handed out, so a text already on screen can be traced back to its source.
class RecordingTranslator : public QTranslator
{
public:
    // Notes the text before Qt puts a number in for %n, so a text with its number filled in is not
    // found later. An empty result means no translation and is not noted.
    QString translate(const char *context, const char *sourceText,
        const char *disambiguation = nullptr, int n = -1) const override
    {
        const QString shown = QTranslator::translate(context, sourceText, disambiguation, n);
        if (!shown.isEmpty())
            sources().insert(shown, QString::fromUtf8(sourceText));
        return shown;
    }
    // Kept across translators, so texts shown in a language no longer installed still map back.
    static QHash<QString, QString> &sources()
    {
        static QHash<QString, QString> map;
        return map;
    }
};

RecordingTranslator *g_translator = nullptr;
QString g_language = QString::fromLatin1(Language::kChinese);

} // namespace

static void loadTranslationResource()
{
    // Stands outside any namespace because Q_INIT_RESOURCE cannot be used inside one.
    Q_INIT_RESOURCE(kr508_translations);
}

namespace Language {

const char *const kChinese = "zh";
const char *const kEnglish = "en";

// "zh_CN" gives Chinese; any other language, or an empty name, gives English.
QString fromLocale(const QString &localeName)
{
    return localeName.startsWith(QLatin1String(kChinese)) ? QString::fromLatin1(kChinese)
                                                          : QString::fromLatin1(kEnglish);
}

bool install(const QString &language)
{
    if (language != QLatin1String(kChinese) && language != QLatin1String(kEnglish))
        return false;
    auto *next = new RecordingTranslator;
    if (language == QLatin1String(kEnglish)) {
        loadTranslationResource();
        if (!next->load(QStringLiteral(":/translations/kr508_en.qm"))) {
            delete next;
            return false;
        }
    }
    // Reached only once the new language is ready, so a failed load leaves the old one working.
    if (g_translator) {
        QCoreApplication::removeTranslator(g_translator);
        delete g_translator;
        g_translator = nullptr;
    }
    if (language == QLatin1String(kEnglish)) {
        g_translator = next;
        QCoreApplication::installTranslator(g_translator);
    } else {
        delete next;
    }
    g_language = language;
    return true;
}

QString current()
{
    return g_language;
}

QString sourceOf(const QString &shown)
{
    return RecordingTranslator::sources().value(shown, shown);
}

} // namespace Language
