// The pulse engine's glue: its life, its answer to a lost server, the tick
// that keeps the streams going, and what playback and capture share.

#include "engines/pulseaudioengine.h"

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
        if (playback.park) {
            release(playback);
        } else if (playback.source) {
            closePlayback(playback);
            playback.lost = true;
            playback.lead = leadFrames(int(playback.spec.rate));
        }
    for (Capture &capture : m_captures)
        if (capture.stream) {
            pa_stream_set_state_callback(capture.stream, nullptr, nullptr);
            pa_stream_set_read_callback(capture.stream, nullptr, nullptr);
            pa_stream_unref(capture.stream);
            capture.stream = nullptr;
        }
}

bool PulseAudioEngine::tick()
{
    bool busy = false;
    for (Playback &playback : m_playbacks) {
        // A song heard to its end rests corked, with nothing to publish; a
        // stopped one plays out its park on its own.
        if (!playback.source || playback.ended || playback.park)
            continue;
        busy = true;
        if (playback.lost && m_connection.connected())
            openPlayback(playback);
        if (playback.stream) {
            if (pa_stream_writable_size(playback.stream)
                >= pa_usec_to_bytes(playbackRequestUsec, &playback.spec))
                fill(playback);
            publishHeard(playback);
        }
    }
    for (Capture &capture : m_captures) {
        // A placed capture runs on its own reads.
        if (!capture.target || (capture.stream && capture.alignment == Capture::Alignment::Done))
            continue;
        busy = true;
        if (!capture.stream && m_connection.connected())
            openCapture(capture);
        if (capture.alignment == Capture::Alignment::Waiting)
            askForAlignment(capture);
    }
    return busy;
}

// PipeWire does not rewind, so nothing of a new stream is lost there.
int64_t PulseAudioEngine::leadFrames(int rate) const
{
    return m_connection.pipewire() ? 0 : usecToFrames(int64_t(leadUsec), rate);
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
