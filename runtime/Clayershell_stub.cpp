// A build without Wayland's client library: the wallpaper cannot reach a Wayland compositor.
#include "Cwallpaperoutputs.h"
#include "Ctranslation.h"

#include "Cerrors.h"

namespace tova {

std::unique_ptr<TWallpaperOutputs> layerShellOutputs()
{
    throw TError(translate("tova::Runtime", "この版は Wayland のデスクトップに壁紙を表示できません"));
}

} // namespace tova
