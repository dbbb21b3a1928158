#include "form1.h"

#include "lyricsreader.h"
#include "tbutton.h"
#include "textdecoding.h"
#include "tfilelistbox.h"
#include "tpanel.h"

#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {
// The memo's document costs about 140 bytes and a layout object for each of
// its blocks, and lays a block out whole. So the lines go into blocks of about
// 2,000 characters, held together by line separators (which look and edit like
// line ends), and a line longer than 4,096 characters is cut into rows of that
// length: a large file then costs little more than its text.
class MemoBlocks
{
public:
    explicit MemoBlocks(QTextDocument &document)
        : m_end(&document)
    { }

    // Adds the next piece of text, which ends at a line end or the end of the text.
    void add(QString text);

private:
    static constexpr qsizetype blockCharacters = 2048;
    static constexpr qsizetype longestRow = 4096;
    QTextCursor m_end;
    qsizetype m_block = 0;
};

void MemoBlocks::add(QString text)
{
    qsizetype row = 0;
    bool longRows = false;
    for (QChar &c : text) {
        if (c == QLatin1Char('\n')) {
            if (m_block >= blockCharacters)
                m_block = 0;
            else
                c = QChar::LineSeparator;
            row = 0;
        } else {
            longRows = longRows || ++row > longestRow;
        }
        ++m_block;
    }
    if (!longRows) {
        m_end.insertText(text);
        return;
    }
    QString rows;
    rows.reserve(text.size() + text.size() / longestRow);
    row = 0;
    for (const QChar c : std::as_const(text)) {
        if (c == QLatin1Char('\n') || c == QChar::LineSeparator) {
            row = 0;
        } else if (row++ == longestRow) {
            rows += QLatin1Char('\n');
            row = 1;
        }
        rows += c;
    }
    // The memo's copy is the third: the text goes before it is made.
    text = QString();
    m_end.insertText(rows);
}

// The reader ends every line with LF; the memo needs none after the last. Each
// piece's bytes go once decoded, so the bytes, the text and the memo's copy of
// it are never all in memory at once.
void showText(QPlainTextEdit &memo, std::vector<std::string> &pieces, const LyricsReader &reader)
{
    if (!pieces.empty())
        pieces.back().pop_back();
    FileTextDecoder decoder(pieces, !reader.carriageReturnInsideCharacter());
    memo.clear();
    QTextDocument &document = *memo.document();
    document.setUndoRedoEnabled(false);
    MemoBlocks blocks(document);
    for (std::string &piece : pieces) {
        QString text = decoder.decode(piece);
        std::string().swap(piece);
        blocks.add(std::move(text));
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
        showText(*Memo1, pieces, reader);
        throw;
    }
    showText(*Memo1, pieces, reader);
    reader.close();
}

void TForm1::BitBtn1Click()
{
    Panel3->show();
    BitBtn1->hide();
    Memo1->hide();
}
