#include "lyricsreader.h"

#include "fileerror.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr char endOfText = '\x1A';
} // namespace

LyricsReader::LyricsReader(const std::string &path)
{
    do
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (m_fd < 0 && errno == EINTR);
    if (m_fd < 0)
        throw EInOutError::fromSystemError(errno);
}

LyricsReader::~LyricsReader()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void LyricsReader::close()
{
    if (m_fd < 0)
        return;
    const int fd = m_fd;
    m_fd = -1;
    // Not retried on EINTR: Linux has released the descriptor either way.
    if (::close(fd) != 0 && errno != EINTR)
        throw EInOutError::fromSystemError(errno);
}

bool LyricsReader::fill()
{
    ssize_t done;
    do
        done = ::read(m_fd, m_buffer, sizeof m_buffer);
    while (done < 0 && errno == EINTR);
    if (done < 0)
        throw EInOutError::fromSystemError(errno);
    m_begin = 0;
    m_end = std::size_t(done);
    m_ended = done == 0;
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
