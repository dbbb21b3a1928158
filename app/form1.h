#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class AudioEngine;
class TMediaPlayer;
class TTrackBar;
class TTimer;
class TImage;
class TButton;
class TPanel;
class TDriveComboBox;
class TDirectoryListBox;
class TFileListBox;
class TFilterComboBox;
class TLabel;
class QLineEdit;
class QCheckBox;
class TMemo;
class LyricsFollower;
class QTextEdit;
class QScrollArea;
class TakeMonitor;

// The main window: every control of the layout, the two media players, the
// three timers, the four coordination flags and the handlers of each subsystem
// (one source file per subsystem).
class TForm1 : public QWidget
{
    Q_OBJECT
public:
    explicit TForm1(AudioEngine &engine, QWidget *parent = nullptr);
    ~TForm1() override;

    // Holds the controls of the window; scrolls when the window is smaller
    // than its layout.
    QScrollArea *scrollArea;

    // Controls directly on the window.
    TPanel *Panel1, *Panel2, *Panel3, *Panel4, *Panel5;
    QTextEdit *RichEdit1;
    TMemo *Memo1;
    TTimer *Timer1, *Timer2, *Timer3;

    // Song player.
    TLabel *Label3, *Label4, *Label1;
    TFilterComboBox *FilterComboBox1;
    TDriveComboBox *DriveComboBox1;
    TDirectoryListBox *DirectoryListBox1;
    TFileListBox *FileListBox1;
    TTrackBar *TrackBar1;
    TImage *Image1, *Image2;
    QLineEdit *Edit1;
    std::unique_ptr<TMediaPlayer> MediaPlayer1;

    // Voice recorder.
    TLabel *Label5, *Label8, *Label6, *Label7;
    TFilterComboBox *FilterComboBox2;
    TDriveComboBox *DriveComboBox2;
    TDirectoryListBox *DirectoryListBox2;
    TFileListBox *FileListBox2;
    std::unique_ptr<TMediaPlayer> MediaPlayer2;
    QLineEdit *Edit2;
    TImage *Image3, *Image4, *Image5;
    TButton *Button1, *Button2, *Button3;
    TTrackBar *TrackBar2;

    // Lyrics browser.
    TLabel *Label11;
    TFilterComboBox *FilterComboBox3;
    TDriveComboBox *DriveComboBox3;
    TDirectoryListBox *DirectoryListBox3;
    TFileListBox *FileListBox3;

    // Sing-along session and the lyrics CLOSE button.
    TLabel *Label2;
    QCheckBox *CheckBox1;
    TButton *BitBtn3, *BitBtn4, *BitBtn1;

    // The input level, the words when a recording heard nothing, and the
    // take's waveform in TrackBar2 (takemonitor.cpp).
    TakeMonitor *takeMonitor;

    // Coordination flags, each 0 or 1.
    int32_t songplaying = 0;
    int32_t recordertracking = 0;
    int32_t recorderactive = 0;
    int32_t recording = 0;

    void FormCreate();

    // Song player (player.cpp).
    void FileListBox1Click();
    void Timer1Timer();
    void TrackBar1Change();
    void Image1Click();
    void Image2Click();

    // Recorder transport (recorder.cpp).
    void FileListBox2Click();
    void Image3Click();
    void Image4Click();
    void Image5Click();
    void TrackBar2Change();
    void Timer2Timer();
    void buttonon();
    void buttonoff();
    void recorderOpenSteps(const QString &fileName);
    void recorderFailureSteps();

    // Recording files (recordingfiles.cpp).
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void createafile();
    void clearafile();

    // Lyrics viewer (lyrics.cpp).
    void FileListBox3Click();
    void BitBtn1Click();
    // Timed lyrics follow the song once it has played, until another song is chosen.
    void followSong(uint32_t position);
    // How long until the lit lyrics change while the song plays on from where
    // it stands; none when nothing would change.
    std::optional<uint32_t> msUntilLyricsChange() const;

    // Sing-along session (session.cpp).
    void BitBtn3Click();
    void BitBtn4Click();
    void Timer3Timer();

private:
    void createControls(AudioEngine &engine);
    void wireEvents();
    void endOfSession();

    std::unique_ptr<LyricsFollower> lyricsFollower;
    bool songHeard = false;
};

// While a sing-along session runs (session.cpp).
bool sessionRunning(const TForm1 &form);

// The media service's name for a file shown or typed in the window.
std::string mediaFileName(const QString &name);
QString shownFileName(const std::string &name);
