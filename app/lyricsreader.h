#pragma once

#include "sysfile.h"

#include <cstddef>
#include <optional>
#include <string>

// Reads a lyrics file line by line, as bytes. A line ends at LF, which belongs
// to no line; every CR is dropped; a 0x1A at the start of a line ends the text
// (one inside a line is kept as a character). A last line without LF counts,
// and an LF at the very end adds no empty line. Lines have no length limit.
// A failed open or read raises EInOutError.
class LyricsReader
{
public:
    // Opens an existing file for reading.
    explicit LyricsReader(const std::string &path);
    ~LyricsReader();
    LyricsReader(const LyricsReader &) = delete;
    LyricsReader &operator=(const LyricsReader &) = delete;

    // The next line; false at the end of the text.
    bool readLine(std::string &line);
    void close();

private:
    // Reads the next block; false at the physical end of the file.
    bool fill();

    std::optional<sysfile::Handle> m_file;
    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_ended = false;
};
