#pragma once

#include "dialogs.h"
#include "form1.h"
#include "engines/manualaudioengine.h"
#include "statehome.h"
#include "tempdir.h"
#include "tfilelistbox.h"
#include "tmemo.h"
#include "ttimer.h"

#include <QDir>
#include <QListWidgetItem>
#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <string>

// Reads the list again (it was read before the test wrote its files) and
// clicks the named file in it, as a user would; a file already chosen is
// chosen anew, as after a click on another one, since a click on the chosen
// file does nothing.
inline void chooseInList(TFileListBox *list, const QString &name)
{
    list->Update();
    const QList<QListWidgetItem *> items = list->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(items.size(), 1) << name.toStdString();
    list->setCurrentRow(-1);
    list->userSelect(list->row(items.front()));
}

// A fresh temporary folder as the current folder and both dialogs replaced by
// recorders, for a main window the derived fixture creates.
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousFolder = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder.path()));
        setMessageSink([this](const QString &message) { messages << message; });
        setFailureSink([this](const QString &text) { failures << text; });
    }

    void TearDown() override
    {
        form.reset();
        setMessageSink({});
        setFailureSink({});
        QDir::setCurrent(previousFolder);
    }

    QString path(const std::string &name) const
    {
        return QString::fromStdString(folder.file(name));
    }

    TempDir folder;
    ScopedStateHome stateHome;
    std::unique_ptr<TForm1> form;
    QStringList messages;
    QStringList failures;

private:
    QString previousFolder;
};

// A main window on the offscreen platform with the manual media engine.
class FormTest : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        form = std::make_unique<TForm1>(engine);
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

    ManualAudioEngine engine;
};
