/*
 * Streams a model file in order: header and texts on construction, then payload chunks, then the
 * checksum. The header states the payload length before any payload exists. So floatsLeft counts
 * down from that total and must reach zero before finish lets the file through.
 */
#include "rvb/model/ModelFileWriter.h"

#include "rvb/model/ModelFileFormat.h"

#include <algorithm>
#include <stdexcept>

namespace rvb
{
namespace
{
    namespace format = modelformat;

    // Runs while path is initialised, ahead of file, so an oversized count is refused before any
    // side file is created. The bound also keeps the payload's byte length in the header from
    // wrapping.
    std::string checkedPath (std::string path, uint64_t payloadFloats)
    {
        if (payloadFloats > (UINT64_MAX - format::headerBytes) / 8)
            throw std::runtime_error ("model file \"" + path + "\" would be too large");
        return path;
    }
} // namespace

ModelFileWriter::ModelFileWriter (std::string filePath, const std::string& name, const std::string& manifest,
                                  const std::string& attributes, uint64_t payloadFloats)
    : path (checkedPath (std::move (filePath), payloadFloats)), file (path, "model file"), floatsLeft (payloadFloats)
{
    unsigned char header[format::headerBytes];
    std::copy (std::begin (format::magic), std::end (format::magic), header);
    format::putU32 (header + 8, format::version);
    format::putU64 (header + 12, name.size());
    format::putU64 (header + 20, manifest.size());
    format::putU64 (header + 28, attributes.size());
    format::putU64 (header + 36, payloadFloats * sizeof (float));
    file.put (header, sizeof header);
    file.put (name.data(), name.size());
    file.put (manifest.data(), manifest.size());
    file.put (attributes.data(), attributes.size());
}

ModelFileWriter::~ModelFileWriter() = default;

void ModelFileWriter::write (const float* values, size_t count)
{
    // Compared before subtracting, since floatsLeft is unsigned and would wrap; a refused chunk
    // leaves the count and the file as they were.
    if (count > floatsLeft)
        throw std::runtime_error ("model file \"" + path + "\": more payload written than announced");
    floatsLeft -= count;
    file.put (values, count * sizeof (float));
}

void ModelFileWriter::finish()
{
    if (floatsLeft != 0)
        throw std::runtime_error ("model file \"" + path + "\": " + std::to_string (floatsLeft)
                                  + " payload floats were announced but not written");
    file.finish();
}

} // namespace rvb
