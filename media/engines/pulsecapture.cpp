// The pulse engine's capture: the recording stream, held back until the
// round trips place the take, then handed to the target as it arrives.

#include "engines/pulseaudioengine.h"

#include <algorithm>

namespace pulseengine {

void PulseAudioEngine::startCapture(RecordTarget &target)
{
    // The take starts with the sound at the call; what follows takes a while.
    const int64_t startedAt = nowUsec();
    Capture fresh;
    fresh.target = &target;
    if (!fresh.describe(this, target.targetRate(), target.targetChannels()))
        return;
    fresh.hold.resize(size_t(holdSeconds * target.targetRate()) * fresh.channels);
    fresh.silence.assign(chunkFrames * fresh.channels, 0.0f);
    if (!target.measuresTheRoundTrip())
        fresh.calibrations = loadCalibrations(calibrationFile());
    fresh.pairMatches.assign(fresh.calibrations.size(), 0);
    fresh.startedAtUsec = startedAt;
    fresh.placement = TakePlacement(target.targetRate(), fresh.startedAtUsec);
    PulseConnection::Lock lock(m_connection);
    const auto slot = std::find_if(m_captures.begin(), m_captures.end(),
                                   [](const Capture &capture) { return !capture.target; });
    if (slot == m_captures.end())
        return;
    *slot = std::move(fresh);
    for (Playback &playback : m_playbacks)
        if (playback.stream && !playback.ended && playback.silentSinceUsec < 0) {
            // The take starts with the frame heard at the call (a stopped
            // song's: the frame it goes on from).
            int64_t heard = playback.stopped;
            if (playback.park) {
                // Record pressed while the song plays: the song's Play comes
                // once the take is made, however slow a loaded machine is
                // at that; the stream plays on until then.
                holdPark(playback, startedAt + togetherUsec);
            } else {
                publishHeard(playback);
                heard
                    = playback.heard - usecToFrames(nowUsec() - startedAt, int(playback.spec.rate));
            }
            slot->anchor = &playback;
            slot->anchorFrame = heard - playback.base + playback.lead;
            break;
        }
    if (m_connection.connected())
        openCapture(*slot);
    m_connection.ensureTicking();
}

void PulseAudioEngine::stopCapture(RecordTarget &target)
{
    stopCaptureAtOnce(target);
    finishCapture(target);
}

std::optional<int64_t> PulseAudioEngine::stopCaptureAtOnce(RecordTarget &target)
{
    const int64_t stopAt = nowUsec();
    PulseConnection::Lock lock(m_connection);
    for (Capture &capture : m_captures) {
        if (capture.target != &target || capture.stopped())
            continue;
        // With no capture running, or one that has given nothing yet (a
        // microphone slow to start), the take ends with the silence up to the stop.
        const bool capturing = capture.stream && capture.gaveSound();
        // A take whose server was lost keeps time until a new capture: its
        // former capture was placed, and placing it again would pad the
        // take's start once more at its end.
        const bool placedBefore = capture.alignment == Capture::Alignment::Done || !capture.stream;
        // With no round trip yet, no song report was asked with the capture's:
        // the song's time heard, carried on, places the take.
        if (!placedBefore && capture.placement.roundTrips() == 0)
            startWithAnchor(capture, false);
        if (!capturing)
            takeSilence(capture, capture.placement.takeFrameAt(stopAt));
        // The capture's last report, which the server keeps current, ends the
        // take with the sound heard at the stop and places a take not yet
        // placed, on the round trips measured so far (this one, when there
        // were none): the stop waits for no answer.
        StreamReport report;
        const bool reported = capturing && readReport(capture.stream, capture.spec, true, report)
            && report.indexUsec != 0;
        for (Playback &playback : m_playbacks)
            if (playback.awaitedCapture == &capture.delivering)
                playback.awaitedCapture = nullptr;
        // A take placed only now ends by its own clock: the first reports of a
        // new capture disagree by several milliseconds on PipeWire, and one
        // report for the start and another for the end would cut the take
        // short or draw it out. Over a longer take the report follows the
        // device's clock.
        if (!placedBefore) {
            cancelRequests(capture);
            if (reported && capture.placement.roundTrips() == 0)
                capture.placement.addRoundTrip(report);
            place(capture, stopAt);
        } else if (reported) {
            capture.placement.stopAt(report, stopAt);
        } else {
            capture.placement.stopByClock(stopAt);
        }
        // The last of the take reaches the stream within a fragment or two:
        // the main loop hands it over.
        const int64_t toCome = capturing ? capture.placement.endFrame()
                - std::max(capture.readFrames, capture.placement.firstFrame())
                                         : 0;
        if (toCome <= 0) {
            closeCapture(capture);
            capture = Capture {};
            return std::nullopt;
        }
        capture.endTaken = capture.taken + toCome;
        // A hung server holds the take's end no longer than this.
        capture.endByUsec = stopAt + int64_t(requestTimeoutUsec);
        m_connection.ensureTicking();
        return capture.endTaken;
    }
    return std::nullopt;
}

void PulseAudioEngine::finishCapture(RecordTarget &target)
{
    PulseConnection::Lock lock(m_connection);
    for (Capture &capture : m_captures) {
        if (capture.target != &target || !capture.stopped())
            continue;
        m_connection.waitUntil([&] { return capture.taken >= capture.endTaken || !capture.stream; },
                               capture.endByUsec);
        endStopped(capture);
        capture = Capture {};
    }
}

void PulseAudioEngine::endStopped(Capture &capture)
{
    // What did not come in time is silence.
    takeSilence(capture, capture.endTaken);
    closeCapture(capture);
}

void PulseAudioEngine::openCapture(Capture &capture)
{
    // Placed anew: the take goes on where its clock stands (its start when none ran).
    capture.placement
        = TakePlacement(int(capture.spec.rate), capture.placement.startAtUsec(), capture.taken);
    capture.lostAtUsec = -1;
    capture.stream = m_connection.newStream("Recording", "production", capture.spec);
    if (!capture.stream)
        return;
    if (m_connection.pipewire())
        capture.placement.measureGraphCycle(m_connection.graphRate());
    pa_stream_set_read_callback(capture.stream, captureRead, &capture);
    pa_stream_set_latency_update_callback(capture.stream, captureReported, &capture);
    pa_buffer_attr attributes {};
    attributes.maxlength = uint32_t(-1);
    attributes.fragsize = uint32_t(pa_usec_to_bytes(captureFragmentUsec, &capture.spec));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
    if (pa_stream_connect_record(capture.stream, nullptr, &attributes, flags) < 0)
        closeCapture(capture);
}

void PulseAudioEngine::cancelRequests(Capture &capture)
{
    const auto cancel = [](pa_operation *&request) {
        if (request) {
            pa_operation_cancel(request);
            pa_operation_unref(request);
            request = nullptr;
        }
    };
    std::for_each(capture.requests.begin(), capture.requests.end(), cancel);
    std::for_each(capture.deviceRequests.begin(), capture.deviceRequests.end(), cancel);
    capture.pendingReplies = 0;
}

void PulseAudioEngine::closeCapture(Capture &capture)
{
    cancelRequests(capture);
    if (!capture.stream)
        return;
    pa_stream_set_read_callback(capture.stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(capture.stream, nullptr, nullptr);
    pa_stream_disconnect(capture.stream);
    pa_stream_unref(capture.stream);
    capture.stream = nullptr;
}

void PulseAudioEngine::loseCapture(Capture &capture)
{
    if (capture.alignment != Capture::Alignment::Done)
        place(capture); // on the round trips measured so far
    // The stream went with its context: nothing is asked of the server.
    for (pa_operation *&request : capture.requests)
        if (request) {
            pa_operation_cancel(request);
            pa_operation_unref(request);
            request = nullptr;
        }
    pa_stream_set_read_callback(capture.stream, nullptr, nullptr);
    pa_stream_set_latency_update_callback(capture.stream, nullptr, nullptr);
    pa_stream_unref(capture.stream);
    capture.stream = nullptr;
    // A new capture is placed by the take's clock alone: the song's stream goes too.
    capture.anchor = nullptr;
    capture.alignment = Capture::Alignment::Waiting;
    capture.pendingReplies = 0;
    capture.nextAskUsec = 0;
    capture.readFrames = 0;
    capture.heldFrames = 0;
    capture.lostAtUsec = nowUsec();
}

void PulseAudioEngine::takeSilence(Capture &capture, int64_t takeFrame)
{
    while (capture.taken < takeFrame) {
        const size_t count = size_t(std::min<int64_t>(takeFrame - capture.taken, chunkFrames));
        capture.target->push(capture.silence.data(), count);
        capture.taken += int64_t(count);
    }
}

void PulseAudioEngine::captureRead(pa_stream *stream, size_t, void *capture)
{
    auto &self = *static_cast<Capture *>(capture);
    const size_t frameBytes = self.channels * sizeof(float);
    const void *data = nullptr;
    size_t bytes = 0;
    const int64_t arrivedAt = nowUsec();
    const bool placing = self.alignment != Capture::Alignment::Done;
    // On PipeWire a delivery ends a graph cycle, and the report asked for
    // then shows the server's index a cycle or more on from the last.
    if (placing && self.engine->m_connection.pipewire())
        if (pa_operation *asked = pa_stream_update_timing_info(stream, nullptr, nullptr))
            pa_operation_unref(asked);
    int64_t arrived = 0;
    while (pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
        // A hole in the capture (no data) is silence.
        const auto *samples = static_cast<const float *>(data);
        const size_t frames = bytes / frameBytes;
        arrived += int64_t(frames);
        self.delivering = true;
        if (self.alignment == Capture::Alignment::Done) {
            self.engine->handOver(self, samples, frames);
        } else {
            // Held until the round trip says which frame the take starts with.
            const size_t kept
                = std::min(frames, self.hold.size() / self.channels - self.heldFrames);
            float *to = self.hold.data() + self.heldFrames * self.channels;
            if (samples)
                std::copy_n(samples, kept * self.channels, to);
            else
                std::fill_n(to, kept * self.channels, 0.0f);
            self.heldFrames += kept;
        }
        pa_stream_drop(stream);
    }
    if (placing)
        self.placement.captured(arrivedAt, arrived);
}

// Capture frames [readFrames, readFrames + frames) arrive; those the
// placement keeps go to the take.
void PulseAudioEngine::handOver(Capture &capture, const float *samples, size_t frames)
{
    const int64_t first = capture.readFrames;
    capture.readFrames += int64_t(frames);
    const auto [from, to] = capture.placement.kept(first, capture.readFrames);
    for (int64_t frame = from; frame < to;) {
        const size_t count = size_t(std::min<int64_t>(to - frame, int64_t(chunkFrames)));
        const float *chunk
            = samples ? samples + size_t(frame - first) * capture.channels : capture.silence.data();
        capture.target->push(chunk, count);
        capture.taken += int64_t(count);
        frame += int64_t(count);
    }
    m_connection.signal();
}

void PulseAudioEngine::askForAlignment(Capture &capture)
{
    if (!capture.stream || pa_stream_get_state(capture.stream) != PA_STREAM_READY
        || nowUsec() < capture.nextAskUsec)
        return;
    if (capture.anchor && !playing(*capture.anchor)) {
        // A song that does not get going within half the hold no longer sets the start.
        if (capture.heldFrames < capture.hold.size() / capture.channels / 2)
            return;
        capture.anchor = nullptr;
    }
    askForDevices(capture);
    // Asked for back to back, so the reports are close in time.
    capture.alignment = Capture::Alignment::Asked;
    auto &requests = capture.requests;
    requests[Capture::CaptureTiming]
        = pa_stream_update_timing_info(capture.stream, captureTimed, &capture);
    if (capture.anchor)
        requests[Capture::AnchorTiming]
            = pa_stream_update_timing_info(capture.anchor->stream, captureTimed, &capture);
    requests[Capture::OutputInfo] = pa_context_get_source_output_info(
        m_connection.context(), pa_stream_get_index(capture.stream), captureOutputInfo, &capture);
    capture.pendingReplies = int(std::count_if(requests.begin(), requests.end(),
                                               [](pa_operation *request) { return request; }));
    if (capture.pendingReplies == 0)
        capture.alignment = Capture::Alignment::Waiting;
}

void PulseAudioEngine::captureReported(pa_stream *stream, void *capture)
{
    auto &self = *static_cast<Capture *>(capture);
    const pa_timing_info *timing = pa_stream_get_timing_info(stream);
    if (self.alignment != Capture::Alignment::Done && timing && !timing->write_index_corrupt)
        self.placement.reported(timing->write_index / int64_t(pa_frame_size(&self.spec)));
    StreamReport report;
    if (self.gaveSound() && readReport(stream, self.spec, true, report) && report.indexUsec != 0)
        self.placement.follow(report);
}

void PulseAudioEngine::captureTimed(pa_stream *stream, int, void *capture)
{
    auto &self = *static_cast<Capture *>(capture);
    self.engine->replyArrived(
        self, stream == self.stream ? Capture::CaptureTiming : Capture::AnchorTiming);
}

void PulseAudioEngine::captureOutputInfo(pa_context *, const pa_source_output_info *info, int eol,
                                         void *capture)
{
    auto &self = *static_cast<Capture *>(capture);
    if (info) {
        const PulseConnection &connection = self.engine->m_connection;
        self.placement.holdBeyondReport(
            int64_t(info->buffer_usec),
            connection.pipewire() ? graphCycleUsec(pa_proplist_gets(info->proplist, "node.latency"),
                                                   connection.graphRate())
                                  : 0);
    }
    if (eol != 0)
        self.engine->replyArrived(self, Capture::OutputInfo);
}

void PulseAudioEngine::replyArrived(Capture &capture, Capture::Request request)
{
    pa_operation_unref(capture.requests[request]);
    capture.requests[request] = nullptr;
    if (--capture.pendingReplies == 0)
        align(capture);
}

void PulseAudioEngine::align(Capture &capture)
{
    // Until the capture delivers, its report only extrapolates: asked again later.
    StreamReport report;
    if (!readReport(capture.stream, capture.spec, true, report) || report.indexUsec == 0) {
        capture.alignment = Capture::Alignment::Waiting;
        return;
    }
    startWithAnchor(capture, true);
    const bool enough = capture.placement.addRoundTrip(report);
    capture.nextAskUsec = nowUsec() + alignmentAskUsec;
    if (!enough) {
        capture.alignment = Capture::Alignment::Waiting;
        return;
    }
    place(capture);
}

void PulseAudioEngine::startWithAnchor(Capture &capture, bool pairedWithRoundTrip)
{
    // Without a song, the take starts with the sound at the microphone when
    // the recording started; with one, with the sound heard with its first
    // frame (not before the song's stream plays: until then no report says
    // when that is).
    StreamReport song;
    Playback *anchor = capture.anchor;
    if (!anchor || !anchor->stream || !playing(*anchor)
        || !readReport(anchor->stream, anchor->spec, false, song))
        return;
    takeReport(*anchor, song);
    const int rate = int(anchor->spec.rate);
    if (pairedWithRoundTrip)
        capture.placement.startWith(song, anchor->clock, capture.anchorFrame, rate);
    else
        capture.placement.startWith(anchor->clock, capture.anchorFrame, rate);
}

void PulseAudioEngine::place(Capture &capture, std::optional<int64_t> stopUsec)
{
    capture.placement.delayBeyondReports(delayBeyondReportsUsec(capture));
    capture.placement.place();
    capture.alignment = Capture::Alignment::Done;
    if (stopUsec)
        capture.placement.stopByClock(*stopUsec);
    // A capture that began late is padded with silence at the start.
    const int64_t late = capture.placement.paddingFrames();
    capture.readFrames = -late;
    handOver(capture, nullptr, size_t(late));
    handOver(capture, capture.hold.data(), capture.heldFrames);
}

} // namespace pulseengine
