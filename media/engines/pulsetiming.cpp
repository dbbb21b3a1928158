#include "engines/pulsetiming.h"

#include <algorithm>
#include <cstdio>

int64_t heardStreamUsec(const StreamReport &playback, int64_t atUsec)
{
    return playback.indexUsec - playback.sinkUsec + (atUsec - playback.atUsec);
}

void HeardStreamClock::take(const StreamReport &playback, int64_t cycleUsec)
{
    const int64_t reported = ::heardStreamUsec(playback, playback.atUsec);
    int64_t carried = reported;
    if (m_known) {
        const int64_t elapsed = playback.atUsec - m_atUsec;
        carried = m_heardUsec + elapsed - elapsed * giveWayPpm / 1000000;
    }
    m_heardUsec = std::clamp(carried, reported, reported + cycleUsec);
    m_atUsec = playback.atUsec;
    m_known = true;
}

void HeardStreamClock::takeAhead(const StreamReport &playback, int64_t maxCycleUsec)
{
    const int64_t reported = ::heardStreamUsec(playback, playback.atUsec);
    if (m_known) {
        // Reports closer together than half what the index moved between
        // them saw one pull: it moved on by one cycle.
        const int64_t moved = playback.indexUsec - m_indexUsec;
        const int64_t elapsed = playback.atUsec - m_atUsec;
        if (moved > 0 && elapsed < moved / 2)
            m_cycleUsec = std::min(moved, maxCycleUsec);
        // What the reports so far allow, carried on, less sure by how far
        // the sink's clock may be off the wall clock's.
        const int64_t offBy = elapsed * sinkClockPpm / 1000000;
        m_earliestUsec += elapsed - offBy;
        m_latestUsec += elapsed + offBy;
    }
    const int64_t earliest = reported - (m_cycleUsec ? m_cycleUsec : maxCycleUsec);
    // Short of what the reports allowed by less than a cycle: the graph
    // changed its cycle (a capture joined it) while the sound went on, and
    // the span stands.
    const bool shortOfSpan
        = m_known && reported < m_earliestUsec && m_earliestUsec - reported <= maxCycleUsec;
    if (!m_known || earliest > m_latestUsec || (reported < m_earliestUsec && !shortOfSpan)) {
        // At first, or where the reports disagree (a cycle longer than the
        // one measured: a client that asked for a shorter one has gone; the
        // stream stood still), this report alone, until the cycle is seen again.
        if (m_known)
            m_cycleUsec = 0;
        m_earliestUsec = reported - (m_cycleUsec ? m_cycleUsec : maxCycleUsec);
        m_latestUsec = reported;
    } else if (!shortOfSpan) {
        m_earliestUsec = std::max(m_earliestUsec, earliest);
        m_latestUsec = std::min(m_latestUsec, reported);
    }
    // Midway while the cycle is known; without it, what the reports say.
    m_heardUsec = m_cycleUsec ? (m_earliestUsec + m_latestUsec) / 2 : m_latestUsec;
    m_atUsec = playback.atUsec;
    m_indexUsec = playback.indexUsec;
    m_known = true;
}

int64_t heardAtUsec(const StreamReport &playback, int64_t streamUsec)
{
    return playback.atUsec + streamUsec - (playback.indexUsec - playback.sinkUsec);
}

int64_t capturedStreamUsec(const StreamReport &capture, int64_t heldUsec, int64_t atUsec)
{
    return capture.indexUsec + capture.sourceUsec + heldUsec - capture.sinkUsec
        + (atUsec - capture.atUsec);
}

int64_t usecToFrames(int64_t usec, int rate)
{
    const int64_t scaled = usec * rate;
    return (scaled >= 0 ? scaled + 500000 : scaled - 500000) / 1000000;
}

int64_t graphCycleUsec(const char *nodeLatency, uint32_t graphRate)
{
    unsigned frames = 0, rate = 0;
    if (!nodeLatency || std::sscanf(nodeLatency, "%u/%u", &frames, &rate) != 2 || rate == 0
        || graphRate == 0)
        return 0;
    const uint64_t graphFrames = uint64_t(frames) * graphRate / rate;
    uint64_t quantum = 1;
    while (quantum * 2 <= graphFrames)
        quantum *= 2;
    return int64_t(quantum * 1000000 / graphRate);
}
