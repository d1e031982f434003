#pragma once
// What the command lines of both programs share: --version, the layout of --help and how a usage
// error is reported (exit code 2, never a window). Their texts come from the catalogue in the
// desktop's language (Ctranslation.h), written before any application object exists.
#include <QString>
#include <QStringList>
#include <vector>

namespace tova {

// The exit code of a command line that cannot be understood.
inline constexpr int kUsageExitCode = 2;

// "Tovadra <version>"
QString versionText();

// One line of the option list of --help: the option as typed, what it does (already in the
// language in use), and what an option left out stands for (when given).
struct THelpLine {
    QString option;
    QString text;
    QString defaultText = {};
};

struct THelp {
    QStringList usage; // whole command lines, "tovaedit --resave IN OUT"
    QString summary;
    std::vector<THelpLine> lines;
    QString footer; // exit codes and where to read more
};

// The usage lines after "使い方: " / "Usage: ", one per line.
QString usageBlock(const QStringList& usage);
QString helpText(const THelp& help);

// Writes text to standard output / standard error as the terminal's encoding (UTF-8).
void printOut(const QString& text);
void printErr(const QString& text);

// The arguments as file names (QFile::decodeName). Qt names files by UTF-8 text, so an argument
// whose bytes are not UTF-8 (a Shift-JIS name from a zip) would name another file, or none:
// such an argument is not converted and lands in *unusable (the first one) instead.
QStringList commandLineArguments(int argc, char** argv, QByteArray* unusable);
// "program: " and why such an argument cannot be used, with its bytes shown as \xHH; for
// printErr. Commands refuse it with exit code 1 rather than work on another name.
QString unusableArgumentText(const QString& program, const QByteArray& argument);

// "program: reason" and the usage lines on standard error; returns kUsageExitCode.
int reportUsageError(const QString& program, const QString& reason, const QStringList& usage);

} // namespace tova
