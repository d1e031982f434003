#include "Cerrors.h"

namespace tova {

QString TError::text() const
{
    return m_detail.isEmpty() ? m_message : m_message + QStringLiteral(" (") + m_detail + u')';
}

QString errorText(const std::exception& e)
{
    if (const auto* t = dynamic_cast<const TError*>(&e))
        return t->text();
    return QString::fromLocal8Bit(e.what());
}

} // namespace tova

namespace tova::msg {

QString cannotCreate(const QString& file) { return QStringLiteral("ファイル %1 を作成できません").arg(file); }
QString cannotOpen(const QString& file) { return QStringLiteral("ファイル %1 は開けません").arg(file); }
QString readError() { return QStringLiteral("ストリームからの読み込みエラー"); }
QString writeError() { return QStringLiteral("ストリームへの書き込みエラー"); }
QString rangeError() { return QStringLiteral("範囲チェックエラー"); }
QString intOverflow() { return QStringLiteral("整数のオーバーフロー"); }
QString invalidGraphic(const QString& file)
{
    return QStringLiteral("画像ファイル %1 は読み込めない形式です").arg(file);
}
QString pictureTooLarge(const QString& file, qint64 width, qint64 height)
{
    return QStringLiteral("画像ファイル %1 は大きすぎて読み込めません（%2 × %3 ピクセル）").arg(file).arg(width).arg(height);
}

} // namespace tova::msg
