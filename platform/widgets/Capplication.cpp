#include "Capplication.h"

#include "Cerrors.h"
#include "Cmessagehook.h"

#include <QFont>
#include <QMessageBox>
#include <cstdio>

namespace tova {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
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

void printMessage(const QString& text)
{
    QString line = text;
    line.replace(u'\n', u' ');
    std::fprintf(stderr, "Tovadra: %s\n", line.toLocal8Bit().constData());
}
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
            std::fprintf(stderr, "Tovadra: %s\n", t->text().toLocal8Bit().constData());
    } else {
        text = QString::fromLocal8Bit(e.what());
    }
    if (g_messagesToStandardError) {
        if (!dynamic_cast<const TError*>(&e) || static_cast<const TError&>(e).detail().isEmpty())
            printMessage(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Tovadra"), text, QMessageBox::Ok);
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
        box.exec();
    });
}

} // namespace tova
