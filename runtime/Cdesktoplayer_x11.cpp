#include "Cdesktoplayer.h"
#include "Ctranslation.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QRect>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <xcb/xcb.h>

namespace tova {
namespace {

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// A property of 32-bit items (windows, atoms, cardinals); empty when missing or of another kind.
std::vector<uint32_t> property32(xcb_connection_t* c, xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    std::vector<uint32_t> items;
    // Bounded: a hostile client may set a property of any length.
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, name, type, 0, 4096), nullptr);
    if (reply && reply->format == 32 && reply->type == type) {
        const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        items.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    std::free(reply);
    return items;
}

xcb_connection_t* qtConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootOf(xcb_connection_t* c)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : XCB_WINDOW_NONE;
}

// Windows of the desktop's type that are not ours: a file manager drawing the desktop's icons.
bool otherDesktopWindow(xcb_connection_t* c, xcb_window_t root)
{
    const xcb_atom_t type = internAtom(c, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t desktop = internAtom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    const xcb_atom_t clientList = internAtom(c, "_NET_CLIENT_LIST");
    const uint32_t pid = uint32_t(QCoreApplication::applicationPid());
    const xcb_atom_t pidAtom = internAtom(c, "_NET_WM_PID");
    for (uint32_t window : property32(c, root, clientList, XCB_ATOM_WINDOW)) {
        const auto types = property32(c, window, type, XCB_ATOM_ATOM);
        if (std::find(types.begin(), types.end(), desktop) == types.end())
            continue;
        const auto owner = property32(c, window, pidAtom, XCB_ATOM_CARDINAL);
        if (!owner.empty() && owner.front() == pid)
            continue;
        return true;
    }
    return false;
}

class TX11CoverWatch final : public TCoverWatch {
public:
    // Two connections: events arrive on one that never waits for a reply, so its socket says
    // when there are some (a reply awaited on a connection reads its events into a queue the
    // socket no longer tells of); every question goes over the other.
    TX11CoverWatch(xcb_connection_t* events, xcb_connection_t* c) : m_events(events), m_c(c), m_root(rootOf(c))
    {
        m_clientList = internAtom(c, "_NET_CLIENT_LIST");
        m_state = internAtom(c, "_NET_WM_STATE");
        m_maxV = internAtom(c, "_NET_WM_STATE_MAXIMIZED_VERT");
        m_maxH = internAtom(c, "_NET_WM_STATE_MAXIMIZED_HORZ");
        m_hidden = internAtom(c, "_NET_WM_STATE_HIDDEN");
        m_fullScreen = internAtom(c, "_NET_WM_STATE_FULLSCREEN");
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(m_events, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_events);
        m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_events), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readEvents(); });
        // Many events come together (a window mapped, its state set, its frame moved): one count.
        m_recount.setSingleShot(true);
        m_recount.setInterval(0);
        connect(&m_recount, &QTimer::timeout, this, [this] { recount(); });
        recount();
    }

    ~TX11CoverWatch() override
    {
        m_notifier.reset();
        xcb_disconnect(m_events);
        xcb_disconnect(m_c);
    }

    bool covered(WId window, const std::vector<WId>& ours) const override
    {
        const QRect area = rootGeometry(xcb_window_t(window));
        if (area.isEmpty())
            return false;
        // Our own windows (the wallpaper's on mirrored monitors too) never hide each other.
        std::set<xcb_window_t> own;
        for (const WId w : ours)
            own.insert(topLevel(xcb_window_t(w)));
        for (const Cover& cover : m_covers) {
            if (own.count(cover.topLevel))
                continue;
            // A maximized window leaves the panels free, so its monitor is the one it is on.
            if (cover.maximized ? area.contains(cover.area.center()) : cover.area.contains(area))
                return true;
        }
        return false;
    }

private:
    struct Cover {
        QRect area;
        bool maximized = false;
        xcb_window_t topLevel = XCB_WINDOW_NONE;
    };

    void readEvents()
    {
        bool relevant = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_events)) {
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_PROPERTY_NOTIFY) {
                const auto* e = reinterpret_cast<xcb_property_notify_event_t*>(event);
                relevant |= e->atom == m_state || e->atom == m_clientList;
            } else {
                relevant |= type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY || type == XCB_CONFIGURE_NOTIFY ||
                            type == XCB_DESTROY_NOTIFY || type == XCB_REPARENT_NOTIFY;
            }
            std::free(event);
        }
        if (xcb_connection_has_error(m_events)) {
            // The display went away: Qt's own connection ends the program; nothing more to watch.
            m_notifier->setEnabled(false);
            return;
        }
        if (relevant && !m_recount.isActive())
            m_recount.start();
    }

    QRect rootGeometry(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        xcb_translate_coordinates_reply_t* origin =
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr);
        QRect area;
        if (geometry && origin)
            area = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(geometry);
        std::free(origin);
        return area;
    }

    // The child of the root that holds window (its window manager's frame, or itself).
    xcb_window_t topLevel(xcb_window_t window) const
    {
        for (int depth = 0; depth < 64 && window != XCB_WINDOW_NONE; ++depth) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, window), nullptr);
            if (!tree)
                return XCB_WINDOW_NONE;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == m_root || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
        return window;
    }

    bool viewable(xcb_window_t window) const
    {
        xcb_get_window_attributes_reply_t* attrs =
            xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        const bool shown = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attrs);
        return shown;
    }

    void recount()
    {
        std::vector<Cover> covers;
        // Every window shown at the top (window managers' frames, and windows no manager handles:
        // screen savers and lockers) that covers an area whole.
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, m_root), nullptr);
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree);
            const int count = std::min(xcb_query_tree_children_length(tree), 4096);
            for (int i = 0; i < count; ++i) {
                if (!viewable(children[i]))
                    continue;
                const QRect area = rootGeometry(children[i]);
                if (!area.isEmpty())
                    covers.push_back({area, false, children[i]});
            }
            std::free(tree);
        }
        // Managed windows the user maximized or made full screen. Their state changes are
        // followed on each of them.
        const auto clients = property32(m_c, m_root, m_clientList, XCB_ATOM_WINDOW);
        std::set<xcb_window_t> now(clients.begin(), clients.end());
        for (xcb_window_t client : now) {
            if (m_watched.insert(client).second) {
                const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
                xcb_change_window_attributes(m_events, client, XCB_CW_EVENT_MASK, &mask);
            }
            const auto states = property32(m_c, client, m_state, XCB_ATOM_ATOM);
            auto has = [&states](xcb_atom_t a) { return std::find(states.begin(), states.end(), a) != states.end(); };
            if (has(m_hidden) || !viewable(client))
                continue;
            const bool full = has(m_fullScreen);
            const bool maximized = has(m_maxV) && has(m_maxH);
            if (!full && !maximized)
                continue;
            const QRect area = rootGeometry(client);
            if (!area.isEmpty())
                covers.push_back({area, !full, topLevel(client)});
        }
        // Windows gone from the list are no longer followed.
        for (auto it = m_watched.begin(); it != m_watched.end();)
            it = now.count(*it) ? std::next(it) : m_watched.erase(it);
        xcb_flush(m_events);
        m_covers = std::move(covers);
        emit changed();
    }

    xcb_connection_t* m_events;
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_atom_t m_clientList = 0, m_state = 0, m_maxV = 0, m_maxH = 0, m_hidden = 0, m_fullScreen = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_recount;
    std::vector<Cover> m_covers;
    std::set<xcb_window_t> m_watched;
};

// The kernel's power supplies: "type" Battery or Mains, "online" 1 while mains power is in.
QStringList supplies(const QString& type)
{
    QStringList found;
    const QDir dir(QStringLiteral("/sys/class/power_supply"));
    for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(dir.filePath(name + QStringLiteral("/type")));
        if (file.open(QIODevice::ReadOnly) && QString::fromLatin1(file.read(64)).trimmed() == type)
            found << dir.filePath(name);
    }
    return found;
}

} // namespace

bool hasBattery()
{
    return !supplies(QStringLiteral("Battery")).isEmpty();
}

bool runsOnBattery()
{
    if (!hasBattery())
        return false;
    const QStringList mains = supplies(QStringLiteral("Mains"));
    // A battery and no mains supply known: a laptop whose adapter the kernel does not list.
    for (const QString& supply : mains) {
        QFile online(supply + QStringLiteral("/online"));
        if (online.open(QIODevice::ReadOnly) && online.read(8).trimmed() == "1")
            return false;
    }
    return true;
}

QString wallpaperRefusal()
{
    if (!onX11())
        return {};
    xcb_connection_t* c = qtConnection();
    if (c && otherDesktopWindow(c, rootOf(c)))
        return translate("tova::Runtime",
                         "デスクトップはすでに別のプログラム (アイコンを表示するファイルマネージャなど) "
                         "が描いています。その下に置いた壁紙は見えないため、壁紙を始めません");
    return {};
}

void markDesktopWindow(QWidget& widget)
{
    xcb_connection_t* c = qtConnection();
    if (!onX11() || !c)
        return;
    const xcb_window_t window = xcb_window_t(widget.winId());
    // The desktop's type, set here: Qt 6.4 does not act on its widget attribute for it. Qt sets
    // the type only when the window is made or its flags change, so it stays.
    const xcb_atom_t desktop = internAtom(c, "_NET_WM_WINDOW_TYPE_DESKTOP");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &desktop);
    // On every workspace, in no task bar or pager; Qt keeps these when it maps the window.
    const xcb_atom_t states[] = {internAtom(c, "_NET_WM_STATE_SKIP_TASKBAR"), internAtom(c, "_NET_WM_STATE_SKIP_PAGER"),
                                 internAtom(c, "_NET_WM_STATE_STICKY"), internAtom(c, "_NET_WM_STATE_BELOW")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 4, states);
    const uint32_t allDesktops = 0xFFFFFFFF;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, internAtom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

std::unique_ptr<TCoverWatch> TCoverWatch::open()
{
    if (!onX11())
        return nullptr;
    xcb_connection_t* events = xcb_connect(nullptr, nullptr);
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(events) || xcb_connection_has_error(c)) {
        xcb_disconnect(events);
        xcb_disconnect(c);
        return nullptr;
    }
    return std::make_unique<TX11CoverWatch>(events, c);
}

} // namespace tova
