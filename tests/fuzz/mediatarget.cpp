// Arbitrary bytes as a song or recording file: opened, played to the end,
// recorded into and saved, through the media player the window uses.
#include "fuzzcheck.h"
#include "fuzztargets.h"

#include "emcideviceerror.h"
#include "engines/manualaudioengine.h"
#include "tempdir.h"
#include "tmediaplayer.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Whatever a header claims, the buffers of a device are sized by a sane rate.
constexpr size_t residentGrowthLimit = 100u << 20;

size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    size_t resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// Opens the file; false when the player refused it, as it must then leave no
// device open and say why.
bool open(TMediaPlayer &player, const std::string &path)
{
    player.FileName = path;
    try {
        player.Open();
    } catch (const EMCIDeviceError &) {
        require(!player.isOpen() && player.Mode() == TMPModes::mpNotReady,
                "a refused file leaves no device open");
        require(player.Error() != 0 && !player.ErrorMessage().empty(), "a refused file says why");
        return false;
    }
    require(player.Mode() == TMPModes::mpStopped && player.Position() == 0,
            "an opened file stands stopped at its start");
    return true;
}

void playToTheEnd(TMediaPlayer &player, ManualAudioEngine &engine, size_t residentBefore)
{
    const uint32_t length = player.Length();
    player.Play();
    engine.advance(25);
    require(residentBytes() < residentBefore + residentGrowthLimit,
            "an open, playing file costs less than 100 MB, whatever its header claims");
    require(player.Position() <= length, "a playing position stays within the length");
    player.Stop();
    require(player.Mode() == TMPModes::mpStopped, "Stop stops");
    player.setPosition(length / 2);
    require(player.Position() <= length, "a position set stays within the length");
    player.Play();
    // Time passes past the end whatever the rate: the device must stop there.
    engine.advance(
        uint32_t(std::min<uint64_t>(uint64_t(length) - player.Position() + 1000, UINT32_MAX)));
    require(player.Mode() == TMPModes::mpStopped, "a song played to its end stops");
    require(player.Position() == length, "a song played to its end stands at its length");
}

// Records a little in the middle, then saves. A failed save leaves the file as
// it was; a saved file opens again with the whole take (block-coded sound may
// round it up to a whole block), and saving it again changes its length no more.
void recordAndSave(TMediaPlayer &player, ManualAudioEngine &engine, const std::string &bytes)
{
    const uint32_t length = player.Length();
    player.setPosition(length / 3);
    player.StartRecording();
    engine.advance(30);
    player.Stop();
    require(player.Mode() == TMPModes::mpStopped, "Stop ends a recording");
    const uint32_t recorded = player.Length();
    require(recorded >= length, "recording never shortens the take");
    player.Save();
    const std::string path = player.FileName;
    if (player.Error() != 0) {
        require(readBytes(path) == bytes, "a failed save leaves the file as it was");
        return;
    }
    ManualAudioEngine again;
    TMediaPlayer reopened(again);
    require(open(reopened, path), "a saved file opens again");
    const uint32_t saved = reopened.Length();
    require(saved >= recorded, "a saved file holds the whole take");
    reopened.Save();
    require(reopened.Error() == 0, "a saved file saves again");
    TMediaPlayer savedTwice(again);
    require(open(savedTwice, path) && savedTwice.Length() == saved,
            "saving a saved file again keeps its length");
}

int fuzzSong(const uint8_t *data, size_t size, const char *name)
{
    static const TempDir folder;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::string path = folder.write(name, bytes);
    const size_t residentBefore = residentBytes();
    ManualAudioEngine engine;
    TMediaPlayer player(engine);
    if (!open(player, path))
        return 0;
    playToTheEnd(player, engine, residentBefore);
    recordAndSave(player, engine, bytes);
    return 0;
}

} // namespace

int fuzzWaveSong(const uint8_t *data, size_t size)
{
    return fuzzSong(data, size, "song.wav");
}

int fuzzMpegSong(const uint8_t *data, size_t size)
{
    return fuzzSong(data, size, "song.mp3");
}
