#include "formfixture.h"
#include "helptext.h"

#include <QTextEdit>

namespace {

QString spaces(int count)
{
    return QString(count, QLatin1Char(' '));
}

} // namespace

TEST(HelpText, HoldsTheFixedLinesExactly)
{
    const QStringList lines = helpTextLines();
    // Must stop the test on a mismatch, since the loop below indexes up to entry 17.
    ASSERT_EQ(lines.size(), 18);
    const std::pair<int, QString> fixed[] = {
        {1, ""},
        {2, ""},
        {4, ""},
        {7, spaces(7) + "this will let allow you to get your fav songs"},
        {8, spaces(7) + "of the internet for free."},
        {9, spaces(7)},
        {10, spaces(8) + "What you need to do! Now."},
        {11, spaces(8) + "Load your words... Get the lyrics from the "},
        {12, spaces(8) + "site. Save them as a Txt file."},
        {13, spaces(8) + "Load the song you want to sing to. In the Mediaplayer"},
        {14, spaces(8) + "Load/Create/ a file to record on to...."},
        {15, spaces(8) + "Click Start and sing along......"},
        {16, spaces(8) + "When your done go back to media recorder "},
        {17, spaces(8) + "and listen back to you master piece."},
        {18, ""},
    };
    for (const auto &[line, text] : fixed)
        EXPECT_EQ(lines[line - 1], text) << "line " << line;
}

TEST(HelpText, OwnLinesKeepTheirIndentAndEndings)
{
    const QStringList lines = helpTextLines();
    ASSERT_EQ(lines.size(), 18);
    const struct
    {
        int line, indent;
        QString ending;
    } own[] = {{3, 9, " . "}, {5, 8, " "}, {6, 7, "."}};
    for (const auto &c : own) {
        const QString &text = lines[c.line - 1];
        EXPECT_TRUE(text.startsWith(spaces(c.indent))) << "line " << c.line;
        // Makes the indent exact: ten spaces would also pass the check for nine.
        EXPECT_NE(text.at(c.indent), QLatin1Char(' ')) << "line " << c.line;
        EXPECT_TRUE(text.endsWith(c.ending)) << "line " << c.line;
    }
}

using HelpShown = FormTest;

TEST_F(HelpShown, RichEditOpensWithTheHelpLinesAndStaysEditable)
{
    // Plain text has no breaks where the view merely wraps, so the split gives back the 18 lines,
    // trailing spaces included.
    EXPECT_EQ(form->RichEdit1->toPlainText().split(QLatin1Char('\n')), helpTextLines());
    EXPECT_FALSE(form->RichEdit1->isReadOnly());
    EXPECT_EQ(form->RichEdit1->lineWrapMode(), QTextEdit::WidgetWidth);
    EXPECT_EQ(form->RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(form->RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
}
