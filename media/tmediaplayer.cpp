/*
 * Puts a player with millisecond positions and a kept last error in front of a MediaDevice, which
 * counts in frames. Open() picks the kind of device from the file's extension, and the other calls
 * pass through to it. Commands that need a device throw when none is open, while most queries
 * return an empty or zero value instead. Failures of an open device to save, or requests its kind
 * does not support, do not throw but stay readable through Error() and ErrorMessage() until a
 * later request replaces them.
 */
#include "tmediaplayer.h"

#include "emcideviceerror.h"
#include "mediadevice.h"

#include <algorithm>
#include <cctype>

namespace {

// Error codes kept for the last failed request, after the MCI numbering.
constexpr int errorUnsupportedFunction = 274;
constexpr int errorCannotOpen = 275;
constexpr int errorCannotSave = 286;

const char *const noDevice = "No MCI device open";
const char *const unsupported = "The MCI device does not support this command.";

std::string lowerExtension(const std::string &fileName)
{
    // A dot before the last slash belongs to a folder: "a.b/take" has no extension, while
    // "Talk.WAV" gives ".wav", dot included.
    const size_t dot = fileName.rfind('.');
    if (dot == std::string::npos || fileName.find('/', dot) != std::string::npos)
        return {};
    std::string extension = fileName.substr(dot);
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // bytes outside ASCII can be.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return extension;
}

// The bars hold positions in a signed 32-bit int: a sound longer than that
// (24.8 days) stops at the bar's end.
uint32_t toMilliseconds(int64_t frames, int rate)
{
    // Rounds down: at 44100 Hz frame 44 is still 0 ms and frame 45 is 1 ms. The rate must not be
    // 0.
    return uint32_t(std::min<int64_t>(frames * 1000 / rate, INT32_MAX));
}

// The first frame whose time reads back as the given milliseconds.
int64_t toFrame(uint32_t milliseconds, int rate)
{
    // Rounds up to undo the rounding down above: 1 ms at 44100 Hz gives (44100 + 999) / 1000 = 45,
    // which reads back as 1 ms, where frame 44 would read back as 0.
    return (int64_t(milliseconds) * rate + 999) / 1000;
}

} // namespace

struct TMediaPlayer::Private
{
    explicit Private(AudioEngine &engine)
        : engine(engine)
    { }

    MediaDevice &requireDevice() const
    {
        // Throwing here leaves the kept error code and text as they were.
        if (!device)
            throw EMCIDeviceError(noDevice);
        return *device;
    }

    void succeed() { fail(0, {}); }
    void fail(int code, std::string message)
    {
        error = code;
        errorMessage = std::move(message);
    }

    // Held by reference, so the engine has to outlive the player.
    AudioEngine &engine;
    std::unique_ptr<MediaDevice> device;
    // Set by Open() once the device exists; it means something only while one is open.
    bool streamDevice = false;
    int error = 0;
    std::string errorMessage;
};

TMediaPlayer::TMediaPlayer(AudioEngine &engine)
    : d(std::make_unique<Private>(engine))
{ }

TMediaPlayer::~TMediaPlayer()
{
    Close();
}

void TMediaPlayer::Open()
{
    // The old device goes before the extension is even checked, so a failed Open() leaves none.
    // Close() also clears the last error, so failures have to be recorded after it.
    Close();
    const std::string extension = lowerExtension(FileName);
    const bool wave = extension == ".wav";
    if (!wave && extension != ".mp3") {
        d->fail(errorCannotOpen, cannotBePlayed);
        throw EMCIDeviceError(cannotBePlayed);
    }
    try {
        d->device = std::make_unique<MediaDevice>(
            d->engine, FileName, wave ? SoundReader::Kind::Wave : SoundReader::Kind::Mpeg,
            &notices);
    } catch (const std::exception &failure) {
        // The new device is assigned only once fully built, so d->device is still null here. The
        // error is both kept and thrown, as EMCIDeviceError whatever the device raised.
        d->fail(errorCannotOpen, failure.what());
        throw EMCIDeviceError(failure.what());
    }
    d->streamDevice = !wave;
    d->succeed();
}

void TMediaPlayer::Close()
{
    // Resetting an empty pointer does nothing, so closing twice is harmless; the last error is
    // cleared either way.
    d->device.reset();
    d->succeed();
}

void TMediaPlayer::Play()
{
    MediaDevice &device = d->requireDevice();
    // The end as the window sees it, in whole milliseconds: a bar set to the
    // length seeks to a frame that may still lie just short of the last one.
    if (device.state() != MediaDevice::State::Playing && Position() == Length())
        device.seek(0);
    device.play();
    d->succeed();
}

void TMediaPlayer::StartRecording()
{
    MediaDevice &device = d->requireDevice();
    // An unsupported request does not throw: the caller learns of it only from Error(). The device
    // is left as it was.
    if (d->streamDevice) {
        d->fail(errorUnsupportedFunction, unsupported);
        return;
    }
    device.record();
    d->succeed();
}

void TMediaPlayer::Stop()
{
    MediaDevice &device = d->requireDevice();
    device.stop();
    d->succeed();
}

void TMediaPlayer::setPosition(uint32_t milliseconds)
{
    MediaDevice &device = d->requireDevice();
    // toFrame() rounds up so that a position set in milliseconds reads back unchanged rather than
    // 1 ms lower.
    device.seek(toFrame(milliseconds, device.rate()));
    d->succeed();
}

void TMediaPlayer::Save()
{
    MediaDevice &device = d->requireDevice();
    // An empty name returns without touching the last error, so an earlier failure stays readable.
    // With no device the line before has already thrown.
    if (FileName.empty())
        return;
    if (d->streamDevice) {
        d->fail(errorUnsupportedFunction, unsupported);
        return;
    }
    const std::string failure = device.save(FileName);
    if (failure.empty())
        d->succeed();
    else
        d->fail(errorCannotSave, failure);
}

uint32_t TMediaPlayer::Length() const
{
    // Throws with no device open, unlike Position(), which gives 0.
    const MediaDevice &device = d->requireDevice();
    return toMilliseconds(device.lengthFrames(), device.rate());
}

uint32_t TMediaPlayer::Position() const
{
    if (!d->device)
        return 0;
    return toMilliseconds(d->device->positionFrames(), d->device->rate());
}

TMPModes TMediaPlayer::Mode() const
{
    if (!d->device)
        return TMPModes::mpNotReady;
    switch (d->device->state()) {
    case MediaDevice::State::Playing:
        return TMPModes::mpPlaying;
    case MediaDevice::State::Recording:
        return TMPModes::mpRecording;
    case MediaDevice::State::Stopped:
        break;
    }
    return TMPModes::mpStopped;
}

bool TMediaPlayer::isOpen() const
{
    return d->device != nullptr;
}

InputLevel TMediaPlayer::inputLevel() const
{
    return d->device ? d->device->inputLevel() : InputLevel {};
}

int64_t TMediaPlayer::inputLevelBlocks() const
{
    return d->device ? d->device->inputLevelBlocks() : 0;
}

std::optional<InputLevel> TMediaPlayer::inputLevelAfterBlock(int64_t block) const
{
    return d->device ? d->device->inputLevelAfterBlock(block) : std::nullopt;
}

std::vector<float> TMediaPlayer::waveform(int columns, WaveformDetail &detail) const
{
    // Set before the check, so the caller's variable has a defined value even when no device is
    // open and the result is empty.
    detail = WaveformDetail::Exact;
    if (!d->device)
        return {};
    return d->device->waveform(columns, detail);
}

int TMediaPlayer::Error() const
{
    return d->error;
}

std::string TMediaPlayer::ErrorMessage() const
{
    return d->errorMessage;
}
