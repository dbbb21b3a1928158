#pragma once

#include "sysfile.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reads a lyrics file's text, as bytes. A line ends at LF; every CR is dropped;
// a 0x1A at the start of a line ends the text (one inside a line is kept as a
// character). A last line without LF counts, and an LF at the very end adds no
// empty line. Lines have no length limit. A failed open or read raises
// EInOutError.
class LyricsReader
{
public:
    // Opens an existing regular file for reading.
    explicit LyricsReader(const std::string &path);
    ~LyricsReader();
    LyricsReader(const LyricsReader &) = delete;
    LyricsReader &operator=(const LyricsReader &) = delete;

    // Replaces pieces with the rest of the file's lines, each followed by one LF,
    // in pieces of about a megabyte that each end with a line's LF (a longer
    // line is a piece of its own). When a read fails, pieces keep the whole
    // lines read before it.
    void readText(std::vector<std::string> &pieces);
    // Whether a dropped CR stood inside a multi-byte character: the file is
    // then not UTF-8, whatever the text without its CRs looks like.
    bool carriageReturnInsideCharacter() const { return m_carriageReturnInsideCharacter; }
    void close();

private:
    // Appends the lines of one block read from the file; false at the end of the text.
    bool takeBlock(const char *block, std::size_t size, std::vector<std::string> &pieces);
    void appendWithoutCarriageReturns(std::string &text, const char *begin, const char *end);

    std::optional<sysfile::Handle> m_file;
    std::uint64_t m_unread = 0;
    bool m_atLineStart = true;
    bool m_ended = false;
    bool m_afterCarriageReturn = false;
    bool m_carriageReturnInsideCharacter = false;
};
