#include "form1.h"

#include "lyricsreader.h"
#include "tbutton.h"
#include "textdecoding.h"
#include "tfilelistbox.h"
#include "tpanel.h"

#include <QPlainTextEdit>
#include <string_view>

namespace {
// The memo gets the whole text in one step: a line at a time costs a layout
// pass per line. The reader ends every line with LF; the memo needs none after
// the last.
void showText(QPlainTextEdit &memo, std::string_view lines)
{
    if (lines.ends_with('\n'))
        lines.remove_suffix(1);
    memo.setPlainText(decodeText(lines));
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
