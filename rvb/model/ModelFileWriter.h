#pragma once

#include "rvb/model/SideFileWriter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace rvb
{

/** Writes one model file (format in docs/model-format.md) without holding its payload in memory:
    the constructor writes the header and the texts, write() appends payload floats, finish() adds
    the checksum and puts the file in place.

    The file is written under its path followed by ".part" and renamed to `path` only by finish(),
    after everything has reached the disk, so no half-written model ever stands under the final
    name. A writer destroyed without finish() removes its side file. Failures throw
    std::runtime_error naming the file. One thread at a time. */
class ModelFileWriter
{
public:
    ModelFileWriter (std::string path, const std::string& name, const std::string& manifest,
                     const std::string& attributes, uint64_t payloadFloats);
    ~ModelFileWriter();

    ModelFileWriter (const ModelFileWriter&) = delete;
    ModelFileWriter& operator= (const ModelFileWriter&) = delete;

    /** Appends `count` payload floats; throws when that passes the count given at construction. */
    void write (const float* values, size_t count);

    /** Checks that the whole payload was written, writes the checksum and renames the file into
        place. */
    void finish();

private:
    std::string path;
    SideFileWriter file;
    uint64_t floatsLeft = 0;
};

} // namespace rvb
