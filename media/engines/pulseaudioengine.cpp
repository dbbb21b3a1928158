// The pulse engine's glue: its life, its answer to a lost server, the tick
// that keeps the streams going, and what playback and capture share.

#include "engines/pulseaudioengine.h"

#include <algorithm>

namespace pulseengine {

bool StreamPort::describe(PulseAudioEngine *owner, int rate, int portChannels)
{
    engine = owner;
    channels = size_t(portChannels);
    spec = {PA_SAMPLE_FLOAT32NE, uint32_t(rate), uint8_t(portChannels)};
    return pa_sample_spec_valid(&spec);
}

PulseAudioEngine::PulseAudioEngine()
{
    m_connection.start();
}

PulseAudioEngine::~PulseAudioEngine()
{
    // Nothing here waits on the server, so a hung one cannot hold the close.
    PulseConnection::Lock lock(m_connection);
    for (Playback &playback : m_playbacks)
        closePlayback(playback);
    for (Capture &capture : m_captures)
        closeCapture(capture);
    m_connection.close();
}

void PulseAudioEngine::connectionLost()
{
    for (Playback &playback : m_playbacks)
        if (playback.park)
            release(playback);
        else if (playback.source)
            playSilently(playback);
    for (Capture &capture : m_captures)
        if (capture.stream)
            loseCapture(capture);
    // Songs and takes keep time on the tick until a server takes them back.
    m_connection.ensureTicking();
}

pa_usec_t PulseAudioEngine::tick()
{
    pa_usec_t next = 0;
    const auto within = [&next](pa_usec_t usec) { next = next ? std::min(next, usec) : usec; };
    for (Playback &playback : m_playbacks) {
        // A song heard to its end rests corked, with nothing to publish; a
        // stopped one plays out its park on its own.
        if (!playback.source || playback.ended || playback.park)
            continue;
        if (playback.lost && m_connection.connected())
            openPlayback(playback);
        // Until a new stream takes the song over, it keeps time in silence.
        if (playback.silentSinceUsec >= 0) {
            keepTimeSilently(playback);
            if (playback.stream && !playback.ended
                && pa_stream_get_state(playback.stream) == PA_STREAM_READY) {
                // Asked every tick, so the song goes on as soon as the server plays it.
                if (pa_operation *update
                    = pa_stream_update_timing_info(playback.stream, nullptr, nullptr))
                    pa_operation_unref(update);
                fill(playback);
            }
            within(PulseConnection::shortTickUsec);
            continue;
        }
        if (playback.stream) {
            if (pa_stream_writable_size(playback.stream)
                >= pa_usec_to_bytes(playbackRequestUsec, &playback.spec))
                fill(playback);
            publishHeard(playback);
        }
        if (!playback.ended)
            within(nextReport(playback));
    }
    const int64_t now = nowUsec();
    for (Capture &capture : m_captures) {
        if (capture.stopped()) {
            if (!capture.stream || capture.taken >= capture.endTaken || now >= capture.endByUsec)
                endStopped(capture);
            else
                within(PulseConnection::shortTickUsec);
            continue;
        }
        // A placed capture runs on its own reads.
        if (!capture.target || (capture.stream && capture.alignment == Capture::Alignment::Done))
            continue;
        within(PulseConnection::shortTickUsec);
        if (!capture.stream) {
            // No capture runs: the take keeps time in silence.
            takeSilence(capture, capture.placement.takeFrameAt(now));
            if (capture.lostAtUsec >= 0 && now - capture.lostAtUsec >= serverGoneUsec) {
                capture.target->recordingWithoutServer();
                capture.lostAtUsec = -1;
            }
            if (m_connection.connected())
                openCapture(capture);
        }
        if (capture.alignment == Capture::Alignment::Waiting)
            askForAlignment(capture);
    }
    return next;
}

pa_usec_t PulseAudioEngine::nextReport(Playback &playback) const
{
    const int64_t now = nowUsec();
    if (!playback.stream || !playing(playback)) {
        playback.playsSinceUsec = -1;
        return PulseConnection::shortTickUsec;
    }
    if (playback.playsSinceUsec < 0)
        playback.playsSinceUsec = now;
    if (now - playback.playsSinceUsec < settleUsec)
        return PulseConnection::shortTickUsec;
    // The end is published when it is heard.
    if (playback.endAtUsec >= 0)
        return pa_usec_t(std::clamp<int64_t>(playback.endAtUsec - now, 1000, int64_t(reportUsec)));
    return reportUsec;
}

// PipeWire does not rewind, so nothing of a new stream is lost there.
int64_t PulseAudioEngine::leadFrames(int rate) const
{
    return m_connection.pipewire() ? 0 : usecToFrames(int64_t(leadUsec), rate);
}

// PulseAudio's reports say the frame heard; PipeWire's count a cycle's frames
// once its graph pulls them, before they are heard.
void PulseAudioEngine::takeReport(Playback &playback, const StreamReport &report) const
{
    if (!m_connection.pipewire()) {
        playback.clock.take(report, 0);
        return;
    }
    const int64_t rate = m_connection.graphRate() ? m_connection.graphRate() : 48000;
    playback.clock.takeAhead(report, pipewireMaxCycleFrames * 1000000 / rate);
}

bool PulseAudioEngine::readReport(pa_stream *stream, const pa_sample_spec &spec, bool capture,
                                  StreamReport &report)
{
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (!timing || (capture ? timing->write_index_corrupt : timing->read_index_corrupt))
        return false;
    report.atUsec = int64_t(pa_timeval_load(&timing->timestamp));
    report.indexUsec = int64_t(
        pa_bytes_to_usec(uint64_t(capture ? timing->write_index : timing->read_index), &spec));
    report.sinkUsec = int64_t(timing->sink_usec);
    report.sourceUsec = capture ? int64_t(timing->source_usec) : 0;
    return true;
}

} // namespace pulseengine

std::unique_ptr<AudioEngine> createPulseAudioEngine(bool evenWithoutServer)
{
    auto engine = std::make_unique<pulseengine::PulseAudioEngine>();
    if (!engine->waitForConnection(pulseengine::connectTimeoutUsec) && !evenWithoutServer)
        return nullptr;
    return engine;
}
