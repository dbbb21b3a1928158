#include "lyricsreader.h"

#include <cstring>
#include <utility>

namespace {
constexpr char endOfText = '\x1A';
} // namespace

LyricsReader::LyricsReader(const std::string &path)
    : m_file(sysfile::openForReading(path))
{ }

LyricsReader::~LyricsReader()
{
    if (m_file)
        sysfile::closeQuietly(*m_file);
}

void LyricsReader::close()
{
    if (const auto file = std::exchange(m_file, std::nullopt))
        sysfile::closeFile(*file);
}

bool LyricsReader::fill()
{
    m_begin = 0;
    m_end = sysfile::readSome(*m_file, m_buffer, sizeof m_buffer);
    m_ended = m_end == 0;
    return !m_ended;
}

bool LyricsReader::readLine(std::string &line)
{
    line.clear();
    if (m_ended || (m_begin == m_end && !fill()))
        return false;
    if (m_buffer[m_begin] == endOfText) {
        m_ended = true;
        return false;
    }
    for (;;) {
        const char *start = m_buffer + m_begin;
        const auto *lineFeed = static_cast<const char *>(std::memchr(start, '\n', m_end - m_begin));
        const char *stop = lineFeed ? lineFeed : m_buffer + m_end;
        for (const char *p = start; p != stop; ++p)
            if (*p != '\r')
                line.push_back(*p);
        if (lineFeed) {
            m_begin = std::size_t(lineFeed - m_buffer) + 1;
            return true;
        }
        if (!fill())
            return true;
    }
}
