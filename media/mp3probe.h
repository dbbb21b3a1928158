#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// What a walk over an MP3 file's frame headers found: where the audio starts,
// how many frames follow, and whether the first frame is a length header
// (Xing/Info with a frame count) that a decoder can trust.
struct Mp3Probe
{
    bool valid = false;
    bool hasLengthHeader = false;
    int64_t audioOffset = 0;
    int64_t frameCount = 0;
    // For a file without a length header: an Info frame carrying frameCount,
    // to be put in front of the audio so the decoder knows the exact length.
    std::vector<uint8_t> lengthFrame;
};

// Reads only tag and frame headers. The file counts as MP3 when its audio
// starts with a frame whose successor (if the file goes on) is a frame too.
Mp3Probe probeMp3(std::FILE *file, int64_t fileSize);
