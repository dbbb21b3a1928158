/*
 * Checks how LyricsReader turns a file's bytes into lines, and which EInOutError it raises when a
 * file cannot be opened or read. Each row of the table is written to a temporary file, read back
 * through readAllLines and compared with the lines the row expects. The reader hands over pieces
 * of text, not single lines, so the pieces are joined before linesOf cuts them at each LF. The
 * tests after the table use the reader directly, for a second read and for the failures.
 */
#include "fileerror.h"
#include "lyricsreader.h"
#include "tempdir.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The text's lines: each is followed by one LF.
std::vector<std::string> linesOf(const std::string &text)
{
    // After the loop, begin stands just past the last LF: for "a\nb\n" it ends at 4, the text's
    // size. Anything after the last LF fails the check and is left out of the result.
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (std::size_t end; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1)
        lines.push_back(text.substr(begin, end - begin));
    EXPECT_EQ(begin, text.size()) << "the last line has no LF";
    return lines;
}

std::vector<std::string> readAllLines(const std::string &path)
{
    // A single readText call has to fetch the whole text, several pieces included. For "a\r\nb"
    // the joined pieces must read "a\nb\n", as linesOf insists on a final LF.
    LyricsReader reader(path);
    std::vector<std::string> pieces;
    reader.readText(pieces);
    reader.close();
    std::string text;
    for (const std::string &piece : pieces) {
        EXPECT_TRUE(piece.ends_with('\n')) << "a piece ends inside a line";
        text += piece;
    }
    return linesOf(text);
}

struct LineCase
{
    // Becomes part of the test's name, so it may hold only letters and digits.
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
// The reader takes the file in blocks of 64 KiB.
constexpr std::size_t block = 1 << 16;
// Longer than the reader's block, with a CR LF split across two blocks.
const std::string pastOneBlock = std::string(block - 1, 'y') + "\r";
// Three megabytes of short lines: several pieces.
const std::string manyLines = [] {
    std::string lines;
    // The size ends the loop, not a count, so the text stops on a whole line at or just past
    // 3,000,000 bytes.
    for (int i = 0; lines.size() < 3'000'000; ++i)
        lines += "line " + std::to_string(i) + "\n";
    return lines;
}();
// A line that fills the first block to its end.
const std::string wholeBlock = std::string(block - 1, 'y') + "\n";

// The literals are split after \x1A because a hex escape swallows every hex digit that follows it,
// such as the a, b or c of the next line. BytesPassUnchanged gives its lengths, 4 and 3, because
// its text begins with a NUL. In LinePastOneBlock the CR is byte 65536, the last of the first
// block, and its LF opens the second.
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
        LineCase {"ManyPieces", manyLines, linesOf(manyLines)},
        LineCase {"LinePastOneBlock", pastOneBlock + "\nz", {std::string(block - 1, 'y'), "z"}},
        LineCase {"EndOfTextStartingTheSecondBlock",
                  wholeBlock
                      + "\x1A"
                        "z\n",
                  {std::string(block - 1, 'y')}},
        LineCase {
            "BytesPassUnchanged", std::string("\0\xE9\xFF\n", 4), {std::string("\0\xE9\xFF", 3)}}),
    [](const ::testing::TestParamInfo<LineCase> &info) { return std::string(info.param.name); });

// The second call must neither go on to "b" behind the mark nor leave the old "a\n" in the vector.
TEST(LyricsReader, EndOfTextStaysTheEnd)
{
    const TempDir folder;
    LyricsReader reader(folder.write("lyrics.txt", "a\n\x1A\nb\n"));
    std::vector<std::string> pieces;
    reader.readText(pieces);
    EXPECT_EQ(pieces, std::vector<std::string>({"a\n"}));
    reader.readText(pieces);
    EXPECT_TRUE(pieces.empty());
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

// The reader is built outside the try block, so a failure to open is not mistaken for the failed
// read. The code is 5 as for a folder; the text tells the two apart.
TEST(LyricsReader, FailedReadRaisesTheFileError)
{
    // This file opens, but reading its first page fails with an input/output error.
    LyricsReader reader("/proc/self/mem");
    std::vector<std::string> pieces;
    try {
        reader.readText(pieces);
        FAIL() << "read past an unmapped page";
    } catch (const EInOutError &error) {
        EXPECT_EQ(error.ErrorCode, 5);
        EXPECT_STREQ(error.what(), "I/O error 5");
    }
}

} // namespace
