#pragma once
// Smooth motion's clock, shared by every window that plays a scene smoothly: frames as often as
// the screen refreshes, positions between the samples of two ticks (TPlayback::composeBetween).
#include "Cplayback.h"

#include <algorithm>
#include <cmath>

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
    double advanceTo(TPlayback& playback, double elapsedTicks)
    {
        const double step = std::clamp(elapsedTicks - m_clock, 0.0, 1.0);
        m_clock = std::max(m_clock, elapsedTicks);
        m_position += step;
        const double whole = std::floor(m_position);
        while (double(playback.frameCount()) < whole)
            playback.advance();
        return m_position - whole;
    }

private:
    double m_clock = 0;    // elapsed ticks seen by the last frame
    double m_position = 0; // ticks played, with the fraction
};

} // namespace tova
