// The pulse engine's devices by the server's names: the default output and
// input for a calibration, and for each take the pair its round trip runs
// through, so that the delay calibrated for that pair, and none other, is added.

#include "engines/pulseaudioengine.h"

#include <cmath>
#include <string>

namespace pulseengine {

namespace {

// A device without an active port gets the same fixed name in defaultDevices and in the matchers,
// so it still compares equal to itself.
const char *portOf(const pa_sink_port_info *port)
{
    return port ? port->name : "";
}

const char *portOf(const pa_source_port_info *port)
{
    return port ? port->name : "";
}

std::string text(const char *given)
{
    return given ? given : "";
}

} // namespace

// Asks for the server's default names, then for each device named, waiting for one answer before
// the next request. One deadline, taken before the lock, covers them all, so they cannot add up to
// three timeouts. Nullopt means no connection or no end to the first request; a device that gives
// no answer only leaves its fields as they began.
std::optional<DefaultDevices> PulseAudioEngine::defaultDevices()
{
    // Filled by the answers on the main loop thread, read here once they came.
    struct Answer
    {
        pa_threaded_mainloop *loop = nullptr;
        std::string output;
        std::string input;
        DefaultDevices devices;
    } answer;
    answer.loop = m_connection.loop();
    const int64_t deadline = nowUsec() + int64_t(requestTimeoutUsec);
    PulseConnection::Lock lock(m_connection);
    if (!m_connection.connected())
        return std::nullopt;
    const auto serverAnswered = [](pa_context *, const pa_server_info *info, void *data) {
        auto &self = *static_cast<Answer *>(data);
        if (info) {
            self.output = text(info->default_sink_name);
            self.input = text(info->default_source_name);
        }
        pa_threaded_mainloop_signal(self.loop, 0);
    };
    if (!m_connection.waitForOperation(
            pa_context_get_server_info(m_connection.context(), serverAnswered, &answer), deadline))
        return std::nullopt;
    // Called for the device and again with null info at the end of the list, so only a call with
    // info may write.
    const auto outputAnswered = [](pa_context *, const pa_sink_info *info, int, void *data) {
        auto &self = *static_cast<Answer *>(data);
        if (info) {
            self.devices.pair.output = text(info->name);
            self.devices.pair.outputPort = portOf(info->active_port);
            self.devices.pair.rate = int(info->sample_spec.rate);
            self.devices.outputDescription = text(info->description);
        }
        pa_threaded_mainloop_signal(self.loop, 0);
    };
    const auto inputAnswered = [](pa_context *, const pa_source_info *info, int, void *data) {
        auto &self = *static_cast<Answer *>(data);
        if (info) {
            self.devices.pair.input = text(info->name);
            self.devices.pair.inputPort = portOf(info->active_port);
            self.devices.inputDescription = text(info->description);
        }
        pa_threaded_mainloop_signal(self.loop, 0);
    };
    if (!answer.output.empty())
        m_connection.waitForOperation(pa_context_get_sink_info_by_name(m_connection.context(),
                                                                       answer.output.c_str(),
                                                                       outputAnswered, &answer),
                                      deadline);
    if (!answer.input.empty())
        m_connection.waitForOperation(pa_context_get_source_info_by_name(m_connection.context(),
                                                                         answer.input.c_str(),
                                                                         inputAnswered, &answer),
                                      deadline);
    return answer.devices;
}

// Once the song plays, its stream and the capture's are on their devices:
// the server names them, and the answers mark the kept pairs that match.
void PulseAudioEngine::askForDevices(Capture &capture)
{
    // Returning before devicesAsked is set lets a later call try again once the song has its
    // stream.
    if (capture.devicesAsked || !capture.anchor || !capture.anchor->stream
        || capture.calibrations.empty())
        return;
    capture.devicesAsked = true;
    pa_context *context = m_connection.context();
    // Asks for the devices the streams are really on, which may differ from the defaults. The
    // capture must stay in place while the requests run, since its address is their data.
    capture.deviceRequests[0] = pa_context_get_sink_info_by_index(
        context, pa_stream_get_device_index(capture.anchor->stream), outputMatched, &capture);
    capture.deviceRequests[1] = pa_context_get_source_info_by_index(
        context, pa_stream_get_device_index(capture.stream), inputMatched, &capture);
}

// Main loop thread: compares names, allocates nothing.
void PulseAudioEngine::outputMatched(pa_context *, const pa_sink_info *info, int eol, void *capture)
{
    // Bit 1 marks a pair whose output name, port and rate agree; inputMatched adds bit 2. Each
    // answer sets only its own bit, so their order does not matter. pairMatches needs an element
    // for each calibration.
    auto &self = *static_cast<Capture *>(capture);
    if (info)
        for (size_t i = 0; i < self.calibrations.size(); ++i) {
            const DevicePair &pair = self.calibrations[i].pair;
            if (info->name && pair.output == info->name
                && pair.outputPort == portOf(info->active_port)
                && pair.rate == int(info->sample_spec.rate))
                self.pairMatches[i] |= 1;
        }
    // eol is positive at the end of the list and negative on an error; both end the request.
    // Clearing the slot keeps it from being released twice.
    if (eol != 0 && self.deviceRequests[0]) {
        pa_operation_unref(self.deviceRequests[0]);
        self.deviceRequests[0] = nullptr;
    }
}

void PulseAudioEngine::inputMatched(pa_context *, const pa_source_info *info, int eol,
                                    void *capture)
{
    // The rate is not compared here, since defaultDevices takes the pair's rate from the output.
    auto &self = *static_cast<Capture *>(capture);
    if (info)
        for (size_t i = 0; i < self.calibrations.size(); ++i) {
            const DevicePair &pair = self.calibrations[i].pair;
            if (info->name && pair.input == info->name
                && pair.inputPort == portOf(info->active_port))
                self.pairMatches[i] |= 2;
        }
    if (eol != 0 && self.deviceRequests[1]) {
        pa_operation_unref(self.deviceRequests[1]);
        self.deviceRequests[1] = nullptr;
    }
}

// Gives the delay of the first pair with both bits, 1 | 2 = 3. If two pairs differ only in their
// input, the output's answer marks them 1 and 1, and the input's may make that 1 and 3: the second
// is chosen, and a delayMs of 12.5 becomes 12500. Until both answers are in, or when no pair
// matches, the result is 0.
int64_t PulseAudioEngine::delayBeyondReportsUsec(const Capture &capture)
{
    for (size_t i = 0; i < capture.calibrations.size(); ++i)
        if (capture.pairMatches[i] == 3)
            return std::llround(capture.calibrations[i].delayMs * 1000);
    return 0;
}

} // namespace pulseengine
