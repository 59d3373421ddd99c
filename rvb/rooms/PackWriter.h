#pragma once

#include "rvb/model/SideFileWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rvb::rooms
{

/** Writes one room pack (format in docs/room-pack-format.md) without holding its samples in memory:
    the constructor writes the header, the catalogue text exactly as given and the record table;
    write() then appends samples, record by record and within a record channel by channel; finish()
    adds the checksum and puts the file in place.

    Nothing stands under the final name before finish() (see SideFileWriter). Throws
    std::invalid_argument for a record the format can't hold (channels other than 1 or 2, a sample
    rate of 0 or above 1,000,000 Hz) and std::runtime_error naming the file for I/O failures or when
    more or fewer samples arrive than the table announced. One thread at a time. */
class PackWriter
{
public:
    struct Shape
    {
        uint64_t frames = 0;
        int channels = 2;
        uint32_t sampleRate = 48000;
    };

    PackWriter (std::string path, const std::string& catalogueText, const std::vector<Shape>& records);

    /** Appends `count` samples of the channel being written. */
    void write (const float* samples, size_t count);

    void finish();

private:
    std::string path;
    SideFileWriter file;
    uint64_t samplesLeft = 0;
};

} // namespace rvb::rooms
