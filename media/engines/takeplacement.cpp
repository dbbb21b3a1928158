#include "engines/takeplacement.h"

#include <algorithm>
#include <cstdlib>

TakePlacement::TakePlacement(int rate, int64_t recordingStartUsec, int64_t takenFrames)
    : m_rate(rate)
    , m_startAtUsec(recordingStartUsec)
    , m_takenFrames(takenFrames)
{ }

void TakePlacement::startWith(const StreamReport &song, int64_t songFrame, int songRate)
{
    // The frame's stream time, rounded down as the server counts it.
    const auto songUsec = int64_t(uint64_t(songFrame) * 1000000 / uint64_t(songRate));
    m_startAtUsec = heardAtUsec(song, songUsec);
}

void TakePlacement::holdBeyondReport(int64_t bufferUsec, int64_t cycleUsec)
{
    m_bufferUsec = bufferUsec;
    m_cycleUsec = cycleUsec;
}

void TakePlacement::delivered(int64_t atUsec)
{
    if (m_graphRate != 0 && m_delivered < m_deliveries.size())
        m_deliveries[m_delivered++] = atUsec;
}

int64_t TakePlacement::measuredCycleUsec() const
{
    // The largest cycle, from the graph's largest quantum down, of which every
    // time between deliveries is a whole multiple (none, for two handed over
    // together), within a fifth of a cycle and 2 ms for the wake-ups' own jitter.
    constexpr int64_t largestQuantum = 8192;
    constexpr int64_t smallestQuantum = 32;
    constexpr int64_t jitterUsec = 2000;
    if (m_delivered < 3)
        return 0;
    for (int64_t quantum = largestQuantum; quantum >= smallestQuantum; quantum /= 2) {
        const int64_t cycleUsec = quantum * 1000000 / m_graphRate;
        bool fits = true;
        for (size_t delivery = 1; delivery < m_delivered && fits; ++delivery) {
            const int64_t apart = m_deliveries[delivery] - m_deliveries[delivery - 1];
            const int64_t offCycle = (apart + cycleUsec / 2) % cycleUsec - cycleUsec / 2;
            fits = std::abs(offCycle) <= std::min(cycleUsec / 5, jitterUsec);
        }
        if (fits)
            return quantum == largestQuantum ? 0 : cycleUsec;
    }
    return 0;
}

bool TakePlacement::addRoundTrip(const StreamReport &capture)
{
    if (m_estimated < m_estimates.size())
        m_estimates[m_estimated++] = captureFrame(capture, m_startAtUsec);
    return m_estimated == m_estimates.size();
}

void TakePlacement::place()
{
    auto estimates = m_estimates;
    const auto median = estimates.begin() + std::ptrdiff_t(m_estimated / 2);
    std::nth_element(estimates.begin(), median, estimates.begin() + std::ptrdiff_t(m_estimated));
    // The estimates are of the capture frame that holds the take's first; the
    // take goes on with its next.
    m_firstFrame
        = (m_estimated > 0 ? *median + m_takenFrames : 0) + usecToFrames(m_beyondUsec, m_rate);
    // The estimates took the cycle the capture asked for; the graph's own, once
    // measured, moves the take by the difference.
    if (const int64_t measured = measuredCycleUsec(); measured != 0) {
        if (m_estimated > 0)
            m_firstFrame += usecToFrames(measured - m_cycleUsec, m_rate);
        m_cycleUsec = measured;
    }
}

void TakePlacement::stopAt(const StreamReport &capture, int64_t stopUsec)
{
    m_endFrame = captureFrame(capture, stopUsec) + usecToFrames(m_beyondUsec, m_rate);
}

void TakePlacement::stopByClock(int64_t stopUsec)
{
    // The capture frame that holds the take's frame 0, then the take's frame at the stop.
    m_endFrame = m_firstFrame - m_takenFrames + takeFrameAt(stopUsec);
}

TakePlacement::Span TakePlacement::kept(int64_t from, int64_t to) const
{
    return {std::max(from, m_firstFrame), std::min(to, m_endFrame)};
}

int64_t TakePlacement::captureFrame(const StreamReport &capture, int64_t atUsec) const
{
    return usecToFrames(capturedStreamUsec(capture, m_bufferUsec + m_cycleUsec, atUsec), m_rate);
}
