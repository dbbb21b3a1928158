#include "form1.h"

#include "lyricsfollower.h"
#include "lyricsreader.h"
#include "tbutton.h"
#include "textdecoding.h"
#include "tfilelistbox.h"
#include "timedlyrics.h"
#include "tmediaplayer.h"
#include "tmemo.h"
#include "tpanel.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {
// The memo's document costs about 140 bytes and a layout object for each of
// its blocks, and lays a block out whole. So the lines go into blocks of about
// 2,000 characters, held together by line separators, and a line longer than
// 4,096 characters is shown in rows of that length, each a block marked as a
// continued row: a large file then costs little more than its text, and the
// memo still copies the lines as they are.
class MemoBlocks
{
public:
    // Keeps the document position where each line starts when given a place.
    explicit MemoBlocks(QTextDocument &document, std::vector<qsizetype> *lineStarts = nullptr)
        : m_end(&document)
        , m_lineStarts(lineStarts)
    {
        if (m_lineStarts)
            m_lineStarts->push_back(0);
    }

    // Adds the next piece of text, which ends at a line end or the end of the text.
    void add(QString text);

private:
    void lineStartsAt(qsizetype position)
    {
        if (m_lineStarts)
            m_lineStarts->push_back(position);
    }

    static constexpr qsizetype blockCharacters = 2048;
    static constexpr qsizetype longestRow = 4096;
    QTextCursor m_end;
    std::vector<qsizetype> *m_lineStarts;
    qsizetype m_block = 0;
    qsizetype m_position = 0;
};

void MemoBlocks::add(QString text)
{
    const std::size_t startsBefore = m_lineStarts ? m_lineStarts->size() : 0;
    qsizetype row = 0;
    bool longRows = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar &c = text[i];
        if (c == QLatin1Char('\n')) {
            if (m_block >= blockCharacters)
                m_block = 0;
            else
                c = QChar::LineSeparator;
            row = 0;
            lineStartsAt(m_position + i + 1);
        } else {
            longRows = longRows || ++row > longestRow;
        }
        ++m_block;
    }
    if (!longRows) {
        m_position += text.size();
        m_end.insertText(text);
        return;
    }
    if (m_lineStarts)
        m_lineStarts->resize(startsBefore);
    QString rows;
    rows.reserve(text.size() + text.size() / longestRow);
    std::vector<qsizetype> continuedRows;
    row = 0;
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator) {
            row = 0;
            rows += c;
            lineStartsAt(m_position + rows.size());
            continue;
        }
        if (row++ == longestRow) {
            rows += QLatin1Char('\n');
            continuedRows.push_back(m_position + rows.size());
            row = 1;
        }
        rows += c;
    }
    // The memo's copy is the third: the text goes before it is made.
    text = QString();
    m_position += rows.size();
    m_end.insertText(rows);
    QTextDocument &document = *m_end.document();
    for (const qsizetype position : continuedRows)
        document.findBlock(int(position)).setUserState(TMemo::continuedRow);
}

// Whether a line of the pieces carries a time tag: the file is then timed lyrics.
bool carriesTimeTags(const std::vector<std::string> &pieces)
{
    for (const std::string &piece : pieces) {
        std::string_view text = piece;
        // A UTF-8 file's byte-order mark is not shown.
        if (&piece == &pieces.front() && text.starts_with("\xEF\xBB\xBF"))
            text.remove_prefix(3);
        for (std::size_t begin = 0; begin < text.size();) {
            const std::size_t lineFeed = std::min(text.find('\n', begin), text.size());
            if (carriesTimeTag(text.substr(begin, lineFeed - begin)))
                return true;
            begin = lineFeed + 1;
        }
    }
    return false;
}

// Timed lyrics are shown in time order without their tags, and followed.
void showTimed(QTextDocument &document, QString text, LyricsFollower &follower)
{
    std::optional<std::vector<TimedLine>> lines = timedLyrics(text.split(QLatin1Char('\n')));
    if (!lines) {
        MemoBlocks(document).add(std::move(text));
        return;
    }
    text = QString();
    QString shown;
    for (const TimedLine &line : *lines) {
        if (&line != &lines->front())
            shown += QLatin1Char('\n');
        shown += line.text;
    }
    std::vector<qsizetype> starts;
    MemoBlocks blocks(document, &starts);
    blocks.add(std::move(shown));
    starts.push_back(document.characterCount());
    follower.showTimed(std::move(*lines), std::move(starts));
}

// The reader ends every line with LF; the memo needs none after the last. Each
// piece's bytes go once decoded, so the bytes, the text and the memo's copy of
// it are never all in memory at once.
void showText(QPlainTextEdit &memo, std::vector<std::string> &pieces, const LyricsReader &reader,
              LyricsFollower &follower)
{
    if (!pieces.empty())
        pieces.back().pop_back();
    FileTextDecoder decoder(pieces, !reader.carriageReturnInsideCharacter());
    const bool timed = carriesTimeTags(pieces);
    follower.showPlain();
    memo.clear();
    QTextDocument &document = *memo.document();
    document.setUndoRedoEnabled(false);
    if (timed) {
        QString text;
        for (std::string &piece : pieces) {
            text += decoder.decode(piece);
            std::string().swap(piece);
        }
        showTimed(document, std::move(text), follower);
    } else {
        MemoBlocks blocks(document);
        for (std::string &piece : pieces) {
            QString text = decoder.decode(piece);
            std::string().swap(piece);
            blocks.add(std::move(text));
        }
    }
    document.setUndoRedoEnabled(true);
    memo.moveCursor(QTextCursor::Start);
}
} // namespace

// Failures are not caught here: they reach the failure display, leaving the
// screen as far as the load got.
void TForm1::FileListBox3Click()
{
    LyricsReader reader(mediaFileName(FileListBox3->FileName()));
    Panel3->hide();
    BitBtn1->show();
    Memo1->show();
    std::vector<std::string> pieces;
    try {
        reader.readText(pieces);
    } catch (...) {
        // The lines read before a failed read stay on screen.
        showText(*Memo1, pieces, reader, *lyricsFollower);
        throw;
    }
    showText(*Memo1, pieces, reader, *lyricsFollower);
    reader.close();
    // Lit at once where the song stands, also when it is stopped.
    if (songHeard)
        followSong(MediaPlayer1->Position());
}

void TForm1::BitBtn1Click()
{
    Panel3->show();
    BitBtn1->hide();
    Memo1->hide();
    lyricsFollower->clear();
}

void TForm1::followSong(uint32_t position)
{
    if (songHeard)
        lyricsFollower->follow(position);
}

std::optional<uint32_t> TForm1::msUntilLyricsChange() const
{
    if (!songHeard)
        return std::nullopt;
    return lyricsFollower->msUntilNextChange(MediaPlayer1->Position());
}
