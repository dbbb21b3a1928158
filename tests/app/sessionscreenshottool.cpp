#include "form1.h"
#include "engines/manualaudioengine.h"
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

void choose(TFileListBox *list, const QString &name)
{
    list->Update();
    const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
    if (items.size() == 1)
        list->userSelect(list->row(items.front()));
}

} // namespace

// Renders the main window during a sing-along session with the lyrics enlarged
// into the PNG named by the first argument.
int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: larkhaven_session_screenshot OUTPUT.png\n");
        return 2;
    }
    const QString output = QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1]));
    TApplication application(argc, argv);

    const TempDir folder;
    writeWav(folder.file("Sunday Song.wav"), 8000 * 180, 8000);
    std::filesystem::copy_file(LARKHAVEN_TEMPLATE_FILE, folder.file("take one.wav"));
    folder.write("Sunday Song.txt", sampleLyrics);
    QDir::setCurrent(QString::fromStdString(folder.path()));

    ManualAudioEngine engine;
    TForm1 form(engine);
    form.show();
    choose(form.FileListBox1, "Sunday Song.wav");
    choose(form.FileListBox2, "take one.wav");
    choose(form.FileListBox3, "Sunday Song.txt");
    form.CheckBox1->setChecked(true);
    form.BitBtn3->userClick();
    engine.advance(42000);
    form.Timer3->tick();
    application.processEvents();

    if (!form.grab().save(output)) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
