// The preview of the system's screen-saver settings on Windows ("/p HWND"): a child window of the
// given window, filling its client area and following its size, into which every frame is copied
// with GDI. Input never reaches the saver here: the settings dialog owns the window. Like every
// other place that shows a scene it is a view of the one player, whose clock makes the frames;
// the settings dialog's window tells nothing when it changes size, so its size is looked at.
#include "Chostwindow.h"

#include "Cerrors.h"
#include "Cmessagehook.h"
#include "Cplayer.h"
#include "Csaversession.h"
#include "Ctranslation.h"

#include <QTimer>

#include <windows.h>

#include <cstdio>

namespace tova {
namespace {

constexpr wchar_t kClassName[] = L"TovaPreview";

class TWinHostWindow final : public THostWindow, private TPlayerView {
public:
    TWinHostWindow(const QString& keyName, HWND parent) : m_session(std::make_unique<TSaverSession>(keyName)), m_parent(parent)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = windowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = kClassName;
        RegisterClassW(&wc);
        const QSize size = parentSize();
        m_window = CreateWindowExW(0, kClassName, L"Tovadra", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                   size.width(), size.height(), m_parent, nullptr, wc.hInstance, nullptr);
        if (!m_window)
            throw TError(translate("tova::Runtime", "プレビューのウィンドウを作れません"), QString::number(GetLastError()));
        SetWindowLongPtrW(m_window, GWLP_USERDATA, LONG_PTR(this));
        m_size = size;
        connect(&m_watch, &QTimer::timeout, this, [this] { followHost(); });
    }

    ~TWinHostWindow() override
    {
        stop();
        if (m_window && IsWindow(m_window)) {
            SetWindowLongPtrW(m_window, GWLP_USERDATA, 0);
            DestroyWindow(m_window);
        }
    }

    void start() override
    {
        try {
            m_session->setup(false);
        } catch (const std::exception& e) {
            printMessage(errorText(e));
        }
        // A view of the player's like every other; the transparent kind has no desktop to show in
        // a preview, so its background stays black.
        m_view = m_session->player().addView(m_size, {}, this);
        m_session->fitPictures(m_view, m_size, desktopScale());
        m_session->player().start(refreshRate());
        // The host's window is looked at between frames and while nothing plays.
        m_watch.start(250);
    }

    void stop() override
    {
        m_watch.stop();
        if (m_session) {
            m_session->player().stop();
            if (m_view >= 0)
                m_session->player().removeView(m_view);
            m_view = -1;
            m_session->cleanUp();
        }
    }

private:
    QSize parentSize() const
    {
        RECT r{};
        GetClientRect(m_parent, &r);
        return QSize(std::max<LONG>(1, r.right - r.left), std::max<LONG>(1, r.bottom - r.top));
    }

    static double refreshRate()
    {
        DEVMODEW mode{};
        mode.dmSize = sizeof(mode);
        if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
            return mode.dmDisplayFrequency;
        return 0;
    }

    // False, with the player stopped and finished() sent, when the host's window is gone; follows
    // its size otherwise.
    bool followHost()
    {
        if (m_view < 0)
            return false;
        if (!IsWindow(m_parent) || !IsWindow(m_window)) {
            m_watch.stop();
            m_session->player().stop();
            emit finished();
            return false;
        }
        const QSize size = parentSize();
        if (size != m_size) {
            m_size = size;
            MoveWindow(m_window, 0, 0, size.width(), size.height(), FALSE);
            m_session->fitPictures(m_view, size, desktopScale());
            m_session->player().resizeView(m_view, size);
            paint(nullptr);
        }
        return true;
    }

    void prepareFrame() override { followHost(); }

    // The frame is copied whole: the preview is small, and GDI has no shared memory to keep.
    void present(const QImage&, const std::vector<QRect>&) override { paint(nullptr); }

    void paint(HDC given)
    {
        if (m_view < 0)
            return;
        const QImage& frame = m_session->player().frame(m_view);
        if (frame.isNull())
            return;
        const QImage image = frame.format() == QImage::Format_RGB32 || frame.format() == QImage::Format_ARGB32
            ? frame
            : frame.convertToFormat(QImage::Format_RGB32);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = image.width();
        info.bmiHeader.biHeight = -image.height(); // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        HDC dc = given ? given : GetDC(m_window);
        StretchDIBits(dc, 0, 0, m_size.width(), m_size.height(), 0, 0, image.width(), image.height(),
                      image.constBits(), &info, DIB_RGB_COLORS, SRCCOPY);
        if (!given)
            ReleaseDC(m_window, dc);
    }

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* self = reinterpret_cast<TWinHostWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (self)
                self->paint(dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        if (message == WM_ERASEBKGND)
            return 1;
        if (message == WM_DESTROY && self) {
            self->m_window = nullptr;
            QMetaObject::invokeMethod(self, [self] { emit self->finished(); }, Qt::QueuedConnection);
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }

    std::unique_ptr<TSaverSession> m_session;
    HWND m_parent = nullptr;
    HWND m_window = nullptr;
    QSize m_size;
    int m_view = -1;
    QTimer m_watch;
};

} // namespace

std::unique_ptr<THostWindow> THostWindow::open(const QString& keyName, unsigned long windowId)
{
    const HWND parent = reinterpret_cast<HWND>(static_cast<quintptr>(windowId));
    // 0 (no window) would be the whole screen elsewhere; here only the preview uses a host.
    if (!windowId || !IsWindow(parent))
        throw TError(translate("tova::Runtime", "ウィンドウ %1 がありません").arg(windowId));
    return std::make_unique<TWinHostWindow>(keyName, parent);
}

} // namespace tova
