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
