#include "fileerror.h"
#include "lyricsreader.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> readAllLines(const std::string &path)
{
    LyricsReader reader(path);
    std::vector<std::string> lines;
    std::string line;
    while (reader.readLine(line))
        lines.push_back(line);
    reader.close();
    return lines;
}

struct LineCase
{
    const char *name;
    std::string bytes;
    std::vector<std::string> lines;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const LineCase &c, std::ostream *out)
{
    *out << c.name;
}

class LyricsReaderLines : public ::testing::TestWithParam<LineCase>
{
};

TEST_P(LyricsReaderLines, SplitsAsTheFileFormatSays)
{
    const TempDir folder;
    const std::string path = folder.write("lyrics.txt", GetParam().bytes);
    EXPECT_EQ(readAllLines(path), GetParam().lines);
}

const std::string thousand(1000, 'x');
// Longer than the reader's block, with a CR LF split across two blocks.
const std::string pastOneBlock = std::string(4095, 'y') + "\r";

INSTANTIATE_TEST_SUITE_P(
    Table, LyricsReaderLines,
    ::testing::Values(
        LineCase {"CrLfWithoutFinalLineEnd", "a\r\nb", {"a", "b"}},
        LineCase {"FinalLfAddsNoEmptyLine", "a\nb\n", {"a", "b"}},
        LineCase {"TwoLineEndsGiveAnEmptyLine", "a\n\nb", {"a", "", "b"}},
        LineCase {"LoneCrIsDroppedAndEndsNoLine", "a\rb\n", {"ab"}},
        LineCase {"LeadingEndOfTextGivesNothing",
                  "\x1A"
                  "a\nb\n",
                  {}},
        LineCase {"EndOfTextStartingTheThirdLine",
                  "a\nb\n\x1A"
                  "c\nd\n",
                  {"a", "b"}},
        LineCase {"EndOfTextInsideALineStays",
                  "a\x1A"
                  "b\nc",
                  {"a\x1A"
                   "b",
                   "c"}},
        LineCase {"EmptyFile", "", {}}, LineCase {"OnlyALineEnd", "\n", {""}},
        LineCase {"ThousandCharacters", thousand + "\r\n" + thousand, {thousand, thousand}},
        LineCase {"LinePastOneBlock", pastOneBlock + "\nz", {std::string(4095, 'y'), "z"}},
        LineCase {
            "BytesPassUnchanged", std::string("\0\xE9\xFF\n", 4), {std::string("\0\xE9\xFF", 3)}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

TEST(LyricsReader, EndOfTextStaysTheEnd)
{
    const TempDir folder;
    LyricsReader reader(folder.write("lyrics.txt", "a\n\x1A\nb\n"));
    std::string line;
    ASSERT_TRUE(reader.readLine(line));
    EXPECT_FALSE(reader.readLine(line));
    EXPECT_FALSE(reader.readLine(line));
}

TEST(LyricsReader, MissingFileFailsToOpenWithFileNotFound)
{
    const TempDir folder;
    try {
        LyricsReader reader(folder.file("gone.txt"));
        FAIL() << "opened a missing file";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.ErrorCode, 2);
        EXPECT_STREQ(error.what(), "File not found");
    }
}

TEST(LyricsReader, FolderIsRefusedWhenOpened)
{
    const TempDir folder;
    try {
        LyricsReader reader(folder.path());
        FAIL() << "opened a folder";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.ErrorCode, 5);
        EXPECT_STREQ(error.what(), "File access denied");
    }
}

TEST(LyricsReader, FailedReadRaisesTheFileError)
{
    // This file opens, but reading its first page fails with an input/output error.
    LyricsReader reader("/proc/self/mem");
    std::string line;
    try {
        reader.readLine(line);
        FAIL() << "read past an unmapped page";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.ErrorCode, 5);
        EXPECT_STREQ(error.what(), "I/O error 5");
    }
}

} // namespace
