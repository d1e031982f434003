/*
 * Decides whether two names reach one existing file through std::filesystem::equivalent, and
 * refuses an output that is one of a command's inputs.
 */
#include "Csamefile.h"
#include "Ctranslation.h"

#include "Cerrors.h"

#include <QFile>
#include <filesystem>
#include <system_error>

namespace tova {
namespace {

std::filesystem::path fsPath(const QString& name)
{
#ifdef _WIN32
    return std::filesystem::path(name.toStdWString());
#else
    // encodeName gives the bytes Qt itself uses to open the file.
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

} // namespace

bool isSameFile(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    std::error_code ec;
    const bool same = std::filesystem::equivalent(fsPath(a), fsPath(b), ec);
    // Any error, such as a missing file, counts as different.
    return !ec && same;
}

void refuseOutputThatIsInput(const QString& output, const QStringList& inputs)
{
    std::error_code ec;
    // An output not yet there (or unreadable) cannot be an input.
    if (output.isEmpty() || !std::filesystem::exists(fsPath(output), ec))
        return;
    for (const QString& input : inputs)
        if (isSameFile(output, input))
            throw EFCreateError(msg::cannotCreate(output, translate("tova::Errors", "読み込むファイル %1 と同じファイルです").arg(input)));
}

} // namespace tova
