// Threads: see takejournal.h.
#include "takes/takejournal.h"

#include "fileerror.h"
#include "files/wavheader.h"
#include "sysfile.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little, "WAV samples are written as held");

namespace {

// These strings are all four characters long, so changing a journal's state overwrites the value
// in place and the sound after it never has to move.
constexpr char openState[] = "open";
constexpr char doneState[] = "done";
constexpr char stateChunk[] = "lhjn";
// A WAV's sizes are 32-bit; the RIFF size counts all but the first 8 bytes.
constexpr int64_t maxFileBytes = int64_t(UINT32_MAX) + 8;
// Room for a name that fits a file system's 255 bytes with the time and a number.
constexpr size_t maxNameBytes = 200;

// Writes everything at `offset` or fails.
bool writeAt(int descriptor, const void *data, size_t size, int64_t offset)
{
    return sysfile::writeFully(descriptor, data, size, offset) == size;
}

bool flushData(int descriptor)
{
    // A signal can interrupt the flush before it is done, so EINTR means trying again; other
    // errors are real failures. fdatasync also brings a changed file size to disk, which appended
    // sound needs to be readable later.
    while (fdatasync(descriptor) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// The two sizes of the header, for sound of `dataBytes` after `dataOffset`.
bool writeSizes(int descriptor, int64_t dataOffset, int64_t dataBytes)
{
    // With dataOffset 100 and 1000 bytes of sound, the RIFF size is 1092, written at byte 4, and
    // the data size is 1000, written at byte 96, just before the first sample. The total must stay
    // within maxFileBytes, or the casts to 32 bits wrap.
    const std::string riff = littleEndian32(uint32_t(dataOffset + dataBytes - 8));
    const std::string data = littleEndian32(uint32_t(dataBytes));
    return writeAt(descriptor, riff.data(), 4, 4)
        && writeAt(descriptor, data.data(), 4, dataOffset - 4);
}

// Where the parts of a journal's header are, read back from its file.
struct JournalLayout
{
    // -1 stands for a part that was not found; callers test dataOffset for being above 0 before
    // using the layout.
    int64_t stateOffset = -1;
    int64_t dataOffset = -1;
    int blockAlign = 0;
    std::string state;
};

uint32_t read32(const std::string &bytes, size_t at)
{
    // Each byte goes through uint8_t first, because a plain char of 0x80 or more may be negative
    // and would spread its sign over the upper bits. The caller makes sure that four bytes exist
    // from `at` on.
    return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8
        | uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
}

// The header of a journal lies within its first bytes: its name and path are bounded.
JournalLayout readLayout(int descriptor)
{
    std::string bytes(65536, '\0');
    const ssize_t got = pread(descriptor, bytes.data(), bytes.size(), 0);
    JournalLayout layout;
    if (got < 12)
        return layout;
    bytes.resize(size_t(got));
    if (bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return layout;
    // Walks the chunks by their sizes and stops at "data", so the format and state chunks count
    // only when they come before the sound. The data chunk's own size is not looked at, since
    // after a crash it may lag behind what the file holds.
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const size_t size = read32(bytes, at + 4);
        const size_t payload = at + 8;
        if (id == "data") {
            layout.dataOffset = int64_t(payload);
            break;
        }
        // A chunk reaching past the bytes read ends the walk with dataOffset still -1, so the file
        // does not pass as a journal.
        if (payload + size > bytes.size())
            break;
        if (id == "fmt " && size >= 16)
            layout.blockAlign = uint8_t(bytes[payload + 12]) | uint8_t(bytes[payload + 13]) << 8;
        if (id == stateChunk && size == 4) {
            layout.stateOffset = int64_t(payload);
            layout.state = bytes.substr(payload, 4);
        }
        // Chunks are padded to an even length: one with a payload of 5 bytes takes 8 + 5 + 1 = 14.
        at = payload + size + size % 2;
    }
    return layout;
}

std::string journalName(const std::string &recordingPath, std::time_t now, int copy)
{
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
    std::string base = recordingPath.substr(recordingPath.rfind('/') + 1);
    if (base.size() >= 4 && strncasecmp(base.c_str() + base.size() - 4, ".wav", 4) == 0)
        base.resize(base.size() - 4);
    if (base.size() > maxNameBytes) {
        base.resize(maxNameBytes);
        // Not through the middle of a UTF-8 character.
        while (!base.empty() && (uint8_t(base.back()) & 0xc0) == 0x80)
            base.pop_back();
        // What is left at the end may be a lead byte without its continuation bytes. A cut that
        // leaves E2 82 of a three-byte character drops 82 in the loop and E2 here.
        if (!base.empty() && uint8_t(base.back()) >= 0xc0)
            base.pop_back();
    }
    std::tm local {};
    localtime_r(&now, &local);
    std::array<char, 32> stamp {};
    std::strftime(stamp.data(), stamp.size(), "%Y-%m-%dT%H-%M-%S", &local);
    std::string name = std::string(stamp.data()) + " " + base;
    if (copy > 1)
        name += " (" + std::to_string(copy) + ")";
    return name + ".wav";
}

} // namespace

// The flusher thread starts last, so every earlier throw leaves no thread to join. The destructor
// does not run when a constructor throws, which is why the failure path after the header closes
// and removes the file itself. For 16-bit stereo at 44100 Hz a frame is 4 bytes and a sync is due
// every 22050 frames.
TakeJournal::TakeJournal(const std::string &folder, const std::string &recordingPath,
                         int64_t startFrame, int rate, int channels, bool floatSamples,
                         std::time_t now)
    : m_bytesPerFrame(size_t(channels) * (floatSamples ? 4 : 2))
    , m_syncFrames(std::max(1, rate / 2))
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot create the folder " + folder + ": " + error.message());
    // O_EXCL refuses a name that exists, so no earlier journal is overwritten; the next round
    // tries " (2)", and so on up to 100. An error other than EEXIST would not go away with another
    // name and ends the loop at once.
    for (int copy = 1; m_descriptor < 0; ++copy) {
        m_path = folder + "/" + journalName(recordingPath, now, copy);
        m_descriptor = open(m_path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_descriptor < 0 && (errno != EEXIST || copy == 100))
            throw std::runtime_error(systemFailure("cannot create " + m_path));
    }
    // Held while the journal is open, so start-up elsewhere leaves it alone.
    flock(m_descriptor, LOCK_EX | LOCK_NB);

    // The state chunk must be the last one before the data chunk, because finish() finds its value
    // by counting back from the sound.
    std::string info = "INFO";
    info += wavChunk("INAM", recordingPath + '\0');
    info += wavChunk("ICMT", "start frame " + std::to_string(startFrame) + '\0');
    const std::string header = wavHeader(
        rate, channels, floatSamples, wavChunk("LIST", info) + wavChunk(stateChunk, openState), 0);
    m_dataOffset = int64_t(header.size());
    if (!writeAt(m_descriptor, header.data(), header.size(), 0) || !writeHeader() || !flush()) {
        // The reason is taken before close and unlink, as either may change errno.
        const std::string reason = systemFailure("cannot write " + m_path);
        close(m_descriptor);
        unlink(m_path.c_str());
        throw std::runtime_error(reason);
    }
    // The new name must survive a power cut too.
    const int directory = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened or flushed does not fail the journal; only the guarantee for
    // its name is weaker.
    if (directory >= 0) {
        fsync(directory);
        close(directory);
    }
    m_flusher = std::thread([this] { runFlusher(); });
}

TakeJournal::~TakeJournal()
{
    // finish() returns early for a forgotten journal, so the flusher is stopped separately. It
    // must have ended before the descriptor is closed, because it still uses it. Closing also
    // gives up the lock.
    finish();
    stopFlusher();
    close(m_descriptor);
}

bool TakeJournal::write(int64_t frame, const void *samples, size_t frames)
{
    takeFlushFailure();
    if (failed())
        return false;
    // The limit is checked before anything is written, so a refused write leaves the file as it
    // was. For 16-bit stereo at 44100 Hz it is reached after about 6 hours 45 minutes.
    const int64_t end = frame + int64_t(frames);
    if (m_dataOffset + end * int64_t(m_bytesPerFrame) > maxFileBytes) {
        fail("the take is longer than a WAV file can hold");
        return false;
    }
    const size_t bytes = frames * m_bytesPerFrame;
    const size_t written = sysfile::writeFully(m_descriptor, samples, bytes,
                                               m_dataOffset + frame * int64_t(m_bytesPerFrame));
    // With 4-byte frames, 130 bytes written at frame 1000 make 32 whole frames: m_frames goes from
    // 1000 to 1032, and fail() cuts off the 2 bytes left over.
    if (written < bytes) {
        const std::string reason = systemFailure("cannot write " + m_path);
        // The whole frames that fit stay, when they carry on from the end.
        if (frame <= m_frames)
            m_frames = std::max(m_frames, frame + int64_t(written / m_bytesPerFrame));
        fail(reason);
        return false;
    }
    // Overwritten frames count as well as added ones, so changed sound is also flushed in time.
    m_unsyncedFrames += int64_t(frames);
    m_frames = std::max(m_frames, end);
    sync();
    // sync() may have just picked up a failed background flush, so the state is checked once more.
    return !failed();
}

size_t TakeJournal::read(int64_t frame, void *samples, size_t frames) const
{
    // With 1000 frames held, asking for 200 from frame 900 gives 100, and asking from frame 1200
    // gives 0.
    frames = size_t(std::clamp<int64_t>(m_frames - frame, 0, int64_t(frames)));
    auto *bytes = static_cast<char *>(samples);
    size_t size = frames * m_bytesPerFrame;
    int64_t offset = m_dataOffset + frame * int64_t(m_bytesPerFrame);
    while (size > 0) {
        const ssize_t got = pread(m_descriptor, bytes, size, off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes += got;
        size -= size_t(got);
        offset += got;
    }
    // A failed read leaves silence, as undecodable sound plays.
    std::fill(bytes, bytes + size, '\0');
    return frames;
}

void TakeJournal::sync(bool force)
{
    takeFlushFailure();
    if (failed() || m_forgotten)
        return;
    if (!force && m_unsyncedFrames < m_syncFrames)
        return;
    // A slow disk holds up only the flusher, never the thread that takes the sound.
    {
        std::lock_guard lock(m_flushMutex);
        // The frame count is handed over under the lock, so the flusher never reads m_frames
        // itself. A newer request replaces one not yet started, as flushing up to the later frame
        // covers both.
        m_flushRequest = m_frames;
    }
    m_flushWake.notify_one();
    m_unsyncedFrames = 0;
}

void TakeJournal::runFlusher()
{
    std::unique_lock lock(m_flushMutex);
    while (true) {
        // The condition is tested before sleeping, so a request made during the last flush is not
        // missed. Quitting goes ahead of a waiting request; finish() does its own flush after the
        // thread has ended.
        m_flushWake.wait(lock, [this] { return m_flushRequest >= 0 || m_flushQuit; });
        if (m_flushQuit)
            return;
        // The request is taken and the lock released before the slow disk work, so sync() can
        // leave the next one meanwhile.
        const int64_t frames = std::exchange(m_flushRequest, -1);
        lock.unlock();
        // The sound first, so the header never claims sound that is not on disk.
        const bool flushed = flushData(m_descriptor)
            && writeSizes(m_descriptor, m_dataOffset, frames * int64_t(m_bytesPerFrame))
            && flushData(m_descriptor);
        const std::string reason
            = flushed ? std::string() : systemFailure("cannot write " + m_path);
        lock.lock();
        if (!flushed) {
            m_flushFailure = reason;
            // The thread ends after a failure, and the reason waits until the next write() or
            // sync() collects it.
            return;
        }
    }
}

void TakeJournal::stopFlusher()
{
    // Once joined, the thread is no longer joinable, so repeated calls do nothing. The join waits
    // for a flush under way; the caller must not hold m_flushMutex, which both this function and
    // the flusher need.
    if (!m_flusher.joinable())
        return;
    {
        std::lock_guard lock(m_flushMutex);
        m_flushQuit = true;
    }
    m_flushWake.notify_one();
    m_flusher.join();
}

void TakeJournal::takeFlushFailure()
{
    std::string reason;
    {
        // The lock ends with this block because fail() calls stopFlusher(), which takes the same
        // mutex and would otherwise deadlock.
        std::lock_guard lock(m_flushMutex);
        reason = std::exchange(m_flushFailure, {});
    }
    if (!reason.empty() && !failed())
        fail(reason);
}

void TakeJournal::forget()
{
    if (m_forgotten)
        return;
    unlink(m_path.c_str());
    m_forgotten = true;
}

void TakeJournal::fail(const std::string &reason)
{
    // The flusher has to stop first, or it could write older sizes over the header made below. The
    // reason must not be empty, since failed() tests just that, and it is set before finish() so
    // that finish() skips its flush and header.
    stopFlusher();
    m_failure = reason;
    // What was written before stays, as a valid file; a write cut short is
    // dropped. The file stays open, for the take to read back.
    if (ftruncate(m_descriptor, off_t(m_dataOffset + m_frames * int64_t(m_bytesPerFrame))) == 0)
        writeHeader();
    finish();
}

void TakeJournal::finish()
{
    if (m_finished || m_forgotten)
        return;
    stopFlusher();
    m_finished = true;
    // The sound is flushed and the header written before the state turns to done. If either fails
    // on a healthy journal, the state stays open and recoverJournal() can still repair the file.
    // After fail() the header has already been dealt with.
    if (failed() || (flushData(m_descriptor) && writeHeader())) {
        // Counts back over the data chunk's 8-byte head and the 4-byte value: with the sound at
        // 100, the state is at 88.
        const int64_t stateOffset = m_dataOffset - 12;
        writeAt(m_descriptor, doneState, 4, stateOffset);
        flush();
    }
}

bool TakeJournal::writeHeader()
{
    // Called only while no flusher runs, so two threads never write the sizes at once.
    return writeSizes(m_descriptor, m_dataOffset, m_frames * int64_t(m_bytesPerFrame));
}

bool TakeJournal::flush()
{
    return flushData(m_descriptor);
}

bool recoverJournal(const std::string &path)
{
    const int descriptor = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    bool recovered = false;
    struct stat status
    {
    };
    // The lock is tried without waiting; a journal held elsewhere fails here and stays untouched.
    if (flock(descriptor, LOCK_EX | LOCK_NB) == 0 && fstat(descriptor, &status) == 0) {
        const JournalLayout layout = readLayout(descriptor);
        if (layout.state == openState && layout.dataOffset > 0 && layout.blockAlign > 0) {
            // The length comes from the file's size, not from its header. With the sound at 100,
            // 4-byte frames and a file of 1103 bytes, 1003 bytes are rounded down to 1000 and the
            // file is cut to 1100.
            const int64_t size = std::min<int64_t>(status.st_size, maxFileBytes);
            const int64_t dataBytes = std::max<int64_t>(size - layout.dataOffset, 0)
                / layout.blockAlign * layout.blockAlign;
            // The state is written only after the cut and the sizes succeeded, so a failure in
            // those leaves the journal open for another attempt.
            recovered = ftruncate(descriptor, off_t(layout.dataOffset + dataBytes)) == 0
                && writeSizes(descriptor, layout.dataOffset, dataBytes)
                && writeAt(descriptor, doneState, 4, layout.stateOffset) && flushData(descriptor);
        }
    }
    close(descriptor);
    return recovered;
}

bool isJournal(const std::string &path)
{
    // O_NONBLOCK keeps the open from hanging on a named pipe. No lock is taken, so a journal in
    // use is recognised too.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (descriptor < 0)
        return false;
    const JournalLayout layout = readLayout(descriptor);
    close(descriptor);
    return (layout.state == openState || layout.state == doneState) && layout.dataOffset > 0;
}

bool journalInUse(const std::string &path)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        return false;
    // A shared lock is refused while the journal's exclusive one is held, even by this same
    // process, since flock ties locks to each open. Only the lock is tested, not the contents; a
    // lock gained here goes with the close.
    const bool inUse = flock(descriptor, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(descriptor);
    return inUse;
}
