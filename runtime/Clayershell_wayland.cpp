// The wallpaper on Wayland: a layer surface on every output (layer-shell), in the layer just above
// the background one: the desktop's own wallpaper program (swaybg under sway) holds the
// background layer, and a surface made after it there is drawn beneath it, never seen. The
// bottom layer is still below every window; drawn from shared-memory buffers through a connection of our own. Input goes
// through it (an empty input region, no keyboard). A compositor draws nothing it hides (under a
// full-screen window), so it sends no frame callback for it: a frame unanswered for a moment
// marks the output hidden, and the player composes nothing for it until the answer comes.
#include "Cwallpaperoutputs.h"
#include "Ctranslation.h"

#include "Cerrors.h"
#include "Cmessagehook.h"
#include "Cplayer.h"

#include <QRegion>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <map>

#include <sys/mman.h>
#include <unistd.h>

#include <wayland-client.h>
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

namespace tova {
namespace {

// A frame callback unanswered this long: the compositor does not draw the surface.
constexpr int HiddenAfterMs = 400;

class TLayerShellOutputs;

// One output: its layer surface, two buffers (a compositor keeps the buffer it shows until the
// next one comes) and its view of the player.
class TLayerOutput final : public TPlayerView {
public:
    TLayerOutput(TLayerShellOutputs& owner, wl_output* output);
    ~TLayerOutput() override;

    void present(const QImage& frame, const std::vector<QRect>& rects) override;

    int view() const { return m_view; }
    bool hidden() const { return m_hidden; }
    bool closed() const { return m_closed; }

private:
    static void onConfigure(void* data, zwlr_layer_surface_v1*, uint32_t serial, uint32_t width, uint32_t height);
    static void onClosed(void* data, zwlr_layer_surface_v1*);
    static void onRelease(void* data, wl_buffer* buffer);
    static void onFrameDone(void* data, wl_callback* callback, uint32_t);
    static void onScale(void* data, wl_output*, int32_t factor);

    void makeBuffers(QSize size);
    void freeBuffers();
    // Puts what changed since the last commit into the buffer and commits, when the compositor
    // has the buffer back and wants a frame.
    void flush();
    void setHidden(bool hidden);

    TLayerShellOutputs& m_owner;
    wl_output* m_output;
    wl_surface* m_surface = nullptr;
    zwlr_layer_surface_v1* m_layer = nullptr;
    struct Buffer {
        wl_buffer* buffer = nullptr;
        QImage image;    // over the shared memory
        QRegion stale;   // what the frame changed since this buffer was last written
        bool busy = false; // the compositor still holds it
    };
    Buffer m_buffers[2];
    QSize m_size;
    uchar* m_pixels = nullptr; // both buffers, one after the other
    size_t m_bytes = 0;
    wl_callback* m_frame = nullptr;
    QRegion m_damage; // what changed since the last commit
    int m_scale = 1;
    int m_view = -1;
    bool m_hidden = false;
    bool m_closed = false;
    QTimer m_unanswered;
};

class TLayerShellOutputs final : public TWallpaperOutputs {
public:
    TLayerShellOutputs()
    {
        m_display = wl_display_connect(nullptr);
        if (!m_display)
            throw TError(translate("tova::Runtime", "Wayland のディスプレイに接続できません (WAYLAND_DISPLAY)"));
        m_registry = wl_display_get_registry(m_display);
        static const wl_registry_listener listener{&TLayerShellOutputs::onGlobal, &TLayerShellOutputs::onGlobalRemove};
        wl_registry_add_listener(m_registry, &listener, this);
        // The globals, then the outputs' first events.
        wl_display_roundtrip(m_display);
        wl_display_roundtrip(m_display);
        if (!m_compositor || !m_shm || !m_shell)
            throw TError(translate("tova::Runtime",
                                   "このデスクトップ (Wayland) は背景の層 (layer-shell) に対応していないため、壁紙を表示できません。"
                                   "sway、Hyprland、labwc、KDE Plasma などで使えます"));
        m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { dispatch(); });
    }

    ~TLayerShellOutputs() override
    {
        close();
        m_notifier.reset();
        m_pendingOutputs.clear();
        if (m_shell)
            zwlr_layer_shell_v1_destroy(m_shell);
        if (m_shm)
            wl_shm_destroy(m_shm);
        if (m_compositor)
            wl_compositor_destroy(m_compositor);
        wl_registry_destroy(m_registry);
        wl_display_disconnect(m_display);
    }

    void show(TPlayer& player, bool grow) override
    {
        m_player = &player;
        m_grow = grow;
        for (auto& [name, output] : m_pendingOutputs)
            m_outputs.emplace(name, std::make_unique<TLayerOutput>(*this, output));
        m_pendingOutputs.clear();
        flush();
    }

    void close() override
    {
        m_outputs.clear();
        m_player = nullptr;
        if (m_display)
            wl_display_flush(m_display);
    }

    std::vector<Output> outputs() const override
    {
        std::vector<Output> list;
        for (const auto& [name, output] : m_outputs)
            if (output->view() >= 0)
                list.push_back({output->view(), output->hidden()});
        return list;
    }

    TPlayer* player() const { return m_player; }
    bool grow() const { return m_grow; }
    wl_compositor* compositor() const { return m_compositor; }
    wl_shm* shm() const { return m_shm; }
    zwlr_layer_shell_v1* shell() const { return m_shell; }
    bool damagesBuffer() const { return m_compositorVersion >= 4; }
    bool scalesBuffer() const { return m_compositorVersion >= 3; }
    void flush() { wl_display_flush(m_display); }
    void outputChanged()
    {
        // Outputs the compositor closed go after the event that said so.
        QTimer::singleShot(0, this, [this] {
            std::erase_if(m_outputs, [](const auto& entry) { return entry.second->closed(); });
            emit changed();
        });
    }

private:
    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<TLayerShellOutputs*>(data);
        if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
            self->m_compositorVersion = std::min(version, 4u);
            self->m_compositor = static_cast<wl_compositor*>(
                wl_registry_bind(registry, name, &wl_compositor_interface, self->m_compositorVersion));
        } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
            self->m_shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
            self->m_shell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
        } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
            // Version 2 tells the output's scale.
            auto* output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, std::min(version, 2u)));
            if (self->m_player)
                self->m_outputs.emplace(name, std::make_unique<TLayerOutput>(*self, output));
            else
                self->m_pendingOutputs.emplace(name, output);
        }
    }

    static void onGlobalRemove(void* data, wl_registry*, uint32_t name)
    {
        auto* self = static_cast<TLayerShellOutputs*>(data);
        if (self->m_outputs.erase(name))
            self->outputChanged();
        const auto pending = self->m_pendingOutputs.find(name);
        if (pending != self->m_pendingOutputs.end()) {
            wl_output_destroy(pending->second);
            self->m_pendingOutputs.erase(pending);
        }
    }

    void dispatch()
    {
        if (wl_display_dispatch(m_display) < 0) {
            m_notifier->setEnabled(false);
            emit lost();
            return;
        }
        flush();
    }

    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    wl_compositor* m_compositor = nullptr;
    uint32_t m_compositorVersion = 0;
    wl_shm* m_shm = nullptr;
    zwlr_layer_shell_v1* m_shell = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    TPlayer* m_player = nullptr;
    bool m_grow = false;
    std::map<uint32_t, wl_output*> m_pendingOutputs;
    std::map<uint32_t, std::unique_ptr<TLayerOutput>> m_outputs;
};

TLayerOutput::TLayerOutput(TLayerShellOutputs& owner, wl_output* output) : m_owner(owner), m_output(output)
{
    static const wl_output_listener outputListener{
        [](void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*, int32_t) {},
        [](void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {},
        [](void*, wl_output*) {},
        &TLayerOutput::onScale,
    };
    wl_output_add_listener(m_output, &outputListener, this);
    m_surface = wl_compositor_create_surface(owner.compositor());
    // Clicks and the pointer go to whatever is below.
    wl_region* nothing = wl_compositor_create_region(owner.compositor());
    wl_surface_set_input_region(m_surface, nothing);
    wl_region_destroy(nothing);
    m_layer = zwlr_layer_shell_v1_get_layer_surface(owner.shell(), m_surface, m_output, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM,
                                                    "tovadra-wallpaper");
    static const zwlr_layer_surface_v1_listener layerListener{&TLayerOutput::onConfigure, &TLayerOutput::onClosed};
    zwlr_layer_surface_v1_add_listener(m_layer, &layerListener, this);
    zwlr_layer_surface_v1_set_anchor(m_layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                  ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
    // The whole output, panels or not.
    zwlr_layer_surface_v1_set_exclusive_zone(m_layer, -1);
    zwlr_layer_surface_v1_set_keyboard_interactivity(m_layer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_NONE);
    wl_surface_commit(m_surface);
    m_unanswered.setSingleShot(true);
    m_unanswered.setInterval(HiddenAfterMs);
    QObject::connect(&m_unanswered, &QTimer::timeout, [this] { setHidden(true); });
}

TLayerOutput::~TLayerOutput()
{
    if (m_view >= 0 && m_owner.player())
        m_owner.player()->removeView(m_view);
    if (m_frame)
        wl_callback_destroy(m_frame);
    freeBuffers();
    if (m_layer)
        zwlr_layer_surface_v1_destroy(m_layer);
    if (m_surface)
        wl_surface_destroy(m_surface);
    wl_output_destroy(m_output);
}

void TLayerOutput::onScale(void* data, wl_output*, int32_t factor)
{
    // A picture pixel is a pixel of the output: the buffer covers the output in its own pixels.
    static_cast<TLayerOutput*>(data)->m_scale = std::clamp(factor, 1, 8);
}

void TLayerOutput::onConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height)
{
    auto* self = static_cast<TLayerOutput*>(data);
    zwlr_layer_surface_v1_ack_configure(layer, serial);
    TPlayer* player = self->m_owner.player();
    // At most 16384 pixels a side, as any frame of ours; a compositor that cannot take a scaled
    // buffer gets one of the surface's own size.
    if (!self->m_owner.scalesBuffer())
        self->m_scale = 1;
    const QSize size(int(std::min(width, 16384u)) * self->m_scale, int(std::min(height, 16384u)) * self->m_scale);
    if (!player || size.isEmpty())
        return;
    // The same size again (sway configures more than once): nothing to change.
    if (size == self->m_size && self->m_view >= 0)
        return;
    if (size != self->m_size) {
        // No exception crosses the Wayland library's C frames: the output is given up instead.
        try {
            self->makeBuffers(size);
        } catch (const std::exception& e) {
            printMessage(errorText(e));
            self->m_closed = true;
            self->m_owner.outputChanged();
            return;
        }
    }
    if (self->m_view < 0)
        self->m_view = player->addView(size, {}, self);
    else
        player->resizeView(self->m_view, size);
    // A picture pixel is a pixel of the desktop: the output's scale, or its size with grow.
    player->setPictureScale(self->m_view, pictureScaleFor(size, self->m_scale, self->m_owner.grow()));
    if (self->m_owner.scalesBuffer())
        wl_surface_set_buffer_scale(self->m_surface, self->m_scale);
    self->m_damage = QRegion(QRect(QPoint(0, 0), size));
    for (Buffer& b : self->m_buffers)
        b.stale = self->m_damage;
    self->flush();
    self->m_owner.outputChanged();
}

void TLayerOutput::onClosed(void* data, zwlr_layer_surface_v1*)
{
    auto* self = static_cast<TLayerOutput*>(data);
    self->m_closed = true;
    self->m_owner.outputChanged();
}

void TLayerOutput::onRelease(void* data, wl_buffer* buffer)
{
    auto* self = static_cast<TLayerOutput*>(data);
    for (Buffer& b : self->m_buffers)
        if (b.buffer == buffer)
            b.busy = false;
    self->flush();
}

void TLayerOutput::onFrameDone(void* data, wl_callback* callback, uint32_t)
{
    auto* self = static_cast<TLayerOutput*>(data);
    wl_callback_destroy(callback);
    self->m_frame = nullptr;
    self->m_unanswered.stop();
    // Shown again: the player composes the current frame whole and presents it here.
    self->setHidden(false);
    self->flush();
}

void TLayerOutput::setHidden(bool hidden)
{
    if (hidden == m_hidden)
        return;
    m_hidden = hidden;
    m_owner.outputChanged();
}

void TLayerOutput::makeBuffers(QSize size)
{
    freeBuffers();
    const int stride = size.width() * 4;
    const size_t one = size_t(stride) * size.height();
    m_bytes = one * 2;
    const int fd = memfd_create("tovadra-wallpaper", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, off_t(m_bytes)) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw TError(translate("tova::Runtime", "壁紙の画面に使うメモリを確保できません"));
    }
    void* pixels = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        ::close(fd);
        throw TError(translate("tova::Runtime", "壁紙の画面に使うメモリを確保できません"));
    }
    m_pixels = static_cast<uchar*>(pixels);
    wl_shm_pool* pool = wl_shm_create_pool(m_owner.shm(), fd, int32_t(m_bytes));
    static const wl_buffer_listener listener{&TLayerOutput::onRelease};
    for (int i = 0; i < 2; ++i) {
        Buffer& b = m_buffers[i];
        b.buffer = wl_shm_pool_create_buffer(pool, int32_t(one * i), size.width(), size.height(), stride, WL_SHM_FORMAT_XRGB8888);
        wl_buffer_add_listener(b.buffer, &listener, this);
        // XRGB8888 in memory is the frames' own layout (QImage::Format_RGB32 on little-endian).
        b.image = QImage(m_pixels + one * i, size.width(), size.height(), stride, QImage::Format_RGB32);
        b.stale = QRegion(QRect(QPoint(0, 0), size));
        b.busy = false;
    }
    wl_shm_pool_destroy(pool);
    ::close(fd);
    m_size = size;
}

void TLayerOutput::freeBuffers()
{
    for (Buffer& b : m_buffers) {
        b.image = QImage();
        if (b.buffer)
            wl_buffer_destroy(b.buffer);
        b = Buffer();
    }
    if (m_pixels)
        munmap(m_pixels, m_bytes);
    m_pixels = nullptr;
    m_size = QSize();
}

void TLayerOutput::present(const QImage&, const std::vector<QRect>& rects)
{
    for (const QRect& r : rects) {
        m_damage += r;
        for (Buffer& b : m_buffers)
            b.stale += r;
    }
    flush();
}

void TLayerOutput::flush()
{
    TPlayer* player = m_owner.player();
    if (!player || m_view < 0 || m_size.isEmpty() || m_frame || m_damage.isEmpty() || m_hidden)
        return;
    Buffer* free = nullptr;
    for (Buffer& b : m_buffers)
        if (!b.busy) {
            free = &b;
            break;
        }
    if (!free)
        return;
    const QImage& frame = player->frame(m_view);
    if (frame.size() != m_size)
        return;
    for (const QRect& r : free->stale) {
        const QRect area = r.intersected(frame.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            std::memcpy(free->image.scanLine(y) + area.left() * 4, frame.constScanLine(y) + area.left() * 4,
                        size_t(area.width()) * 4);
    }
    free->stale = QRegion();
    wl_surface_attach(m_surface, free->buffer, 0, 0);
    for (const QRect& r : m_damage) {
        if (m_owner.damagesBuffer())
            wl_surface_damage_buffer(m_surface, r.x(), r.y(), r.width(), r.height());
        else
            wl_surface_damage(m_surface, r.x() / m_scale, r.y() / m_scale, r.width() / m_scale + 2, r.height() / m_scale + 2);
    }
    m_damage = QRegion();
    static const wl_callback_listener frameListener{&TLayerOutput::onFrameDone};
    m_frame = wl_surface_frame(m_surface);
    wl_callback_add_listener(m_frame, &frameListener, this);
    wl_surface_commit(m_surface);
    free->busy = true;
    m_unanswered.start();
    m_owner.flush();
}

} // namespace

std::unique_ptr<TWallpaperOutputs> layerShellOutputs()
{
    return std::make_unique<TLayerShellOutputs>();
}

} // namespace tova
