#include "timedlyrics.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>

namespace {

unsigned code(char c)
{
    return static_cast<unsigned char>(c);
}
unsigned code(QChar c)
{
    return c.unicode();
}

bool isDigit(unsigned c)
{
    return c >= '0' && c <= '9';
}

// "<000:00.000>" at the longest.
constexpr std::size_t longestTag = 12;

// The time of a tag "(m)mm:ss(.x(x(x)))" between open and close that fills
// text[begin, end) exactly.
template<typename Text>
std::optional<std::int64_t> tagTime(const Text &text, std::size_t begin, std::size_t end,
                                    unsigned open, unsigned close)
{
    if (end - begin < 6 || end - begin > longestTag || code(text[begin]) != open
        || code(text[end - 1]) != close)
        return std::nullopt;
    std::size_t i = begin + 1;
    const std::size_t last = end - 1;
    std::int64_t minutes = 0;
    const std::size_t minutesFrom = i;
    while (i < last && isDigit(code(text[i])))
        minutes = minutes * 10 + (code(text[i++]) - '0');
    if (i == minutesFrom || i - minutesFrom > 3 || i + 3 > last || code(text[i]) != ':'
        || !isDigit(code(text[i + 1])) || !isDigit(code(text[i + 2])))
        return std::nullopt;
    const std::int64_t seconds = (code(text[i + 1]) - '0') * 10 + (code(text[i + 2]) - '0');
    if (seconds >= 60)
        return std::nullopt;
    i += 3;
    std::int64_t milliseconds = 0;
    if (i < last) {
        if (code(text[i]) != '.' || last - i < 2 || last - i > 4)
            return std::nullopt;
        std::int64_t scale = 100;
        for (++i; i < last; ++i, scale /= 10) {
            if (!isDigit(code(text[i])))
                return std::nullopt;
            milliseconds += (code(text[i]) - '0') * scale;
        }
    }
    return (minutes * 60 + seconds) * 1000 + milliseconds;
}

template<typename Text>
struct ParsedLine
{
    std::vector<std::int64_t> times;
    Text text;
    std::vector<TimedWord> words;
};

// One pass that keeps the shown text free of tags: a word tag is taken out
// when its '>' arrives, a time tag when its ']' arrives with nothing before
// it, so taking one out can never leave another behind.
template<typename Text>
ParsedLine<Text> parseLine(const Text &line)
{
    ParsedLine<Text> parsed;
    Text &out = parsed.text;
    const auto cutTo = [&](std::size_t size) {
        out.resize(decltype(out.size())(size));
        for (auto word = parsed.words.rbegin();
             word != parsed.words.rend() && std::size_t(word->start) > size; ++word)
            word->start = qsizetype(size);
    };
    for (const auto c : line) {
        out.push_back(c);
        const std::size_t size = std::size_t(out.size());
        if (code(c) == ']' && size <= longestTag) {
            if (const auto time = tagTime(out, 0, size, '[', ']')) {
                parsed.times.push_back(*time);
                cutTo(0);
            }
        } else if (code(c) == '>') {
            for (std::size_t begin = size - std::min(size, longestTag); begin + 6 <= size;
                 ++begin) {
                if (const auto time = tagTime(out, begin, size, '<', '>')) {
                    cutTo(begin);
                    parsed.words.push_back({*time, qsizetype(begin)});
                    break;
                }
            }
        }
    }
    return parsed;
}

// "[key:value]" alone on its line, for the keys of timed lyrics; an offset
// needs a number. Returns the offset when the tag is one.
struct IdTag
{
    std::optional<std::int64_t> offset;
};

std::optional<IdTag> idTag(const QString &line)
{
    const QString tag = line.trimmed();
    if (!tag.startsWith(QLatin1Char('[')) || !tag.endsWith(QLatin1Char(']')))
        return std::nullopt;
    const qsizetype colon = tag.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    const QString key = tag.mid(1, colon - 1).toLower();
    const QString value = tag.mid(colon + 1, tag.size() - colon - 2).trimmed();
    if (value.contains(QLatin1Char(']')))
        return std::nullopt;
    static const std::array<QLatin1String, 5> named
        = {QLatin1String("ti"), QLatin1String("ar"), QLatin1String("al"), QLatin1String("by"),
           QLatin1String("length")};
    if (std::find(named.begin(), named.end(), key) != named.end())
        return IdTag {};
    if (key != QLatin1String("offset"))
        return std::nullopt;
    // Up to nine digits: far beyond any song, far from overflow.
    const QString digits = value.startsWith(QLatin1Char('+')) || value.startsWith(QLatin1Char('-'))
        ? value.mid(1)
        : value;
    if (digits.isEmpty() || digits.size() > 9
        || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return isDigit(c.unicode()); }))
        return std::nullopt;
    const std::int64_t size = digits.toLongLong();
    return IdTag {value.startsWith(QLatin1Char('-')) ? -size : size};
}

} // namespace

bool carriesTimeTag(std::string_view line)
{
    // Most lines of plain lyrics hold no bracket at all.
    if (line.find(']') == std::string_view::npos)
        return false;
    return !parseLine(std::string(line)).times.empty();
}

std::optional<std::vector<TimedLine>> timedLyrics(const QStringList &lines)
{
    struct Entry
    {
        std::int64_t key;
        TimedLine line;
    };
    std::vector<Entry> entries;
    std::int64_t offset = 0;
    bool timed = false;
    // A line with thousands of tags would be shown thousands of times.
    std::int64_t budget = repeatBudget;
    for (const QString &line : lines)
        budget += 8 * (line.size() + 1);
    // Lines before the first time stay at the top.
    std::int64_t lastKey = std::numeric_limits<std::int64_t>::min();
    for (const QString &line : lines) {
        ParsedLine<QString> parsed = parseLine(line);
        if (parsed.times.empty()) {
            // Judged without word tags, which are never shown.
            if (const auto tag = idTag(parsed.text)) {
                if (tag->offset)
                    offset = *tag->offset;
                continue;
            }
            entries.push_back({lastKey, {std::nullopt, std::move(parsed.text), {}}});
            continue;
        }
        timed = true;
        // Word times belong to the line's first singing; a repeat lights its
        // words as far after its own time.
        const std::int64_t first = *std::min_element(parsed.times.begin(), parsed.times.end());
        budget -= std::int64_t(parsed.times.size())
            * (parsed.text.size() + 1 + qsizetype(parsed.words.size()));
        if (budget < 0)
            return std::nullopt;
        for (const std::int64_t time : parsed.times) {
            std::vector<TimedWord> words = parsed.words;
            for (TimedWord &word : words)
                word.time += time - first;
            entries.push_back({time, {time, parsed.text, std::move(words)}});
        }
        lastKey = first;
    }
    if (!timed)
        return std::nullopt;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry &a, const Entry &b) { return a.key < b.key; });
    std::vector<TimedLine> shown;
    shown.reserve(entries.size());
    for (Entry &entry : entries) {
        TimedLine &line = entry.line;
        if (line.time)
            *line.time -= offset;
        for (TimedWord &word : line.words)
            word.time -= offset;
        shown.push_back(std::move(line));
    }
    return shown;
}
