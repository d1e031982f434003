/*
 * Implements THostWindow on X11 by handing the work to a THostPlayback built from the key name and
 * window id. start, stop and its finished signal pass straight through to it.
 */
#include "Chostwindow.h"

#include "Cscreensaverhost.h"

namespace tova {
namespace {

class TX11HostWindow final : public THostWindow {
public:
    TX11HostWindow(const QString& keyName, unsigned long windowId) : m_playback(keyName, windowId)
    {
        connect(&m_playback, &THostPlayback::finished, this, &THostWindow::finished);
    }
    void start() override { m_playback.start(); }
    void stop() override { m_playback.stop(); }

private:
    THostPlayback m_playback;
};

} // namespace

std::unique_ptr<THostWindow> THostWindow::open(const QString& keyName, unsigned long windowId)
{
    // windowId, 0 included, goes to THostPlayback unchecked.
    return std::make_unique<TX11HostWindow>(keyName, windowId);
}

} // namespace tova
