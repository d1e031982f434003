#include "Capplication.h"

#include "Cerrors.h"
#include "Cmessagehook.h"

#include <QFont>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <cstdio>
#include <memory>

namespace tova {

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    // The title is "Tovadra"; no display name, which Qt would append to every window title.
    setApplicationName(QStringLiteral("Tovadra"));
    setupJapaneseLook(*this);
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
            printMessage(QStringLiteral("不明なエラーが発生しました"));
        else
            QMessageBox::critical(nullptr, QStringLiteral("Tovadra"), QStringLiteral("不明なエラーが発生しました"));
    }
}

void setupJapaneseLook(QApplication& app)
{
    QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"), {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
    QFont font(QStringLiteral("ＭＳ Ｐゴシック"));
    font.setPointSize(9);
    app.setFont(font);

    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_ja", "qt_ja"}) {
        auto tr = std::make_unique<QTranslator>();
        if (tr->load(QString::fromLatin1(name), dir)) {
            tr->setParent(&app);
            app.installTranslator(tr.release());
        }
    }
}

void installMessageBoxHook()
{
    setMessageHook([](const QString& text) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Tovadra"), text, QMessageBox::Ok);
        box.exec();
    });
}

} // namespace tova
