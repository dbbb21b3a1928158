#include "layout.h"

#include "calibration.h"
#include "form1.h"
#include "helptext.h"
#include "pictures.h"
#include "tbutton.h"
#include "tdirectorylistbox.h"
#include "tdrivecombobox.h"
#include "texttabs.h"
#include "tfilelistbox.h"
#include "tfiltercombobox.h"
#include "timage.h"
#include "tlabel.h"
#include "tmemo.h"
#include "tpanel.h"
#include "ttrackbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <tuple>
#include <type_traits>
#include <vector>

namespace {

// The layout's colour identifiers. System colours come from the palette.
enum class Colour {
    Default, // left as the widget's own
    Container, // the colour of the control's container
    Window, // the window colour of edits and memos
    SkyBlue,
    Cream,
    Teal,
    Silver,
    Navy,
    Highlight,
    MenuText,
    InfoText,
    DkShadow3D,
    WindowText,
    Background,
    Blue,
    BtnText,
};

QColor colourValue(Colour colour)
{
    const QPalette palette = QApplication::palette();
    switch (colour) {
    case Colour::Default:
    case Colour::Container:
        break;
    case Colour::Window:
        return palette.color(QPalette::Base);
    case Colour::SkyBlue:
        return QColor(166, 202, 240);
    case Colour::Cream:
        return QColor(255, 251, 240);
    case Colour::Teal:
        return QColor(0, 128, 128);
    case Colour::Silver:
        return QColor(192, 192, 192);
    case Colour::Navy:
        return QColor(0, 0, 128);
    case Colour::Highlight:
        return palette.color(QPalette::Highlight);
    case Colour::MenuText:
    case Colour::WindowText:
        return palette.color(QPalette::WindowText);
    case Colour::InfoText:
        return palette.color(QPalette::ToolTipText);
    case Colour::DkShadow3D:
        // The classic desktop's dark shadow: Qt's Shadow role is lighter, and
        // the lists' silver text on it would be hard to read.
        return QColor(64, 64, 64);
    case Colour::Blue:
        return QColor(0, 0, 255);
    case Colour::BtnText:
        return palette.color(QPalette::ButtonText);
    case Colour::Background:
        // No desktop colour in the palette: the classic default desktop blue.
        return QColor(58, 110, 165);
    }
    return {};
}

// family nullptr: the window font, inherited.
struct Font
{
    const char *family = nullptr;
    int pixels = 0;
    bool bold = false;
    Colour colour = Colour::Default;
};

const Font windowFont {};
const Font titleFont {"Pump Demi Bold LET", 35, true, Colour::Navy};
const Font listFont {"MS Sans Serif", 11, false, Colour::Silver};
const Font driveFont {"MS Sans Serif", 16, true, Colour::Silver};
Font arial(int pixels, bool bold = true)
{
    return {"Arial", pixels, bold, Colour::WindowText};
}

using Factory = std::function<QWidget *(TForm1 &form, QWidget *container)>;

// Creates the control of a TForm1 member and stores it there.
template<auto member, typename... Args>
Factory make(Args... args)
{
    return [=](TForm1 &form, QWidget *container) -> QWidget * {
        using Control = std::remove_pointer_t<std::remove_reference_t<decltype(form.*member)>>;
        auto *control = new Control(args..., container);
        form.*member = control;
        return control;
    };
}

struct ControlRow
{
    Factory create;
    TPanel *TForm1::*container; // nullptr: the window itself
    int left, top, width, height;
    Colour colour;
    Font font;
    const char *text;
    int tabOrder; // -1: not in the tab order
    bool visible;
    Qt::CursorShape cursor;
    bool centred;
};

constexpr TPanel *TForm1::*onWindow = nullptr;
constexpr bool shown = true;
constexpr bool hidden = false;
constexpr auto arrow = Qt::ArrowCursor;
constexpr auto hand = Qt::PointingHandCursor;
constexpr auto text = Qt::IBeamCursor;
constexpr bool centred = true;
constexpr bool leftAligned = false;
const auto raised = TPanel::Bevel::Raised;
const auto raisedLowered = TPanel::Bevel::RaisedAndLowered;

// Containers before their controls; within a container, back to front.
const std::vector<ControlRow> &layoutTable()
{
    using F = TForm1;
    using C = Colour;
    static const std::vector<ControlRow> rows = {
        // clang-format off
        {make<&F::Panel1>(raisedLowered), onWindow, 8, 0, 433, 209, C::SkyBlue, windowFont, "", 0, shown, hand, leftAligned},
        {make<&F::Panel2>(raised), onWindow, 8, 208, 433, 241, C::Teal, windowFont, "", 1, shown, arrow, leftAligned},
        {make<&F::Panel3>(raisedLowered), onWindow, 440, 0, 353, 209, C::Silver, windowFont, "", 2, shown, hand, leftAligned},
        {make<&F::Panel4>(raised), onWindow, 8, 448, 433, 89, C::Cream, windowFont, "", 3, shown, arrow, leftAligned},
        {make<&F::Panel5>(raised), onWindow, 440, 448, 353, 89, C::Silver, windowFont, "", 4, shown, arrow, leftAligned},
        {make<&F::RichEdit1>(), onWindow, 439, 208, 353, 241, C::Window, windowFont, "", 5, shown, arrow, leftAligned},
        {make<&F::Memo1>(), onWindow, 440, 0, 345, 449, C::Window, arial(13), "Memo1", 6, hidden, arrow, leftAligned},

        {make<&F::Label3>(), &F::Panel1, 16, 8, 213, 41, C::Container, titleFont, "Media Player", -1, shown, arrow, centred},
        {make<&F::FilterComboBox1>(), &F::Panel1, 192, 0, 81, 21, C::DkShadow3D, windowFont, "", 1, hidden, arrow, leftAligned},
        {make<&F::DriveComboBox1>(), &F::Panel1, 16, 48, 97, 26, C::MenuText, driveFont, "", 2, shown, arrow, leftAligned},
        {make<&F::DirectoryListBox1>(), &F::Panel1, 128, 48, 113, 65, C::InfoText, listFont, "", 3, shown, arrow, leftAligned},
        {make<&F::FileListBox1>(), &F::Panel1, 256, 48, 161, 65, C::DkShadow3D, listFont, "", 4, shown, arrow, leftAligned},
        {make<&F::Label4>(), &F::Panel1, 8, 120, 82, 24, C::Container, arial(21), "Position", -1, shown, arrow, leftAligned},
        {make<&F::TrackBar1>(), &F::Panel1, 96, 120, 321, 33, C::Default, windowFont, "", 5, shown, arrow, leftAligned},
        {make<&F::Image1>(), &F::Panel1, 8, 160, 17, 25, C::Default, windowFont, "", -1, hidden, arrow, leftAligned},
        {make<&F::Image2>(), &F::Panel1, 24, 160, 17, 25, C::Default, windowFont, "", -1, hidden, arrow, leftAligned},
        {make<&F::Label1>(), &F::Panel1, 88, 160, 42, 24, C::SkyBlue, arial(21), "File:", -1, shown, arrow, centred},
        {make<&F::Edit1>(), &F::Panel1, 152, 160, 265, 32, C::Window, arial(21), "", 6, shown, text, leftAligned},

        {make<&F::Label5>(), &F::Panel2, 16, 8, 249, 41, C::Container, titleFont, "Media Recorder", -1, shown, arrow, centred},
        {make<&F::FilterComboBox2>(), &F::Panel2, 192, 0, 81, 21, C::DkShadow3D, windowFont, "", 5, hidden, arrow, leftAligned},
        {make<&F::DriveComboBox2>(), &F::Panel2, 16, 48, 97, 26, C::MenuText, driveFont, "", 2, shown, arrow, leftAligned},
        {make<&F::DirectoryListBox2>(), &F::Panel2, 128, 48, 113, 65, C::InfoText, listFont, "", 3, shown, arrow, leftAligned},
        {make<&F::FileListBox2>(), &F::Panel2, 256, 48, 161, 65, C::DkShadow3D, listFont, "", 4, shown, arrow, leftAligned},
        {make<&F::Label8>(), &F::Panel2, 8, 120, 82, 24, C::Container, arial(21), "Position", -1, shown, arrow, leftAligned},
        {make<&F::Label7>(), &F::Panel2, 192, 136, 3, 13, C::Container, windowFont, "", -1, shown, arrow, centred},
        {make<&F::Edit2>(), &F::Panel2, 176, 120, 233, 30, C::Window, arial(19), "", 9, shown, text, leftAligned},
        {make<&F::Label6>(), &F::Panel2, 128, 128, 42, 24, C::Background, arial(21), "File:", -1, shown, arrow, centred},
        {make<&F::Image3>(), &F::Panel2, 8, 160, 17, 25, C::Default, windowFont, "", -1, hidden, arrow, leftAligned},
        {make<&F::Image4>(), &F::Panel2, 24, 160, 17, 25, C::Default, windowFont, "", -1, hidden, arrow, leftAligned},
        {make<&F::Image5>(), &F::Panel2, 40, 160, 17, 25, C::Default, windowFont, "", -1, hidden, arrow, leftAligned},
        {make<&F::Button1>(QString()), &F::Panel2, 128, 160, 73, 17, C::Default, windowFont, "Save", 6, shown, arrow, leftAligned},
        {make<&F::Button2>(QString()), &F::Panel2, 200, 160, 73, 17, C::Default, windowFont, "Create", 7, shown, arrow, leftAligned},
        {make<&F::Button3>(QString()), &F::Panel2, 272, 160, 73, 17, C::Default, windowFont, "Clear All", 8, shown, arrow, leftAligned},
        {make<&F::TrackBar2>(), &F::Panel2, 96, 208, 321, 33, C::Default, windowFont, "", 1, shown, arrow, leftAligned},

        {make<&F::Label11>(), &F::Panel3, 16, 8, 85, 41, C::Container, titleFont, "Lyrics", -1, shown, arrow, centred},
        {make<&F::FilterComboBox3>(), &F::Panel3, 192, 0, 81, 21, C::DkShadow3D, windowFont, "", 0, hidden, arrow, leftAligned},
        {make<&F::DriveComboBox3>(), &F::Panel3, 16, 48, 97, 26, C::MenuText, driveFont, "", 1, shown, arrow, leftAligned},
        {make<&F::DirectoryListBox3>(), &F::Panel3, 16, 80, 113, 105, C::InfoText, listFont, "", 2, shown, arrow, leftAligned},
        {make<&F::FileListBox3>(), &F::Panel3, 136, 48, 201, 137, C::DkShadow3D, listFont, "", 3, shown, arrow, leftAligned},

        {make<&F::Label2>(), &F::Panel4, 8, 0, 235, 41, C::Container, titleFont, "MULTI-SESSION", -1, shown, arrow, centred},
        {make<&F::CheckBox1>(), &F::Panel4, 8, 40, 129, 33, C::Default, arial(19), "Full Screen", 0, shown, arrow, leftAligned},
        {make<&F::BitBtn3>(QString()), &F::Panel4, 136, 40, 137, 41, C::Default, arial(24), "Start", 1, shown, arrow, leftAligned},
        {make<&F::BitBtn4>(QString()), &F::Panel4, 272, 40, 137, 41, C::Default, arial(24), "Close", 2, shown, arrow, leftAligned},

        {make<&F::BitBtn1>(QString()), &F::Panel5, 96, 24, 177, 49, C::Default, arial(24, false), "CLOSE", 0, hidden, arrow, leftAligned},
        // clang-format on
    };
    return rows;
}

// Paints the background in the given colour: panels and labels use the window
// role, edits and lists their base, combo boxes also their button face.
void setBackground(QWidget *control, const QColor &colour)
{
    QPalette palette = control->palette();
    palette.setColor(QPalette::Window, colour);
    if (qobject_cast<QAbstractScrollArea *>(control) || qobject_cast<QLineEdit *>(control)
        || qobject_cast<QComboBox *>(control))
        palette.setColor(QPalette::Base, colour);
    if (qobject_cast<QComboBox *>(control))
        palette.setColor(QPalette::Button, colour);
    control->setPalette(palette);
    control->setAutoFillBackground(true);
}

void setFont(QWidget *control, const Font &font)
{
    if (!font.family)
        return;
    QFont qfont(QString::fromLatin1(font.family));
    qfont.setPixelSize(font.pixels);
    qfont.setBold(font.bold);
    control->setFont(qfont);
}

// A surface in one of the desktop's colours, and the desktop's colour for
// text on it.
struct SystemSurface
{
    QPalette::ColorRole background;
    QPalette::ColorRole text;
};

std::optional<SystemSurface> systemSurface(Colour colour)
{
    switch (colour) {
    case Colour::Window:
        return SystemSurface {QPalette::Base, QPalette::Text};
    case Colour::MenuText:
        return SystemSurface {QPalette::WindowText, QPalette::Window};
    case Colour::InfoText:
        return SystemSurface {QPalette::ToolTipText, QPalette::ToolTipBase};
    default:
        return std::nullopt;
    }
}

// The classic desktop's value of the window text colour, for text on a
// stored colour: the layout's colours were chosen with it, and a desktop's
// own may be light.
QColor storedTextColour(Colour colour)
{
    return colour == Colour::WindowText ? QColor(Qt::black) : colourValue(colour);
}

// Text keeps the layout's colour where it lies on a stored colour; on a
// surface in the desktop's colours (edits, lists, boxes, buttons) text and
// background both come from the palette, so any theme stays readable.
void setTextColour(QWidget *control, const ControlRow &row)
{
    QPalette palette = control->palette();
    if (const auto surface = systemSurface(row.colour)) {
        const QColor text = QApplication::palette().color(surface->text);
        palette.setColor(QPalette::Text, text);
        // A box may show its choice in window or button text; a list's
        // scroll bars keep the palette's own.
        if (qobject_cast<QComboBox *>(control)) {
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::ButtonText, text);
        }
    } else if (row.colour == Colour::Default && qobject_cast<QPushButton *>(control)) {
        return; // the palette's own button face and text
    } else if (row.colour == Colour::DkShadow3D) {
        // A fixed pair that reads under any theme.
        for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            palette.setColor(role, colourValue(row.font.colour));
    } else {
        // Labels, the check box and the bars on a panel's stored colour.
        const Colour text
            = row.font.colour == Colour::Default ? Colour::WindowText : row.font.colour;
        palette.setColor(QPalette::WindowText, storedTextColour(text));
    }
    control->setPalette(palette);
}

void setText(QWidget *control, const QString &text, bool centred)
{
    if (auto *label = qobject_cast<QLabel *>(control)) {
        label->setText(text);
        label->setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
        // Labels size themselves to their text; the substitute faces differ
        // in width from the ones the layout was drawn with.
        if (!text.isEmpty())
            label->adjustSize();
    } else if (auto *button = qobject_cast<QAbstractButton *>(control)) {
        button->setText(text);
    } else if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        edit->setText(text);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(control)) {
        memo->setPlainText(text);
    }
}

QWidget *containerOf(TForm1 &form, const ControlRow &row)
{
    return row.container ? static_cast<QWidget *>(form.*row.container) : form.scrollArea->widget();
}

// The extent of the controls directly on the window: a window smaller than
// this scrolls.
QSize layoutExtent()
{
    QRect extent;
    for (const ControlRow &row : layoutTable())
        if (!row.container)
            extent |= QRect(row.left, row.top, row.width, row.height);
    return {extent.right() + 1, extent.bottom() + 1};
}

void setScrollBarColour(QScrollBar *bar, const QColor &colour)
{
    bar->setStyleSheet(QStringLiteral("QScrollBar { background: %1; }").arg(colour.name()));
}

// The window's surface scrolls, with the stored scroll bar colours.
void setUpScrolling(TForm1 &form)
{
    form.scrollArea = new QScrollArea(&form);
    form.scrollArea->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls; the surface itself shows no focus.
    form.scrollArea->setFocusPolicy(Qt::NoFocus);
    form.scrollArea->setWidgetResizable(true);
    auto *surface = new QWidget;
    surface->setAutoFillBackground(true);
    surface->setMinimumSize(layoutExtent());
    form.scrollArea->setWidget(surface);
    setScrollBarColour(form.scrollArea->horizontalScrollBar(), colourValue(Colour::Blue));
    setScrollBarColour(form.scrollArea->verticalScrollBar(), colourValue(Colour::BtnText));
    auto *fill = new QVBoxLayout(&form);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(form.scrollArea);
}

QWidget *applyRow(TForm1 &form, const ControlRow &row)
{
    QWidget *container = containerOf(form, row);
    QWidget *control = row.create(form, container);
    control->setGeometry(row.left, row.top, row.width, row.height);
    if (row.colour == Colour::Container)
        setBackground(control, container->palette().color(QPalette::Window));
    else if (row.colour != Colour::Default)
        setBackground(control, colourValue(row.colour));
    setFont(control, row.font);
    setTextColour(control, row);
    setText(control, QString::fromLatin1(row.text), row.centred);
    control->setCursor(row.cursor);
    control->setVisible(row.visible);
    return control;
}

// Tab order is kept per container, in the table's numbers. Panels are chained
// after their own controls, so each panel carries its chain along.
void applyTabOrder(const std::vector<std::pair<QWidget *, std::map<int, QWidget *>>> &containers)
{
    for (auto container = containers.rbegin(); container != containers.rend(); ++container) {
        QWidget *previous = nullptr;
        for (const auto &[position, control] : container->second) {
            if (previous)
                QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

// Lists with a fixed row height, as the layout stores it.
class FixedRowHeight : public QStyledItemDelegate
{
public:
    FixedRowHeight(int height, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_height(height)
    { }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
    }

private:
    int m_height;
};

void linkBrowser(TFilterComboBox *filter, TDriveComboBox *drive, TDirectoryListBox *folders,
                 TFileListBox *files, const char *mask, const char *filterText)
{
    drive->setDirList(folders);
    folders->setFileList(files);
    files->setMask(QString::fromLatin1(mask));
    filter->FileList = files;
    filter->setFilter(QString::fromLatin1(filterText));
    folders->setItemDelegate(new FixedRowHeight(16, folders));
    files->setItemDelegate(new FixedRowHeight(13, files));
}

void setUpWindow(TForm1 &form)
{
    form.setWindowTitle(QStringLiteral("Larkhaven"));
    // Restored bounds: outer 808 x 576 at (-4, -4) around a frame of 4 pixels
    // and a 19 pixel title bar; where there is no frame the client keeps this size.
    form.move(-4, -4);
    form.resize(800, 549);
    QPalette palette = form.palette();
    palette.setColor(QPalette::Window, colourValue(Colour::Highlight));
    form.setPalette(palette);
    form.setAutoFillBackground(true);
    form.setCursor(Qt::PointingHandCursor);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    form.setFont(font);
}

void applyOtherSettings(TForm1 &form)
{
    linkBrowser(form.FilterComboBox1, form.DriveComboBox1, form.DirectoryListBox1,
                form.FileListBox1, "*.mp3;*.wav", "mp3 wav audio|*.mp3;*.wav");
    linkBrowser(form.FilterComboBox2, form.DriveComboBox2, form.DirectoryListBox2,
                form.FileListBox2, "*.wav", "mp3 wav audio|*.wav");
    linkBrowser(form.FilterComboBox3, form.DriveComboBox3, form.DirectoryListBox3,
                form.FileListBox3, "*.txt;*.lrc", "thetext|*.txt");

    // TTrackBar starts as stored: Max 0, Position 0, ticks below.

    form.Image1->setPicture(playPicture());
    form.Image3->setPicture(playPicture());
    form.Image2->setPicture(stopPicture());
    form.Image5->setPicture(stopPicture());
    form.Image4->setPicture(recordPicture());

    form.Edit1->setReadOnly(true);
    form.Label7->stackUnder(form.Edit2);

    form.RichEdit1->setLineWrapMode(QTextEdit::WidgetWidth);
    form.RichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form.RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    form.RichEdit1->setAcceptRichText(false);
    form.RichEdit1->setPlainText(helpTextLines().join(QLatin1Char('\n')));
    letTabMoveFocus(form.RichEdit1);

    form.Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    form.Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    form.Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    letTabMoveFocus(form.Memo1);
    form.Memo1->raise();

    // The first control in tab order that can take the focus.
    form.DriveComboBox1->setFocus();
}

// What a screen reader says for each control that shows no text of its own.
void nameForScreenReaders(TForm1 &form)
{
    const std::pair<TImage *, const char *> pictures[] = {
        {form.Image1, "Play song"},      {form.Image2, "Stop song"},
        {form.Image3, "Play recording"}, {form.Image4, "Record"},
        {form.Image5, "Stop recording"},
    };
    for (const auto &[picture, name] : pictures) {
        picture->setAccessibleName(QString::fromLatin1(name));
        picture->setToolTip(QString::fromLatin1(name));
    }
    form.Image4->setToolTip(QStringLiteral("Record\n") + QString::fromLatin1(calibrationKeyHint));

    // Named by the label beside them.
    const std::pair<TLabel *, QWidget *> labelled[] = {
        {form.Label4, form.TrackBar1},
        {form.Label1, form.Edit1},
        {form.Label8, form.TrackBar2},
        {form.Label6, form.Edit2},
    };
    for (const auto &[label, control] : labelled) {
        label->setBuddy(control);
        control->setAccessibleName(label->text());
    }

    // The browsers have their panel's title beside them.
    const std::tuple<TLabel *, QWidget *, QWidget *, QWidget *> browsers[] = {
        {form.Label3, form.DriveComboBox1, form.DirectoryListBox1, form.FileListBox1},
        {form.Label5, form.DriveComboBox2, form.DirectoryListBox2, form.FileListBox2},
        {form.Label11, form.DriveComboBox3, form.DirectoryListBox3, form.FileListBox3},
    };
    for (const auto &[title, drives, folders, files] : browsers) {
        drives->setAccessibleName(title->text() + QStringLiteral(" drive"));
        folders->setAccessibleName(title->text() + QStringLiteral(" folders"));
        files->setAccessibleName(title->text() + QStringLiteral(" files"));
    }
    form.RichEdit1->setAccessibleName(QStringLiteral("Help"));
    form.Memo1->setAccessibleName(QStringLiteral("Lyrics"));
}

} // namespace

void buildLayout(TForm1 &form)
{
    setUpWindow(form);
    setUpScrolling(form);
    // Containers in the order they first appear, each with its tab order.
    std::vector<std::pair<QWidget *, std::map<int, QWidget *>>> tabOrders;
    for (const ControlRow &row : layoutTable()) {
        QWidget *control = applyRow(form, row);
        if (row.tabOrder < 0)
            continue;
        QWidget *container = containerOf(form, row);
        auto entry = std::find_if(tabOrders.begin(), tabOrders.end(),
                                  [&](const auto &known) { return known.first == container; });
        if (entry == tabOrders.end())
            entry = tabOrders.insert(tabOrders.end(), {container, {}});
        entry->second[row.tabOrder] = control;
    }
    applyTabOrder(tabOrders);
    applyOtherSettings(form);
    nameForScreenReaders(form);
}
