#include "Cdirectpresent.h"

#include "Cx11frameputter.h"

#include <QGuiApplication>
#include <QWidget>
#include <optional>

#include <X11/Xlib.h>

namespace tova {
namespace {

// A connection of our own: Qt's is driven by its event thread through XCB, and its error
// handling expects only its own requests. The server orders nothing between two connections,
// so an expose repaints through Qt and the next put of ours is whole.
class TX11DirectPresenter final : public TDirectPresenter {
public:
    TX11DirectPresenter(Display* display, unsigned long window) : m_display(display), m_putter(std::in_place, display, window) {}
    ~TX11DirectPresenter() override
    {
        m_putter.reset();
        XCloseDisplay(m_display);
    }

    bool usable() const { return m_putter->directLayout(); }
    void put(const QImage& frame, const std::vector<QRect>* rects) override { m_putter->put(frame, rects); }
    void invalidate() override { m_putter->invalidate(); }
    QImage sharedFrame(QSize size) override { return m_putter->sharedFrame(size); }
    void waitUntilRead() override { m_putter->waitUntilRead(); }

private:
    Display* m_display;
    std::optional<TX11FramePutter> m_putter;
};

} // namespace

std::unique_ptr<TDirectPresenter> TDirectPresenter::forWindow(QWidget& window)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || qEnvironmentVariableIsSet("TOVA_QT_PAINT"))
        return nullptr;
    installX11ErrorHandler();
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    auto presenter = std::make_unique<TX11DirectPresenter>(display, static_cast<unsigned long>(window.winId()));
    if (!presenter->usable())
        return nullptr;
    return presenter;
}

} // namespace tova
