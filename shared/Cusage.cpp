/*
 * Builds the texts both command lines print (version, usage lines, the help page, error reports)
 * and writes them to standard output or standard error in the local 8-bit encoding. helpText
 * starts with usageBlock, and reportUsageError puts the same block after the reason.
 * commandLineArguments keeps only arguments that survive a decode and encode round trip;
 * unusableArgumentText shows the first one it dropped.
 */
#include "Cusage.h"

#include "Ctranslation.h"
#include "Cversion.h"

#include <QByteArray>
#include <QFile>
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
    // With options "-o" and "--resave", width is 8, so each option is padded to 10 columns; a
    // longer option is never cut.
    qsizetype width = 0;
    for (const THelpLine& l : help.lines)
        width = std::max(width, l.option.size());
    for (const THelpLine& l : help.lines) {
        text += QStringLiteral("  ") + l.option.leftJustified(width + 2) + l.text;
        if (!l.defaultText.isEmpty())
            text += translate("tova::Usage", " (既定: %1)").arg(l.defaultText);
        text += u'\n';
    }
    text += u'\n' + help.footer + u'\n';
    return text;
}

void printOut(const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stdout);
    // Flushed at once so the text comes out before anything written to standard error or before
    // the process exits; printErr relies on stderr being unbuffered.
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
        // Bytes that do not come back unchanged are dropped, so later arguments move up one place
        // in the result.
        if (QFile::encodeName(decoded) != raw) {
            // A null QByteArray marks that nothing is recorded yet, so only the first dropped
            // argument is kept.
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
        // Printable ASCII stays as it is; any other byte, such as 0x82, is shown as "\x82".
        shown += b >= 0x20 && b < 0x7F ? QString(QLatin1Char(c)) : QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
    }
    return program + QStringLiteral(": ") +
           translate("tova::Usage",
                     "名前 %1 は UTF-8 ではないため、ファイル名として使えません。名前を UTF-8 に変えてから"
                     "もう一度実行してください（例: convmv -f sjis -t utf8 --notest 名前）\n")
               .arg(shown);
}

} // namespace tova
