#include "engines/manualaudioengine.h"
#include "form1.h"
#include "levelmeter.h"
#include "takemonitor.h"
#include "tapplication.h"
#include "tempdir.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "ttrackbar.h"
#include "wavfixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QListWidgetItem>
#include <QPixmap>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

namespace {

void choose(TFileListBox *list, const QString &name)
{
    list->Update();
    const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
    if (items.size() == 1)
        list->userSelect(list->row(items.front()));
}

// A voice-like signal: a tone whose loudness swells and falls, phrase by phrase.
float singing(uint64_t frame, int rate)
{
    const double t = double(frame) / rate;
    const double phrase = std::fmod(t, 2.5);
    const double envelope = phrase < 2.0 ? std::sin(std::numbers::pi * phrase / 2.0) : 0.0;
    return float(0.55 * envelope * (0.6 + 0.4 * std::sin(2 * std::numbers::pi * 0.7 * t))
                 * std::sin(2 * std::numbers::pi * 220 * t));
}

// Runs the event loop until the meter shows a level, so the picture shows
// what the I/O thread measured.
void waitForLevel(QApplication &application, const LevelMeter &meter)
{
    QElapsedTimer waited;
    waited.start();
    while (meter.peakDb() <= LevelMeter::floorDb && waited.elapsed() < 5000)
        application.processEvents(QEventLoop::WaitForMoreEvents, 10);
    application.processEvents();
}

bool save(TForm1 &form, const char *name)
{
    if (form.grab().save(QDir::current().absoluteFilePath(QString::fromLocal8Bit(name))))
        return true;
    std::fprintf(stderr, "cannot write %s\n", name);
    return false;
}

} // namespace

// Renders the main window while the recorder records (the input level in its
// panel) into the first PNG, after Stop (the take's waveform in its bar) into
// the second, and after 6 s recorded from a silent microphone into the third.
int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: larkhaven_take_screenshot RECORDING.png WAVEFORM.png SILENT.png\n");
        return 2;
    }
    const QString start = QDir::currentPath();
    TApplication application(argc, argv);
    const TempDir folder;
    std::filesystem::copy_file(LARKHAVEN_TEMPLATE_FILE, folder.file("take one.wav"));
    QDir::setCurrent(QString::fromStdString(folder.path()));

    ManualAudioEngine engine;
    engine.setMicrophone(singing);
    TForm1 form(engine);
    form.show();
    choose(form.FileListBox2, "take one.wav");
    form.Image4->userClick();
    for (int second = 0; second < 14; ++second)
        engine.advance(1000);
    // The last 50 ms, as the meter shows them: mid-phrase.
    engine.advance(1250);
    waitForLevel(application, *form.takeMonitor->recorderLevel);
    QDir::setCurrent(start);
    if (!save(form, argv[1]))
        return 1;

    form.Image5->userClick();
    application.processEvents();
    if (!save(form, argv[2]))
        return 1;

    engine.setMicrophone([](uint64_t, int) { return 0.0f; });
    form.Image4->userClick();
    for (int second = 0; second < 6; ++second)
        engine.advance(1000);
    form.Image5->userClick();
    application.processEvents();
    return save(form, argv[3]) ? 0 : 1;
}
