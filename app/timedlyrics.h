#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Lyrics timed by tags at the start of their lines ("[01:02.50]", also
// "[mm:ss]" and "[mm:ss.xxx]", several on a line), with word tags
// ("<01:03.10>") inside a line and whole-line ID tags: "[ti:]", "[ar:]",
// "[al:]", "[by:]", "[length:]" and "[offset:+/-ms]", where a positive offset
// shows the lines sooner. Anything else that looks like a tag ("[chorus]") is
// text. Tags are ASCII, so they read alike in every encoding the lyrics reader
// decodes.

// A word starts lighting at its time, from its first character on.
struct TimedWord
{
    std::int64_t time;
    qsizetype start;
};

struct TimedLine
{
    // In milliseconds of the song, after the offset; none for a line without
    // a time tag, which stays below the timed line it followed.
    std::optional<std::int64_t> time;
    QString text;
    std::vector<TimedWord> words;
};

// Whether one line of the file's bytes carries a time tag, so that the file is
// timed lyrics.
bool carriesTimeTag(std::string_view line);

// Characters and words the repeats of lines may show beyond 8 for each of
// the file's characters.
constexpr std::int64_t repeatBudget = 1 << 20;

// The lines to show, without tags and in time order (a line with several
// times once for each), or nothing when no line carries a time tag: plain
// lyrics are shown as they are. So is a file whose repeats would exceed the
// budget, rather than hold the window for minutes.
std::optional<std::vector<TimedLine>> timedLyrics(const QStringList &lines);
