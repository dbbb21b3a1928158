/*
 * Builds the help text as a list of lines, blank ones included, which the layout joins with
 * newlines for RichEdit1.
 */
#include "helptext.h"

QStringList helpTextLines()
{
    // Puts the given number of spaces before the text, so indent(7, "") is a line of seven blanks,
    // not an empty string. The text is read as Latin-1, so UTF-8 characters beyond ASCII would
    // come out wrong.
    const auto indent = [](int spaces, const char *text) {
        return QString(spaces, QLatin1Char(' ')) + QLatin1String(text);
    };
    return {
        QString(),
        QString(),
        indent(9, "Find the words of your song at a lyrics web site . "),
        QString(),
        indent(8, "Go to a web site that shares music "),
        indent(7, "and get a file-sharing program there."),
        indent(7, "this will let allow you to get your fav songs"),
        indent(7, "of the internet for free."),
        indent(7, ""),
        indent(8, "What you need to do! Now."),
        indent(8, "Load your words... Get the lyrics from the "),
        indent(8, "site. Save them as a Txt file."),
        indent(8, "Load the song you want to sing to. In the Mediaplayer"),
        indent(8, "Load/Create/ a file to record on to...."),
        indent(8, "Click Start and sing along......"),
        indent(8, "When your done go back to media recorder "),
        indent(8, "and listen back to you master piece."),
        QString(),
    };
}
