#pragma once

#include "timedlyrics.h"

#include <QtGlobal>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

class QPlainTextEdit;

// Lights the line of timed lyrics being sung in the memo, and with word tags
// the words sung so far, keeps it in the upper third of the memo and puts the
// memo's caret at its start, where screen readers follow it. Works from the
// song's position alone, so a seek, a Stop or a session all show alike.
class LyricsFollower
{
public:
    explicit LyricsFollower(QPlainTextEdit &memo);

    // The memo now shows these lines, line i from document position starts[i];
    // starts has one more entry, one past the end of the last line.
    void showTimed(std::vector<TimedLine> lines, std::vector<qsizetype> starts);
    // The memo now shows plain lyrics: nothing to follow.
    void showPlain();

    // Lights what is sung at the position (in milliseconds of the song).
    void follow(std::int64_t position);
    // Nothing lit, until the next follow.
    void clear();

    // How long after the position the lit line or words change, for a timer
    // that sleeps until then; none when nothing changes any more.
    std::optional<std::uint32_t> msUntilNextChange(std::int64_t position) const;

private:
    struct Lit
    {
        std::size_t line;
        qsizetype characters; // of the line's text, from its start
        bool operator==(const Lit &) const = default;
    };
    // Each timed line's time with its index, in time order.
    using Cues = std::vector<std::pair<std::int64_t, std::size_t>>;
    Cues::const_iterator firstCueAfter(std::int64_t position) const;
    std::optional<Lit> litAt(std::int64_t position) const;
    void light(const Lit &lit);

    QPlainTextEdit &m_memo;
    std::vector<TimedLine> m_lines;
    std::vector<qsizetype> m_starts;
    Cues m_cues;
    std::optional<Lit> m_lit;
};
