#pragma once
// The language of every text both programs show. The texts are written in Japanese in the code
// (the source language of the catalogue); on a desktop whose first language is not Japanese
// they come from the English catalogue compiled into the program (:/i18n/tovadra_en.qm), and
// Qt's own dialogs follow with Qt's translations. Every application object gets both when it
// is constructed, so windowless commands, windows and tests all speak the same language.
#include <QString>

namespace tova {

// True when the desktop's first interface language (LANGUAGE, else LC_ALL, LC_MESSAGES, LANG,
// as QLocale::system().uiLanguages() reads them) is Japanese.
bool japaneseUi();

// The text in the language in use, also before any application object exists (--help and
// usage errors are written before one is made). lupdate reads calls of it like
// QCoreApplication::translate: the context, then the Japanese text.
QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr, int n = -1);

} // namespace tova
