#include "Cusage.h"

#include <QFile>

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

QStringList commandLineArguments(int argc, char** argv, QByteArray* unusable)
{
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString decoded = QFile::decodeName(raw);
        if (QFile::encodeName(decoded) != raw) {
            if (unusable && unusable->isNull())
                *unusable = raw;
            continue;
        }
        args << decoded;
    }
    return args;
}

QString unusableArgumentText(const QString& program, const QByteArray& argument)
{
    QString shown;
    for (const char c : argument) {
        const auto b = static_cast<unsigned char>(c);
        shown += b >= 0x20 && b < 0x7F ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return program + QStringLiteral(": ") +
           localized("名前 %1 は UTF-8 ではないため、ファイル名として使えません。名前を UTF-8 に変えてから"
                     "もう一度実行してください（例: convmv -f sjis -t utf8 --notest 名前）\n",
                     "the name %1 is not UTF-8 and cannot be used as a file name. Rename it to UTF-8 and run "
                     "again (for example: convmv -f sjis -t utf8 --notest NAME)\n")
               .arg(shown);
}

} // namespace tova
