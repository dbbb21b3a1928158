// Writes the blank recording template: a WAV header with no sound (PCM,
// 16 bit, mono, 44,100 Hz, data size 0), 44 bytes, none of them 0x1A.

#include "files/wavheader.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s output-file\n", argv[0]);
        return 2;
    }
    const std::string header = wavHeader(44100, 1, false, {}, 0);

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
