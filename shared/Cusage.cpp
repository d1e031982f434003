#include "Cusage.h"

#include "Cversion.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tova {

bool japaneseMessages()
{
    // The first variable that is set and not empty decides, as for message catalogues.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return QByteArray(value).startsWith("ja");
    }
    return false;
}

QString localized(const char* ja, const char* en)
{
    return QString::fromUtf8(japaneseMessages() ? ja : en);
}

QString versionText()
{
    return QString::fromLatin1(kProductName) + u' ' + QString::fromLatin1(kProductVersion);
}

QString usageBlock(const QStringList& usage)
{
    const QString head = localized("使い方: ", "Usage: ");
    const QString indent(head.size() + (japaneseMessages() ? 3 : 0), u' ');
    QString text;
    for (qsizetype i = 0; i < usage.size(); ++i)
        text += (i == 0 ? head : indent) + usage[i] + u'\n';
    return text;
}

QString helpText(const THelp& help)
{
    QString text = usageBlock(help.usage);
    text += u'\n' + localized(help.summaryJa, help.summaryEn) + QStringLiteral("\n\n");
    qsizetype width = 0;
    for (const THelpLine& l : help.lines)
        width = std::max(width, l.option.size());
    for (const THelpLine& l : help.lines) {
        text += QStringLiteral("  ") + l.option.leftJustified(width + 2) + localized(l.ja, l.en);
        if (!l.defaultText.isEmpty())
            text += localized(" (既定: %1)", " (default: %1)").arg(l.defaultText);
        text += u'\n';
    }
    text += u'\n' + localized(help.footerJa, help.footerEn) + u'\n';
    return text;
}

void printOut(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void printErr(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stderr);
}

int reportUsageError(const QString& program, const QString& reason, const QStringList& usage)
{
    printErr(program + QStringLiteral(": ") + reason + u'\n' + usageBlock(usage));
    return kUsageExitCode;
}

} // namespace tova
