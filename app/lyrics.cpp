#include "form1.h"

#include "lyricsreader.h"
#include "tbutton.h"
#include "textdecoding.h"
#include "tfilelistbox.h"
#include "tpanel.h"

#include <QPlainTextEdit>
#include <string>
#include <string_view>
#include <utility>

namespace {
// The memo's document costs about 130 bytes and a layout pass for each of its
// blocks, and lays a block out whole. So the lines go into blocks of about
// 2,000 characters, held together by line separators (which look and edit like
// line ends), and a line longer than 4,096 characters is cut into rows of that
// length: a large file then costs little more than its text.
constexpr qsizetype blockCharacters = 2048;
constexpr qsizetype longestRow = 4096;

QString inMemoBlocks(QString text)
{
    qsizetype row = 0;
    qsizetype block = 0;
    bool longRows = false;
    for (QChar &c : text) {
        if (c == QLatin1Char('\n')) {
            if (block >= blockCharacters)
                block = 0;
            else
                c = QChar::LineSeparator;
            row = 0;
        } else {
            longRows = longRows || ++row > longestRow;
        }
        ++block;
    }
    if (!longRows)
        return text;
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
    return rows;
}

// The reader ends every line with LF; the memo needs none after the last. The
// bytes go before the memo takes its copy of the text.
void showText(QPlainTextEdit &memo, std::string &lines)
{
    std::string_view bytes = lines;
    if (bytes.ends_with('\n'))
        bytes.remove_suffix(1);
    QString text = decodeText(bytes);
    std::string().swap(lines);
    text = inMemoBlocks(std::move(text));
    memo.setPlainText(text);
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
    std::string lines;
    try {
        reader.readText(lines);
    } catch (...) {
        // The lines read before a failed read stay on screen.
        showText(*Memo1, lines);
        throw;
    }
    showText(*Memo1, lines);
    reader.close();
}

void TForm1::BitBtn1Click()
{
    Panel3->show();
    BitBtn1->hide();
    Memo1->hide();
}
