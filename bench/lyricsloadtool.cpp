// Measures what showing one lyrics file costs: the time from the user's click
// in the lyrics list until the memo has painted the file's first page, and how
// much the process's resident memory grows on the way (peak and afterwards).
// One file per process, so each run starts from the same memory.
//
// usage: larkhaven_lyrics_load FILE [PNG]   (PNG: the window as shown, to look at)
// prints: file_bytes=... text_chars=... show_ms=... cpu_ms=...
//         rss_before_kb=... rss_peak_growth_kb=... rss_after_growth_kb=...

#include "filenamebytes.h"
#include "form1.h"
#include "engines/manualaudioengine.h"
#include "tapplication.h"
#include "tfilelistbox.h"
#include "tmemo.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidgetItem>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <cstdio>
#include <ctime>
#include <filesystem>

namespace {

// A field of /proc/self/status in kB.
long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').front().toLong();
    return -1;
}

// Starts a new peak: the kernel resets VmHWM to the current resident size.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double cpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s FILE [PNG]\n", argv[0]);
        return 2;
    }
    TApplication application(argc, argv);
    const QFileInfo file(decodeFileName(argv[1]));
    ManualAudioEngine engine;
    TForm1 form(engine);
    form.show();
    form.FileListBox3->setDirectory(file.absolutePath());
    const QList<QListWidgetItem *> items
        = form.FileListBox3->findItems(displayedFileName(file.fileName()), Qt::MatchExactly);
    if (items.size() != 1) {
        std::fprintf(stderr, "%s is not listed\n", argv[1]);
        return 1;
    }
    const int row = form.FileListBox3->row(items.front());
    QApplication::processEvents();

    const long before = statusKb("VmRSS:");
    resetPeak();
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = cpuMs();
    form.FileListBox3->userSelect(row);
    // Shown: the memo has painted its first page.
    form.Memo1->repaint();
    QApplication::processEvents();
    const double showMs = double(clock.nsecsElapsed()) / 1e6;
    const double cpu = cpuMs() - cpuStart;
    const long peak = statusKb("VmHWM:");
    const long after = statusKb("VmRSS:");

    const long long bytes = static_cast<long long>(std::filesystem::file_size(argv[1]));
    std::printf("file_bytes=%lld text_chars=%d show_ms=%.1f cpu_ms=%.1f "
                "rss_before_kb=%ld rss_peak_growth_kb=%ld rss_after_growth_kb=%ld\n",
                bytes, form.Memo1->document()->characterCount(), showMs, cpu, before, peak - before,
                after - before);
    if (argc == 3 && !form.grab().save(QString::fromLocal8Bit(argv[2])))
        return 1;
    return 0;
}
