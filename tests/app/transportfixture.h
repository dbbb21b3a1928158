#pragma once

#include "formfixture.h"
#include "tfilelistbox.h"
#include "timage.h"
#include "ttrackbar.h"
#include "wavfixture.h"

#include <QListWidgetItem>
#include <filesystem>
#include <string>

// The form with a folder of songs and recordings of known lengths, and the
// user's ways of acting on the song player and the recorder.
class TransportFixture : public FormTest
{
public:
    // Lengths in milliseconds; 8 kHz keeps every length a whole number of frames.
    static constexpr int rate = 8000;

    void SetUp() override
    {
        FormTest::SetUp();
        writeSound("a.wav", 3000);
        writeSound("short.wav", 300);
        writeSound("long.wav", 5000);
        writeSound("take.wav", 2000);
        writeSound("take2.wav", 1500);
        folder.write("bad.wav", "not a sound file");
    }

    void writeSound(const std::string &name, int milliseconds)
    {
        writeWav(folder.file(name), int64_t(milliseconds) * rate / 1000, rate);
    }

    // A recording file as Create makes it: a copy of the blank template.
    void writeBlankRecording(const std::string &name)
    {
        std::filesystem::copy_file(LARKHAVEN_TEMPLATE_FILE, folder.file(name),
                                   std::filesystem::copy_options::overwrite_existing);
    }

    void openSong(const QString &name) { chooseInList(form->FileListBox1, name); }
    void openRecording(const QString &name) { chooseInList(form->FileListBox2, name); }

    // The list's click event with no item selected.
    static void clickWithNothingSelected(TFileListBox *list)
    {
        list->Update();
        list->setCurrentRow(-1);
        runGuarded(list->OnClick);
    }

    void press(TImage *image) { image->userClick(); }
    void moveSongBar(int position) { form->TrackBar1->userMove(position); }
    void moveRecorderBar(int position) { form->TrackBar2->userMove(position); }

    using FormTest::advance;
    using FormTest::form;
};
