#include "Cexportframes.h"
#include "Ctranslation.h"

#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cpicture.h"
#include "Creplacefile.h"
#include "Csamefile.h"
#include "Csaversession.h"

#include <QDir>
#include <QImageWriter>

namespace tova {

void exportFrames(const QString& dir, QSize size, int ticks, const QString& sceneFile, const QString& keyName)
{
    TSaverSession session(keyName);
    if (!session.setup(false, sceneFile))
        throw TError(translate("tova::Runtime", "再生するシーンファイルが設定されていません"), keyName);
    // A view of its own, pulled tick by tick; no desktop: the transparent kind shows black.
    TPlayer& player = session.player();
    const int view = player.addView(size);
    if (!QDir().mkpath(dir))
        throw EFCreateError(msg::cannotCreate(dir));
    auto frameName = [&dir](int i) { return QDir(dir).filePath(QStringLiteral("frame-%1.png").arg(i, 4, 10, QChar(u'0'))); };
    // Every name is checked before the first frame is written: a frame never replaces the scene.
    const QStringList inputs = QStringList{session.sceneFile()} + sceneInputFiles(*session.scene());
    for (int i = 0; i < ticks; ++i)
        refuseOutputThatIsInput(frameName(i), inputs);
    // A signal ends the export without leaving a temporary frame; those of a killed one go now.
    TRemoveTemporariesOnSignals onSignals;
    sweepStaleTemporaries(dir);
    const int failures = TPicture::heldDecodeFailures();
    for (int i = 0; i < ticks; ++i) {
        const QImage& frame = player.frameAt(view, i);
        // A picture that could not be decoded (memory ran out) fails the export, naming it.
        TPicture::checkHeldDecodes(failures);
        const QString name = frameName(i);
        // Each frame replaces its file in one step: a link planted in dir by someone else is
        // refused, never written through.
        TReplaceFile out(name);
        QImageWriter writer(&out.file(), "png");
        if (!writer.write(frame))
            throw EFCreateError(msg::cannotCreate(name), writer.errorString());
        out.commit();
    }
}

} // namespace tova
