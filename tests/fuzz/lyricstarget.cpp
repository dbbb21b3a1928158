// Arbitrary bytes as a lyrics file: read line by line and decoded as the
// window does, checked against the file format's rules.
#include "fuzzcheck.h"
#include "fuzztargets.h"

#include "lyricsreader.h"
#include "tempdir.h"
#include "textdecoding.h"
#include "timedlyrics.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char endOfText = 0x1A;

// The rules on their own: a line runs up to the next LF, which belongs to no
// line; every CR goes; a 0x1A starting a line ends the text; a last line
// without LF counts.
struct ExpectedText
{
    std::vector<std::string> lines;
    std::string_view read; // the bytes before the end of the text
};

ExpectedText expectedText(std::string_view bytes)
{
    ExpectedText text;
    size_t begin = 0;
    while (begin < bytes.size() && bytes[begin] != endOfText) {
        const size_t lineFeed = bytes.find('\n', begin);
        const size_t end = lineFeed == std::string_view::npos ? bytes.size() : lineFeed;
        std::string line;
        for (size_t i = begin; i < end; ++i)
            if (bytes[i] != '\r')
                line += bytes[i];
        text.lines.push_back(std::move(line));
        begin = lineFeed == std::string_view::npos ? bytes.size() : lineFeed + 1;
    }
    text.read = bytes.substr(0, begin);
    return text;
}

// The file's lines as bytes and as shown.
struct LoadedText
{
    std::vector<std::string> lines;
    std::vector<QString> shown;
};

// Loads the file as the window does: the reader's text in pieces, every line
// followed by one LF, decoded as a whole.
LoadedText loadAsTheWindowDoes(const std::string &path)
{
    LyricsReader reader(path);
    std::vector<std::string> pieces;
    reader.readText(pieces);
    reader.close();
    LoadedText loaded;
    std::string text;
    for (const std::string &piece : pieces) {
        require(!piece.empty() && piece.back() == '\n', "every piece ends with a line's LF");
        text += piece;
    }
    for (size_t begin = 0; begin < text.size();) {
        const size_t lineFeed = text.find('\n', begin);
        loaded.lines.push_back(text.substr(begin, lineFeed - begin));
        begin = lineFeed + 1;
    }
    if (!pieces.empty()) {
        pieces.back().pop_back();
        FileTextDecoder decoder(pieces, !reader.carriageReturnInsideCharacter());
        QString shown;
        for (const std::string &piece : pieces)
            shown += decoder.decode(piece);
        for (const QString &line : shown.split(QLatin1Char('\n')))
            loaded.shown.push_back(line);
    }
    require(loaded.shown.size() == loaded.lines.size(), "the decoder keeps every line");
    return loaded;
}

// Judged by Qt's own decoder, not the program's.
bool isUtf8(std::string_view bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString ignored = decoder(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    return !decoder.hasError();
}

// An 8-bit encoding: one character a byte, printable ASCII as it is.
bool readsAsEightBit(const std::string &line, const QString &shown)
{
    if (shown.size() != qsizetype(line.size()))
        return false;
    for (size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        if (byte >= 0x20 && byte < 0x7F && shown[qsizetype(i)] != QChar(byte))
            return false;
    }
    return true;
}

// The tags by their own pattern, not the program's parser.
const QString timePattern = QStringLiteral("[0-9]{1,3}:[0-5][0-9](\\.[0-9]{1,3})?");

// Timed lyrics: decided by the lines' bytes as by their text; no tag is ever
// shown; the timed lines come in time order; a file without time tags is
// plain and shown as it is. Only a UTF-8 file's byte-order mark is not text.
void checkTimedLyrics(const std::vector<std::string> &lines, const std::vector<QString> &shown,
                      std::size_t expectedBytes, bool utf8)
{
    bool carriesTags = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (i == 0 && utf8 && line.starts_with("\xEF\xBB\xBF"))
            line.remove_prefix(3);
        carriesTags = carriesTags || carriesTimeTag(line);
    }
    const std::optional<std::vector<TimedLine>> timed
        = timedLyrics(QStringList(shown.begin(), shown.end()));
    // Repeats past the budget show a file plain; a file under 4 KiB cannot
    // reach it (its repeats hold at most n * n / 24 characters).
    require(timed.has_value() == carriesTags || (!timed && expectedBytes >= 4096),
            "a file is timed exactly when a line carries a time tag");
    if (!timed)
        return;
    static const QRegularExpression wordTag(QLatin1Char('<') + timePattern + QLatin1Char('>'));
    static const QRegularExpression leadingTimeTag(QStringLiteral("^\\[") + timePattern
                                                   + QLatin1Char(']'));
    static const QRegularExpression idTag(
        QStringLiteral("^\\s*\\[(ti|ar|al|by|length):[^\\]]*\\]\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    std::optional<std::int64_t> last;
    for (const TimedLine &line : *timed) {
        require(!line.text.contains(wordTag), "no word tag is shown");
        if (line.time) {
            require(!line.text.contains(leadingTimeTag), "no time tag is shown");
            require(!last || *last <= *line.time, "timed lines come in time order");
            last = line.time;
        } else {
            require(!line.text.contains(idTag), "no ID tag is shown");
        }
        for (const TimedWord &word : line.words)
            require(word.start >= 0 && word.start <= line.text.size(),
                    "words start inside their line");
    }
}

} // namespace

int fuzzLyrics(const uint8_t *data, size_t size)
{
    static const TempDir folder;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const ExpectedText expected = expectedText(bytes);
    const LoadedText loaded = loadAsTheWindowDoes(folder.write("lyrics.txt", bytes));
    const std::vector<std::string> &lines = loaded.lines;
    const std::vector<QString> &shown = loaded.shown;
    require(lines == expected.lines, "the lines are those of the file format");

    // The whole text decides, not each line on its own.
    const bool utf8 = isUtf8(expected.read);
    if (utf8) {
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string_view line = lines[i];
            if (i == 0 && line.starts_with("\xEF\xBB\xBF"))
                line.remove_prefix(3);
            // Not QString::fromUtf8, which drops a byte-order mark at the start of
            // every line; only the file's first is dropped.
            QStringDecoder keepingMarks(QStringConverter::Utf8,
                                        QStringConverter::Flag::ConvertInitialBom);
            require(shown[i]
                        == QString(keepingMarks.decode(
                            QByteArrayView(line.data(), qsizetype(line.size())))),
                    "a UTF-8 file reads as UTF-8, without its byte-order mark");
        }
    } else {
        for (size_t i = 0; i < lines.size(); ++i)
            require(readsAsEightBit(lines[i], shown[i]),
                    "a file that is not UTF-8 reads in an 8-bit encoding");
    }
    checkTimedLyrics(lines, shown, expected.read.size(), utf8);
    return 0;
}
