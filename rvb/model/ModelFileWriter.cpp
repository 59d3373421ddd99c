#include "rvb/model/ModelFileWriter.h"

#include "rvb/model/ModelFileFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace rvb
{
namespace
{
    namespace format = modelformat;
    constexpr size_t bufferBytes = size_t { 1 } << 20;
} // namespace

ModelFileWriter::ModelFileWriter (std::string filePath, const std::string& name, const std::string& manifest,
                                  const std::string& attributes, uint64_t payloadFloats)
    : path (std::move (filePath)), sidePath (path + ".part"), floatsLeft (payloadFloats)
{
    if (payloadFloats > (UINT64_MAX - format::headerBytes) / 8)
        throw std::runtime_error ("model file \"" + path + "\" would be too large");
    // A side file left by an earlier run is replaced; O_EXCL keeps us from writing through a link.
    ::unlink (sidePath.c_str());
    fd = ::open (sidePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        failed ("can't create");
    buffer.reserve (bufferBytes);

    unsigned char header[format::headerBytes];
    std::copy (std::begin (format::magic), std::end (format::magic), header);
    format::putU32 (header + 8, format::version);
    format::putU64 (header + 12, name.size());
    format::putU64 (header + 20, manifest.size());
    format::putU64 (header + 28, attributes.size());
    format::putU64 (header + 36, payloadFloats * sizeof (float));
    put (header, sizeof header);
    put (name.data(), name.size());
    put (manifest.data(), manifest.size());
    put (attributes.data(), attributes.size());
}

ModelFileWriter::~ModelFileWriter()
{
    if (fd >= 0)
    {
        ::close (fd);
        ::unlink (sidePath.c_str());
    }
}

void ModelFileWriter::write (const float* values, size_t count)
{
    if (count > floatsLeft)
        throw std::runtime_error ("model file \"" + path + "\": more payload written than announced");
    floatsLeft -= count;
    put (values, count * sizeof (float));
}

void ModelFileWriter::finish()
{
    if (floatsLeft != 0)
        throw std::runtime_error ("model file \"" + path + "\": " + std::to_string (floatsLeft)
                                  + " payload floats were announced but not written");
    unsigned char trailer[format::trailerBytes];
    format::putU32 (trailer, crc.value());
    buffer.append (reinterpret_cast<const char*> (trailer), sizeof trailer);
    flush();
    if (::fsync (fd) != 0)
        failed ("can't write");
    const int closing = fd;
    fd = -1;
    if (::close (closing) != 0)
    {
        ::unlink (sidePath.c_str());
        failed ("can't write");
    }
    if (std::rename (sidePath.c_str(), path.c_str()) != 0)
    {
        const int error = errno;
        ::unlink (sidePath.c_str());
        errno = error;
        failed ("can't put in place");
    }
}

void ModelFileWriter::put (const void* data, size_t bytes)
{
    crc.update (data, bytes);
    auto* from = static_cast<const char*> (data);
    while (bytes > 0)
    {
        const auto n = std::min (bytes, bufferBytes - buffer.size());
        buffer.append (from, n);
        from += n;
        bytes -= n;
        if (buffer.size() == bufferBytes)
            flush();
    }
}

void ModelFileWriter::flush()
{
    for (size_t at = 0; at < buffer.size();)
    {
        const auto wrote = ::write (fd, buffer.data() + at, buffer.size() - at);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            failed ("can't write");
        at += static_cast<size_t> (wrote);
    }
    buffer.clear();
}

void ModelFileWriter::failed (const char* what) const
{
    throw std::runtime_error (std::string (what) + " model file \"" + path + "\": " + std::strerror (errno));
}

} // namespace rvb
