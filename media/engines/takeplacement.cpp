#include "engines/takeplacement.h"

#include <algorithm>
#include <cmath>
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

void TakePlacement::reported(int64_t writeFrames)
{
    // Only the indices that moved on tell anything; the first cycle the
    // capture gets may be part of one, so the steps count from its end on.
    if (m_graphRate != 0 && writeFrames > 0 && m_reported < m_reportedFrames.size()
        && (m_reported == 0 || writeFrames > m_reportedFrames[m_reported - 1]))
        m_reportedFrames[m_reported++] = writeFrames;
}

int64_t TakePlacement::measuredCycleUsec() const
{
    // The largest cycle, from the graph's largest quantum down, of which every
    // step between reported indices is a whole multiple, within the frame or
    // two a capture at another rate than the graph's is rounded by.
    constexpr int64_t largestQuantum = 8192;
    constexpr int64_t smallestQuantum = 32;
    constexpr double roundingFrames = 2.0;
    if (m_reported < 3 || m_rate <= 0)
        return 0;
    for (int64_t quantum = largestQuantum; quantum >= smallestQuantum; quantum /= 2) {
        const double cycleFrames = double(quantum) * m_rate / m_graphRate;
        bool fits = true;
        for (size_t report = 1; report < m_reported && fits; ++report) {
            const double step = double(m_reportedFrames[report] - m_reportedFrames[report - 1]);
            const double offCycle = step - std::round(step / cycleFrames) * cycleFrames;
            fits = std::abs(offCycle) <= std::min(roundingFrames, cycleFrames / 5);
        }
        if (fits)
            return quantum == largestQuantum ? 0 : quantum * 1000000 / m_graphRate;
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

TakePlacement::Span TakePlacement::kept(int64_t from, int64_t to) const
{
    return {std::max(from, m_firstFrame), std::min(to, m_endFrame)};
}

int64_t TakePlacement::captureFrame(const StreamReport &capture, int64_t atUsec) const
{
    return usecToFrames(capturedStreamUsec(capture, m_bufferUsec + m_cycleUsec, atUsec), m_rate);
}
