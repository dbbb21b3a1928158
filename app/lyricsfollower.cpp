#include "lyricsfollower.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <algorithm>
#include <limits>

namespace {

// Scrolls so that the line at the cursor stands within a row above the
// lower edge of the memo's upper third. The scroll bar counts rows; a long
// block far away is laid out only once near, hence a few rounds.
void placeInUpperThird(QPlainTextEdit &memo, const QTextCursor &line)
{
    QScrollBar &bar = *memo.verticalScrollBar();
    const int rowHeight = std::max(1, memo.cursorRect(line).height());
    const int lowestTop = std::max(0, memo.viewport()->height() / 3 - rowHeight);
    for (int round = 0; round < 3; ++round) {
        const int below = memo.cursorRect(line).top() - lowestTop;
        const int rows = below > 0 ? (below + rowHeight - 1) / rowHeight : -(-below / rowHeight);
        const int before = bar.value();
        bar.setValue(before + rows);
        if (rows == 0 || bar.value() == before)
            break;
    }
}

// Lights whole each row of the memo that starts within [start, end].
void litRows(const QTextDocument &text, qsizetype start, qsizetype end,
             const QTextCharFormat &format, QList<QTextEdit::ExtraSelection> &selections)
{
    const QTextBlock block = text.findBlock(int(start));
    const QTextLayout *layout = block.layout();
    for (int row = 0; layout && row < layout->lineCount(); ++row) {
        const qsizetype rowStart = block.position() + layout->lineAt(row).textStart();
        if (rowStart < start || rowStart > end)
            continue;
        QTextCursor cursor(block);
        cursor.setPosition(int(rowStart));
        selections.append({cursor, format});
    }
}

} // namespace

LyricsFollower::LyricsFollower(QPlainTextEdit &memo)
    : m_memo(memo)
{ }

void LyricsFollower::showTimed(std::vector<TimedLine> lines, std::vector<qsizetype> starts)
{
    clear();
    // Room below the last line, so that it too can stand in the upper third.
    m_memo.setCenterOnScroll(!lines.empty());
    m_lines = std::move(lines);
    m_starts = std::move(starts);
    m_cues.clear();
    for (std::size_t i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].time)
            m_cues.emplace_back(*m_lines[i].time, i);
}

void LyricsFollower::showPlain()
{
    showTimed({}, {});
}

LyricsFollower::Cues::const_iterator LyricsFollower::firstCueAfter(std::int64_t position) const
{
    return std::upper_bound(
        m_cues.begin(), m_cues.end(), position,
        [](std::int64_t at, const Cues::value_type &cue) { return at < cue.first; });
}

std::optional<LyricsFollower::Lit> LyricsFollower::litAt(std::int64_t position) const
{
    // The last cue at or before the position; cues of one time light the last.
    const auto after = firstCueAfter(position);
    if (after == m_cues.begin())
        return std::nullopt;
    const TimedLine &line = m_lines[std::prev(after)->second];
    qsizetype characters = line.text.size();
    for (const TimedWord &word : line.words) {
        if (word.time > position) {
            characters = word.start;
            break;
        }
    }
    return Lit {std::prev(after)->second, characters};
}

std::optional<std::uint32_t> LyricsFollower::msUntilNextChange(std::int64_t position) const
{
    // The song may have reached a line since it was last followed (the
    // position moves on by itself between ticks): that change is due now, not
    // at the line after it.
    if (!m_memo.isHidden() && litAt(position) != m_lit)
        return 0;
    std::int64_t next = std::numeric_limits<std::int64_t>::max();
    const auto after = firstCueAfter(position);
    if (after != m_cues.end())
        next = after->first;
    if (after != m_cues.begin())
        for (const TimedWord &word : m_lines[std::prev(after)->second].words)
            if (word.time > position)
                next = std::min(next, word.time);
    if (next == std::numeric_limits<std::int64_t>::max())
        return std::nullopt;
    return std::uint32_t(
        std::min<std::int64_t>(next - position, std::numeric_limits<std::uint32_t>::max()));
}

void LyricsFollower::follow(std::int64_t position)
{
    const std::optional<Lit> lit = m_memo.isHidden() ? std::nullopt : litAt(position);
    if (lit == m_lit)
        return;
    if (!lit) {
        clear();
        return;
    }
    light(*lit);
}

void LyricsFollower::light(const Lit &lit)
{
    const bool sameLine = m_lit && m_lit->line == lit.line;
    m_lit = lit;
    // Row breaks of a long line are the memo's own; the line ends before the
    // next line's start, and is lit to the memo's right edge with its line end.
    // Within the text, which the user may have edited.
    const qsizetype last = m_memo.document()->characterCount() - 1;
    const qsizetype start = std::min(m_starts[lit.line], last);
    const qsizetype end = std::min(m_starts[lit.line + 1] - 1, last);
    QTextCursor line(m_memo.document());
    line.setPosition(int(start));
    line.setPosition(int(std::min(end + 1, last)), QTextCursor::KeepAnchor);

    const QPalette &palette = m_memo.palette();
    QTextEdit::ExtraSelection sung {line, {}};
    sung.format.setBackground(palette.highlight());
    sung.format.setForeground(palette.highlightedText());
    sung.format.setProperty(QTextFormat::FullWidthSelection, true);
    QList<QTextEdit::ExtraSelection> selections {sung};
    // The last line has no line end to carry its light to the right edge:
    // each of its rows is lit whole, as a cursor on a row is.
    if (end >= last)
        litRows(*m_memo.document(), start, end, sung.format, selections);
    if (!m_lines[lit.line].words.empty() && lit.characters < end - start) {
        QTextCursor unsung = line;
        unsung.setPosition(int(std::min(start + lit.characters, end)));
        unsung.setPosition(int(end), QTextCursor::KeepAnchor);
        QTextEdit::ExtraSelection rest {unsung, {}};
        // Drawn over the lit line: its own background, so that its text is redrawn.
        rest.format.setBackground(palette.highlight());
        rest.format.setForeground(palette.text());
        selections.append(rest);
    }
    m_memo.setExtraSelections(selections);
    if (sameLine)
        return;
    QTextCursor caret(m_memo.document());
    caret.setPosition(int(start));
    m_memo.setTextCursor(caret);
    placeInUpperThird(m_memo, caret);
}

void LyricsFollower::clear()
{
    if (!m_lit)
        return;
    m_lit.reset();
    m_memo.setExtraSelections({});
}
