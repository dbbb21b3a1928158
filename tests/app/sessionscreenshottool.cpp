/*
 * Fills a scratch folder with a song, a take and lyrics in both forms, makes it the current folder
 * and opens the form there. The form runs on a ManualAudioEngine, so the playing position is set
 * by a call and not by the clock. Once the files are picked and the session is started, the engine
 * is advanced in one step, the form is ticked, and its picture is saved.
 */
#include "engines/manualaudioengine.h"
#include "form1.h"
#include "tapplication.h"
#include "tbutton.h"
#include "tempdir.h"
#include "tfilelistbox.h"
#include "ttimer.h"
#include "wavfixture.h"

#include <QCheckBox>
#include <QDir>
#include <QListWidgetItem>
#include <QPixmap>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const char sampleLyrics[] = "Sunday Song\n"
                            "\n"
                            "Wake up, the kettle's singing,\n"
                            "the radio hums along,\n"
                            "the curtains catch the morning\n"
                            "and the street picks up the song.\n"
                            "\n"
                            "La la la, a Sunday song,\n"
                            "la la la, it won't be long.\n";

// The same song timed, the chorus with word tags; the session stands in the
// chorus's second line, its first word sung.
const char timedLyrics[] = "[ti:Sunday Song]\n"
                           "[ar:Larkhaven]\n"
                           "[00:30.00]Sunday Song\n"
                           "[00:32.00]Wake up, the kettle's singing,\n"
                           "[00:34.50]the radio hums along,\n"
                           "[00:37.00]the curtains catch the morning\n"
                           "[00:39.50]and the street picks up the song.\n"
                           "[00:40.80]<00:40.80>La <00:41.10>la <00:41.40>la, <00:41.70>a "
                           "<00:41.90>Sunday <00:42.40>song,\n"
                           "[00:43.00][00:52.00]<00:43.00>la <00:43.30>la <00:43.60>la, "
                           "<00:43.90>it <00:44.10>won't <00:44.40>be <00:44.70>long.\n";

// Selects the row only when exactly one entry has this name; with none or several the selection
// stays as it was.
void choose(TFileListBox *list, const QString &name)
{
    list->Update();
    const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
    if (items.size() == 1)
        list->userSelect(list->row(items.front()));
}

} // namespace

// Renders the main window during a sing-along session with the lyrics enlarged
// into the PNG named by the first argument; with "timed", timed lyrics lit.
int main(int argc, char **argv)
{
    const bool timed = argc == 3 && std::string(argv[2]) == "timed";
    if (argc != 2 && !timed) {
        std::fprintf(stderr, "usage: larkhaven_session_screenshot OUTPUT.png [timed]\n");
        return 2;
    }
    // Made absolute before setCurrent() below; otherwise a relative OUTPUT.png would land in the
    // scratch folder.
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    TApplication application(argc, argv);

    const TempDir folder;
    writeWav(folder.file("Sunday Song.wav"), 8000 * 180, 8000);
    std::filesystem::copy_file(LARKHAVEN_TEMPLATE_FILE, folder.file("take one.wav"));
    folder.write("Sunday Song.txt", sampleLyrics);
    folder.write("Sunday Song.lrc", timedLyrics);
    // Must come before the form is built, since its browsers open in the folder that is current
    // then.
    QDir::setCurrent(QString::fromStdString(folder.path()));

    ManualAudioEngine engine;
    TForm1 form(engine);
    form.show();
    choose(form.FileListBox1, "Sunday Song.wav");
    choose(form.FileListBox2, "take one.wav");
    choose(form.FileListBox3, timed ? "Sunday Song.lrc" : "Sunday Song.txt");
    form.CheckBox1->setChecked(true);
    form.BitBtn3->userClick();
    // 43400 ms is 00:43.40, past the word tag 00:43.30 and before 00:43.60, so the second "la" of
    // that line is under way.
    engine.advance(timed ? 43400 : 42000);
    // Ticked by hand so the form takes up the new position at once, without waiting for the
    // timer's interval.
    form.Timer3->tick();
    application.processEvents();

    // No format is given, so Qt takes it from the suffix of the file name.
    if (!form.grab().save(output)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
