/*
 * Turns a saver session into a moving wallpaper. TWallpaper loads the scene without music, gives
 * the player to a TWallpaperOutputs that makes one view per output, and then pauses views and
 * music as outputs are covered or the machine runs on battery. TDesktopWindowOutputs is the
 * toolkit-window kind: one bottom-level, input-transparent window per QScreen, kept in step with
 * screens as they come and go, with TCoverWatch telling which are hidden. updatePauses runs at
 * start, on each changed() of the outputs and on the power timer; stop() closes the outputs before
 * the session's clean-up.
 */
#include "Cwallpaper.h"
#include "Ctranslation.h"

#include "Cdesktoplayer.h"
#include "Cerrors.h"
#include "Cmessagehook.h"
#include "Cregmanage.h"
#include "Csaverscreen.h"
#include "Csaversession.h"
#include "Cwallpaperoutputs.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace tova {
namespace {

// A saver window turned into the desktop's: below every window, never focused, and input goes
// through it to whatever lies below.
class TWallpaperScreen final : public TSaverScreen {
public:
    TWallpaperScreen()
    {
        setObjectName(QStringLiteral("TWallpaperScreen"));
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                       Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setMouseTracking(false);
    }
};

class TDesktopWindowOutputs final : public TWallpaperOutputs {
public:
    void show(TPlayer& player, bool grow) override
    {
        m_grow = grow;
        // A non-empty refusal throws before any state is set, so nothing shows.
        const QString refusal = wallpaperRefusal();
        if (!refusal.isEmpty())
            throw TError(refusal);
        m_player = &player;
        // Covers the screens present now; the connections below handle later ones.
        follow();
        auto follow = [this] { this->follow(); };
        // Queued: follow runs from the event loop after the screen change, not inside the signal.
        connect(qGuiApp, &QGuiApplication::screenAdded, this, follow, Qt::QueuedConnection);
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, follow, Qt::QueuedConnection);
        // open() may give null: then no output ever reports hidden.
        m_covers = TCoverWatch::open();
        if (m_covers)
            connect(m_covers.get(), &TCoverWatch::changed, this, &TWallpaperOutputs::changed);
    }

    void close() override
    {
        m_covers.reset();
        m_windows.clear();
        m_player = nullptr;
    }

    std::vector<Output> outputs() const override
    {
        std::vector<WId> ours;
        for (const auto& window : m_windows)
            ours.push_back(window->effectiveWinId());
        std::vector<Output> list;
        for (const auto& window : m_windows)
            list.push_back({window->view(), m_covers && m_covers->covered(window->effectiveWinId(), ours)});
        return list;
    }

private:
    void follow()
    {
        if (!m_player)
            return;
        // A window whose screen has gone is dropped first; then only screens without a window get
        // one, so no screen gets two.
        std::erase_if(m_windows, [](const std::unique_ptr<TSaverScreen>& w) { return w->coveredScreen() == nullptr; });
        for (QScreen* screen : QGuiApplication::screens()) {
            const bool shown = std::any_of(m_windows.begin(), m_windows.end(),
                                           [screen](const auto& w) { return w->coveredScreen() == screen; });
            if (shown)
                continue;
            auto window = std::make_unique<TWallpaperScreen>();
            window->cover(screen);
            // The desktop as it is now holds other programs' windows: a scene with the desktop
            // as its background shows black behind it instead.
            window->attach(*m_player, m_grow, false);
            markDesktopWindow(*window);
            window->show();
            m_windows.push_back(std::move(window));
        }
        // Emitted even when nothing was added, so the pauses are worked out again.
        emit changed();
    }

    TPlayer* m_player = nullptr;
    bool m_grow = false;
    std::vector<std::unique_ptr<TSaverScreen>> m_windows;
    std::unique_ptr<TCoverWatch> m_covers;
};

// How often the power supply is looked at while the battery option is on and there is a battery.
constexpr int PowerCheckMs = 30000;

} // namespace

std::unique_ptr<TWallpaperOutputs> desktopWindowOutputs()
{
    return std::make_unique<TDesktopWindowOutputs>();
}

TWallpaper::TWallpaper(const QString& keyName, const QString& sceneFile, std::unique_ptr<TWallpaperOutputs> outputs)
    : m_keyName(keyName), m_sceneFile(sceneFile), m_session(std::make_unique<TSaverSession>(keyName)),
      m_outputs(std::move(outputs))
{
    // 30 s; the timer starts only in start().
    m_power.setInterval(PowerCheckMs);
    connect(&m_power, &QTimer::timeout, this, [this] { updatePauses(); });
    connect(m_outputs.get(), &TWallpaperOutputs::changed, this, [this] { updatePauses(); });
    connect(m_outputs.get(), &TWallpaperOutputs::lost, this, &TWallpaper::lost);
}

TWallpaper::~TWallpaper()
{
    stop();
}

void TWallpaper::start()
{
    // Music is off unless asked for: a wallpaper plays all day under other programs' sound.
    if (!m_session->setup(false, m_sceneFile))
        throw TError(translate("tova::Runtime", "壁紙にするシーンが決まっていません。シーンファイルを指定してください"));
    TRegManage& reg = m_session->data()->RegManage();
    // "wallpaperMusic" is off when missing, "wallpaperBatteryPause" on.
    m_withMusic = reg.readInteger(m_keyName, QStringLiteral("wallpaperMusic"), 0) != 0;
    m_batteryPause = reg.readInteger(m_keyName, QStringLiteral("wallpaperBatteryPause"), 1) != 0;
    // show() may throw; the destructor's stop() still cleans up the session set up above.
    m_outputs->show(m_session->player(), m_session->growWithScreen());
    if (m_withMusic) {
        QString error;
        // A failure is reported only when it comes with an error text.
        if (!m_session->player().startMusic(&error) && !error.isEmpty())
            printMessage(translate("tova::Runtime", "BGM を再生できません: %1").arg(error));
    }
    // Without a battery the timer stays off; changed() still checks the power at each call.
    if (m_batteryPause && hasBattery())
        m_power.start();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen's refresh rate, 0 when there is no screen.
    m_session->player().start(primary ? primary->refreshRate() : 0.0);
    // Pauses apply at once, not after the first 30 s tick.
    updatePauses();
}

void TWallpaper::stop()
{
    if (m_stopped)
        return;
    // Set first, so an updatePauses reached from a signal during close() does nothing.
    m_stopped = true;
    m_power.stop();
    // The views go before the session's clean-up frees what they show.
    m_outputs->close();
    m_session->cleanUp();
}

void TWallpaper::updatePauses()
{
    if (m_stopped)
        return;
    // On battery every view pauses, covered or not.
    const bool battery = m_batteryPause && runsOnBattery();
    TPlayer& player = m_session->player();
    bool anySeen = false;
    for (const auto& output : m_outputs->outputs()) {
        const bool hidden = battery || output.hidden;
        player.setViewPaused(output.view, hidden);
        // For example, with two outputs and one covered, anySeen is true and the music keeps
        // playing.
        anySeen |= !hidden;
    }
    if (!m_withMusic)
        return;
    // Nobody sees it: nobody wants its music either.
    if (!anySeen && player.hasMusic()) {
        player.stopMusic();
        // Marks that the music was stopped here, so only that stop is undone below.
        m_musicPaused = true;
    } else if (anySeen && m_musicPaused) {
        m_musicPaused = false;
        // Music comes back once any output is seen again.
        player.startMusic();
    }
}

} // namespace tova
