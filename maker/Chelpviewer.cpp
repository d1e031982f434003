#include "Chelpviewer.h"

#include "Cdatafiles.h"
#include "Ctranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QKeySequence>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace tova {
namespace {

QPointer<THelpViewer> g_viewer;

// Over the middle of its owner, wholly inside the work area of the owner's screen (smaller when
// the screen is): a window manager may leave a new window where the program puts it.
void placeOnScreen(QWidget& window, const QWidget* owner)
{
    const QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect avail = screen->availableGeometry();
    const QSize size = window.size().boundedTo(avail.size() - QSize(32, 48));
    window.resize(size);
    const QPoint centre = owner && owner->isVisible() ? owner->frameGeometry().center() : avail.center();
    QRect r(QPoint(0, 0), size);
    r.moveCenter(centre);
    // Room for the frame the window manager adds above and around.
    const QRect inside = avail.adjusted(8, 32, -8, -8);
    r.moveLeft(std::clamp(r.left(), inside.left(), std::max(inside.left(), inside.right() - r.width() + 1)));
    r.moveTop(std::clamp(r.top(), inside.top(), std::max(inside.top(), inside.bottom() - r.height() + 1)));
    window.move(r.topLeft());
}

void show(QWidget* parent, const QString& anchor)
{
    QWidget* owner = parent ? parent->window() : nullptr;
    if (g_viewer && g_viewer->parentWidget() != owner) {
        g_viewer->close();
        g_viewer = nullptr;
    }
    if (!g_viewer)
        g_viewer = new THelpViewer(owner);
    if (!g_viewer->showAnchor(helpFilePath(), anchor)) {
        g_viewer->close();
        QMessageBox::information(parent, QCoreApplication::translate("tova::THelpViewer", "ヘルプ"),
                                 QCoreApplication::translate("tova::THelpViewer", "ヘルプファイル %1 を開けません。").arg(helpFilePath()));
        return;
    }
    if (!g_viewer->isVisible())
        placeOnScreen(*g_viewer, owner);
    g_viewer->show();
    g_viewer->raise();
    g_viewer->activateWindow();
    // Scrolling needs the laid-out document, which exists once the window is shown.
    g_viewer->browser()->scrollToAnchor(anchor);
}

} // namespace

QString helpFilePath()
{
    // The English edition is read on a desktop whose language is not Japanese.
    return makerDataFile(japaneseUi() ? QStringLiteral("tovaedit.hlp") : QStringLiteral("tovaedit_en.hlp"));
}

void showHelpContents(QWidget* parent)
{
    show(parent, QStringLiteral("contents"));
}

void showHelpTopic(QWidget* parent, int context)
{
    show(parent, QString::number(context));
}

THelpViewer::THelpViewer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("THelpViewer"));
    setWindowTitle(tr("ヘルプ"));
    resize(560, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = new QTextBrowser(this);
    m_browser->setOpenExternalLinks(false);
    layout->addWidget(m_browser);
    // Closes with Esc, as the maker's other windows do.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    close->setContext(Qt::WindowShortcut);
    connect(close, &QShortcut::activated, this, &QWidget::close);
}

bool THelpViewer::showAnchor(const QString& file, const QString& anchor)
{
    if (m_file != file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        // The file is HTML whatever its extension says.
        m_browser->setHtml(QString::fromUtf8(f.readAll()));
        m_file = file;
    }
    m_browser->scrollToAnchor(anchor);
    return true;
}

THelpViewer* THelpViewer::current()
{
    return g_viewer;
}

} // namespace tova
