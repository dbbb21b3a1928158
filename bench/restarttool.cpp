// A session across a restart of the sound server, on the pulse engine: a
// song of clicks plays while a take records it from the sink's monitor; 3 s
// in, RESTART_COMMAND (run by the shell) restarts the server. Measures:
//   take_length_error  the take's length minus the time recorded (the take
//                      starts with the song's first frame, after its lead)
//   take_end_error     the take's length minus the frame that holds the sound
//                      heard at the stop: the song's frame heard just before
//                      the restart, where the take holds it, and the time
//                      from then to the stop
//   click_offset_before, click_offset_after  where the clicks sit in the take
//                      before and after the restart (median), against the song
//   end_late           when the song stopped, minus when its end was due by
//                      its position just before the restart
//
// usage: larkhaven_restart_timing WORK_DIR LABEL RESTART_COMMAND
//        (WORK_DIR holds a blank take.wav at 44.1 kHz)
// prints CSV rows: label,measure,run,value (milliseconds)

#include "engines/audioengine.h"
#include "mediadevice.h"

#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int rate = 44100;
constexpr int64_t clickSpacing = rate / 4;
constexpr int64_t songFrames = 10 * rate + 1234;
using Clock = std::chrono::steady_clock;

double milliseconds(int64_t frames)
{
    return double(frames) * 1000.0 / rate;
}

int64_t framesBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(to - from).count() * rate
        / 1000000;
}

// A mono take's samples.
std::vector<float> readTake(const std::string &path)
{
    SF_INFO info {};
    SNDFILE *file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> samples;
    if (file && info.channels == 1) {
        samples.resize(size_t(info.frames));
        sf_readf_float(file, samples.data(), info.frames);
    }
    if (file)
        sf_close(file);
    return samples;
}

// Median offset of the clicks whose song frame lies in [from, to): the take's
// frame k holds the song's frame k, as the session starts them together.
double clickOffset(const std::vector<float> &take, int64_t from, int64_t to)
{
    std::vector<int64_t> offsets;
    for (int64_t click = (from / clickSpacing + 1) * clickSpacing; click < to;
         click += clickSpacing) {
        // The first loud sample within 100 ms either side.
        for (int64_t frame = std::max<int64_t>(click - rate / 10, 0);
             frame < std::min<int64_t>(click + rate / 10, int64_t(take.size())); ++frame)
            if (std::abs(take[size_t(frame)]) > 0.2f) {
                offsets.push_back(frame - click);
                break;
            }
    }
    if (offsets.empty())
        return 1e9;
    std::nth_element(offsets.begin(), offsets.begin() + std::ptrdiff_t(offsets.size() / 2),
                     offsets.end());
    return milliseconds(offsets[offsets.size() / 2]);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: larkhaven_restart_timing WORK_DIR LABEL RESTART_COMMAND\n");
        return 2;
    }
    const std::string work = argv[1];
    const std::string label = argv[2];
    const std::string songPath = work + "/clicks.wav";
    {
        SF_INFO info {};
        info.samplerate = rate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *file = sf_open(songPath.c_str(), SFM_WRITE, &info);
        std::vector<float> samples(static_cast<size_t>(songFrames));
        for (int64_t frame = clickSpacing; frame < songFrames; frame += clickSpacing)
            samples[size_t(frame)] = 0.8f;
        sf_writef_float(file, samples.data(), songFrames);
        sf_close(file);
    }
    auto engine = createPulseAudioEngine();
    if (!engine) {
        std::fprintf(stderr, "no sound server\n");
        return 1;
    }
    MediaDevice player(*engine, songPath, SoundReader::Kind::Wave);
    MediaDevice take(*engine, work + "/take.wav", SoundReader::Kind::Wave);
    const Clock::time_point pressed = Clock::now();
    take.record();
    player.play();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const Clock::time_point before = Clock::now();
    const int64_t heardBefore = player.positionFrames();
    if (std::system(argv[3]) != 0)
        std::fprintf(stderr, "the restart command failed\n");
    for (int wait = 0; wait < 30000 && player.state() == MediaDevice::State::Playing; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const Clock::time_point ended = Clock::now();
    const Clock::time_point stopped = Clock::now();
    take.stop();
    const std::string saved = work + "/saved.wav";
    if (!take.save(saved).empty())
        return 1;
    const std::vector<float> recorded = readTake(saved);
    const auto row = [&](const char *measure, double value) {
        std::printf("%s,%s,1,%.2f\n", label.c_str(), measure, value);
    };
    row("take_length_error",
        milliseconds(int64_t(recorded.size()) - framesBetween(pressed, stopped)));
    const double offsetBefore = clickOffset(recorded, 0, heardBefore);
    row("take_end_error",
        milliseconds(int64_t(recorded.size()) - heardBefore - framesBetween(before, stopped))
            - offsetBefore);
    row("click_offset_before", offsetBefore);
    row("click_offset_after", clickOffset(recorded, heardBefore + 3 * rate / 2, songFrames));
    row("end_late", milliseconds(framesBetween(before, ended) - (songFrames - heardBefore)));
    return 0;
}
