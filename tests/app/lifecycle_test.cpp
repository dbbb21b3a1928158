/*
 * Exercises the whole window: closed and destroyed in the middle of a recording, and with the memo
 * laid over its right side. The first test compares file bytes from before and after, the second
 * asks which widget lies at two fixed points.
 */
#include "tpanel.h"
#include "transportfixture.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>

using WindowLifecycle = TransportFixture;

// Closing asks nothing and runs none of the program's handlers; destroying the
// window closes both devices without saving what was recorded.
TEST_F(WindowLifecycle, ClosingWhileRecordingWithTheSongWritesNoFile)
{
    writeBlankRecording("blank.wav");
    const std::string recordingBefore = readBytes(folder.file("blank.wav"));
    const std::string songBefore = readBytes(folder.file("a.wav"));
    openSong("a.wav");
    openRecording("blank.wav");
    press(form->Image1);
    press(form->Image4);
    advance(500);
    // Without a recording under way, unchanged files would prove nothing.
    ASSERT_EQ(form->recording, 1);

    form->show();
    EXPECT_TRUE(form->close());
    form.reset();

    EXPECT_EQ(readBytes(folder.file("blank.wav")), recordingBefore);
    EXPECT_EQ(readBytes(folder.file("a.wav")), songBefore);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(WindowLifecycle, MemoCoversTheLyricsSideAndLeavesTheTypedHelpUnchanged)
{
    form->show();
    form->RichEdit1->setFocus();
    form->RichEdit1->moveCursor(QTextCursor::End);
    QTest::keyClicks(form->RichEdit1, QStringLiteral("my note"));
    const QString typed = form->RichEdit1->toPlainText();
    ASSERT_TRUE(typed.endsWith(QStringLiteral("my note")));

    // Window coordinates, one over Panel3 and one over RichEdit1 while the memo is hidden. childAt
    // passes over hidden widgets and returns the innermost one, often a text view's viewport,
    // hence the ancestor checks.
    const QPoint onLyricsBrowser(500, 100), onHelp(500, 300);
    form->Memo1->show();
    EXPECT_TRUE(form->Memo1->isAncestorOf(form->childAt(onLyricsBrowser)));
    EXPECT_TRUE(form->Memo1->isAncestorOf(form->childAt(onHelp)));

    form->Memo1->hide();
    const QWidget *atBrowser = form->childAt(onLyricsBrowser);
    // A widget is not its own ancestor, so a hit on the bare panel needs the comparison.
    EXPECT_TRUE(atBrowser == form->Panel3 || form->Panel3->isAncestorOf(atBrowser));
    EXPECT_TRUE(form->RichEdit1->isAncestorOf(form->childAt(onHelp)));
    EXPECT_EQ(form->RichEdit1->toPlainText(), typed);
}
