// Shows what LeakSanitizer reports under the suppressions of tests/lsan.supp.
//   leakprobe leak            leaks one block of ours from a paint event that
//                             the platform plugin's expose handling calls
//   leakprobe window MS       the whole window on the real audio engine for MS
//                             milliseconds, then a normal exit: what the system
//                             libraries leave behind shows up
#include "engines/audioengine.h"
#include "form1.h"
#include "tapplication.h"

#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Keeps the block only in a form the leak checker cannot follow.
volatile uintptr_t hiddenBlock = 0;

[[gnu::noinline]] void leakUnderPlatformPlugin()
{
    char *block = new char[4096];
    std::memset(block, 1, 4096);
    hiddenBlock = ~reinterpret_cast<uintptr_t>(block);
}

class LeakingWidget : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_leaked)
            leakUnderPlatformPlugin();
        m_leaked = true;
        QPainter(this).fillRect(rect(), Qt::white);
    }

private:
    bool m_leaked = false;
};

int showLeakingWidget(TApplication &application)
{
    LeakingWidget widget;
    widget.resize(200, 100);
    widget.show();
    QTimer::singleShot(200, &application, &QApplication::quit);
    return application.exec();
}

int showWindow(TApplication &application, int milliseconds)
{
    const std::unique_ptr<AudioEngine> engine = createSdlAudioEngine();
    TForm1 form(*engine);
    form.show();
    QTimer::singleShot(milliseconds, &form, &QWidget::close);
    return application.exec();
}

} // namespace

int main(int argc, char **argv)
{
    TApplication application(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "leak") == 0)
        return showLeakingWidget(application);
    if (argc == 3 && std::strcmp(argv[1], "window") == 0)
        return showWindow(application, std::atoi(argv[2]));
    std::fprintf(stderr, "usage: leakprobe leak | window MILLISECONDS\n");
    return 2;
}
