// Time tags, word tags and ID tags against the lines and times they give.
#include "timedlyrics.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <vector>

namespace {

// A line reduced to its time and text so that a whole result can be compared with ==. Word marks
// are left out here, so a mismatch in them would not fail a TagForms case.
struct Shown
{
    // Milliseconds, so [01:02.50] is 62500. Empty means the line has no time, which is distinct
    // from 0 and from a negative time.
    std::optional<std::int64_t> time;
    QString text;
    bool operator==(const Shown &) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages, so
// it must stay in the namespace of Shown.
void PrintTo(const Shown &shown, std::ostream *out)
{
    *out << (shown.time ? std::to_string(*shown.time) : std::string("untimed")) << " \""
         << shown.text.toStdString() << '"';
}

struct TagCase
{
    // Becomes part of the test's name through the lambda at the end of the instantiation, so it
    // must be unique and hold only letters, digits and underscores.
    const char *name;
    QStringList file;
    // In the order of display, not of the file: the vectors are compared element by element.
    std::vector<Shown> shown;
};

void PrintTo(const TagCase &c, std::ostream *out)
{
    *out << c.name;
}

class TagForms : public ::testing::TestWithParam<TagCase>
{
};

TEST_P(TagForms, GiveTheLinesAndTimesExpected)
{
    const std::optional<std::vector<TimedLine>> lines = timedLyrics(GetParam().file);
    // An empty result means a plain file, so each case in the table needs at least one valid time
    // tag. The assertion also guards the dereference below.
    ASSERT_TRUE(lines.has_value());
    std::vector<Shown> shown;
    for (const TimedLine &line : *lines)
        shown.push_back({line.time, line.text});
    EXPECT_EQ(shown, GetParam().shown);
    // The window decides from the file's bytes, line by line.
    bool timed = false;
    // One tagged line is enough; the others may carry none.
    for (const QString &line : GetParam().file)
        timed = timed || carriesTimeTag(line.toStdString());
    EXPECT_TRUE(timed);
}

INSTANTIATE_TEST_SUITE_P(
    Files, TagForms,
    ::testing::Values(
        TagCase {"ThreeForms",
                 {"[01:02]whole seconds", "[01:02.50]hundredths", "[01:02.005]thousandths",
                  "[100:00.1]tenths, three digits of minutes"},
                 {{62000, "whole seconds"},
                  {62005, "thousandths"},
                  {62500, "hundredths"},
                  {6000100, "tenths, three digits of minutes"}}},
        TagCase {"SeveralTagsALineShowItAtEachTime",
                 {"[00:10.00][00:30.00]chorus", "[00:20.00]verse"},
                 {{10000, "chorus"}, {20000, "verse"}, {30000, "chorus"}}},
        TagCase {"PositiveOffsetShowsSooner",
                 {"[offset:+500]", "[00:10.00]a", "[00:00.20]b"},
                 {{-300, "b"}, {9500, "a"}}},
        TagCase {"NegativeOffsetShowsLater", {"[00:10.00]a", "[offset:-250]"}, {{10250, "a"}}},
        TagCase {"IdTagsAreNotShown",
                 {"[ti:Song]", "[ar:Artist]", "[al:Album]", "[by:someone]", "[length: 03:20]",
                  " [TI:Upper case] ", "[00:01.00]words"},
                 {{1000, "words"}}},
        TagCase {"WordTagsAreNotShown",
                 {"[00:10.00]<00:10.00>Hel<00:10.40>lo <00:11.00>you<00:11.50>"},
                 {{10000, "Hello you"}}},
        TagCase {"MalformedTagsStayText",
                 {"[chorus]", "[00:61.00]sixty-one seconds", "[00:10.0000]four digits",
                  "[0:1.00]one digit of seconds", "[ar]", "[offset:soon]", "[re:not ours]",
                  "[00:05.00]<00:1x.00>not a word tag < 00:06.00>", " [00:07.00]tag after a blank",
                  "[00:08.00] [00:09.00]second after a blank"},
                 {{std::nullopt, "[chorus]"},
                  {std::nullopt, "[00:61.00]sixty-one seconds"},
                  {std::nullopt, "[00:10.0000]four digits"},
                  {std::nullopt, "[0:1.00]one digit of seconds"},
                  {std::nullopt, "[ar]"},
                  {std::nullopt, "[offset:soon]"},
                  {std::nullopt, "[re:not ours]"},
                  {5000, "<00:1x.00>not a word tag < 00:06.00>"},
                  {std::nullopt, " [00:07.00]tag after a blank"},
                  {8000, " [00:09.00]second after a blank"}}},
        // Untimed lines keep their place below the timed line they followed.
        TagCase {"TagsOnSomeLinesOnly",
                 {"Title, before any time", "[00:05.00]first sung", "", "[00:02.00]earlier",
                  "plain after earlier"},
                 {{std::nullopt, "Title, before any time"},
                  {2000, "earlier"},
                  {std::nullopt, "plain after earlier"},
                  {5000, "first sung"},
                  {std::nullopt, ""}}},
        // Taking a tag out never leaves one behind.
        TagCase {
            "TagsInsideTags",
            {"[00:01.00]<0<00:02.00>0:03.00>x", "[0[00:04.00]0:05.00]y", "[00:0<00:06.00>7.00]z"},
            {{1000, "x"}, {std::nullopt, "[0[00:04.00]0:05.00]y"}, {7000, "z"}}}),
    [](const ::testing::TestParamInfo<TagCase> &info) { return std::string(info.param.name); });

TEST(TimedLyrics, FilesWithoutTimeTagsArePlain)
{
    // An empty file, ID and word tags without a time tag, seconds past 59, and a time tag that
    // does not start its line.
    const QStringList plain[] = {
        {},
        {"[ti:Only an ID tag]", "[chorus]", "words <00:01.00> in a line", "[00:99]"},
        {"words [00:01.00] after the start"},
    };
    for (const QStringList &file : plain) {
        EXPECT_FALSE(timedLyrics(file).has_value()) << file.join('|').toStdString();
        for (const QString &line : file)
            EXPECT_FALSE(carriesTimeTag(line.toStdString())) << line.toStdString();
    }
}

// Thousands of tags on a line of some length would show it thousands of times.
TEST(TimedLyrics, RepeatsPastTheBudgetLeaveTheFilePlain)
{
    // For example, i = 12345 gives [00:12.45]. The hundredths repeat every 100 steps within a
    // second, so the 60000 tags hold only 6000 different times, ten of each.
    QString tags;
    for (int i = 0; i < 60000; ++i)
        tags += QStringLiteral("[00:%1.%2]")
                    .arg(i / 1000 % 60, 2, 10, QLatin1Char('0'))
                    .arg(i % 100, 2, 10, QLatin1Char('0'));
    // Shown once per tag, 200 characters would grow to 12 million; the two-letter text below comes
    // to 120000.
    EXPECT_FALSE(timedLyrics({tags + QString(200, QLatin1Char('x'))}).has_value());
    // The same tags with a short text are shown once for each.
    const auto lines = timedLyrics({tags + QStringLiteral("la")});
    ASSERT_TRUE(lines.has_value());
    // Equal times are not merged, or this would be 6000.
    EXPECT_EQ(lines->size(), 60000u);
}

TEST(TimedLyrics, WordTagsMarkWhereEachWordStartsAndRepeatsLightAsFarAfterTheirTime)
{
    // The later time tag stands first, so the result also depends on sorting.
    const auto lines = timedLyrics(
        {"[offset:+100]", "[00:40.00][00:10.00]<00:10.00>Hel<00:10.40>lo <00:11.00>you"});
    ASSERT_TRUE(lines.has_value());
    ASSERT_EQ(lines->size(), 2u);
    const auto words = [](const TimedLine &line) {
        std::vector<std::pair<std::int64_t, qsizetype>> found;
        for (const TimedWord &word : line.words)
            found.emplace_back(word.time, word.start);
        return found;
    };
    using Words = std::vector<std::pair<std::int64_t, qsizetype>>;
    // Starts index the text without its tags: "Hel" at 0, "lo " at 3, "you" at 6. The offset takes
    // 100 ms from each time. The extra parentheses keep the macro from splitting the braces at
    // their commas.
    EXPECT_EQ(words((*lines)[0]), (Words {{9900, 0}, {10300, 3}, {10900, 6}}));
    // The repeat keeps the same gaps of 400 and 600 ms, 30 seconds later.
    EXPECT_EQ(words((*lines)[1]), (Words {{39900, 0}, {40300, 3}, {40900, 6}}));
}

} // namespace
