// Every way the recorder lets go of an unsaved take keeps the take on disk;
// a saved take leaves nothing behind.

#include "takes/journalfolder.h"
#include "tbutton.h"
#include "tmediaplayer.h"
#include "transportfixture.h"

#include <QLineEdit>
#include <algorithm>
#include <sndfile.h>

namespace fs = std::filesystem;

namespace {

// Runs from 1/32768 at frame 0 to 4000/32768 at frame 3999, then starts over. Each value is a
// whole 16-bit step, so it can be compared exactly after a trip through the file, and none is
// zero, so a silent gap would show.
float ramp(uint64_t frame, int)
{
    return float((frame % 4000) + 1) / 32768.0f;
}

// One way to let go of a take: act does it to the window, kept says whether a journal must remain
// afterwards.
struct DiscardPath
{
    const char *name;
    std::function<void(TransportFixture &)> act;
    bool kept;
};

void PrintTo(const DiscardPath &path, std::ostream *out)
{
    *out << path.name;
}

class DiscardedTake : public TransportFixture, public ::testing::WithParamInterface<DiscardPath>
{
protected:
    // The template and the variable are in place before the base fixture is set up; the folder
    // comes first because copy_file does not create it.
    void SetUp() override
    {
        // Create and Clear All copy the template from the data home.
        fs::create_directories(dataHome.file("larkhaven"));
        fs::copy_file(LARKHAVEN_TEMPLATE_FILE, dataHome.file("larkhaven/dontdel"));
        setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
        TransportFixture::SetUp();
    }

    void TearDown() override
    {
        TransportFixture::TearDown();
        unsetenv("XDG_DATA_HOME");
    }

    // With an error code, a folder that cannot be read gives an empty list instead of an
    // exception.
    std::vector<std::string> journals() const
    {
        std::vector<std::string> paths;
        std::error_code error;
        for (const auto &entry : fs::directory_iterator(stateHome.takes(), error))
            paths.push_back(entry.path().string());
        return paths;
    }

    TempDir dataHome;
};

TEST_P(DiscardedTake, LeavesAFinishedJournalHoldingTheTake)
{
    writeBlankRecording("blank.wav");
    openRecording("blank.wav");
    engine.setMicrophone(ramp);
    // Not a whole second, nor a whole number of the engine's buffers.
    form->Image4Click();
    for (int step = 0; step < 12; ++step)
        advance(107);
    form->Image5Click();
    // 12 steps of 107 ms are 1284 ms, which is 56624 whole frames; turned back into milliseconds
    // these give 1283, as the fraction is dropped twice.
    const int64_t recorded = 1284 * 44100 / 1000;
    ASSERT_EQ(form->MediaPlayer2->Length(), uint32_t(recorded * 1000 / 44100));

    // The action may destroy the window, so from here on the test looks only at the disk.
    GetParam().act(*this);

    const std::vector<std::string> kept = journals();
    if (!GetParam().kept) {
        EXPECT_TRUE(kept.empty());
        return;
    }
    ASSERT_EQ(kept.size(), 1u);
    // A journal still unfinished would be found by recovery, so an empty answer means the action
    // itself finished it.
    EXPECT_TRUE(recoverJournals(stateHome.takes()).empty()) << "left open";
    const WavContent content = readWav(kept.front());
    ASSERT_EQ(content.rate, 44100) << "the blank recording's own format";
    ASSERT_EQ(content.frames(), recorded);
    for (int64_t frame = 0; frame < content.frames(); ++frame)
        ASSERT_EQ(content.samples[size_t(frame)], ramp(uint64_t(frame), 0)) << frame;
    SF_INFO info {};
    SNDFILE *file = sf_open(kept.front().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    // The title names the recording the take was made for, by its full path.
    EXPECT_EQ(std::string(sf_get_string(file, SF_STR_TITLE)), folder.file("blank.wav"));
    sf_close(file);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, DiscardedTake,
    ::testing::Values(
        DiscardPath {"AnotherFileChosen",
                     [](TransportFixture &t) { t.openRecording(QStringLiteral("take.wav")); },
                     true},
        DiscardPath {"Create",
                     [](TransportFixture &t) {
                         t.form->Edit2->setText(QStringLiteral("new.wav"));
                         t.form->Button2Click();
                     },
                     true},
        DiscardPath {"ClearAll", [](TransportFixture &t) { t.form->Button3Click(); }, true},
        DiscardPath {"WindowClosed",
                     [](TransportFixture &t) {
                         t.form->show();
                         t.form->close();
                         // Closing leaves the object alive; only the reset runs its destructor.
                         t.form.reset();
                     },
                     true},
        DiscardPath {"FailedOpen",
                     [](TransportFixture &t) { t.openRecording(QStringLiteral("bad.wav")); }, true},
        DiscardPath {"Saved", [](TransportFixture &t) { t.form->Button1Click(); }, false}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
