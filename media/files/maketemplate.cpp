// Writes the blank recording template: a WAV header with no sound (PCM,
// 16 bit, mono, 44,100 Hz, data size 0), 44 bytes, none of them 0x1A.

#include <array>
#include <cstdint>
#include <cstdio>

namespace {

void put16(uint8_t *at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

void put32(uint8_t *at, uint32_t value)
{
    put16(at, uint16_t(value));
    put16(at + 2, uint16_t(value >> 16));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-file\n", argv[0]);
        return 2;
    }
    constexpr uint32_t rate = 44100;
    constexpr uint16_t channels = 1;
    constexpr uint16_t bits = 16;
    constexpr uint16_t blockAlign = channels * bits / 8;

    std::array<uint8_t, 44> header {'R', 'I', 'F', 'F', 0,   0,   0,   0,
                                    'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put32(&header[4], 36); // the rest of the file after this field
    put32(&header[16], 16);
    put16(&header[20], 1); // PCM
    put16(&header[22], channels);
    put32(&header[24], rate);
    put32(&header[28], rate * blockAlign);
    put16(&header[32], blockAlign);
    put16(&header[34], bits);
    header[36] = 'd';
    header[37] = 'a';
    header[38] = 't';
    header[39] = 'a';
    put32(&header[40], 0);

    std::FILE *file = std::fopen(argv[1], "wb");
    if (!file) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
