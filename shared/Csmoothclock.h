#pragma once
// Smooth motion's clock, shared by every window that plays a scene smoothly: frames as often as
// the screen refreshes, positions between the samples of two ticks (TPlayback::composeBetween).
#include "Cplayback.h"

#include <algorithm>

namespace tova {

class TSmoothClock {
public:
    // The timer interval in ms for a screen of refreshRate Hz (unknown or nonsense: 60 Hz).
    static int interval(double refreshRate)
    {
        const double rate = refreshRate >= 1 ? refreshRate : 60.0;
        return std::clamp(int(1000.0 / rate), 4, TPlayback::TimerInterval);
    }

    // Moves playback on to elapsedTicks (the time since the first frame in ticks, ms / 100) and
    // returns the fraction of the way from its current tick to the next. A late frame moves on
    // by one tick at most, so the motion slows on a slow machine instead of jumping, as the
    // plain ticks do.
    // Clock: anything that moves on one tick with advance() (TPlayback, the player's clock).
    template <class Clock>
    double advanceTo(Clock& playback, double elapsedTicks)
    {
        const double step = std::clamp(elapsedTicks - m_clock, 0.0, 1.0);
        m_clock = std::max(m_clock, elapsedTicks);
        m_fraction += step;
        while (m_fraction >= 1.0) {
            playback.advance();
            m_fraction -= 1.0;
        }
        return m_fraction;
    }

private:
    double m_clock = 0;    // elapsed ticks seen by the last frame
    double m_fraction = 0; // of the way from the playback's current tick to the next
};

} // namespace tova
