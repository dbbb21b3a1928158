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
    m_capturedFrames += frames;
    if (m_graphRate != 0 && m_capturedCount < m_captured.size())
        m_captured[m_capturedCount++] = {atUsec, m_capturedFrames};
}

std::optional<StreamReport> TakePlacement::cycleEndReport(int64_t cycleUsec) const
{
    if (m_capturedCount == 0)
        return std::nullopt;
    // A delivery comes only after its cycle's end, mostly soon after it: laid
    // on the cycle, most sit close together, the soonest of them nearest the
    // end; a wake-up late by much (a loaded machine) sits apart, later.
    const auto onCycle = [cycleUsec](int64_t usec) {
        return (usec % cycleUsec + cycleUsec + cycleUsec / 2) % cycleUsec - cycleUsec / 2;
    };
    int64_t cycleEndUsec = m_captured[0].atUsec;
    if (cycleUsec != 0) {
        std::array<int64_t, 48> apart {};
        for (size_t delivery = 0; delivery < m_capturedCount; ++delivery)
            apart[delivery] = onCycle(m_captured[delivery].atUsec - m_captured[0].atUsec);
        const auto middle = apart.begin() + std::ptrdiff_t(m_capturedCount / 2);
        std::nth_element(apart.begin(), middle, apart.begin() + std::ptrdiff_t(m_capturedCount));
        const int64_t typicalUsec = m_captured[0].atUsec + *middle;
        int64_t soonest = 0;
        for (size_t delivery = 0; delivery < m_capturedCount; ++delivery)
            if (const int64_t off = onCycle(m_captured[delivery].atUsec - typicalUsec);
                off >= -cycleUsec / 4)
                soonest = std::min(soonest, off);
        cycleEndUsec = typicalUsec + soonest;
    }
    // Each delivery at the end of its cycle (one a little before the soonest
    // is of the same cycle); the one with the most in hand for that moment
    // left nothing of the cycle behind.
    std::optional<StreamReport> best;
    for (size_t delivery = 0; delivery < m_capturedCount; ++delivery) {
        StreamReport report;
        report.atUsec = m_captured[delivery].atUsec;
        if (cycleUsec != 0) {
            const int64_t sinceEnd = report.atUsec - cycleEndUsec + cycleUsec / 4;
            report.atUsec -= (sinceEnd % cycleUsec + cycleUsec) % cycleUsec - cycleUsec / 4;
        }
        report.indexUsec = m_captured[delivery].frames * 1000000 / m_rate;
        if (!best || report.atUsec - report.indexUsec < best->atUsec - best->indexUsec)
            best = report;
    }
    return best;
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
    const int64_t measured = measuredCycleUsec();
    if (measured != 0)
        m_cycleUsec = measured;
    // The estimates are of the capture frame that holds the take's first; the
    // take goes on with its next.
    const int64_t cycleShift = usecToFrames(m_cycleUsec - askedCycleUsec, m_rate);
    const auto cycleEnd = m_withSong ? std::nullopt : cycleEndReport(measured);
    int64_t first = 0;
    if (cycleEnd && m_estimated > 0) {
        // A report, too, holds the index of a cycle that ended by its stamp:
        // whichever comes nearest to a cycle's end places the take.
        const int64_t latest = *std::max_element(m_estimates.begin(),
                                                 m_estimates.begin() + std::ptrdiff_t(m_estimated));
        first
            = std::max(captureFrame(*cycleEnd, m_startAtUsec), latest + cycleShift) + m_takenFrames;
    } else if (m_estimated > 0) {
        first = *median + m_takenFrames + cycleShift;
    }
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
