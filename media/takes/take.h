#pragma once

#include "files/soundreader.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

class TakeJournal;

// The sound of a wave device in its file's format: 16-bit samples for files
// of 16 bits or fewer, floats for the others. Held in a journal on disk while
// one can be written, in memory otherwise.
class Take
{
public:
    explicit Take(const SoundFormat &format);
    ~Take();
    Take(const Take &) = delete;
    Take &operator=(const Take &) = delete;

    const SoundFormat &format() const { return m_format; }
    int64_t frames() const;
    // Appends the next frames of the reader; false at its end.
    bool appendFrom(SoundReader &reader, size_t frames);
    // Copies frames from `frame` on; returns how many there were.
    size_t read(int64_t frame, float *samples, size_t frames) const;
    // Overwrites from `frame` on, extending the take past its end.
    void write(int64_t frame, const float *samples, size_t frames);
    // Writes the whole take as a file of its format; "" or the failure's text.
    std::string saveTo(int fileDescriptor) const;

    // Starts a new journal in `folder` for the take; "" or why the take
    // stays where it is. The frames so far go there through copyToDisk.
    std::string keepOnDisk(const std::string &folder, const std::string &recordingPath,
                           int64_t startFrame, std::time_t now);
    // Copies the next chunk into the new journal; once all are there the
    // take lives in it. Writes wait until the copy is done.
    void copyToDisk();
    bool copyingToDisk() const { return m_newJournal != nullptr; }
    // Whether a journal in the folder holds, or is taking, the take.
    bool keptOnDisk() const;
    // Flushes the journal now (force) or when enough sound is new.
    void syncJournal(bool force);
    // The take was saved: its journal leaves the folder.
    void forgetJournal();
    // Why the journal stopped taking the take, once; then "".
    std::string takeJournalFailure();

private:
    size_t sampleBytes() const;
    void *rawSamples(int64_t frame);
    void resizeMemory(int64_t frames);
    // Reads raw frames, from the journal or memory.
    size_t readRaw(int64_t frame, void *samples, size_t frames) const;
    void writeRaw(int64_t frame, const void *samples, size_t frames);
    void fallBackToMemory();

    SoundFormat m_format;
    size_t m_channels;
    std::vector<int16_t> m_shorts;
    std::vector<float> m_floats;
    std::unique_ptr<TakeJournal> m_journal;
    std::unique_ptr<TakeJournal> m_newJournal;
    int64_t m_copiedFrames = 0;
    std::string m_journalFailure;
    // A journal that stopped taking the take holds part of it until the take is saved.
    std::string m_partialJournal;
    mutable std::vector<int16_t> m_shortScratch;
};
