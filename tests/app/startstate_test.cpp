/*
 * Pins down what a newly built TForm1 looks like before anyone touches it: what shows, where it
 * sits, its colours, texts, stacking, tab order and pointers. The tests are mostly tables of
 * controls and expected values walked by one loop, with the control's name printed on failure. The
 * tables hold getters instead of pointers, and the loop applies them to the fixture's form. The
 * folder test builds a second form, because its files must exist before the browsers first read
 * the folder.
 */
#include "formfixture.h"
#include "pictures.h"
#include "tbutton.h"
#include "tdirectorylistbox.h"
#include "tdrivecombobox.h"
#include "tfilelistbox.h"
#include "tfiltercombobox.h"
#include "timage.h"
#include "tlabel.h"
#include "tmediaplayer.h"
#include "tpanel.h"
#include "ttrackbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <functional>

namespace {

using Control = std::function<QWidget *(TForm1 &)>;

// Pairs a control's name with a getter for it. CONTROL(Edit1) becomes {"Edit1", a lambda returning
// f.Edit1}, so the printed name cannot drift from the member it stands for. The declared return
// type turns each control class into a plain QWidget pointer.
#define CONTROL(name)                                                                              \
    {                                                                                              \
#name, [](TForm1 & f) -> QWidget * { return f.name; }                                      \
    }

struct NamedControl
{
    const char *name;
    Control get;
};

// Resolves symbolic links and relative parts, so two spellings of one folder compare equal, as
// when the temporary folder is reached through a link.
QString canonical(const QString &folder)
{
    return QDir(folder).canonicalPath();
}

} // namespace

using StartState = FormTest;

TEST_F(StartState, ShowsThePanelsBrowsersAndHelpButHidesTheRest)
{
    const std::vector<std::pair<NamedControl, bool>> cases = {
        {CONTROL(Panel1), true},
        {CONTROL(Panel2), true},
        {CONTROL(Panel3), true},
        {CONTROL(Panel4), true},
        {CONTROL(Panel5), true},
        {CONTROL(RichEdit1), true},
        {CONTROL(DriveComboBox1), true},
        {CONTROL(DirectoryListBox1), true},
        {CONTROL(FileListBox1), true},
        {CONTROL(DriveComboBox2), true},
        {CONTROL(DirectoryListBox2), true},
        {CONTROL(FileListBox2), true},
        {CONTROL(DriveComboBox3), true},
        {CONTROL(DirectoryListBox3), true},
        {CONTROL(FileListBox3), true},
        {CONTROL(Button2), true},
        {CONTROL(BitBtn3), true},
        {CONTROL(BitBtn4), true},
        {CONTROL(CheckBox1), true},
        {CONTROL(TrackBar1), true},
        {CONTROL(TrackBar2), true},
        {CONTROL(Edit1), true},
        {CONTROL(Edit2), true},
        {CONTROL(Memo1), false},
        {CONTROL(BitBtn1), false},
        {CONTROL(Image1), false},
        {CONTROL(Image2), false},
        {CONTROL(Image3), false},
        {CONTROL(Image4), false},
        {CONTROL(Image5), false},
        {CONTROL(Button1), false},
        {CONTROL(Button3), false},
        {CONTROL(FilterComboBox1), false},
        {CONTROL(FilterComboBox2), false},
        {CONTROL(FilterComboBox3), false},
    };
    // isVisibleTo() asks whether the control would show if the form did, so the answer does not
    // depend on the form being on screen. A control inside a hidden parent would count as hidden
    // too.
    for (const auto &[control, visible] : cases)
        EXPECT_EQ(control.get(*form)->isVisibleTo(form.get()), visible) << control.name;
}

TEST_F(StartState, IsIdle)
{
    // All three timers wait to be enabled; only their intervals are set beforehand.
    for (TTimer *timer : {form->Timer1, form->Timer2, form->Timer3})
        EXPECT_FALSE(timer->Enabled());
    EXPECT_EQ(form->Timer1->Interval(), 1);
    EXPECT_EQ(form->Timer2->Interval(), 1);
    EXPECT_EQ(form->Timer3->Interval(), 10);

    EXPECT_EQ(form->songplaying, 0);
    EXPECT_EQ(form->recordertracking, 0);
    EXPECT_EQ(form->recorderactive, 0);
    EXPECT_EQ(form->recording, 0);

    EXPECT_FALSE(form->MediaPlayer1->isOpen());
    EXPECT_FALSE(form->MediaPlayer2->isOpen());
    for (TTrackBar *bar : {form->TrackBar1, form->TrackBar2}) {
        // With no file open there is no length yet, so the range is empty and the position can
        // only be 0.
        EXPECT_EQ(bar->Max(), 0);
        EXPECT_EQ(bar->Position(), 0);
    }
    EXPECT_TRUE(form->Edit1->text().isEmpty());
    EXPECT_TRUE(form->Edit2->text().isEmpty());
    EXPECT_TRUE(form->Edit1->isReadOnly());
    EXPECT_FALSE(form->Edit2->isReadOnly());
    EXPECT_FALSE(form->CheckBox1->isChecked());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Larkhaven"));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(StartState, BrowsersOpenInTheLaunchFolderWithTheirMasks)
{
    // One file for each mask pattern, plus notes.doc, which matches none and must appear in no
    // list.
    for (const char *name : {"song.mp3", "take.wav", "words.txt", "timed.lrc", "notes.doc"})
        folder.write(name, "x");
    // The fixture's form was built before these files existed, so a fresh one is needed to see
    // what is listed at launch without an update.
    const TForm1 launched(engine);

    const QString here = canonical(QString::fromStdString(folder.path()));
    struct Browser
    {
        TDirectoryListBox *folders;
        TFileListBox *files;
        TFilterComboBox *filter;
        QStringList listed;
        QString mask, filterText;
    };
    // The third browser shows that the mask decides the list, not the filter: its filter names
    // only *.txt, yet timed.lrc is listed because the mask has *.lrc too. The expected names are
    // in alphabetical order, although words.txt was written before timed.lrc.
    const Browser browsers[] = {
        {launched.DirectoryListBox1,
         launched.FileListBox1,
         launched.FilterComboBox1,
         {"song.mp3", "take.wav"},
         "*.mp3;*.wav",
         "mp3 wav audio|*.mp3;*.wav"},
        {launched.DirectoryListBox2,
         launched.FileListBox2,
         launched.FilterComboBox2,
         {"take.wav"},
         "*.wav",
         "mp3 wav audio|*.wav"},
        {launched.DirectoryListBox3,
         launched.FileListBox3,
         launched.FilterComboBox3,
         {"timed.lrc", "words.txt"},
         "*.txt;*.lrc",
         "thetext|*.txt"},
    };
    for (const Browser &browser : browsers) {
        EXPECT_EQ(canonical(browser.folders->Directory()), here);
        EXPECT_EQ(canonical(browser.files->Directory()), here);
        EXPECT_EQ(browser.files->Mask(), browser.mask);
        EXPECT_EQ(browser.filter->Filter(), browser.filterText);
        // The filter box must point at the file list of its own browser; a mix-up would make one
        // panel's filter act on another panel's files.
        EXPECT_EQ(browser.filter->FileList, browser.files);
        QStringList listed;
        for (int row = 0; row < browser.files->count(); ++row)
            listed << browser.files->item(row)->text();
        // Compares the whole list, so a missing name, an extra one or a wrong order fails.
        EXPECT_EQ(listed, browser.listed) << browser.mask.toStdString();
    }
}

TEST_F(StartState, ControlsSitAtTheirStoredPlacesWithTheirFonts)
{
    struct Case
    {
        NamedControl control;
        // Left, top, width and height, relative to the parent and not to the window.
        QRect geometry;
        // pixelSize() returns -1 for a font sized in points, so a control passes only if its font
        // was set in pixels.
        int fontPixels;
        bool bold;
    };
    const Case cases[] = {
        {CONTROL(Panel1), {8, 0, 433, 209}, 11, false},
        {CONTROL(Panel4), {8, 448, 433, 89}, 11, false},
        {CONTROL(Panel5), {440, 448, 353, 89}, 11, false},
        {CONTROL(RichEdit1), {439, 208, 353, 241}, 11, false},
        {CONTROL(Memo1), {440, 0, 345, 449}, 13, true},
        {CONTROL(DriveComboBox1), {16, 48, 97, 26}, 16, true},
        {CONTROL(DirectoryListBox3), {16, 80, 113, 105}, 11, false},
        {CONTROL(FileListBox3), {136, 48, 201, 137}, 11, false},
        {CONTROL(TrackBar2), {96, 208, 321, 33}, 11, false},
        {CONTROL(Image4), {24, 160, 17, 25}, 11, false},
        {CONTROL(Edit1), {152, 160, 265, 32}, 21, true},
        {CONTROL(Edit2), {176, 120, 233, 30}, 19, true},
        {CONTROL(Button3), {272, 160, 73, 17}, 11, false},
        {CONTROL(CheckBox1), {8, 40, 129, 33}, 19, true},
        {CONTROL(BitBtn4), {272, 40, 137, 41}, 24, true},
        {CONTROL(BitBtn1), {96, 24, 177, 49}, 24, false},
    };
    for (const Case &c : cases) {
        const QWidget *control = c.control.get(*form);
        EXPECT_EQ(control->geometry(), c.geometry) << c.control.name;
        EXPECT_EQ(control->font().pixelSize(), c.fontPixels) << c.control.name;
        EXPECT_EQ(control->font().bold(), c.bold) << c.control.name;
    }
    // Labels keep their place and size themselves to their text.
    const std::pair<NamedControl, QPoint> labels[] = {
        {CONTROL(Label3), {16, 8}}, {CONTROL(Label5), {16, 8}},  {CONTROL(Label11), {16, 8}},
        {CONTROL(Label2), {8, 0}},  {CONTROL(Label4), {8, 120}}, {CONTROL(Label6), {128, 128}},
    };
    // Only the position is fixed for these. The size must equal the size hint, so a longer text or
    // another font widens the label and never cuts it off.
    for (const auto &[control, place] : labels) {
        const QWidget *label = control.get(*form);
        EXPECT_EQ(label->pos(), place) << control.name;
        EXPECT_EQ(label->size(), label->sizeHint()) << control.name;
    }
    EXPECT_EQ(form->Label3->font().pixelSize(), 35);
    EXPECT_TRUE(form->Label3->font().bold());
    // Since positions count from the parent, the parents are checked as well. TrackBar2 at 96, 208
    // is right only inside Panel2; under another panel the same numbers would put it elsewhere in
    // the window.
    EXPECT_EQ(form->Label3->parentWidget(), form->Panel1);
    EXPECT_EQ(form->TrackBar2->parentWidget(), form->Panel2);
    EXPECT_EQ(form->FileListBox3->parentWidget(), form->Panel3);
    EXPECT_EQ(form->CheckBox1->parentWidget(), form->Panel4);
    EXPECT_EQ(form->BitBtn1->parentWidget(), form->Panel5);
}

TEST_F(StartState, PanelsAndLabelsPaintTheirColours)
{
    struct Case
    {
        NamedControl control;
        QColor background;
    };
    const Case cases[] = {
        {CONTROL(Panel1), {166, 202, 240}},  {CONTROL(Panel2), {0, 128, 128}},
        {CONTROL(Panel3), {192, 192, 192}},  {CONTROL(Panel4), {255, 251, 240}},
        {CONTROL(Panel5), {192, 192, 192}},  {CONTROL(Label3), {166, 202, 240}},
        {CONTROL(Label1), {166, 202, 240}},  {CONTROL(Label8), {0, 128, 128}},
        {CONTROL(Label11), {192, 192, 192}}, {CONTROL(Label2), {255, 251, 240}},
    };
    for (const Case &c : cases) {
        const QWidget *control = c.control.get(*form);
        // A child widget paints its palette's window colour only when this flag is set, so the
        // colour check below would prove little without it.
        EXPECT_TRUE(control->autoFillBackground()) << c.control.name;
        EXPECT_EQ(control->palette().color(QPalette::Window), c.background) << c.control.name;
    }
    // The window takes the desktop's highlight colour, which differs between themes, so it is
    // compared with the application's palette and not with fixed numbers.
    EXPECT_EQ(form->palette().color(QPalette::Window),
              QApplication::palette().color(QPalette::Highlight));
    EXPECT_EQ(form->Label3->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    // The contrast given below follows from relative luminance: about 0.527 for 192 and 0.051 for
    // 64, so (0.527 + 0.05) / (0.051 + 0.05) is about 5.7.
    EXPECT_EQ(form->FileListBox1->palette().color(QPalette::Text), QColor(192, 192, 192));
    // Silver on the classic dark shadow: readable, 5.7 to 1.
    for (const QWidget *list : {form->FileListBox1, form->FileListBox2, form->FileListBox3})
        EXPECT_EQ(list->palette().color(QPalette::Base), QColor(64, 64, 64));
}

TEST_F(StartState, TextsAndPictures)
{
    // Each entry must be a QLabel: the cast in the loop gives null for anything else and is used
    // unchecked. Label7 is listed with an empty text, so it starts out blank.
    const std::pair<NamedControl, QString> labels[] = {
        {CONTROL(Label3), "Media Player"},
        {CONTROL(Label4), "Position"},
        {CONTROL(Label1), "File:"},
        {CONTROL(Label5), "Media Recorder"},
        {CONTROL(Label8), "Position"},
        {CONTROL(Label6), "File:"},
        {CONTROL(Label7), ""},
        {CONTROL(Label11), "Lyrics"},
        {CONTROL(Label2), "MULTI-SESSION"},
    };
    for (const auto &[control, text] : labels)
        EXPECT_EQ(qobject_cast<QLabel *>(control.get(*form))->text(), text) << control.name;

    // Held by their common base class, which lets the check box share the table with the push
    // buttons.
    const std::pair<QAbstractButton *, QString> buttons[] = {
        {form->Button1, "Save"},          {form->Button2, "Create"}, {form->Button3, "Clear All"},
        {form->BitBtn3, "Start"},         {form->BitBtn4, "Close"},  {form->BitBtn1, "CLOSE"},
        {form->CheckBox1, "Full Screen"},
    };
    for (const auto &[button, text] : buttons)
        EXPECT_EQ(button->text(), text);

    // The memo starts with its own name as text; it is hidden at this point, so the user does not
    // see it.
    EXPECT_EQ(form->Memo1->toPlainText(), QStringLiteral("Memo1"));
    // Player and recorder share the play and stop pictures; only Image4 carries the record
    // picture.
    EXPECT_EQ(form->Image1->picture(), playPicture());
    EXPECT_EQ(form->Image3->picture(), playPicture());
    EXPECT_EQ(form->Image2->picture(), stopPicture());
    EXPECT_EQ(form->Image5->picture(), stopPicture());
    EXPECT_EQ(form->Image4->picture(), recordPicture());
}

TEST_F(StartState, MemoCoversTheLyricsBrowserAndTheHelpAndLabel7LiesBehindEdit2)
{
    // Qt paints siblings in the order of their parent's child list, so a higher index lies further
    // in front. Indexes can be compared only between children of the same parent. The const_cast
    // is there because the list holds non-const pointers; nothing is changed.
    const auto stackIndex = [](const QWidget *control) {
        return control->parentWidget()->children().indexOf(const_cast<QWidget *>(control));
    };
    EXPECT_GT(stackIndex(form->Memo1), stackIndex(form->Panel3));
    // The two overlap: Memo1 spans 440 to 785 across and 0 to 449 down, RichEdit1 starts at 439,
    // 208. Once shown, the memo must hide the help and not the other way round.
    EXPECT_GT(stackIndex(form->Memo1), stackIndex(form->RichEdit1));
    EXPECT_LT(stackIndex(form->Label7), stackIndex(form->Edit2));
}

TEST_F(StartState, TabOrderFollowsEachContainer)
{
    QList<QWidget *> chain;
    // The focus chain is a ring through all widgets of the window, hidden ones and those that take
    // no focus included, so the walk ends when it is back at the form.
    for (QWidget *w = form->nextInFocusChain(); w != form.get(); w = w->nextInFocusChain())
        chain << w;
    // One list per container, with the panels and the top-level texts last. Nothing is said about
    // the order between two lists.
    const std::vector<std::vector<NamedControl>> orders = {
        {CONTROL(FilterComboBox1), CONTROL(DriveComboBox1), CONTROL(DirectoryListBox1),
         CONTROL(FileListBox1), CONTROL(TrackBar1), CONTROL(Edit1)},
        {CONTROL(TrackBar2), CONTROL(DriveComboBox2), CONTROL(DirectoryListBox2),
         CONTROL(FileListBox2), CONTROL(FilterComboBox2), CONTROL(Button1), CONTROL(Button2),
         CONTROL(Button3), CONTROL(Edit2)},
        {CONTROL(FilterComboBox3), CONTROL(DriveComboBox3), CONTROL(DirectoryListBox3),
         CONTROL(FileListBox3)},
        {CONTROL(CheckBox1), CONTROL(BitBtn3), CONTROL(BitBtn4)},
        {CONTROL(Panel1), CONTROL(Panel2), CONTROL(Panel3), CONTROL(Panel4), CONTROL(Panel5),
         CONTROL(RichEdit1), CONTROL(Memo1)},
    };
    // Checks neighbours in each list, which fixes the order of the whole list. Other widgets may
    // stand between them in the chain, such as the inner parts of a combo box, so only before and
    // after is compared, not adjacency.
    for (const auto &order : orders)
        for (size_t i = 1; i < order.size(); ++i)
            EXPECT_LT(chain.indexOf(order[i - 1].get(*form)), chain.indexOf(order[i].get(*form)))
                << order[i - 1].name << " before " << order[i].name;
}

TEST_F(StartState, HandPointerOverTheWindowAndTheSongAndLyricsPanelsOnly)
{
    // A widget without a cursor of its own takes its parent's. As the window has the hand, the
    // arrow on Panel2 and Panel4 must be set explicitly, and so must the arrows on controls inside
    // the panels that show the hand.
    const std::pair<NamedControl, Qt::CursorShape> cases[] = {
        {CONTROL(Panel1), Qt::PointingHandCursor}, {CONTROL(Panel3), Qt::PointingHandCursor},
        {CONTROL(Panel2), Qt::ArrowCursor},        {CONTROL(Panel4), Qt::ArrowCursor},
        {CONTROL(FileListBox1), Qt::ArrowCursor},  {CONTROL(Label11), Qt::ArrowCursor},
        {CONTROL(Edit2), Qt::IBeamCursor},
    };
    EXPECT_EQ(form->cursor().shape(), Qt::PointingHandCursor);
    for (const auto &[control, shape] : cases)
        EXPECT_EQ(control.get(*form)->cursor().shape(), shape) << control.name;
}
