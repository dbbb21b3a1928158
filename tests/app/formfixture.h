#pragma once

#include "dialogs.h"
#include "form1.h"
#include "manualaudioengine.h"
#include "tempdir.h"
#include "ttimer.h"

#include <QDir>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// A main window on the offscreen platform with the manual media engine, started
// in a fresh temporary folder, with both dialogs replaced by recorders.
class FormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousFolder = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder.path()));
        setMessageSink([this](const QString &message) { messages << message; });
        setFailureSink([this](const QString &text) { failures << text; });
        form = std::make_unique<TForm1>(engine);
    }

    void TearDown() override
    {
        form.reset();
        setMessageSink({});
        setFailureSink({});
        QDir::setCurrent(previousFolder);
    }

    // Lets time pass on the media engine, then runs one tick of each enabled
    // timer, as the event loop would after that time.
    void advance(uint32_t milliseconds)
    {
        engine.advance(milliseconds);
        tickEnabledTimers();
    }

    void tickEnabledTimers()
    {
        for (TTimer *timer : {form->Timer1, form->Timer2, form->Timer3})
            if (timer->Enabled())
                timer->tick();
    }

    QString path(const std::string &name) const
    {
        return QString::fromStdString(folder.file(name));
    }

    ManualAudioEngine engine;
    TempDir folder;
    std::unique_ptr<TForm1> form;
    QStringList messages;
    QStringList failures;

private:
    QString previousFolder;
};
