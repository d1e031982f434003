#include "Ctranslation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace tova {

bool japaneseUi()
{
    const QStringList languages = QLocale::system().uiLanguages();
    return !languages.isEmpty() && languages.first().startsWith(QLatin1String("ja"));
}

namespace {

// Our catalogue for the language in use; none in Japanese, the language of the source texts.
QTranslator* catalogue()
{
    static QTranslator* const translator = [] () -> QTranslator* {
        if (japaneseUi())
            return nullptr;
        auto* t = new QTranslator;
        if (!t->load(QStringLiteral(":/i18n/tovadra_en.qm"))) {
            delete t;
            return nullptr;
        }
        return t;
    }();
    return translator;
}

// Qt's own texts (file dialog, standard buttons) in Japanese; in English Qt needs none.
QTranslator* qtCatalogue()
{
    static QTranslator* const translator = [] () -> QTranslator* {
        if (!japaneseUi())
            return nullptr;
        auto* t = new QTranslator;
        // Qt's installed catalogue, else the one the program carries (Windows).
        if (!t->load(QStringLiteral("qt_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
            !t->load(QStringLiteral(":/i18n/qtbase_ja.qm"))) {
            delete t;
            return nullptr;
        }
        return t;
    }();
    return translator;
}

// Runs in every QCoreApplication constructor. The translators live as long as the process:
// tests make more than one application object.
void installCatalogues()
{
    for (QTranslator* t : {qtCatalogue(), catalogue()})
        if (t)
            QCoreApplication::installTranslator(t);
}

} // namespace

QString translate(const char* context, const char* sourceText, const char* disambiguation, int n)
{
    if (QCoreApplication::instance())
        return QCoreApplication::translate(context, sourceText, disambiguation, n);
    if (const QTranslator* t = catalogue()) {
        const QString text = t->translate(context, sourceText, disambiguation, n);
        if (!text.isEmpty())
            return text;
    }
    return QString::fromUtf8(sourceText);
}

} // namespace tova

namespace {
void installTovaCatalogues()
{
    tova::installCatalogues();
}
} // namespace
Q_COREAPP_STARTUP_FUNCTION(installTovaCatalogues)
