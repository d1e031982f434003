// The installed tree as `cmake --install` lays it out (the same tree the Debian package holds):
// every file the programs need, nothing of tests or benchmarks, and the installed programs at
// work: the maker resaves the installed demo and builds a distribution with the installed runtime,
// which plays the demo.
#include "Ccharactorlist.h"
#include "Cfilemanage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

using namespace tova;

namespace {

struct Outcome {
    int exitCode = -1;
    QString errors;
};

Outcome run(const QString& program, const QStringList& args)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing may point the programs back at the build tree.
    env.remove(QStringLiteral("TOVA_RUNTIME"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
        return {};
    return {p.exitCode(), QString::fromLocal8Bit(p.readAllStandardError())};
}

QByteArray bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class InstalledTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        prefix = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(prefix->isValid());
        const Outcome o = run(QStringLiteral(TOVA_CMAKE), {"--install", TOVA_BUILD_ROOT, "--prefix", prefix->path()});
        ASSERT_EQ(o.exitCode, 0) << o.errors.toStdString();
    }
    static void TearDownTestSuite() { prefix.reset(); }

    static QString at(const QString& relative) { return prefix->filePath(relative); }

    static inline std::unique_ptr<QTemporaryDir> prefix;
    QTemporaryDir work;
};

} // namespace

TEST_F(InstalledTree, HoldsTheProgramsTheirDataAndNothingOfTests)
{
    ASSERT_NE(prefix, nullptr);
    for (const char* file : {"bin/tovaedit", "bin/Tova.scr"}) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(QFileInfo(at(file)).isExecutable());
    }
    for (const char* file : {"share/tovadra/tovaedit.hlp", "share/tovadra/demo.sdt", "share/applications/tovaedit.desktop",
                             "share/icons/hicolor/scalable/apps/tovadra.svg"}) {
        SCOPED_TRACE(file);
        EXPECT_GT(QFileInfo(at(file)).size(), 0);
    }
    // A shared-mime-info definition among the data is installed where the MIME database reads it.
    QDirIterator data(QStringLiteral(TOVA_SOURCE_ROOT "/data"), {"*.xml"}, QDir::Files, QDirIterator::Subdirectories);
    while (data.hasNext()) {
        const QString xml = data.next();
        if (bytes(xml).contains("<mime-info")) {
            EXPECT_EQ(bytes(at("share/mime/packages/" + QFileInfo(xml).fileName())), bytes(xml)) << xml.toStdString();
        }
    }
    QDirIterator all(prefix->path(), QDir::Files, QDirIterator::Subdirectories);
    while (all.hasNext()) {
        const QString name = QFileInfo(all.next()).fileName();
        EXPECT_FALSE(name.startsWith("test_") || name.startsWith("bench_") || name.endsWith(".a") || name == "wayland_pointer"
                     || name == "recorder_host" || name.startsWith("tova_"))
            << name.toStdString() << " does not belong in the installed tree";
    }
}

TEST_F(InstalledTree, TheInstalledMakerResavesTheDemoAndDistributesWithTheInstalledRuntime)
{
    ASSERT_NE(prefix, nullptr);
    ASSERT_TRUE(work.isValid());
    const QString resaved = work.filePath("resaved.sdt");
    Outcome o = run(at("bin/tovaedit"), {"--resave", at("share/tovadra/demo.sdt"), resaved});
    ASSERT_EQ(o.exitCode, 0) << o.errors.toStdString();
    TCharactorList scene;
    ASSERT_NO_THROW(loadSceneFile(resaved, scene));
    EXPECT_GT(scene.getCount(), 0);

    const QString scene2 = work.filePath("cats.sdt");
    ASSERT_TRUE(QFile::copy(at("share/tovadra/demo.sdt"), scene2));
    o = run(at("bin/tovaedit"), {"--distribute", scene2});
    ASSERT_EQ(o.exitCode, 0) << o.errors.toStdString();
    const QByteArray runtime = bytes(work.filePath("dist/cats/cats.scr"));
    EXPECT_FALSE(runtime.isEmpty());
    EXPECT_TRUE(runtime == bytes(at("bin/Tova.scr"))) << "the distribution's runtime is not the installed Tova.scr";
    // The installer scripts come from the templates installed with the data, filled in.
    for (const char* script : {"install.sh", "uninstall.sh"}) {
        SCOPED_TRACE(script);
        const QByteArray text = bytes(work.filePath(QStringLiteral("dist/cats/") + script));
        EXPECT_TRUE(text.startsWith("#!/bin/sh\n"));
        EXPECT_TRUE(text.contains("dist_name='cats'"));
        EXPECT_FALSE(text.contains("@NAME@") || text.contains("@ORIGIN@") || text.contains("@STEM@"));
    }

    // The installed runtime plays the installed demo (its frames, drawn without a display).
    o = run(at("bin/Tova.scr"), {"--export-frames", work.filePath("frames"), "--size", "320x200", "--ticks", "1", "--scene",
                                 at("share/tovadra/demo.sdt")});
    ASSERT_EQ(o.exitCode, 0) << o.errors.toStdString();
    const QImage frame(work.filePath("frames/frame-0000.png"));
    ASSERT_EQ(frame.size(), QSize(320, 200));
    EXPECT_NE(frame.pixel(160, 10), frame.pixel(160, 190)) << "the demo's sky and grass should differ";
}
