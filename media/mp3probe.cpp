/*
 * Walks the frames of an MPEG audio stream by jumping from one header to the next by the size each
 * header implies, without decoding sound. The walk starts after leading ID3v2 tags and goes on
 * while headers parse and agree with the first one; this gives the frame count. A layer III stream
 * whose first frame holds no count gets a synthetic frame built from that first header. All reads
 * pass through one block buffer, whose position moves with the walk.
 */
#include "mp3probe.h"

#include <array>
#include <cstring>

namespace {

struct FrameHeader
{
    int version = 0; // 1, 2 or 25 (MPEG 2.5)
    int layer = 0;
    int sampleRate = 0;
    bool mono = false;
    bool crc = false;
    int size = 0;
    // The raw header word, kept so makeLengthFrame can reuse its version, sample rate and channel
    // mode.
    uint32_t bits = 0;
};

constexpr std::array<std::array<int, 16>, 5> bitrateTables {{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}, // MPEG 1 layer I
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}, // MPEG 1 layer II
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}, // MPEG 1 layer III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}, // MPEG 2 layer I
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}, // MPEG 2 layers II, III
}};

// Index must be 1 to 14; parseHeader turns away the zero entries at both ends, which would give no
// usable size.
int bitrateKbps(int version, int layer, int index)
{
    if (version == 1)
        return bitrateTables[size_t(layer - 1)][size_t(index)];
    return bitrateTables[layer == 1 ? 3 : 4][size_t(index)];
}

int frameSize(int version, int layer, int bitrateKbps, int sampleRate, int padding)
{
    const int bitrate = bitrateKbps * 1000;
    if (layer == 1)
        return (12 * bitrate / sampleRate + padding) * 4;
    if (layer == 3 && version != 1)
        return 72 * bitrate / sampleRate + padding;
    // Integer division drops the fraction: 128 kbps at 44100 Hz gives 417 bytes, or 418 with
    // padding.
    return 144 * bitrate / sampleRate + padding;
}

// For example, 0xFFFB9000 reads as MPEG 1 layer III, 128 kbps, 44100 Hz, stereo, no CRC, 417
// bytes. On false, the contents of header must not be used.
bool parseHeader(uint32_t bits, FrameHeader &header)
{
    if ((bits >> 21) != 0x7ff)
        return false;
    const int versionBits = (bits >> 19) & 3;
    const int layerBits = (bits >> 17) & 3;
    const int bitrateIndex = (bits >> 12) & 15;
    const int rateIndex = (bits >> 10) & 3;
    // Reserved values, and free format, which has no size in its header.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15
        || rateIndex == 3)
        return false;
    static constexpr int rates[3] = {44100, 48000, 32000};
    header.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    header.layer = 4 - layerBits;
    header.sampleRate = rates[rateIndex] / (header.version == 1 ? 1 : header.version == 2 ? 2 : 4);
    header.mono = ((bits >> 6) & 3) == 3;
    header.crc = ((bits >> 16) & 1) == 0;
    header.size = frameSize(header.version, header.layer,
                            bitrateKbps(header.version, header.layer, bitrateIndex),
                            header.sampleRate, (bits >> 9) & 1);
    header.bits = bits;
    return header.size > 4;
}

// Bitrate, padding and CRC may differ between frames, so variable bitrate streams still match.
bool sameStream(const FrameHeader &a, const FrameHeader &b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate
        && a.mono == b.mono;
}

int sideInfoSize(const FrameHeader &header)
{
    if (header.version == 1)
        return header.mono ? 17 : 32;
    return header.mono ? 9 : 17;
}

// Reads the file a block at a time: the walk visits every frame header, and a
// seek per header would cost a system call each (a second per hour of sound).
class BlockReader
{
public:
    explicit BlockReader(std::FILE *file)
        : m_file(file)
    { }

    bool readAt(int64_t offset, void *bytes, size_t count)
    {
        // A miss refills the block from the requested offset, so a forward walk gets many headers
        // out of one read. count must not exceed the block size.
        if (offset < m_start || offset + int64_t(count) > m_start + int64_t(m_filled)) {
            m_start = offset;
            m_filled = fseeko(m_file, offset, SEEK_SET) == 0
                ? std::fread(m_block.data(), 1, m_block.size(), m_file)
                : 0;
            // Near the end of the file a short block is normal; it fails only if it cannot cover
            // this request.
            if (m_filled < count)
                return false;
        }
        std::memcpy(bytes, m_block.data() + (offset - m_start), count);
        return true;
    }

private:
    std::FILE *m_file;
    std::vector<uint8_t> m_block = std::vector<uint8_t>(size_t(64) * 1024);
    int64_t m_start = 0;
    size_t m_filled = 0;
};

bool readHeader(BlockReader &file, int64_t offset, FrameHeader &header)
{
    uint8_t bytes[4];
    if (!file.readAt(offset, bytes, sizeof bytes))
        return false;
    return parseHeader(uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8
                           | bytes[3],
                       header);
}

// Skips ID3v2 tags in front of the audio.
int64_t audioStart(BlockReader &file, int64_t fileSize)
{
    int64_t offset = 0;
    uint8_t tag[10];
    while (offset + 10 <= fileSize && file.readAt(offset, tag, sizeof tag)
           && std::memcmp(tag, "ID3", 3) == 0) {
        // Size bytes carry seven bits each, so a set top bit means this is no valid tag. The
        // offset then stays on "ID3", which parseHeader rejects.
        if ((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80)
            break;
        const int64_t size
            = int64_t(tag[6]) << 21 | int64_t(tag[7]) << 14 | int64_t(tag[8]) << 7 | tag[9];
        // The size leaves out the 10-byte tag header and the optional 10-byte footer. Size bytes
        // 0, 0, 2, 1 mean 257, so the next tag or frame is 267 bytes on.
        offset += 10 + size + ((tag[5] & 0x10) ? 10 : 0);
    }
    return offset;
}

bool isLengthHeader(BlockReader &file, int64_t offset, const FrameHeader &header)
{
    uint8_t tag[8];
    const int64_t tagOffset = offset + 4 + (header.crc ? 2 : 0) + sideInfoSize(header);
    // The tag must lie inside this frame, or bytes of the next one could be taken for it.
    if (tagOffset + 8 > offset + header.size || !file.readAt(tagOffset, tag, sizeof tag))
        return false;
    const bool named = std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0;
    return named && (tag[7] & 1);
}

// An empty layer III frame of the stream's kind holding an Info tag with the
// frame count: decoders take the length from it instead of guessing.
std::vector<uint8_t> makeLengthFrame(const FrameHeader &first, int64_t frames)
{
    for (int index = 1; index < 15; ++index) {
        const int size = frameSize(first.version, 3, bitrateKbps(first.version, 3, index),
                                   first.sampleRate, 0);
        // The tag ends at most 48 bytes in (4 + 32 + 12), so 64 leaves room. At 22050 Hz, 8 and 16
        // kbps give 26 and 52 bytes, and 24 kbps is chosen with 78.
        if (size < 64)
            continue;
        uint32_t bits = first.bits;
        bits &= ~(uint32_t(15) << 12) & ~(uint32_t(1) << 9); // bitrate, padding
        // Marking the frame as having no CRC puts the tag right after the side information,
        // whatever the first frame used.
        bits |= uint32_t(index) << 12 | uint32_t(1) << 16; // no CRC
        std::vector<uint8_t> frame(size_t(size), 0);
        for (int i = 0; i < 4; ++i)
            frame[size_t(i)] = uint8_t(bits >> (24 - 8 * i));
        const size_t tag = size_t(4 + sideInfoSize(first));
        std::memcpy(&frame[tag], "Info", 4);
        frame[tag + 7] = 1; // the frame count is present
        const uint32_t count = uint32_t(frames);
        for (int i = 0; i < 4; ++i)
            frame[tag + 8 + size_t(i)] = uint8_t(count >> (24 - 8 * i));
        return frame;
    }
    return {};
}

} // namespace

Mp3Probe probeMp3(std::FILE *stream, int64_t fileSize)
{
    BlockReader file(stream);
    Mp3Probe probe;
    probe.audioOffset = audioStart(file, fileSize);
    FrameHeader first;
    if (!readHeader(file, probe.audioOffset, first) || probe.audioOffset + first.size > fileSize)
        return probe;
    FrameHeader next;
    int64_t offset = probe.audioOffset + first.size;
    // A lone frame passes when fewer than four bytes follow it.
    if (offset + 4 <= fileSize && (!readHeader(file, offset, next) || !sameStream(first, next)))
        return probe;

    probe.hasLengthHeader = isLengthHeader(file, probe.audioOffset, first);
    // The first frame is counted even when it is itself the length header.
    probe.frameCount = 1;
    // A frame cut off by the end of the file is not counted, and trailing data such as a closing
    // tag ends the walk without making the probe invalid.
    while (offset + 4 <= fileSize && readHeader(file, offset, next) && sameStream(first, next)
           && offset + next.size <= fileSize) {
        ++probe.frameCount;
        offset += next.size;
    }
    if (!probe.hasLengthHeader && first.layer == 3) {
        probe.lengthFrame = makeLengthFrame(first, probe.frameCount);
        if (probe.lengthFrame.empty())
            return probe;
    }
    probe.valid = true;
    return probe;
}
