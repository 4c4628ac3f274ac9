#ifndef LANGUAGE_H
#define LANGUAGE_H

#include <QString>

// The language of the window. Chinese is the language of the source texts and needs no
// translator; English comes from the translation built into the program.
namespace Language {

extern const char *const kChinese; // "zh"
extern const char *const kEnglish; // "en"

// "zh" for a Chinese system locale, "en" for any other: the one translation there is.
QString fromLocale(const QString &localeName);
// Installs the translation of the language on the application, replacing the one before;
// false for an unknown language or a translation that cannot be loaded.
bool install(const QString &language);
QString current();
// The source text of a text shown in the current language, for retranslating texts whose
// owner kept only what it shows; the text itself when it was never translated.
QString sourceOf(const QString &shown);

} // namespace Language

#endif
