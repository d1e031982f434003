/*
 * Builds the texts users see for errors, all translated under the "tova::Errors" context.
 * TError::text joins a message with its developer detail, and errorText chooses between that and
 * what() for exceptions from elsewhere. The msg functions each build one fixed text, showing file
 * paths with the platform's native separators where they pass through QDir. fileReason turns a
 * system error number into words, and when the number is not one it knows, it looks at the path
 * and its folder so the result is never empty.
 */
#include "Cerrors.h"
#include "Ctranslation.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace tova {

QString TError::text() const
{
    // An empty detail gives the message alone; message "A" with detail "B" gives "A (B)".
    return m_detail.isEmpty() ? m_message : m_message + QStringLiteral(" (") + m_detail + u')';
}

QString errorText(const std::exception& e)
{
    // The cast also matches every subclass (EFCreateError and the rest), so their detail is kept;
    // any other exception has only what() to offer, read as local 8-bit text.
    if (const auto* t = dynamic_cast<const TError*>(&e))
        return t->text();
    return QString::fromLocal8Bit(e.what());
}

} // namespace tova

namespace tova::msg {

// toNativeSeparators turns "C:/a/b" into "C:\a\b" on Windows; on POSIX the path is unchanged.
QString cannotCreate(const QString& file) { return translate("tova::Errors", "ファイル %1 を作成できません").arg(QDir::toNativeSeparators(file)); }
QString cannotOpen(const QString& file) { return translate("tova::Errors", "ファイル %1 は開けません").arg(QDir::toNativeSeparators(file)); }
QString cannotCreate(const QString& file, const QString& reason)
{
    return translate("tova::Errors", "ファイル %1 を作成できません（%2）").arg(QDir::toNativeSeparators(file), reason);
}
QString writeError(const QString& file, const QString& reason)
{
    return translate("tova::Errors", "ファイル %1 に書き込めません（%2）").arg(QDir::toNativeSeparators(file), reason);
}
QString writeError(const QString& reason) { return translate("tova::Errors", "ストリームへの書き込みエラー（%1）").arg(reason); }

QString notRegularFile(const QString& path)
{
    const QFileInfo info(path);
    // Only a folder gets its own text; a device, pipe, socket or a path that does not exist all
    // get the general text below.
    if (info.isDir())
        return translate("tova::Errors", "フォルダです");
    return translate("tova::Errors", "通常のファイルではありません（デバイスやパイプには保存できません）");
}

QString fileReason(const QString& path, int errorNumber)
{
    // Several numbers share one text: EACCES and EPERM, EMFILE and ENFILE. EDQUOT is compiled in
    // only where the system headers define it.
    switch (errorNumber) {
    case ENOSPC: return translate("tova::Errors", "ディスクの空き容量が足りません");
#ifdef EDQUOT
    case EDQUOT: return translate("tova::Errors", "ディスクの使用量の上限に達しました");
#endif
    case EISDIR: return translate("tova::Errors", "フォルダです");
    case ENOTDIR: return translate("tova::Errors", "途中のフォルダ名がフォルダではありません");
    case EACCES:
    case EPERM: return translate("tova::Errors", "アクセスが許可されていません");
    case EROFS: return translate("tova::Errors", "読み取り専用の場所です");
    case ENOENT: return translate("tova::Errors", "保存先のフォルダがありません");
    case ENAMETOOLONG: return translate("tova::Errors", "名前が長すぎます");
    case EFBIG: return translate("tova::Errors", "ファイルが大きすぎます");
    case EIO: return translate("tova::Errors", "ディスクの読み書きでエラーが起きました");
    case EMFILE:
    case ENFILE: return translate("tova::Errors", "開いているファイルが多すぎます");
    case ELOOP: return translate("tova::Errors", "シンボリックリンクが循環しています");
    case EXDEV: return translate("tova::Errors", "別のディスクへは移動できません");
    default: break;
    }
    // No number to go by: say what the path is.
    const QFileInfo info(path);
    // An existing path that is not a regular file is worded by notRegularFile; otherwise the
    // folder that would hold it is examined.
    if (info.exists() && !info.isFile())
        return notRegularFile(path);
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists())
        return translate("tova::Errors", "保存先のフォルダがありません");
    if (!folder.isDir())
        return translate("tova::Errors", "途中のフォルダ名がフォルダではありません");
    if (!folder.isWritable())
        return translate("tova::Errors", "保存先のフォルダに書き込む権限がありません");
    // A known number never reaches this point; an unknown nonzero one, say 5 on a system where
    // that is not listed, is shown as a number, and 0 gets the general write-failure text.
    if (errorNumber != 0)
        return translate("tova::Errors", "システムがファイルの操作を拒みました（エラー番号 %1）").arg(errorNumber);
    return translate("tova::Errors", "書き込みに失敗しました");
}

QString readError() { return translate("tova::Errors", "ストリームからの読み込みエラー"); }
QString writeError() { return translate("tova::Errors", "ストリームへの書き込みエラー"); }
QString rangeError() { return translate("tova::Errors", "範囲チェックエラー"); }
QString intOverflow() { return translate("tova::Errors", "整数のオーバーフロー"); }
QString invalidGraphic(const QString& file)
{
    return translate("tova::Errors", "画像ファイル %1 は読み込めない形式です").arg(file);
}
QString pictureTooLarge(const QString& file, qint64 width, qint64 height)
{
    return translate("tova::Errors", "画像ファイル %1 は大きすぎて読み込めません（%2 × %3 ピクセル）").arg(file, QString::number(width), QString::number(height));
}

QString pictureOutOfMemory(const QString& file)
{
    return translate("tova::Errors", "画像ファイル %1 を読み込むためのメモリが足りません").arg(file);
}
QString pictureTooComplex(const QString& file)
{
    return translate("tova::Errors", "画像ファイル %1 は描画に手間がかかりすぎるため読み込めません").arg(file);
}
QString sceneTooLarge(const QString& scene, qint64 limitPixels)
{
    // The limit is rounded to the nearest megapixel: 25,600,000 gives (25,600,000 + 500,000) /
    // 1,000,000 = 26, and 25,400,000 gives 25.
    return translate("tova::Errors", "シーンファイル %1 の画像は合わせて大きすぎるため読み込めません（1 つのシーンの画像は合計 %2 メガピクセルまでです）")
        .arg(scene, QString::number((limitPixels + 500000) / 1000000));
}

QString tooManyCharactors(int limit)
{
    return translate("tova::Errors", "キャラクタは 1 つのシーンに %1 個までです").arg(limit);
}

QString sceneTooManyCharactors(const QString& scene, int limit)
{
    return translate("tova::Errors", "シーンファイル %1 はキャラクタが多すぎるため読み込めません（1 つのシーンのキャラクタは %2 個までです）")
        .arg(scene, QString::number(limit));
}

} // namespace tova::msg
