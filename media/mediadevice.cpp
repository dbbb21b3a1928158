// Threads: see mediadevice.h.
#include "mediadevice.h"

#include "engines/audioengine.h"
#include "files/atomicsave.h"
#include "takes/journalfolder.h"
#include "usernotices.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <utility>

namespace {

constexpr size_t chunkFrames = 4096;
constexpr size_t takeLoadFrames = 65536;
// The rings hold a second of sound or more, so a playing or recording device's
// I/O thread need not wake often: each wake-up costs more than the work it
// finds. An idle device's thread sleeps until a request wakes it.
// A recording's input level is measured as often: the window shows the 10 ms
// blocks measured in their turn.
constexpr auto ioPeriod = std::chrono::milliseconds(50);

// A ring's size is bounded in bytes (16 MB), whatever rate and channels a
// file has: at the largest format a file may have, 384 kHz and 32 channels,
// it holds 0.34 s.
constexpr size_t maxRingSamples = size_t(4) << 20;

size_t ringSamples(int rate, size_t channels, double seconds)
{
    const size_t frames = std::max<size_t>(size_t(rate * seconds), 4 * chunkFrames);
    return std::min(frames, maxRingSamples / channels) * channels;
}

// Lock-free: the audio thread moves the two on while the UI thread may have
// set them to the take's end already.
void raiseTo(std::atomic<int64_t> &value, int64_t to)
{
    int64_t now = value.load(std::memory_order_relaxed);
    while (now < to && !value.compare_exchange_weak(now, to, std::memory_order_relaxed)) { }
}

std::string fullPath(const std::string &path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

} // namespace

MediaDevice::MediaDevice(AudioEngine &engine, const std::string &path, SoundReader::Kind kind,
                         UserNotices *notices)
    : m_engine(engine)
    , m_notices(notices)
    , m_reader(std::make_unique<SoundReader>(path, kind))
    , m_kind(kind)
    , m_format(m_reader->format())
    , m_channels(size_t(m_format.channels))
    , m_recordingPath(fullPath(path))
    , m_playRing(ringSamples(m_format.rate, m_channels, 1.0))
    , m_captureRing(ringSamples(m_format.rate, m_channels, 4.0))
    , m_scratch(std::max(chunkFrames, takeLoadFrames) * m_channels)
    , m_summary(m_format.channels)
{
    m_length.store(m_format.frames);
    m_io = std::thread([this] { runIo(); });
}

MediaDevice::~MediaDevice()
{
    stop();
    completeRecording();
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_ioWake.notify_one();
    m_io.join();
}

void MediaDevice::play()
{
    if (state() == State::Playing)
        return;
    if (state() == State::Recording)
        finishRecording();
    completeRecording();
    releasePlayback();
    int64_t start = positionFrames();
    if (start >= lengthFrames())
        start = 0;
    m_position.store(start);
    publishHeard(start, 0, {});
    {
        std::lock_guard lock(m_mutex);
        m_playRing.reset();
        m_playStart = start;
        m_handed.store(0);
        m_producerDone.store(false);
        m_fillFrame = start;
        m_filling = true;
        m_kicked = true;
    }
    m_ioWake.notify_one();
    // The first chunk is decoded before the output takes the device, so the
    // sound does not open with an underrun.
    {
        std::unique_lock lock(m_mutex);
        m_ioProgress.wait(lock, [this] { return m_playRing.readable() > 0 || !m_filling; });
    }
    m_state.store(State::Playing);
    m_engine.startPlayback(*this);
    m_playbackAttached = true;
}

void MediaDevice::record()
{
    if (state() == State::Recording)
        return;
    m_engine.captureComing(*this);
    completeRecording();
    releasePlayback();
    // The file's peaks must all be in before recorded ones replace some of them.
    scanWaveform();
    m_scan->wait();
    const int64_t start = positionFrames();
    {
        std::lock_guard lock(m_mutex);
        m_meter.reset(m_format.rate, m_format.channels);
        m_captureRing.reset();
        m_recordStart = start;
        m_writeFrame = start;
        m_captured.store(0);
        m_pushedPosition = start;
        m_position.store(start);
        m_captureEnd.store(-1);
        m_captureDrained = false;
        m_takingCapture.store(true);
        // Set with the lock held, so the woken I/O thread sees a recording
        // device and keeps draining its ring.
        m_state.store(State::Recording);
    }
    // The take starts with the sound at the press; the take and its journal
    // are made while the first frames wait in the ring.
    m_engine.startCapture(*this);
    m_captureAttached = true;
    {
        std::lock_guard lock(m_mutex);
        if (!m_take) {
            // The file's sound is read into the take on the I/O thread while
            // the first captured frames wait in the backlog.
            m_take.emplace(m_format);
            m_readerFrame = -1;
            m_reader->seek(0);
        }
        if (!m_take->keptOnDisk()) {
            const std::string failure
                = m_take->keepOnDisk(takesFolder(), m_recordingPath, start, std::time(nullptr));
            if (!failure.empty() && m_notices)
                m_notices->takeNotKept(failure);
        }
        m_kicked = true;
    }
    m_ioWake.notify_one();
    // After the start, when the engine knows whether it found a microphone.
    if (m_notices && !m_engine.microphoneAvailable())
        m_notices->recordingWithoutMicrophone();
}

void MediaDevice::stop()
{
    releasePlayback();
    if (state() == State::Recording)
        finishRecording();
}

void MediaDevice::seek(int64_t frame)
{
    stop();
    m_position.store(std::clamp<int64_t>(frame, 0, lengthFrames()));
}

std::string MediaDevice::save(const std::string &path)
{
    if (state() != State::Recording)
        completeRecording();
    std::unique_lock lock(m_mutex);
    if (!m_take) {
        m_take.emplace(m_format);
        m_readerFrame = -1;
        m_reader->seek(0);
    }
    while (!loadTakeChunk()) { }
    drainCapture(true);
    const std::string failure = saveAtomically(path, *m_take);
    if (failure.empty())
        m_take->forgetJournal();
    return failure;
}

void MediaDevice::scanWaveform()
{
    if (!m_scan)
        m_scan = std::make_unique<WaveformScan>(m_recordingPath, m_kind, m_format, m_summary);
}

std::vector<float> MediaDevice::waveform(int columns, WaveformDetail &detail)
{
    scanWaveform();
    // Asked before the peaks are gathered, so it never claims more than they hold.
    detail = m_scan->detail();
    return m_summary.columns(lengthFrames(), columns);
}

void MediaDevice::noteJournalFailure()
{
    if (!m_take)
        return;
    const std::string failure = m_take->takeJournalFailure();
    if (!failure.empty() && m_notices)
        m_notices->takeNotKept(failure);
}

void MediaDevice::noteOverruns()
{
    const uint64_t overruns = m_overruns.load(std::memory_order_relaxed);
    if (overruns == m_overrunsTold)
        return;
    m_overrunsTold = overruns;
    if (m_notices)
        m_notices->recordingLostSound();
}

void MediaDevice::noteServerGone()
{
    if (m_serverGone.load(std::memory_order_relaxed) && m_serverGone.exchange(false) && m_notices)
        m_notices->recordingWithoutServer();
}

void MediaDevice::releasePlayback()
{
    if (!m_playbackAttached)
        return;
    m_engine.stopPlayback(*this);
    m_playbackAttached = false;
    // The engine has let go: its last report, read now, is where the sound stopped.
    m_position.store(heardAt(std::chrono::steady_clock::now()));
    std::lock_guard lock(m_mutex);
    m_filling = false;
    State playing = State::Playing;
    m_state.compare_exchange_strong(playing, State::Stopped);
}

void MediaDevice::finishRecording()
{
    const std::optional<int64_t> whole
        = m_captureAttached ? m_engine.stopCaptureAtOnce(*this) : std::nullopt;
    if (!whole) {
        completeRecording();
        return;
    }
    // The last frames come on the audio thread; the I/O thread moves them on.
    m_position.store(m_recordStart + *whole);
    raiseTo(m_length, m_recordStart + *whole);
    {
        std::lock_guard lock(m_mutex);
        m_captureEnd.store(*whole);
        m_state.store(State::Stopped);
        m_kicked = true;
    }
    m_ioWake.notify_one();
}

void MediaDevice::completeRecording()
{
    if (m_captureAttached) {
        m_engine.finishCapture(*this);
        m_captureAttached = false;
    }
    if (!m_takingCapture.load())
        return;
    m_takingCapture.store(false);
    std::lock_guard lock(m_mutex);
    while (!loadTakeChunk()) { }
    drainCapture(true);
    // A stopped take is on disk whole, however little sound came since the last flush.
    m_take->syncJournal(true);
    noteJournalFailure();
    noteOverruns();
    noteServerGone();
    m_state.store(State::Stopped);
}

void MediaDevice::kickIo()
{
    {
        std::lock_guard lock(m_mutex);
        m_kicked = true;
    }
    m_ioWake.notify_one();
}

void MediaDevice::runIo()
{
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        const bool loaded = loadTakeChunk();
        fillPlayback();
        drainCapture(false);
        drainStoppedCapture();
        noteJournalFailure();
        noteOverruns();
        noteServerGone();
        m_ioProgress.notify_all();
        if (loaded) {
            const auto woken = [this] { return m_kicked || m_quit; };
            if (m_filling || m_takingCapture.load())
                m_ioWake.wait_for(lock, ioPeriod, woken);
            else
                m_ioWake.wait(lock, woken);
            m_kicked = false;
        }
    }
}

bool MediaDevice::loadTakeChunk()
{
    if (!m_take)
        return true;
    // A take moving into a new journal goes a chunk at a time, so captured
    // sound keeps flowing into the backlog meanwhile.
    if (m_take->copyingToDisk()) {
        m_take->copyToDisk();
        return false;
    }
    if (m_takeComplete)
        return true;
    const int64_t remaining = m_format.frames - m_take->frames();
    const size_t frames = size_t(std::min<int64_t>(remaining, takeLoadFrames));
    if (frames > 0 && m_take->appendFrom(*m_reader, frames))
        return false;
    // A file that ends before its header said is padded with silence, so the
    // length the device reported stays true.
    if (m_take->frames() < m_format.frames) {
        std::fill(m_scratch.begin(), m_scratch.end(), 0.0f);
        for (int64_t frame = m_take->frames(); frame < m_format.frames; frame = m_take->frames())
            m_take->write(frame, m_scratch.data(),
                          size_t(std::min<int64_t>(m_format.frames - frame, takeLoadFrames)));
    }
    m_takeComplete = true;
    return true;
}

size_t MediaDevice::readSound(int64_t frame, float *samples, size_t frames)
{
    if (m_takeComplete)
        return m_take->read(frame, samples, frames);
    if (m_readerFrame != frame && !m_reader->seek(frame))
        return 0;
    const size_t got = m_reader->readFloat(samples, frames);
    m_readerFrame = frame + int64_t(got);
    return got;
}

void MediaDevice::fillPlayback()
{
    while (m_filling) {
        const int64_t end = lengthFrames();
        const size_t frames = std::min(
            {m_playRing.writable() / m_channels, chunkFrames, size_t(end - m_fillFrame)});
        if (frames == 0 && m_fillFrame < end)
            return;
        size_t got = frames == 0 ? 0 : readSound(m_fillFrame, m_scratch.data(), frames);
        if (got < frames) {
            // Undecodable sound plays as silence, so the end is still reached.
            std::fill(m_scratch.begin() + std::ptrdiff_t(got * m_channels),
                      m_scratch.begin() + std::ptrdiff_t(frames * m_channels), 0.0f);
            got = frames;
        }
        m_playRing.write(m_scratch.data(), got * m_channels);
        m_fillFrame += int64_t(got);
        if (m_fillFrame >= end) {
            m_producerDone.store(true, std::memory_order_release);
            m_filling = false;
        }
    }
}

void MediaDevice::drainCapture(bool everything)
{
    if (!m_take)
        return;
    while (size_t frames = std::min(m_captureRing.readable() / m_channels, chunkFrames)) {
        m_captureRing.read(m_scratch.data(), frames * m_channels);
        m_meter.measure(m_scratch.data(), frames);
        m_backlog.insert(m_backlog.end(), m_scratch.begin(),
                         m_scratch.begin() + std::ptrdiff_t(frames * m_channels));
    }
    // The take is written in pieces of 50 ms or more: each write is a call
    // into the journal.
    if (!m_takeComplete || m_take->copyingToDisk() || m_backlog.empty()
        || (!everything && m_backlog.size() < m_channels * size_t(m_format.rate / 20)))
        return;
    const size_t frames = m_backlog.size() / m_channels;
    m_take->write(m_writeFrame, m_backlog.data(), frames);
    m_summary.write(m_writeFrame, m_backlog.data(), frames);
    m_writeFrame += int64_t(frames);
    m_backlog.clear();
}

size_t MediaDevice::pull(float *samples, size_t frames)
{
    if (state() != State::Playing)
        return 0;
    const size_t got = m_playRing.read(samples, frames * m_channels) / m_channels;
    m_handed.fetch_add(int64_t(got), std::memory_order_relaxed);
    return got;
}

int64_t MediaDevice::positionFrames() const
{
    if (state() != State::Playing)
        return m_position.load(std::memory_order_relaxed);
    return heardAt(std::chrono::steady_clock::now());
}

void MediaDevice::reportHeard(size_t unheard, size_t playing,
                              std::chrono::steady_clock::time_point since)
{
    if (state() != State::Playing)
        return;
    const int64_t handed = m_handed.load(std::memory_order_relaxed);
    if (unheard == 0 && m_producerDone.load(std::memory_order_acquire)
        && m_playRing.readable() == 0) {
        m_position.store(m_playStart + handed);
        publishHeard(m_playStart + handed, 0, since);
        m_state.store(State::Stopped);
        return;
    }
    const int64_t unheardFrames = std::min<int64_t>(handed, int64_t(unheard));
    publishHeard(m_playStart + handed - unheardFrames,
                 std::min<int64_t>(unheardFrames, int64_t(playing)), since);
}

void MediaDevice::publishHeard(int64_t first, int64_t playing,
                               std::chrono::steady_clock::time_point since)
{
    const uint32_t sequence = m_heardSequence.load(std::memory_order_relaxed);
    m_heardSequence.store(sequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    m_heardFirst.store(first, std::memory_order_relaxed);
    m_heardPlaying.store(playing, std::memory_order_relaxed);
    m_heardSince.store(since.time_since_epoch().count(), std::memory_order_relaxed);
    m_heardSequence.store(sequence + 2, std::memory_order_release);
}

int64_t MediaDevice::heardAt(std::chrono::steady_clock::time_point now) const
{
    int64_t first = 0;
    int64_t playing = 0;
    int64_t since = 0;
    for (;;) {
        const uint32_t sequence = m_heardSequence.load(std::memory_order_acquire);
        first = m_heardFirst.load(std::memory_order_relaxed);
        playing = m_heardPlaying.load(std::memory_order_relaxed);
        since = m_heardSince.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence % 2 == 0 && m_heardSequence.load(std::memory_order_relaxed) == sequence)
            break;
    }
    if (playing == 0)
        return first;
    const int64_t elapsed = now.time_since_epoch().count() - since;
    const int64_t frames = elapsed <= 0
        ? 0
        : int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::steady_clock::duration(elapsed))
                      .count())
            * m_format.rate / 1000000;
    return first + std::min(frames, playing);
}

bool MediaDevice::exhausted() const
{
    return state() != State::Playing
        || (m_producerDone.load(std::memory_order_acquire) && m_playRing.readable() == 0);
}

void MediaDevice::recordingWithoutServer()
{
    // Told by the I/O thread: the audio thread allocates nothing.
    m_serverGone.store(true, std::memory_order_relaxed);
}

void MediaDevice::waitForPlayable(size_t frames)
{
    kickIo();
    std::unique_lock lock(m_mutex);
    m_ioProgress.wait(lock, [&] {
        return m_playRing.readable() / m_channels >= frames || m_producerDone.load() || !m_filling;
    });
}

void MediaDevice::drainStoppedCapture()
{
    // Once the last frames are in, the take is on disk whole.
    const int64_t end = m_captureEnd.load();
    if (m_captureDrained || end < 0 || m_captured.load() < end || !m_takeComplete
        || m_take->copyingToDisk())
        return;
    drainCapture(true);
    m_take->syncJournal(true);
    m_captureDrained = true;
}

void MediaDevice::push(const float *samples, size_t frames)
{
    if (!m_takingCapture.load(std::memory_order_relaxed))
        return;
    const size_t room = m_captureRing.writable() / m_channels;
    if (frames > room) {
        // The I/O thread fell behind: the rest is lost, and the user is told.
        m_overruns.fetch_add(1, std::memory_order_relaxed);
        frames = room;
    }
    m_captureRing.write(samples, frames * m_channels);
    const int64_t position = m_recordStart
        + m_captured.fetch_add(int64_t(frames), std::memory_order_relaxed) + int64_t(frames);
    // The position moves on only while nothing else set it: the stop sets
    // the take's end, which the length already holds then.
    int64_t pushed = m_pushedPosition;
    m_position.compare_exchange_strong(pushed, position, std::memory_order_relaxed);
    m_pushedPosition = position;
    raiseTo(m_length, position);
}

void MediaDevice::waitForRecordable(size_t frames)
{
    kickIo();
    std::unique_lock lock(m_mutex);
    m_ioProgress.wait(lock, [&] { return m_captureRing.writable() / m_channels >= frames; });
}
