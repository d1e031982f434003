#include "Capplication.h"
#include "Ctranslation.h"

#include "Cerrors.h"
#include "Cmessagehook.h"
#include "Cusertemp.h"

#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QScreen>
#include <QTranslator>
#include <chrono>
#include <cstdio>
#include <thread>
#include <memory>

namespace tova {

namespace {

#ifdef Q_OS_WIN
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

QtMessageHandler g_previousHandler = nullptr;
bool g_starting = false;
QByteArray g_program;

[[noreturn]] void noDisplay()
{
    const QByteArray line = g_program + ": " +
        translate("tova::Errors", "画面に接続できません。この操作には X または Wayland のディスプレイ (DISPLAY / WAYLAND_DISPLAY) が必要です")
            .toLocal8Bit() + '\n';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

// While the application starts, the platform's own complaints about a display it cannot reach
// (and its abort) become the one line of noDisplay(). Later, a display that goes away takes the
// work folder with it: Qt ends the program right after saying so (Wayland with _exit, so no
// clean-up of ours would run otherwise).
void displayMessages(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (g_starting) {
        if (type == QtFatalMsg && text.contains(QLatin1String("platform plugin")))
            noDisplay();
        if (context.category && QByteArray(context.category).startsWith("qt.qpa"))
            return;
    }
    if (text.startsWith(QLatin1String("The Wayland connection")) || text.startsWith(QLatin1String("The X11 connection"))) {
        // Qt's reading thread and the main thread may both find the connection gone, and the
        // first to finish ends the process: the second waits here until the first has removed
        // the folder, so the end never falls between the folder and its lock (about a second at
        // most).
        for (int attempt = 0; attempt < 200 && !releaseProcessTempFolder(); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

// Runs before the application object is made: without any display named there is nothing to try.
int& requireDisplay(int& argc, char** argv)
{
    g_program = argc > 0 ? QFileInfo(QFile::decodeName(argv[0])).fileName().toLocal8Bit() : QByteArray("Tovadra");
    // Windows has no display variables: its platform plugin is in the program and always answers.
    if (!onWindows && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        bool platformArgument = false;
        for (int i = 1; i < argc; ++i)
            platformArgument = platformArgument || qstrcmp(argv[i], "-platform") == 0 || qstrcmp(argv[i], "--platform") == 0;
        if (!platformArgument)
            noDisplay();
    }
    g_previousHandler = qInstallMessageHandler(displayMessages);
    g_starting = true;
    return argc;
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(requireDisplay(argc, argv), argv)
{
    g_starting = false;
    // The title is "Tovadra"; no display name, which Qt would append to every window title.
    setApplicationName(QStringLiteral("Tovadra"));
    setupLook(*this);
    installMessageBoxHook();
}

TApplication::~TApplication()
{
    setMessageHook({});
}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showException(e);
    } catch (...) {
        showCurrentException();
    }
    return false;
}

namespace {
bool g_messagesToStandardError = false;
} // namespace

void TApplication::setMessagesToStandardError(bool on)
{
    g_messagesToStandardError = on;
    if (on)
        setMessageHook(printMessage);
    else
        installMessageBoxHook();
}

bool TApplication::messagesToStandardError()
{
    return g_messagesToStandardError;
}

void TApplication::showException(const std::exception& e)
{
    QString text;
    if (const auto* t = dynamic_cast<const TError*>(&e)) {
        text = t->message();
        if (!t->detail().isEmpty())
            printMessage(t->text());
    } else {
        text = QString::fromLocal8Bit(e.what());
    }
    if (g_messagesToStandardError) {
        if (!dynamic_cast<const TError*>(&e) || static_cast<const TError&>(e).detail().isEmpty())
            printMessage(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tovadra"), text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText); // names from files and scenes are text, never markup
    box.exec();
}

void TApplication::showCurrentException()
{
    try {
        throw;
    } catch (const std::exception& e) {
        showException(e);
    } catch (...) {
        if (g_messagesToStandardError)
            printMessage(QCoreApplication::translate("tova::TApplication", "不明なエラーが発生しました"));
        else
            QMessageBox::critical(nullptr, QStringLiteral("Tovadra"), QCoreApplication::translate("tova::TApplication", "不明なエラーが発生しました"));
    }
}

void setupLook(QApplication& app)
{
    // The same face in both languages: IPAPGothic draws Latin text as well, and the fixed-size
    // windows were laid out with its metrics.
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSize(9);
    app.setFont(font);
}

void installMessageBoxHook()
{
    setMessageHook([](const QString& text) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tovadra"), text, QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText); // names from files and scenes are text, never markup
        box.exec();
    });
}

bool TApplication::screenDepthSupported()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || screen->depth() >= 15)
        return true;
    printMessage(QCoreApplication::translate("tova::TApplication", "画面の色数 (%1 ビット) には対応していません。15 ビット以上の画面で使ってください。")
                     .arg(screen->depth()));
    return false;
}

} // namespace tova
