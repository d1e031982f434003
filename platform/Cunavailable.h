#pragma once
// What a build without a system's own file does where that file's feature would run: it fails
// at once with one clear text, so a missing piece is never a silent wrong answer.
#include "Cerrors.h"
#include "Ctranslation.h"

namespace tova {

[[noreturn]] inline void throwUnavailable(const char* feature)
{
    throw TError(translate("tova::Errors", "この版ではこの機能はありません"), QString::fromLatin1(feature));
}

} // namespace tova
