#include "lyricsreader.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {
constexpr char endOfText = '\x1A';
constexpr std::size_t blockSize = 1 << 16;

// Appends bytes to text without its CRs.
void appendWithoutCarriageReturns(std::string &text, const char *begin, const char *end)
{
    while (begin != end) {
        const auto *cr
            = static_cast<const char *>(std::memchr(begin, '\r', std::size_t(end - begin)));
        const char *stop = cr ? cr : end;
        text.append(begin, stop);
        begin = cr ? cr + 1 : end;
    }
}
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

bool LyricsReader::takeBlock(const char *block, std::size_t size, std::string &text)
{
    const char *end = block + size;
    while (block != end) {
        if (m_atLineStart && *block == endOfText)
            return false;
        const auto *lineFeed
            = static_cast<const char *>(std::memchr(block, '\n', std::size_t(end - block)));
        const char *stop = lineFeed ? lineFeed + 1 : end;
        appendWithoutCarriageReturns(text, block, stop);
        m_atLineStart = lineFeed != nullptr;
        block = stop;
    }
    return true;
}

void LyricsReader::readText(std::string &text)
{
    text.clear();
    if (m_ended)
        return;
    // One allocation of the file's size: the text never grows past it.
    text.reserve(sysfile::sizeOf(*m_file) + 1);
    std::vector<char> block(blockSize);
    try {
        for (;;) {
            const std::size_t size = sysfile::readSome(*m_file, block.data(), block.size());
            if (size == 0 || !takeBlock(block.data(), size, text))
                break;
        }
    } catch (...) {
        text.erase(text.rfind('\n') + 1);
        throw;
    }
    m_ended = true;
    if (!m_atLineStart)
        text.push_back('\n');
}
