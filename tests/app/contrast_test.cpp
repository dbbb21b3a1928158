// Every text of the shown window stands out from what is behind it, under the
// palette the platform gives (a desktop's theme, light or dark) and under a
// dark palette, measured on the window as drawn.

#include "formfixture.h"
#include "tbutton.h"
#include "tdrivecombobox.h"
#include "tfilelistbox.h"
#include "tlabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <map>

namespace {

double luminance(QRgb colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(colour)) + 0.7152 * channel(qGreen(colour))
        + 0.0722 * channel(qBlue(colour));
}

// The WCAG contrast ratio.
double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast of the text in an area of the drawn window: its commonest
// colour is the background, the colour that differs most from it the core of
// the glyphs.
double textContrast(const QImage &drawn, const QRect &area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[drawn.pixel(x, y) | 0xff000000];
    const QRgb background
        = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
              return a.second < b.second;
          })->first;
    double most = 1;
    for (const auto &[colour, count] : counts)
        most = std::max(most, contrast(colour, background));
    return most;
}

// WCAG's large text: 18 points, or 14 points bold (at 96 dpi).
bool large(const QFont &font)
{
    const double pixels = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96 / 72;
    return pixels >= 24 || (font.bold() && pixels >= 14 * 96.0 / 72 - 0.01);
}

// Where each text of the window is drawn: labels whole, the check box's text
// beside its box, a button's text in its middle, a list's first row, the
// help text, the drive boxes' choice.
std::vector<std::pair<QWidget *, QRect>> textAreas(TForm1 &form)
{
    std::vector<std::pair<QWidget *, QRect>> areas;
    const auto inWindow = [&form](QWidget *control, const QRect &rect) {
        return QRect(control->mapTo(&form, rect.topLeft()), rect.size());
    };
    for (QLabel *label : form.findChildren<QLabel *>())
        if (label->isVisibleTo(&form) && !label->text().isEmpty())
            areas.emplace_back(label, inWindow(label, label->rect()));
    for (QCheckBox *box : form.findChildren<QCheckBox *>()) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect text = box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
        areas.emplace_back(box, inWindow(box, text & box->rect()));
    }
    for (QPushButton *button : form.findChildren<QPushButton *>()) {
        if (!button->isVisibleTo(&form))
            continue;
        QRect text = button->fontMetrics().boundingRect(button->text());
        text.moveCenter(button->rect().center());
        areas.emplace_back(button, inWindow(button, text & button->rect().adjusted(3, 3, -3, -3)));
    }
    for (QListWidget *list : form.findChildren<QListWidget *>()) {
        if (!list->isVisibleTo(&form) || list->count() == 0)
            continue;
        const int row = list->currentRow() == 0 ? 1 : 0; // a row as it is, not chosen
        if (row >= list->count())
            continue;
        const QRect rect = list->visualItemRect(list->item(row));
        areas.emplace_back(list, inWindow(list->viewport(), rect & list->viewport()->rect()));
    }
    for (QTextEdit *help : form.findChildren<QTextEdit *>())
        if (help->isVisibleTo(&form))
            areas.emplace_back(help, inWindow(help->viewport(), help->viewport()->rect()));
    for (TDriveComboBox *drives : form.findChildren<TDriveComboBox *>())
        if (drives->isVisibleTo(&form))
            areas.emplace_back(drives, inWindow(drives, drives->rect().adjusted(3, 3, -30, -3)));
    return areas;
}

class ContrastTest : public WindowTest
{
protected:
    void TearDown() override
    {
        WindowTest::TearDown();
        QApplication::setPalette(QPalette());
    }

    // The window as first shown, with a song and a lyrics file in the lists.
    void expectReadable()
    {
        folder.write("Sunday Song.mp3", "");
        folder.write("take one.wav", "");
        folder.write("Sunday Song.txt", "");
        form = std::make_unique<TForm1>(engine);
        form->show();
        // The buttons the window hides at start, as they show later.
        form->Button1->show();
        form->Button3->show();
        form->BitBtn1->show();
        const QImage drawn = form->grab().toImage();
        const auto areas = textAreas(*form);
        ASSERT_GE(areas.size(), 20u);
        double lowest = 100;
        for (const auto &[control, area] : areas) {
            const double needed = large(control->font()) ? 3.0 : 4.5;
            const double measured = textContrast(drawn, area);
            lowest = std::min(lowest, measured / needed);
            const QString name = control->objectName().isEmpty() ? control->accessibleName()
                                                                 : control->objectName();
            EXPECT_GE(measured, needed)
                << control->metaObject()->className() << " " << name.toStdString() << " \""
                << (qobject_cast<QLabel *>(control) ? qobject_cast<QLabel *>(control)->text()
                                                    : QString())
                       .toStdString()
                << "\"";
        }
        std::printf("%zu texts; the lowest contrast is %.2f times the one needed\n", areas.size(),
                    lowest);
    }

    // Each control in the tab chain looks different with the focus than
    // without it.
    void expectFocusVisible()
    {
        form = std::make_unique<TForm1>(engine);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        std::vector<QWidget *> chain;
        for (QWidget *next = form->nextInFocusChain(); next != form.get();
             next = next->nextInFocusChain())
            if (next->isVisibleTo(form.get()) && (next->focusPolicy() & Qt::TabFocus))
                chain.push_back(next);
        ASSERT_GE(chain.size(), 15u);
        // Focus frames show once the keyboard has moved the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        for (QWidget *control : chain) {
            form->setFocus();
            QApplication::processEvents();
            const QImage without = form->grab().toImage();
            control->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            ASSERT_EQ(QApplication::focusWidget(), control);
            EXPECT_NE(form->grab().toImage(), without) << control->metaObject()->className() << " "
                                                       << control->accessibleName().toStdString();
        }
    }

    ManualAudioEngine engine;
};

TEST_F(ContrastTest, ThePlatformsPalette)
{
    expectReadable();
}

TEST_F(ContrastTest, FocusShowsOnEveryControl)
{
    expectFocusVisible();
}

// As a dark desktop theme sets it: light text on dark surfaces.
void useDarkPalette()
{
    QPalette dark;
    const std::pair<QPalette::ColorRole, QColor> roles[] = {
        {QPalette::Window, QColor(0x35, 0x35, 0x35)},
        {QPalette::WindowText, QColor(0xee, 0xee, 0xec)},
        {QPalette::Base, QColor(0x2d, 0x2d, 0x2d)},
        {QPalette::AlternateBase, QColor(0x35, 0x35, 0x35)},
        {QPalette::Text, Qt::white},
        {QPalette::Button, QColor(0x35, 0x35, 0x35)},
        {QPalette::ButtonText, QColor(0xee, 0xee, 0xec)},
        {QPalette::ToolTipBase, QColor(0x1a, 0x1a, 0x1a)},
        {QPalette::ToolTipText, Qt::white},
        {QPalette::Highlight, QColor(0x15, 0x53, 0x9e)},
        {QPalette::HighlightedText, Qt::white},
        {QPalette::Light, QColor(0x4a, 0x4a, 0x4a)},
        {QPalette::Midlight, QColor(0x40, 0x40, 0x40)},
        {QPalette::Mid, QColor(0x24, 0x24, 0x24)},
        {QPalette::Dark, QColor(0x1b, 0x1b, 0x1b)},
        {QPalette::Shadow, Qt::black},
    };
    for (const auto &[role, colour] : roles)
        dark.setColor(role, colour);
    QApplication::setPalette(dark);
}

TEST_F(ContrastTest, ADarkPalette)
{
    useDarkPalette();
    expectReadable();
}

TEST_F(ContrastTest, FocusShowsOnEveryControlUnderADarkPalette)
{
    useDarkPalette();
    expectFocusVisible();
}

} // namespace
