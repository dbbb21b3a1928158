#include "engines/takeplacement.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

TakePlacement::TakePlacement(int rate, int64_t recordingStartUsec, int64_t takenFrames)
    : m_rate(rate)
    , m_startAtUsec(recordingStartUsec)
    , m_pairedAtUsec(recordingStartUsec)
    , m_takenFrames(takenFrames)
{ }

namespace {

// A stream frame's time, rounded down as the server counts it.
int64_t streamUsecOf(int64_t frame, int rate)
{
    return int64_t(uint64_t(frame) * 1000000 / uint64_t(rate));
}

} // namespace

void TakePlacement::startWith(const StreamReport &song, const HeardStreamClock &heard,
                              int64_t songFrame, int songRate)
{
    const int64_t songUsec = streamUsecOf(songFrame, songRate);
    m_pairedAtUsec = heardAtUsec(song, songUsec);
    const int64_t startAt = heard.known() ? heard.heardAtUsec(songUsec) : m_pairedAtUsec;
    // The song's clock follows its stream where it stalls; a stall after the
    // song's frame was heard does not move when it was: the earliest time
    // the clock gave for that frame stands.
    const bool sameFrame = m_pairedWithSong && songUsec == m_startSongUsec;
    m_startAtUsec = sameFrame ? std::min(m_startAtUsec, startAt) : startAt;
    m_startSongUsec = songUsec;
    m_pairedWithSong = true;
}

void TakePlacement::startWith(const HeardStreamClock &heard, int64_t songFrame, int songRate)
{
    m_startAtUsec = m_pairedAtUsec = heard.heardAtUsec(streamUsecOf(songFrame, songRate));
    m_pairedWithSong = false;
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
        m_estimates[m_estimated++] = captureFrame(capture, m_pairedAtUsec);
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
    const auto cycleEnd = m_pairedWithSong ? std::nullopt : cycleEndReport(measured);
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

void TakePlacement::follow(const StreamReport &capture)
{
    // As a playback's report, whose stream time less its latency is heard.
    StreamReport asPlayed = capture;
    asPlayed.indexUsec += capture.sourceUsec;
    asPlayed.sourceUsec = 0;
    m_captureClock.take(asPlayed, m_cycleUsec);
}

void TakePlacement::stopAt(const StreamReport &capture, int64_t stopUsec)
{
    follow(capture);
    const int64_t capturedUsec
        = m_captureClock.heardStreamUsec(stopUsec) + m_bufferUsec + m_cycleUsec;
    m_endFrame = usecToFrames(capturedUsec, m_rate) + usecToFrames(m_beyondUsec, m_rate);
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
