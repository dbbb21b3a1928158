// The SDL engine's underrun count on SDL's dummy driver, which asks for output
// buffers in real time and plays them nowhere. The sources count the buffers
// they were asked for, so the test judges from counts, not from time.
// Threads: the test thread starts and stops the source; SDL's output thread
// calls pull, reportHeard and exhausted.

#include "engines/audioengine.h"
#include "engines/audioports.h"
#include "engines/manualaudioengine.h"
#include "mediadevice.h"
#include "statehome.h"
#include "tempdir.h"
#include "usernotices.h"
#include "wavfixture.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// A sound at the output's own format, so a buffer is never held back by a
// resampler: `frames` frames, then either its end or nothing more for ever.
class CountingSource final : public PlaybackSource
{
public:
    CountingSource(size_t frames, bool ends)
        : m_remaining(frames)
        , m_ends(ends)
    { }

    int sourceRate() const override { return 44100; }
    int sourceChannels() const override { return 2; }
    size_t pull(float *samples, size_t frames) override
    {
        const size_t got = std::min(frames, m_remaining);
        std::fill_n(samples, got * 2, 0.25f);
        m_remaining -= got;
        return got;
    }
    // The engine reports once a buffer on its audio thread, and once more at
    // the stop on the caller's, which is no buffer.
    void reportHeard(size_t, size_t, std::chrono::steady_clock::time_point) override
    {
        if (std::this_thread::get_id() != m_caller)
            m_buffers.fetch_add(1);
    }
    bool exhausted() const override { return m_ends && m_remaining == 0; }

    // Output buffers the engine has asked this source for.
    int buffers() const { return m_buffers.load(); }

private:
    size_t m_remaining;
    const bool m_ends;
    std::atomic<int> m_buffers {0};
    const std::thread::id m_caller = std::this_thread::get_id();
};

struct UnderrunCase
{
    const char *name;
    size_t frames;
    bool ends;
    // Buffers that were served in full before the source ran dry.
    int fullBuffers;
    bool counts;
};

void PrintTo(const UnderrunCase &underrunCase, std::ostream *out)
{
    *out << underrunCase.name;
}

class SdlUnderruns : public ::testing::TestWithParam<UnderrunCase>
{
};

// Every buffer a playing source cannot fill counts, unless the source has ended.
TEST_P(SdlUnderruns, CountBuffersASourceRanDryBeforeItsEnd)
{
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    const UnderrunCase &underrunCase = GetParam();
    CountingSource source(underrunCase.frames, underrunCase.ends);
    engine->startPlayback(source);
    // Enough buffers that a count per buffer shows; the bound only stops a hang.
    const int buffers = underrunCase.fullBuffers + 4;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (source.buffers() < buffers && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    engine->stopPlayback(source);
    ASSERT_GE(source.buffers(), buffers);
    const int expected = underrunCase.counts ? source.buffers() - underrunCase.fullBuffers : 0;
    EXPECT_EQ(engine->underruns(), uint64_t(expected));
}

// The output buffer is 4096 frames: 6000 frames fill one and part of the next.
INSTANTIATE_TEST_SUITE_P(Sources, SdlUnderruns,
                         ::testing::Values(UnderrunCase {"NeverDelivers", 0, false, 0, true},
                                           UnderrunCase {"Ended", 0, true, 0, false},
                                           UnderrunCase {"EndsInABuffer", 6000, true, 1, false},
                                           UnderrunCase {"RunsDryInABuffer", 6000, false, 1, true}),
                         [](const auto &info) { return std::string(info.param.name); });

// Captured sound the device's ring has no room for (its I/O thread fell four
// seconds behind) is lost: each such push counts, and the user hears of it once.
TEST(CaptureOverruns, AreCountedAndToldOnce)
{
    const ScopedStateHome stateHome;
    const TempDir folder;
    const std::string path = folder.file("take.wav");
    writeWav(path, 0, 44100, 2);
    ManualAudioEngine engine;
    UserNotices notices;
    std::vector<std::string> told;
    notices.onUserNotice = [&](const std::string &notice) { told.push_back(notice); };
    MediaDevice take(engine, path, SoundReader::Kind::Wave, &notices);
    take.record();
    // The audio thread's pushes, as a stalled I/O thread leaves them.
    const std::vector<float> tenth(4410 * 2, 0.25f);
    take.push(tenth.data(), 4410);
    EXPECT_EQ(take.overruns(), 0u);
    const std::vector<float> sixSeconds(6 * 44100 * 2 + 2 * 1231, 0.25f);
    take.push(sixSeconds.data(), sixSeconds.size() / 2);
    take.push(sixSeconds.data(), sixSeconds.size() / 2);
    EXPECT_EQ(take.overruns(), 2u);
    take.stop();
    take.record();
    take.push(sixSeconds.data(), sixSeconds.size() / 2);
    take.stop();
    EXPECT_EQ(take.overruns(), 3u);
    EXPECT_EQ(told,
              std::vector<std::string> {"Some of the recording was lost: the computer did "
                                        "not keep up with the microphone."});
}

} // namespace
