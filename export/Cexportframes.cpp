#include "Cexportframes.h"
#include "Ctranslation.h"

#include "Cerrors.h"
#include "Creplacefile.h"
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
    for (int i = 0; i < ticks; ++i) {
        const QImage& frame = player.frameAt(view, i);
        const QString name = QDir(dir).filePath(QStringLiteral("frame-%1.png").arg(i, 4, 10, QChar(u'0')));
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
