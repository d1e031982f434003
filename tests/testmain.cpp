// Test entry: a private home for every test process, so the settings file, the work folder
// and file dialogs never touch the developer's own, the language of the texts, then the Qt
// application and GoogleTest.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <cstdio>
#endif

#ifdef TOVA_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/tova-test-XXXXXX"));
    if (!home.isValid())
        return 2;
    const QByteArray h = QFile::encodeName(home.path());
    for (const char* sub : {"runtime", "config", "cache", "data"})
        QDir(home.path()).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", h);
    qputenv("XDG_RUNTIME_DIR", h + "/runtime");
    qputenv("XDG_CONFIG_HOME", h + "/config");
    qputenv("XDG_CACHE_HOME", h + "/cache");
    qputenv("XDG_DATA_HOME", h + "/data");
#ifdef Q_OS_WIN
    // Plain line feeds, so the test list reads the same to CMake as on Linux.
    _setmode(_fileno(stdout), _O_BINARY);
    // The per-user temporary folder (GetTempPath) is where the work folders live.
    qputenv("TMP", QDir::toNativeSeparators(home.path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("TEMP", QDir::toNativeSeparators(home.path() + QStringLiteral("/cache")).toLocal8Bit());
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests check the texts of one language whatever the developer's desktop speaks: Japanese,
    // the source language, unless the test is built to check the English catalogue. LANGUAGE
    // chooses; the locale stays C.UTF-8, which every machine has, so that the C library and the
    // tools the tests run (xdotool matching window names) handle UTF-8. The programs the
    // end-to-end tests start inherit it.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE"})
        qunsetenv(name);
    qputenv("LANG", "C.UTF-8");
#ifdef TOVA_TEST_ENGLISH
    qputenv("LANGUAGE", "en");
#else
    qputenv("LANGUAGE", "ja");
#endif

    TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
