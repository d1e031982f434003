#pragma once
// What the two scene-file fuzz targets share: a private folder that holds the input file, the
// home, the runtime folder and the current folder; the reader run on one input; and the check
// that nothing was written anywhere in that folder but into the work folder.
#include "Cerrors.h"
#include "Cfilemanage.h"
#include "Cmessagehook.h"
#include "Cpicture.h"
#include "Cworkfolder.h"

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace fuzzscene {

// Made on the first input and removed, folder and all, when the fuzzer exits.
struct Sandbox {
    QTemporaryDir root{QDir::tempPath() + QStringLiteral("/tova-fuzz-XXXXXX")};
    QString input;
    QString work;
    std::unique_ptr<QGuiApplication> app;

    Sandbox()
    {
        if (!root.isValid())
            std::abort();
        const QString r = root.path();
        for (const char* sub : {"home", "runtime", "cache", "config", "cwd", "in"})
            QDir(r).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(r + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        setenv("HOME", QFile::encodeName(r + QStringLiteral("/home")).constData(), 1);
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(r + QStringLiteral("/runtime")).constData(), 1);
        setenv("XDG_CACHE_HOME", QFile::encodeName(r + QStringLiteral("/cache")).constData(), 1);
        setenv("XDG_CONFIG_HOME", QFile::encodeName(r + QStringLiteral("/config")).constData(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // A relative path would land here, where the check below sees it.
        if (chdir(QFile::encodeName(r + QStringLiteral("/cwd")).constData()) != 0)
            std::abort();
        static int argc = 1;
        static char arg0[] = "fuzz_scene";
        static char* argv[] = {arg0, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        // Small pictures only: a picture's size is the picture readers' own concern.
        tova::TPicture::setMaxPixels(256 * 256);
        tova::setMessageHook([](const QString&) {});
        input = r + QStringLiteral("/in/scene.sdt");
        work = tova::getWorkPath();
    }
};

inline Sandbox& sandbox()
{
    static Sandbox box;
    return box;
}

inline void checkNothingOutsideWork(const Sandbox& box)
{
    QDirIterator it(box.root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (f == box.input || f.startsWith(box.work) || f.endsWith(QStringLiteral(".lock")))
            continue;
        std::fprintf(stderr, "written outside the work folder: %s\n", qPrintable(f));
        std::abort();
    }
}

inline void loadOne(const QByteArray& file)
{
    Sandbox& box = sandbox();
    {
        QFile f(box.input);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(file) != file.size())
            std::abort();
    }
    {
        tova::TCharactorList scene;
        try {
            (void)tova::loadSceneFile(box.input, scene);
        } catch (const tova::TError&) {
            // A picture that does not decode, a file that cannot be made: reported to the caller,
            // as it should be.
        }
    }
    checkNothingOutsideWork(box);
    tova::deleteFolderFiles(box.work);
}

} // namespace fuzzscene
