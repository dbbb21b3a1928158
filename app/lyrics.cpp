#include "form1.h"

#include "lyricsreader.h"
#include "tbutton.h"
#include "textdecoding.h"
#include "tfilelistbox.h"
#include "tpanel.h"

#include <QPlainTextEdit>

// Failures are not caught here: they reach the failure display, leaving the
// screen as far as the load got.
void TForm1::FileListBox3Click()
{
    LyricsReader reader(mediaFileName(FileListBox3->FileName()));
    Panel3->hide();
    BitBtn1->show();
    Memo1->show();
    Memo1->clear();
    FileTextDecoder text;
    std::string line;
    while (reader.readLine(line)) {
        if (text.append(std::move(line))) {
            Memo1->appendPlainText(text.line(text.count() - 1));
        } else {
            // The file turned out not to be UTF-8: its earlier lines read differently.
            Memo1->clear();
            for (int i = 0; i < text.count(); ++i)
                Memo1->appendPlainText(text.line(i));
        }
    }
    reader.close();
    Memo1->moveCursor(QTextCursor::Start);
}

void TForm1::BitBtn1Click()
{
    Panel3->show();
    BitBtn1->hide();
    Memo1->hide();
}
