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
    m_withSong = true;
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

void TakePlacement::captured(int64_t atUsec, int64_t frames)
{
    if (m_graphRate == 0)
        return;
    m_capturedFrames += frames;
    // A delivery can only come after its cycle, or hold part of one: the
    // earliest for the frames in hand is the nearest to a cycle's end.
    StreamReport delivery;
    delivery.atUsec = atUsec;
    delivery.indexUsec = m_capturedFrames * 1000000 / m_rate;
    if (!m_soonestDelivery
        || delivery.atUsec - delivery.indexUsec
            < m_soonestDelivery->atUsec - m_soonestDelivery->indexUsec)
        m_soonestDelivery = delivery;
}

int64_t TakePlacement::measuredCycleUsec() const
{
    // The largest cycle, from the graph's largest quantum down, of which the
    // time from one delivery to the next is a whole multiple (none, for two
    // handed over together), within a fifth of a cycle and 2 ms for the
    // wake-ups' own jitter. A wake-up late beyond that (a loaded machine) is
    // passed over, up to one delivery in five: the next is judged against the
    // last that fitted. A cycle that is not the graph's misses from then on.
    constexpr int64_t largestQuantum = 8192;
    constexpr int64_t smallestQuantum = 32;
    constexpr int64_t jitterUsec = 2000;
    if (m_delivered < 3)
        return 0;
    const size_t lateAllowed = (m_delivered - 1) / 5;
    for (int64_t quantum = largestQuantum; quantum >= smallestQuantum; quantum /= 2) {
        const int64_t cycleUsec = quantum * 1000000 / m_graphRate;
        size_t fitted = 0;
        size_t late = 0;
        for (size_t delivery = 1; delivery < m_delivered && late <= lateAllowed; ++delivery) {
            const int64_t apart = m_deliveries[delivery] - m_deliveries[fitted];
            const int64_t offCycle = (apart + cycleUsec / 2) % cycleUsec - cycleUsec / 2;
            if (std::abs(offCycle) <= std::min(cycleUsec / 5, jitterUsec))
                fitted = delivery;
            else
                ++late;
        }
        if (late <= lateAllowed)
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
    // The estimates took the cycle the capture asked for; the graph's own, once
    // measured, moves the take by the difference.
    const int64_t askedCycleUsec = m_cycleUsec;
    if (const int64_t measured = measuredCycleUsec(); measured != 0)
        m_cycleUsec = measured;
    // The estimates are of the capture frame that holds the take's first; the
    // take goes on with its next.
    int64_t first = 0;
    if (!m_withSong && m_soonestDelivery && m_estimated > 0)
        first = captureFrame(*m_soonestDelivery, m_startAtUsec) + m_takenFrames;
    else if (m_estimated > 0)
        first = *median + m_takenFrames + usecToFrames(m_cycleUsec - askedCycleUsec, m_rate);
    m_firstFrame = first + usecToFrames(m_beyondUsec, m_rate);
}

void TakePlacement::stopAt(const StreamReport &capture, int64_t stopUsec)
{
    m_endFrame = captureFrame(capture, stopUsec) + usecToFrames(m_beyondUsec, m_rate);
}

TakePlacement::Span TakePlacement::kept(int64_t from, int64_t to) const
{
    return {std::max(from, m_firstFrame), std::min(to, m_endFrame)};
}

int64_t TakePlacement::captureFrame(const StreamReport &capture, int64_t atUsec) const
{
    return usecToFrames(capturedStreamUsec(capture, m_bufferUsec + m_cycleUsec, atUsec), m_rate);
}
