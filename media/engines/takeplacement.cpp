#include "engines/takeplacement.h"

#include <algorithm>

TakePlacement::TakePlacement(int rate, int64_t recordingStartUsec)
    : m_rate(rate)
    , m_startAtUsec(recordingStartUsec)
{ }

void TakePlacement::startWith(const StreamReport &song, int64_t songFrame, int songRate)
{
    // The frame's stream time, rounded down as the server counts it.
    const auto songUsec = int64_t(uint64_t(songFrame) * 1000000 / uint64_t(songRate));
    m_startAtUsec = heardAtUsec(song, songUsec);
}

void TakePlacement::holdBeyondReport(int64_t bufferUsec, int64_t cycleUsec)
{
    m_heldUsec = bufferUsec + cycleUsec;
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
    m_firstFrame = m_estimated > 0 ? *median : 0;
}

void TakePlacement::stopAt(const StreamReport &capture, int64_t stopUsec)
{
    m_endFrame = captureFrame(capture, stopUsec);
}

TakePlacement::Span TakePlacement::kept(int64_t from, int64_t to) const
{
    return {std::max(from, m_firstFrame), std::min(to, m_endFrame)};
}

int64_t TakePlacement::captureFrame(const StreamReport &capture, int64_t atUsec) const
{
    return usecToFrames(capturedStreamUsec(capture, m_heldUsec, atUsec), m_rate);
}
