#include "textdecoding.h"

#include <gtest/gtest.h>
#include <string>

namespace {

struct Utf8Case
{
    std::string bytes;
    bool valid;
};

TEST(TextDecoding, RecognisesWellFormedUtf8Only)
{
    const Utf8Case cases[] = {
        {"plain ASCII", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC", true}, // euro sign
        {"\xF0\x9F\x8E\xA4", true}, // microphone, four bytes
        {"\xEF\xBB\xBF"
         "abc",
         true}, // byte-order mark
        {"caf\xE9", false}, // Windows-1252 e acute
        {"\xC3", false}, // cut short at the end
        {"\xC3"
         "a",
         false}, // continuation missing
        {"\x80", false}, // stray continuation
        {"\xC0\xAF", false}, // overlong slash
        {"\xE0\x80\xAF", false}, // overlong, three bytes
        {"\xED\xA0\x80", false}, // surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", false} // five-byte form
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    }
}

TEST(TextDecoding, Windows1252CoversItsWholeRange)
{
    EXPECT_EQ(fromWindows1252("Caf\xE9 na\xEFve \xC5"), QString::fromUtf8("Café naïve Å"));
    EXPECT_EQ(fromWindows1252("\x80\x85\x8A\x91\x92\x93\x94\x96\x97\x99\x9C\x9F"),
              QString::fromUtf8("€…Š‘’“”–—™œŸ"));
    // The unassigned bytes keep their number.
    EXPECT_EQ(fromWindows1252("\x81\x8D\x8F\x90\x9D"),
              QString::fromUtf16(u"\u0081\u008D\u008F\u0090\u009D"));
    EXPECT_EQ(fromWindows1252(std::string("\0\x1A\xFF", 3)),
              QString::fromUtf16(u"\0\x1A\u00FF", 3));
}

TEST(FileTextDecoder, Utf8FileDropsItsByteOrderMark)
{
    FileTextDecoder text;
    EXPECT_TRUE(text.append("\xEF\xBB\xBF"
                            "Gr\xC3\xBC\xC3\x9F"
                            "e"));
    EXPECT_TRUE(text.append("\xEF\xBB\xBF"
                            "x"));
    EXPECT_EQ(text.line(0), QString::fromUtf8("Grüße"));
    // Only a leading mark is dropped.
    EXPECT_EQ(text.line(1), QString::fromUtf8("\uFEFFx"));
}

TEST(FileTextDecoder, OneBadLineTurnsTheWholeFileToWindows1252)
{
    FileTextDecoder text;
    EXPECT_TRUE(text.append("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(text.line(0), QString::fromUtf8("été"));
    EXPECT_FALSE(text.append("No\xEBl"));
    EXPECT_TRUE(text.append("\xC3\xA9"));
    ASSERT_EQ(text.count(), 3);
    EXPECT_EQ(text.line(0), QString::fromUtf8("Ã©tÃ©"));
    EXPECT_EQ(text.line(1), QString::fromUtf8("Noël"));
    EXPECT_EQ(text.line(2), QString::fromUtf8("Ã©"));
}

TEST(FileTextDecoder, BadFirstLineNeedsNoRedecoding)
{
    FileTextDecoder text;
    EXPECT_TRUE(text.append("\xEF\xBB\xBF\xE9"));
    EXPECT_EQ(text.line(0), QString::fromUtf8("ï»¿é"));
}

} // namespace
