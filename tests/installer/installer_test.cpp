/*
 * Drives the installer window through real clicks and key presses, then compares the files on disk
 * and the failure texts with what each case expects. Every test runs in a fixture that points the
 * process's working directory and XDG_DATA_HOME at two temporary folders: the template is read
 * from the first and installed below the second. Both settings are read by the form's code, so a
 * test prepares its files and folders before it presses the button. Failures reach a list instead
 * of the display, which lets a test check their exact text and number.
 */
#include "dialogs.h"
#include "installerform.h"
#include "tbutton.h"
#include "tempdir.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>

namespace {

// An installer window started in a folder of its own, with the template's
// location in a temporary data folder and the failure display recorded.
class InstallerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path()));
        m_oldFolder = std::filesystem::current_path();
        std::filesystem::current_path(startFolder.path());
        setFailureSink([this](const QString &text) { failures << text; });
    }

    // The sink goes first because its lambda holds this fixture's pointer. The working directory
    // is moved back while the temporary folders still exist, as members are destroyed only after
    // TearDown.
    void TearDown() override
    {
        setFailureSink({});
        std::filesystem::current_path(m_oldFolder);
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }

    std::string installed() const { return data.file("larkhaven/dontdel"); }
    void writeInstalled(const std::string &bytes) const
    {
        // An ofstream creates no directories, so the folder has to come first. The stream is a
        // temporary and closes at the end of its statement, so the bytes are in the file before
        // the caller goes on.
        std::filesystem::create_directories(data.file("larkhaven"));
        std::ofstream(installed(), std::ios::binary) << bytes;
    }

    TempDir data;
    TempDir startFolder;
    QStringList failures;

private:
    QByteArray m_oldDataHome;
    std::filesystem::path m_oldFolder;
};

struct InstallCase
{
    // Becomes part of the GoogleTest name, so it must be unique and hold only letters, digits and
    // underscores.
    const char *name;
    std::string shipped;
    std::optional<std::string> before; // the installed template before the pass
    std::string after;
};

// Test names show the case, not its bytes.
void PrintTo(const InstallCase &c, std::ostream *out)
{
    *out << c.name;
}

// "RIFF" over a longer old file would show a leftover tail if the target were not cut. The
// end-mark case is 16 bytes, ten digits, 0x1A and five more, of which the ten digits arrive. An
// empty template still empties the installed file.
const InstallCase installCases[] = {
    {"FolderMissingIsCreated", "RIFF blank template", std::nullopt, "RIFF blank template"},
    {"OtherContentReplaced", "RIFF", "an older and longer template", "RIFF"},
    {"EndMarkEndsTheCopy", std::string("0123456789\x1A rest", 16), std::nullopt, "0123456789"},
    {"EmptyTemplate", "", "old", ""},
    {"LineEndsUnchanged", "a\r\nb\nc\r", std::nullopt, "a\r\nb\nc\r"},
};

// InstallerTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class InstallerPass : public InstallerTest, public ::testing::WithParamInterface<InstallCase>
{
};

TEST_P(InstallerPass, InstallsAndCloses)
{
    const InstallCase &c = GetParam();
    startFolder.write("dontdel", c.shipped);
    // Without old content the larkhaven folder is missing too, so the press has to create it.
    if (c.before)
        writeInstalled(*c.before);
    TForm1 form;
    form.show();
    form.Button1->click();
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(std::filesystem::exists(installed()));
    EXPECT_EQ(readBytes(installed()), c.after);
    EXPECT_EQ(readBytes(startFolder.file("dontdel")), c.shipped);
}

INSTANTIATE_TEST_SUITE_P(Cases, InstallerPass, ::testing::ValuesIn(installCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The copy ends at the first 0x1A, so equality here also proves that the shipped template contains
// none. An empty template would match an empty copy and prove nothing, hence the assertion.
TEST_F(InstallerTest, ShippedTemplateArrivesWhole)
{
    const std::string shipped = readBytes(LARKHAVEN_TEMPLATE_FILE);
    ASSERT_FALSE(shipped.empty()) << "the build makes " << LARKHAVEN_TEMPLATE_FILE;
    startFolder.write("dontdel", shipped);
    TForm1 form;
    form.show();
    form.Button1->click();
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(readBytes(installed()), shipped);
}

// The old template must survive a press that finds no source. The second press uses the same
// window, and the failure count staying at 1 shows that it added no report.
TEST_F(InstallerTest, MissingTemplateIsReportedAndTheNextPressWorks)
{
    writeInstalled("kept");
    TForm1 form;
    form.show();
    form.Button1->click();
    EXPECT_EQ(failures, QStringList {QStringLiteral("File not found.")});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(readBytes(installed()), "kept");

    startFolder.write("dontdel", "RIFF");
    form.Button1->click();
    EXPECT_EQ(failures.size(), 1);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(readBytes(installed()), "RIFF");
}

TEST_F(InstallerTest, StartedInTheTemplatesFolderKeepsTheTemplate)
{
    writeInstalled("RIFF installed");
    // The relative name "dontdel" now leads to the installed file itself, so source and target are
    // one file. The folder must exist before this call, which throws otherwise.
    std::filesystem::current_path(data.file("larkhaven"));
    TForm1 form;
    form.show();
    form.Button1->click();
    EXPECT_EQ(failures, QStringList {QStringLiteral("I/O error 32.")});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(readBytes(installed()), "RIFF installed");
}

// The iterator's own descriptor is counted as well, equally in each call, so only differences
// between two counts mean something.
std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(InstallerTest, FailedCopyReleasesItsFiles)
{
    startFolder.write("dontdel", std::string(300, 'x'));
    std::filesystem::create_directories(data.file("larkhaven"));
    // Opening /dev/full works but writing to it fails for lack of space, so the copy breaks with
    // its files already open.
    std::filesystem::create_symlink("/dev/full", installed());
    TForm1 form;
    form.show();
    const std::size_t before = openDescriptors();
    form.Button1->click();
    EXPECT_EQ(failures, QStringList {QStringLiteral("I/O error 112.")});
    EXPECT_EQ(openDescriptors(), before);

    // Removes the link and not the device, so the next press creates a regular file.
    std::filesystem::remove(installed());
    form.Button1->click();
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(readBytes(installed()), std::string(300, 'x'));
}

TEST_F(InstallerTest, ClosedWithoutPressTouchesNothing)
{
    startFolder.write("dontdel", "RIFF");
    {
        // The inner block destroys the form before the checks, which therefore cover its
        // destructor too.
        TForm1 form;
        form.show();
        form.close();
    }
    EXPECT_FALSE(std::filesystem::exists(data.file("larkhaven")));
    EXPECT_EQ(readBytes(startFolder.file("dontdel")), "RIFF");
    EXPECT_TRUE(failures.isEmpty());
}

TEST_F(InstallerTest, WindowAsLaidOut)
{
    TForm1 form;
    form.show();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Larkhaven Installer"));
    EXPECT_EQ(form.pos(), QPoint(472, 120));
    // The outer 247 x 320 less the frame of 4 and the title bar of 19.
    EXPECT_EQ(form.size(), QSize(239, 293));
    EXPECT_EQ(form.Memo1->geometry(), QRect(16, 8, 217, 177));
    EXPECT_EQ(form.Button1->geometry(), QRect(16, 200, 217, 81));
    EXPECT_EQ(form.Button1->text(), QStringLiteral("Install"));
    EXPECT_EQ(form.font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.palette().color(QPalette::Window), form.palette().color(QPalette::Button));

    const QStringList lines = form.Memo1->toPlainText().split(QLatin1Char('\n'));
    const QStringList expected = {
        "This is the Larkhaven Installer.",
        "",
        // Where the template really goes, the folder the pass creates.
        "All it really does is put a file in",
        QString::fromStdString(data.file("larkhaven")),
        "called \"dontdelete\" which is a blank file",
        "which is used for creating and clearing",
        "in the program.",
        "",
        "If you start getting strange errors check",
        "this file is still there. If it gone rerun",
        "this install program.",
        "",
        "To delete the program. Clear that file and",
        "the directory you put \"larkhaven\" into.",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(form.Memo1->isReadOnly());
    EXPECT_EQ(form.Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(form.Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The whole text can be read: a bar appears when it is longer than the box.
    EXPECT_EQ(form.Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// The real place, not "c:\", with the home folder written as users know it.
TEST_F(InstallerTest, TextSaysWhereTheTemplateGoes)
{
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const std::pair<QByteArray, QString> cases[] = {
        {QFile::encodeName(QDir::homePath() + "/.local/share"), "~/.local/share/larkhaven"},
        {dataHome, QString::fromStdString(data.file("larkhaven"))},
    };
    for (const auto &[home, shown] : cases) {
        // The form is built after the variable is set, once for each case, because its text names
        // the folder. value(3) is the fourth line, and gives an empty string if the text is
        // shorter.
        qputenv("XDG_DATA_HOME", home);
        TForm1 form;
        EXPECT_EQ(form.Memo1->toPlainText().split(QLatin1Char('\n')).value(3), shown);
    }
    qputenv("XDG_DATA_HOME", dataHome);
}

TEST_F(InstallerTest, ButtonHasTheFocusThenTheMemo)
{
    TForm1 form;
    form.show();
    form.activateWindow();
    // Without an active window focusWidget() may be null, so the test stops here before sending a
    // key to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(QApplication::focusWidget(), form.Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.Memo1);
}

class KeyPress : public InstallerTest, public ::testing::WithParamInterface<Qt::Key>
{
};

TEST_P(KeyPress, OnTheOpenedWindowInstalls)
{
    startFolder.write("dontdel", "RIFF");
    TForm1 form;
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The key goes to whichever widget has the focus, so the button must have it from the start.
    QTest::keyClick(QApplication::focusWidget(), GetParam());
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(readBytes(installed()), "RIFF");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyPress, ::testing::Values(Qt::Key_Return, Qt::Key_Space),
                         [](const auto &info) {
                             // Any key other than Return is named "Space", so a third value needs
                             // its own name here to avoid a duplicate.
                             return info.param == Qt::Key_Return ? "Enter" : "Space";
                         });

} // namespace
