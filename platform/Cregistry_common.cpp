/*
 * Builds the translated registry error messages, each under the "tova::Errors" context with the
 * value name put in for %1.
 */
#include "Cregistry.h"
#include "Ctranslation.h"

namespace tova::msg {

QString regInvalidType(const QString& name)
{
    return translate("tova::Errors", "レジストリ値 '%1' のデータ型が正しくありません").arg(name);
}
QString regGetDataFailed(const QString& name)
{
    return translate("tova::Errors", "レジストリ値 '%1' を読み込めません").arg(name);
}
QString regSetDataFailed(const QString& name)
{
    return translate("tova::Errors", "レジストリ値 '%1' を書き込めません").arg(name);
}

} // namespace tova::msg
