#pragma once

#include "inputlevelmeter.h"
#include "waveformsummary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "usernotices.h"

class AudioEngine;

enum class TMPModes { mpNotReady, mpStopped, mpPlaying, mpRecording };

// One media device at a time, opened from FileName: a wave device for ".wav"
// (play, record, save), a stream device for ".mp3" (play only). Positions and
// lengths are milliseconds. All calls come from the UI thread; `notices`
// may tell from a device's I/O thread.
class TMediaPlayer
{
public:
    explicit TMediaPlayer(AudioEngine &engine);
    ~TMediaPlayer(); // closes an open device
    TMediaPlayer(const TMediaPlayer &) = delete;
    TMediaPlayer &operator=(const TMediaPlayer &) = delete;

    std::string FileName; // the file's bytes as the system names it
    // What the user is to be told about this player's recordings, once per run.
    UserNotices notices;

    // Closes any open device, then opens FileName; raises EMCIDeviceError and
    // leaves no device open on failure. Afterwards: stopped at 0.
    void Open();
    void Close();
    // Returns at once; from the start when the position equals the length.
    void Play();
    // Returns at once; overwrites from the position, extends past the end.
    void StartRecording();
    // Waits; after recording, length and position include the new sound.
    void Stop();
    // Waits; a running device is stopped first.
    void setPosition(uint32_t milliseconds);
    // Writes the take to FileName atomically; nothing when FileName is empty.
    // A failure is kept as the last error.
    void Save();

    // At most INT32_MAX, the largest a track bar holds.
    uint32_t Length() const;
    uint32_t Position() const;
    TMPModes Mode() const;
    bool isOpen() const;

    // The level the current or last recording captured; silence with no device.
    InputLevel inputLevel() const;
    // The reading at the end of each 10 ms block of the current recording,
    // the last few kept: how many blocks were measured, and one block's.
    int64_t inputLevelBlocks() const;
    std::optional<InputLevel> inputLevelAfterBlock(int64_t block) const;
    // The take's peak (0 to 1) in each of `columns` equal parts of its length,
    // none with no device; `detail` tells how much of its file has been read.
    std::vector<float> waveform(int columns, WaveformDetail &detail) const;

    // The last failed request's code (0 after a success) and its text.
    int Error() const;
    std::string ErrorMessage() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
