#pragma once
// A saver session driven as the saver's first window drives it, for the session tests and the
// runtime benchmark.
#include "Cplayer.h"
#include "Csaversession.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

namespace tovatest {

// The session with the first screen's view (number 0), as the saver's first window makes it.
inline bool setupWithView(tova::TSaverSession& s, QSize size, const std::function<QImage()>& desktop, bool music = true,
                          const QString& file = {})
{
    try {
        const bool playing = s.setup(music, file);
        s.player().addView(size, desktop);
        return playing;
    } catch (...) {
        s.player().addView(size, desktop);
        throw;
    }
}
// One frame of every view, as the timer makes it; the first view's frame.
inline const QImage& tick(tova::TSaverSession& s)
{
    s.player().step();
    return s.player().frame(0);
}
inline const QImage& smoothFrame(tova::TSaverSession& s, double elapsedTicks)
{
    s.player().step(elapsedTicks);
    return s.player().frame(0);
}

} // namespace tovatest
