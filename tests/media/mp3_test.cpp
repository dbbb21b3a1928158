#include "manualaudioengine.h"
#include "soundfixtures.h"
#include "tempdir.h"
#include "tmediaplayer.h"

#include <gtest/gtest.h>
#include <ostream>

namespace {

struct Mp3Case
{
    int rate;
    int channels;
};

void PrintTo(const Mp3Case &c, std::ostream *out)
{
    *out << c.rate << "Hz_" << c.channels << "ch";
}

class Mp3Length : public ::testing::TestWithParam<Mp3Case>
{
protected:
    uint32_t openMp3(const std::string &name, bool lengthHeader)
    {
        const std::string path = folder.file(name);
        writeMp3(path, frames(), GetParam().rate, GetParam().channels, lengthHeader);
        player.FileName = path;
        player.Open();
        return player.Length();
    }

    int64_t frames() const { return GetParam().rate * 2; }
    uint32_t milliseconds(int64_t frames) const
    {
        return uint32_t(frames * 1000 / GetParam().rate);
    }

    ManualAudioEngine engine;
    TempDir folder;
    TMediaPlayer player {engine};
};

TEST_P(Mp3Length, WithALengthHeaderIsTheEncodedSound)
{
    EXPECT_EQ(openMp3("tagged.mp3", true), milliseconds(frames()));
}

TEST_P(Mp3Length, WithoutALengthHeaderIsEveryFrameNotAGuess)
{
    const uint32_t length = openMp3("untagged.mp3", false);
    // Without the header the encoder's delay and padding cannot be cut off:
    // up to two frames of 1152 more than the encoded sound, never less.
    EXPECT_GE(length, milliseconds(frames()));
    EXPECT_LE(length, milliseconds(frames() + 3 * 1152));
    // libsndfile alone guesses from the first frame's bit rate.
    EXPECT_NE(milliseconds(libsndfileFrames(folder.file("untagged.mp3"))), length);

    for (uint32_t ms = 0; ms <= length; ms += 7) {
        player.setPosition(ms);
        ASSERT_EQ(player.Position(), ms);
    }
    player.setPosition(length - 300);
    player.Play();
    engine.advance(200);
    EXPECT_EQ(player.Position(), length - 100);
    engine.advance(200);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), length);
}

INSTANTIATE_TEST_SUITE_P(Streams, Mp3Length,
                         ::testing::Values(Mp3Case {44100, 2}, Mp3Case {44100, 1},
                                           Mp3Case {48000, 2}, Mp3Case {22050, 1},
                                           Mp3Case {16000, 2}),
                         [](const auto &info) { return ::testing::PrintToString(info.param); });

} // namespace
