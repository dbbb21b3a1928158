#include "lyricsreader.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {
constexpr char endOfText = '\x1A';
constexpr std::size_t blockSize = 1 << 16;
constexpr std::size_t pieceSize = 1 << 20;

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}
} // namespace

// A CR followed by a UTF-8 continuation byte stood inside a character (no
// valid text has one there), and dropping it could make bytes that are not
// UTF-8 look like UTF-8.
void LyricsReader::appendWithoutCarriageReturns(std::string &text, const char *begin,
                                                const char *end)
{
    if (begin == end)
        return;
    if (m_afterCarriageReturn && isContinuationByte(*begin))
        m_carriageReturnInsideCharacter = true;
    while (begin != end) {
        const auto *cr
            = static_cast<const char *>(std::memchr(begin, '\r', std::size_t(end - begin)));
        const char *stop = cr ? cr : end;
        text.append(begin, stop);
        if (cr && cr + 1 != end && isContinuationByte(cr[1]))
            m_carriageReturnInsideCharacter = true;
        begin = cr ? cr + 1 : end;
    }
    m_afterCarriageReturn = end[-1] == '\r';
}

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

bool LyricsReader::takeBlock(const char *block, std::size_t size, std::vector<std::string> &pieces)
{
    const char *end = block + size;
    while (block != end) {
        if (m_atLineStart && *block == endOfText)
            return false;
        if (m_atLineStart && (pieces.empty() || pieces.back().size() >= pieceSize)) {
            // Room for the piece and the line that ends it, never more than the file holds.
            pieces.emplace_back().reserve(
                std::size_t(std::min<std::uint64_t>(m_unread + size + 1, 2 * pieceSize)));
        }
        const auto *lineFeed
            = static_cast<const char *>(std::memchr(block, '\n', std::size_t(end - block)));
        const char *stop = lineFeed ? lineFeed + 1 : end;
        std::string &piece = pieces.back();
        // A line longer than the piece's room: room for the rest of the file
        // at once, rather than copies of a growing string.
        if (piece.capacity() - piece.size() < std::size_t(stop - block))
            piece.reserve(piece.size() + std::size_t(end - block) + std::size_t(m_unread) + 1);
        appendWithoutCarriageReturns(piece, block, stop);
        m_atLineStart = lineFeed != nullptr;
        block = stop;
    }
    return true;
}

void LyricsReader::readText(std::vector<std::string> &pieces)
{
    pieces.clear();
    if (m_ended)
        return;
    m_unread = sysfile::sizeOf(*m_file);
    std::vector<char> block(blockSize);
    try {
        for (;;) {
            const std::size_t size = sysfile::readSome(*m_file, block.data(), block.size());
            m_unread -= std::min<std::uint64_t>(m_unread, size);
            if (size == 0 || !takeBlock(block.data(), size, pieces))
                break;
        }
    } catch (...) {
        if (!pieces.empty()) {
            std::string &last = pieces.back();
            last.erase(last.rfind('\n') + 1);
            if (last.empty())
                pieces.pop_back();
        }
        throw;
    }
    m_ended = true;
    if (!m_atLineStart)
        pieces.back().push_back('\n');
}
