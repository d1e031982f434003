#include "Cusage.h"

#include "Ctranslation.h"
#include "Cversion.h"

#include <QByteArray>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace tova {

QString versionText()
{
    return QString::fromLatin1(kProductName) + u' ' + QString::fromLatin1(kProductVersion);
}

QString usageBlock(const QStringList& usage)
{
    const QString head = translate("tova::Usage", "使い方: ");
    // The following lines start under the first one's command; a Japanese character takes two columns.
    qsizetype columns = 0;
    for (const QChar c : head)
        columns += c.unicode() >= 0x2E80 ? 2 : 1;
    const QString indent(columns, u' ');
    QString text;
    for (qsizetype i = 0; i < usage.size(); ++i)
        text += (i == 0 ? head : indent) + usage[i] + u'\n';
    return text;
}

QString helpText(const THelp& help)
{
    QString text = usageBlock(help.usage);
    text += u'\n' + help.summary + QStringLiteral("\n\n");
    qsizetype width = 0;
    for (const THelpLine& l : help.lines)
        width = std::max(width, l.option.size());
    for (const THelpLine& l : help.lines)
        text += QStringLiteral("  ") + l.option.leftJustified(width + 2) + l.text + u'\n';
    text += u'\n' + help.footer + u'\n';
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
