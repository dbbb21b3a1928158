#include "installerform.h"

#include "charcopy.h"
#include "tbutton.h"
#include "templatelocation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QPlainTextEdit>
#include <QStringList>

namespace {

// The folder the template goes to, the home folder written "~" so that the
// path fits on one line of the text.
QString templateFolder()
{
    const QString folder = QFileInfo(QFile::decodeName(templatePath().c_str())).path();
    const QString home = QDir::homePath() + QLatin1Char('/');
    return folder.startsWith(home) ? QStringLiteral("~/") + folder.mid(home.size()) : folder;
}

QStringList memoLines()
{
    const QString folder = templateFolder();
    return {
        QStringLiteral("This is the Larkhaven Installer."),
        QString(),
        QStringLiteral("All it really does is put a file in"),
        folder,
        QStringLiteral("called \"dontdelete\" which is a blank file"),
        QStringLiteral("which is used for creating and clearing"),
        QStringLiteral("in the program."),
        QString(),
        QStringLiteral("If you start getting strange errors check"),
        QStringLiteral("this file is still there. If it gone rerun"),
        QStringLiteral("this install program."),
        QString(),
        QStringLiteral("To delete the program. Clear that file and"),
        QStringLiteral("the directory you put \"larkhaven\" into."),
    };
}

// The layout's bounds are outer ones, 247 x 320 at (472, 120), drawn around a
// frame of 4 pixels and a 19 pixel title bar; the client keeps 239 x 293
// whether or not a window manager adds a frame (none does offscreen).
constexpr int frameWidth = 4;
constexpr int titleHeight = 19;

void setUpWindow(QWidget &window)
{
    window.setWindowTitle(QStringLiteral("Larkhaven Installer"));
    window.move(472, 120);
    window.resize(247 - 2 * frameWidth, 320 - 2 * frameWidth - titleHeight);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    window.setFont(font);
}

} // namespace

TForm1::TForm1(QWidget *parent)
    : QWidget(parent)
    , Memo1(new QPlainTextEdit(this))
    , Button1(new TButton(QStringLiteral("Install"), this))
{
    setUpWindow(*this);

    Memo1->setGeometry(16, 8, 217, 177);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The template's folder takes a line of its own, and the last line no
    // longer fits: a bar appears when the text is longer than the box.
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo1->setPlainText(memoLines().join(QLatin1Char('\n')));

    Button1->setGeometry(16, 200, 217, 81);
    Button1->OnClick = [this] { Button1Click(); };

    setTabOrder(Button1, Memo1);
    Button1->setFocus();
}

void TForm1::Button1Click()
{
    CopySource source(shippedTemplateName);
    makeTemplateFolder();
    CopyTarget target = CopyTarget::create(templatePath(), source);
    characterCopy(source, target);
    source.close();
    target.close();
    close();
}
