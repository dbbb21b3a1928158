// The pulse engine's playback: a stream for each playing source, filled from
// it on the main loop thread, and the frame heard published to it.

#include "engines/pulseaudioengine.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace pulseengine {

void PulseAudioEngine::startPlayback(PlaybackSource &source)
{
    Playback fresh;
    fresh.source = &source;
    if (!fresh.describe(this, source.sourceRate(), source.sourceChannels())) {
        std::fprintf(stderr, "larkhaven: the sound server cannot play %zu channels at %d Hz.\n",
                     fresh.channels, source.sourceRate());
        return;
    }
    fresh.recent.resize(size_t(recentSeconds * source.sourceRate()) * fresh.channels);
    fresh.chunk.resize(chunkFrames * fresh.channels);
    PulseConnection::Lock lock(m_connection);
    if (resumeParked(source)) {
        m_connection.ensureTicking();
        return;
    }
    // Played from another frame: the stopped stream is silent at once.
    for (Playback &parked : m_playbacks)
        if (parked.park && parked.source == &source)
            release(parked);
    const auto slot = std::find_if(m_playbacks.begin(), m_playbacks.end(),
                                   [](const Playback &playback) { return !playback.source; });
    if (slot == m_playbacks.end())
        return;
    *slot = std::move(fresh);
    slot->lead = leadFrames(source.sourceRate());
    slot->startFrame = source.startFrame();
    // A song started with a recording that has not yet been placed sets where
    // the take begins: the take's first frame holds the sound heard with its
    // first. One that was playing a moment ago goes on as soon as it can;
    // one that starts with the recording waits for the capture and has a
    // longer lead.
    const int64_t now = nowUsec();
    const bool wasPlaying = m_lastStopped == &source && source.startFrame() >= 0
        && source.startFrame() == m_lastStoppedFrame && now - m_lastStoppedUsec < togetherUsec;
    // (A stopped song still playing out, another than this, no longer counts.)
    for (Capture &capture : m_captures)
        if (capture.target && (!capture.anchor || capture.anchor->park)
            && capture.alignment != Capture::Alignment::Done
            && now - capture.startedAtUsec < togetherUsec) {
            // A loaded machine may be slow between the two calls of a click:
            // round trips already measured placed the take by the recording's
            // start, and the song's are measured once it plays.
            cancelRequests(capture);
            capture.alignment = Capture::Alignment::Waiting;
            capture.placement.forgetRoundTrips();
            capture.anchor = &*slot;
            if (!wasPlaying) {
                slot->lead = usecToFrames(int64_t(togetherLeadUsec), source.sourceRate());
                slot->awaitedCapture = &capture.delivering;
                slot->awaitUntilUsec = now + awaitUsec;
            }
            capture.anchorFrame = slot->lead;
        }
    slot->lost = true;
    if (m_connection.connected())
        openPlayback(*slot);
    else
        playSilently(*slot); // until a server answers
    m_connection.ensureTicking();
}

void PulseAudioEngine::stopPlayback(PlaybackSource &source)
{
    PulseConnection::Lock lock(m_connection);
    m_lastStopped = &source;
    m_lastStoppedUsec = nowUsec();
    for (Playback &playback : m_playbacks) {
        if (playback.source != &source || playback.park)
            continue;
        if (playback.stream && !playback.ended && m_connection.connected()) {
            const int64_t deadline = nowUsec() + int64_t(requestTimeoutUsec);
            m_connection.waitForOperation(
                pa_stream_update_timing_info(playback.stream, signalLoop, m_connection.loop()),
                deadline);
            publishHeard(playback);
            if (park(playback)) {
                source.reportHeard(size_t(playback.pulled - playback.stopped), 0, {});
                m_lastStoppedFrame = playback.startFrame + playback.stopped;
                continue;
            }
            // The frame heard now is where the sound stops: the cork and the
            // flush make the server drop the rest at once.
            pa_operation *cork
                = pa_stream_cork(playback.stream, 1, signalLoop, m_connection.loop());
            pa_operation *flush = pa_stream_flush(playback.stream, signalLoop, m_connection.loop());
            m_connection.waitForOperation(cork, deadline);
            m_connection.waitForOperation(flush, deadline);
        }
        if (playback.silentSinceUsec >= 0 && !playback.ended)
            keepTimeSilently(playback);
        source.reportHeard(size_t(playback.pulled - playback.heard), 0, {});
        m_lastStoppedFrame = playback.startFrame + playback.heard;
        release(playback);
    }
}

bool PulseAudioEngine::park(Playback &playback)
{
    if (!playing(playback))
        return false;
    playback.stopped = std::min(playback.heard + usecToFrames(parkUsec, int(playback.spec.rate)),
                                playback.pulled);
    timeval end {};
    pa_timeval_store(&end, pa_usec_t(nowUsec() + parkUsec));
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_connection.loop());
    playback.park = api->time_new(api, &end, parkEnded, &playback);
    return true;
}

void PulseAudioEngine::holdPark(Playback &playback, int64_t untilUsec)
{
    timeval end {};
    pa_timeval_store(&end, pa_usec_t(untilUsec));
    pa_threaded_mainloop_get_api(m_connection.loop())->time_restart(playback.park, &end);
}

bool PulseAudioEngine::resumeParked(PlaybackSource &source)
{
    for (Playback &playback : m_playbacks) {
        if (!playback.park || playback.source != &source || playback.startFrame < 0
            || source.startFrame() != playback.startFrame + playback.stopped)
            continue;
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_connection.loop());
        api->time_free(playback.park);
        playback.park = nullptr;
        // This play counts from the stopped frame on; what the stream holds
        // beyond it is taken from the source again and passed over.
        playback.startFrame = source.startFrame();
        playback.base -= playback.stopped;
        playback.pulled = 0;
        playback.heard = 0;
        playback.shownFirst = playback.shownPlaying = 0;
        playback.stopped = 0;
        return true;
    }
    return false;
}

void PulseAudioEngine::parkEnded(pa_mainloop_api *api, pa_time_event *event, const timeval *,
                                 void *playback)
{
    auto &self = *static_cast<Playback *>(playback);
    api->time_free(event);
    self.park = nullptr;
    self.engine->release(self);
}

void PulseAudioEngine::release(Playback &playback)
{
    closePlayback(playback);
    for (Capture &capture : m_captures)
        if (capture.anchor == &playback)
            capture.anchor = nullptr;
    playback = Playback {};
}

void PulseAudioEngine::openPlayback(Playback &playback)
{
    playback.lost = false;
    playback.base = playback.heard;
    playback.written = 0;
    playback.clock.restart();
    playback.stream = m_connection.newStream("Song", "music", playback.spec);
    if (!playback.stream) {
        playback.lost = true;
        return;
    }
    pa_stream_set_state_callback(playback.stream, playbackState, &playback);
    pa_stream_set_write_callback(playback.stream, playbackWrite, &playback);
    pa_stream_set_underflow_callback(playback.stream, playbackUnderflow, &playback);
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.tlength = uint32_t(pa_usec_to_bytes(playbackBufferUsec, &playback.spec));
    attributes.prebuf = uint32_t(pa_usec_to_bytes(playbackStartUsec, &playback.spec));
    attributes.minreq = uint32_t(pa_usec_to_bytes(playbackRequestUsec, &playback.spec));
    attributes.fragsize = uint32_t(-1);
    const auto flags = pa_stream_flags_t(PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_playback(playback.stream, nullptr, &attributes, flags, nullptr, nullptr)
        < 0)
        closePlayback(playback);
}

void PulseAudioEngine::closePlayback(Playback &playback)
{
    if (playback.park) {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_connection.loop());
        api->time_free(playback.park);
        playback.park = nullptr;
    }
    if (playback.drain) {
        pa_operation_cancel(playback.drain);
        pa_operation_unref(playback.drain);
        playback.drain = nullptr;
    }
    playback.draining = false;
    if (!playback.stream)
        return;
    pa_stream_set_state_callback(playback.stream, nullptr, nullptr);
    pa_stream_set_write_callback(playback.stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(playback.stream, nullptr, nullptr);
    pa_stream_disconnect(playback.stream);
    pa_stream_unref(playback.stream);
    playback.stream = nullptr;
}

void PulseAudioEngine::playbackState(pa_stream *stream, void *playback)
{
    auto &self = *static_cast<Playback *>(playback);
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED) {
        // Made anew by the tick; the context's end handles a lost server.
        self.lost = true;
        self.lead = self.engine->leadFrames(int(self.spec.rate));
    }
}

void PulseAudioEngine::playbackWrite(pa_stream *stream, size_t, void *playback)
{
    auto &self = *static_cast<Playback *>(playback);
    const size_t frameBytes = self.channels * sizeof(float);
    size_t frames = pa_stream_writable_size(stream);
    if (frames == size_t(-1))
        return;
    frames /= frameBytes;
    if (self.park
        || (self.awaitedCapture && !*self.awaitedCapture && nowUsec() < self.awaitUntilUsec))
        return;
    self.awaitedCapture = nullptr;
    const int64_t recentFrames = int64_t(self.recent.size() / self.channels);
    while (frames > 0 && !self.ended) {
        // A stream made anew plays its lead until the server plays it (a server
        // just started may take a second or two), then goes on with the frame due.
        if (self.silentSinceUsec >= 0 && self.written >= self.lead
            && !self.engine->resumeOnNewStream(self))
            break;
        const size_t wanted = std::min(frames, chunkFrames);
        // The source frame to write next.
        const int64_t next = self.base + self.written - self.lead;
        if (next > self.pulled) {
            // Already in the stream from the stopped play this one goes on from.
            if (self.engine->pullUpTo(
                    self, self.pulled + std::min<int64_t>(int64_t(chunkFrames), next - self.pulled))
                == 0)
                break;
            continue;
        }
        size_t got = 0;
        if (self.written < self.lead) {
            got = size_t(std::min<int64_t>(int64_t(wanted), self.lead - self.written));
            std::fill_n(self.chunk.begin(), got * self.channels, 0.0f);
        } else if (next < self.pulled) {
            // Frames handed out before the stream was made anew.
            got = size_t(std::min<int64_t>(int64_t(wanted), self.pulled - next));
            for (size_t frame = 0; frame < got; ++frame)
                std::copy_n(self.recent.begin()
                                + std::ptrdiff_t(size_t((next + int64_t(frame)) % recentFrames)
                                                 * self.channels),
                            self.channels,
                            self.chunk.begin() + std::ptrdiff_t(frame * self.channels));
        } else {
            got = self.engine->pullUpTo(self, self.pulled + int64_t(wanted));
        }
        if (got == 0)
            break;
        pa_stream_write(stream, self.chunk.data(), got * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        self.written += int64_t(got);
        frames -= got;
    }
}

void PulseAudioEngine::fill(Playback &playback)
{
    playbackWrite(playback.stream, 0, &playback);
}

size_t PulseAudioEngine::pullUpTo(Playback &playback, int64_t frame)
{
    const int64_t recentFrames = int64_t(playback.recent.size() / playback.channels);
    const int64_t from = playback.pulled;
    while (playback.pulled < frame) {
        // The chunk holds the frames last taken.
        const size_t wanted = size_t(std::min<int64_t>(frame - playback.pulled, chunkFrames));
        const size_t got = playback.source->pull(playback.chunk.data(), wanted);
        for (size_t taken = 0; taken < got; ++taken)
            std::copy_n(
                playback.chunk.begin() + std::ptrdiff_t(taken * playback.channels),
                playback.channels,
                playback.recent.begin()
                    + std::ptrdiff_t(size_t((playback.pulled + int64_t(taken)) % recentFrames)
                                     * playback.channels));
        playback.pulled += int64_t(got);
        if (got < wanted)
            break;
    }
    return size_t(playback.pulled - from);
}

void PulseAudioEngine::playSilently(Playback &playback)
{
    closePlayback(playback);
    playback.lost = true;
    playback.lead = usecToFrames(resumeLeadUsec, int(playback.spec.rate));
    if (playback.silentSinceUsec >= 0 || playback.ended)
        return;
    // Heard on from the stream's last report, as far as it played.
    playback.silentFrom = playback.heard;
    playback.silentSinceUsec = playback.heardAtUsec >= 0 ? playback.heardAtUsec : nowUsec();
}

void PulseAudioEngine::keepTimeSilently(Playback &playback)
{
    const int rate = int(playback.spec.rate);
    const int64_t due
        = playback.silentFrom + usecToFrames(nowUsec() - playback.silentSinceUsec, rate);
    pullUpTo(playback, due + usecToFrames(silentAheadUsec, rate));
    playback.heard = std::max(playback.heard, std::min(due, playback.pulled));
    PlaybackSource &source = *playback.source;
    const size_t unheard = size_t(playback.pulled - playback.heard);
    source.reportHeard(unheard, unheard, std::chrono::steady_clock::now());
    if (unheard == 0 && source.exhausted())
        playback.ended = true; // heard to its end in silence
}

bool PulseAudioEngine::resumeOnNewStream(Playback &playback)
{
    StreamReport report;
    if (!playing(playback) || !readReport(playback.stream, playback.spec, false, report))
        return false;
    // The next frame written is heard after the lead still queued, or at once
    // when the lead has run out: it is the frame due then.
    const int rate = int(playback.spec.rate);
    const int64_t nextUsec = int64_t(pa_bytes_to_usec(
        uint64_t(playback.written) * pa_frame_size(&playback.spec), &playback.spec));
    const int64_t heardAt = std::max(heardAtUsec(report, nextUsec), nowUsec());
    const int64_t due
        = playback.silentFrom + usecToFrames(heardAt - playback.silentSinceUsec, rate);
    pullUpTo(playback, due);
    playback.base = std::min(due, playback.pulled) - playback.written + playback.lead;
    playback.silentSinceUsec = -1;
    return true;
}

void PulseAudioEngine::playbackUnderflow(pa_stream *, void *playback)
{
    auto &self = *static_cast<Playback *>(playback);
    self.clock.restart();
    // A stopped stream playing out its park runs dry by design.
    if (self.park)
        return;
    if (!self.source->exhausted())
        self.engine->countUnderrun();
    if (self.ended)
        return;
    // Ran dry: published now, and often until the server plays it steadily again.
    self.playsSinceUsec = -1;
    self.engine->publishHeard(self);
    self.engine->m_connection.ensureTicking();
}

void PulseAudioEngine::playbackDrained(pa_stream *stream, int, void *playback)
{
    auto &self = *static_cast<Playback *>(playback);
    pa_operation_unref(self.drain);
    self.drain = nullptr;
    // Everything is with the sink: the rest is heard within its latency.
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative)
        latency = 0;
    self.endAtUsec = nowUsec() + int64_t(latency);
    self.engine->m_connection.ensureTicking(latency);
}

bool PulseAudioEngine::playing(const Playback &playback) const
{
    const pa_timing_info *timing
        = playback.stream ? pa_stream_get_timing_info(playback.stream) : nullptr;
    return timing && timing->playing && !timing->read_index_corrupt && timing->read_index > 0;
}

void PulseAudioEngine::publishHeard(Playback &playback)
{
    // From the server's last report on, the stream plays in real time; before
    // the server plays it, nothing is heard.
    StreamReport report;
    const auto since = std::chrono::steady_clock::now();
    PlaybackSource &source = *playback.source;
    const bool allWritten = playback.base + playback.written - playback.lead >= playback.pulled;
    // A stream that has handed its last frame to the sink no longer counts as
    // playing, but the sink plays the rest out in real time.
    const bool streamPlays = playing(playback) || (playback.draining && allWritten);
    if (streamPlays && readReport(playback.stream, playback.spec, false, report)) {
        takeReport(playback, report);
        // PipeWire's reports are off by where in its cycle each was asked:
        // asked at every publish, some soon come from near a cycle's end. Not
        // while a recording runs: its placement pairs its own reports.
        const bool recording
            = std::any_of(m_captures.begin(), m_captures.end(),
                          [](const Capture &capture) { return capture.target != nullptr; });
        if (m_connection.pipewire() && !recording)
            if (pa_operation *update
                = pa_stream_update_timing_info(playback.stream, nullptr, nullptr))
                pa_operation_unref(update);
        const int64_t streamFrames = std::clamp(
            usecToFrames(playback.clock.heardStreamUsec(nowUsec()), int(playback.spec.rate)),
            playback.lead, std::max(playback.lead, playback.written));
        playback.heard = std::max(playback.heard, playback.base + streamFrames - playback.lead);
        playback.heardAtUsec = nowUsec();
    } else {
        playback.heardAtUsec = -1;
        playback.clock.restart();
    }
    if (source.exhausted() && allWritten) {
        if (!playback.draining) {
            playback.draining = true;
            playback.drain = pa_stream_drain(playback.stream, playbackDrained, &playback);
        }
        if (playback.endAtUsec >= 0 && nowUsec() >= playback.endAtUsec)
            playback.heard = playback.pulled;
    }
    // The position never steps back: where a report comes in behind what the
    // position already shows (near the end: the length, the window's end
    // test), it stands still until the sound catches up.
    const auto shownFrames = [&](std::chrono::steady_clock::time_point at) {
        const auto elapsed
            = std::chrono::duration_cast<std::chrono::microseconds>(at - playback.shownSince);
        return playback.shownFirst
            + std::clamp<int64_t>(usecToFrames(elapsed.count(), int(playback.spec.rate)), 0,
                                  playback.shownPlaying);
    };
    // Nor does it show the end before the end is heard: the song stops there.
    const int64_t last = playback.heard < playback.pulled ? playback.pulled - 1 : playback.pulled;
    const int64_t shown = std::min(shownFrames(since), last);
    int64_t first = playback.heard;
    auto from = since;
    if (shown > first) {
        from += std::chrono::microseconds((shown - first) * 1000000 / int64_t(playback.spec.rate));
        first = shown;
    }
    const int64_t unheard = playback.pulled - first;
    const int64_t moving = streamPlays && !playback.ended ? last - first : 0;
    source.reportHeard(size_t(unheard), size_t(moving), from);
    playback.shownFirst = first;
    playback.shownPlaying = moving;
    playback.shownSince = from;
    if (playback.heard >= playback.pulled && source.exhausted()) {
        // The end was heard: the stream rests corked until the source stops
        // (a song of length 0 ends before its stream is ready, and there is
        // nothing to cork).
        playback.ended = true;
        if (pa_operation *cork = pa_stream_cork(playback.stream, 1, nullptr, nullptr))
            pa_operation_unref(cork);
    }
}

} // namespace pulseengine
