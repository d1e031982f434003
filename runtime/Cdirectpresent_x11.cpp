#include "Cdirectpresent.h"

#include "Cx11frameputter.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <optional>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace tova {
namespace {

// Returns once the X server has done every request Qt sent so far (a round trip on Qt's own
// connection).
void syncQtConnection()
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// A connection of our own: Qt's is driven by its event thread through XCB, and its error
// handling expects only its own requests. The server orders nothing between two connections:
// a busy server may do a picture Qt flushed (its first paint, an expose) after puts of ours
// sent later, and the pixels no later frame changes would keep Qt's old picture (trails). So
// after Qt drew, the next put waits until Qt's requests are done, and is whole.
class TX11DirectPresenter final : public TDirectPresenter {
public:
    TX11DirectPresenter(Display* display, unsigned long window, bool qtPaints)
        : m_display(display), m_putter(std::in_place, display, window), m_qtPaints(qtPaints), m_qtDrew(qtPaints)
    {
    }
    ~TX11DirectPresenter() override
    {
        m_putter.reset();
        XCloseDisplay(m_display);
    }

    bool usable() const { return m_putter->directLayout(); }
    void put(const QImage& frame, const std::vector<QRect>* rects) override
    {
        followQt();
        m_putter->put(frame, rects);
    }
    void present(TPlayer& player, int view, const std::vector<QRect>& rects) override
    {
        followQt();
        m_putter->present(player, view, rects);
    }
    void release(TPlayer& player, int view) override { m_putter->releaseShared(player, view); }
    void invalidate() override
    {
        m_qtDrew = m_qtPaints;
        m_putter->invalidate();
    }
    QImage sharedFrame(QSize size) override { return m_putter->sharedFrame(size); }
    QImage frameMemory(QSize size) override { return m_putter->frameMemory(size); }
    void waitUntilRead() override { m_putter->waitUntilRead(); }

private:
    void followQt()
    {
        if (m_qtDrew) {
            m_qtDrew = false;
            syncQtConnection();
        }
    }

    Display* m_display;
    std::optional<TX11FramePutter> m_putter;
    // Qt paints into the window at all: not when it draws past Qt (WA_PaintOnScreen), where Qt
    // sends no picture and the window has no background the server would paint, and the first
    // put comes from the window's first expose, so after its map.
    bool m_qtPaints;
    // Qt drew into the window (painted, or flushed its backing store) since our last put; the
    // presenter starts so where Qt paints, since the window was shown through Qt.
    bool m_qtDrew;
};

} // namespace

bool TDirectPresenter::possible()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") && !qEnvironmentVariableIsSet("TOVA_QT_PAINT");
}

std::unique_ptr<TDirectPresenter> TDirectPresenter::forWindow(QWidget& window)
{
    if (!possible())
        return nullptr;
    installX11ErrorHandler();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    auto presenter = std::make_unique<TX11DirectPresenter>(display, static_cast<unsigned long>(window.winId()),
                                                           !window.testAttribute(Qt::WA_PaintOnScreen));
    if (!presenter->usable())
        return nullptr;
    return presenter;
}

} // namespace tova
