#include "engines/manualaudioengine.h"
#include "files/soundreader.h"
#include "soundfixtures.h"
#include "tempdir.h"
#include "tmediaplayer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace {

// What is put around the encoder's output.
enum class Wrapping { None, LeadingJunk, ApeTag, CutShort };

// What the length is, against the encoder's input.
enum class Length {
    // With a LAME tag the decoder cuts the encoder's delay and padding off.
    OfTheEncodedSound,
    // Without one it is every frame: up to three frames more.
    OfEveryFrame,
    // Cut short, the frames that are left, whatever the tag says.
    OfWhatIsLeft,
};

struct Mp3Case
{
    const char *name;
    int rate;
    int channels;
    std::vector<std::string> lameOptions;
    Wrapping wrapping;
    Length length;
};

void PrintTo(const Mp3Case &c, std::ostream *out)
{
    *out << c.name;
}

// 1.5 KB as a broken tag leaves it: text, zeros and bytes that look like the
// start of a frame header but are none.
std::string junk()
{
    std::string bytes;
    while (bytes.size() < 1536)
        bytes += std::string("TAG remnant \xff\xe0\x00", 15) + std::string(17, '\0');
    return bytes.substr(0, 1536);
}

// An APEv2 tag of one item with header and footer, as taggers append it.
std::string apeTag()
{
    const std::string item = std::string("\x0b\0\0\0\0\0\0\0", 8) + "Title" + '\0' + "A Song Sung";
    const auto le32 = [](uint32_t value) {
        std::string bytes(4, '\0');
        for (int i = 0; i < 4; ++i)
            bytes[size_t(i)] = char(value >> (8 * i));
        return bytes;
    };
    const auto block = [&](uint32_t flags) {
        return "APETAGEX" + le32(2000) + le32(uint32_t(item.size() + 32)) + le32(1) + le32(flags)
            + std::string(8, '\0');
    };
    return block(0xa0000000u) + item + block(0x80000000u);
}

// Every frame the decoder gives from the start to the end.
std::vector<float> decodeAll(const std::string &path, int channels)
{
    SoundReader reader(path, SoundReader::Kind::Mpeg);
    std::vector<float> samples;
    std::vector<float> chunk(3000 * size_t(channels));
    while (const size_t got = reader.readFloat(chunk.data(), 3000))
        samples.insert(samples.end(), chunk.begin(),
                       chunk.begin() + std::ptrdiff_t(got * size_t(channels)));
    return samples;
}

class Mp3Files : public ::testing::TestWithParam<Mp3Case>
{
protected:
    // Not a whole number of MP3 frames, as real songs are not.
    int64_t encodedFrames() const { return int64_t(GetParam().rate) * 3 + 777; }

    std::string makeFile()
    {
        const Mp3Case &c = GetParam();
        const std::string path = folder.file(std::string(c.name) + ".mp3");
        writeMp3(path, encodedFrames(), c.rate, c.channels, c.lameOptions);
        std::string bytes = readBytes(path);
        if (c.wrapping == Wrapping::LeadingJunk)
            bytes = junk() + bytes;
        else if (c.wrapping == Wrapping::ApeTag)
            bytes += apeTag();
        else if (c.wrapping == Wrapping::CutShort)
            bytes.resize(bytes.size() * 6 / 10);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    TempDir folder;
};

TEST_P(Mp3Files, OpenWithTheExactLengthAndSeekToTheSample)
{
    const Mp3Case &c = GetParam();
    const std::string path = makeFile();
    SoundReader reader(path, SoundReader::Kind::Mpeg);
    EXPECT_EQ(reader.format().rate, c.rate);
    EXPECT_EQ(reader.format().channels, c.channels);
    const int64_t frames = reader.format().frames;
    const std::vector<float> whole = decodeAll(path, c.channels);
    const size_t channels = size_t(c.channels);
    EXPECT_EQ(frames, int64_t(whole.size() / channels));
    switch (c.length) {
    case Length::OfTheEncodedSound:
        EXPECT_EQ(frames, encodedFrames());
        break;
    case Length::OfEveryFrame:
        EXPECT_GE(frames, encodedFrames());
        EXPECT_LE(frames, encodedFrames() + 3 * 1152);
        break;
    case Length::OfWhatIsLeft:
        EXPECT_GT(frames, encodedFrames() / 2);
        EXPECT_LT(frames, encodedFrames() * 7 / 10);
        break;
    }

    // Frame edges (1152 frames, 576 for MPEG-2), the middle and the end.
    for (const int64_t at : {int64_t(0), int64_t(1), int64_t(575), int64_t(1152), int64_t(1153),
                             frames / 2 + 13, frames - 1000, frames - 1}) {
        SCOPED_TRACE(at);
        ASSERT_TRUE(reader.seek(at));
        std::vector<float> read(1000 * channels);
        const size_t got = reader.readFloat(read.data(), 1000);
        ASSERT_EQ(int64_t(got), std::min<int64_t>(1000, frames - at));
        // The same samples up to the float rounding of the decoder's filter
        // state (below 1e-7 here); a seek one sample off differs by 1e-3 or more.
        EXPECT_TRUE(std::equal(read.begin(), read.begin() + std::ptrdiff_t(got * channels),
                               whole.begin() + std::ptrdiff_t(size_t(at) * channels),
                               [](float a, float b) { return std::fabs(a - b) < 1e-6f; }));
    }
}

TEST_P(Mp3Files, PlayToTheirEnd)
{
    const std::string path = makeFile();
    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    player.FileName = path;
    player.Open();
    const int64_t frames = SoundReader(path, SoundReader::Kind::Mpeg).format().frames;
    const uint32_t length = player.Length();
    EXPECT_EQ(length, uint32_t(frames * 1000 / GetParam().rate));

    player.setPosition(length - 300);
    EXPECT_EQ(player.Position(), length - 300);
    player.Play();
    engine.advance(200);
    EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
    EXPECT_EQ(player.Position(), length - 100);
    engine.advance(200);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), length);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, Mp3Files,
    ::testing::Values(
        Mp3Case {
            "cbr_with_info", 44100, 2, {"-b", "128"}, Wrapping::None, Length::OfTheEncodedSound},
        Mp3Case {"vbr_with_xing", 44100, 2, {"-V", "4"}, Wrapping::None, Length::OfTheEncodedSound},
        Mp3Case {"vbr_without_header",
                 44100,
                 1,
                 {"-V", "4", "-t"},
                 Wrapping::None,
                 Length::OfEveryFrame},
        Mp3Case {"leading_junk",
                 48000,
                 2,
                 {"-V", "4"},
                 Wrapping::LeadingJunk,
                 Length::OfTheEncodedSound},
        Mp3Case {"id3v2_and_ape",
                 44100,
                 2,
                 {"-V", "4", "--id3v2-only", "--tt", "A Song", "--ta", "A Singer"},
                 Wrapping::ApeTag,
                 Length::OfTheEncodedSound},
        Mp3Case {"cut_short", 44100, 2, {"-V", "4"}, Wrapping::CutShort, Length::OfWhatIsLeft},
        Mp3Case {"free_format",
                 44100,
                 2,
                 {"--freeformat", "-b", "200"},
                 Wrapping::None,
                 Length::OfTheEncodedSound},
        Mp3Case {"mpeg2_22khz", 22050, 1, {"-V", "6"}, Wrapping::None, Length::OfTheEncodedSound}),
    [](const auto &info) { return ::testing::PrintToString(info.param); });

} // namespace
