#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace signaltest
{

/** Builds the bytes of a RIFF/WAVE file chunk by chunk, with any sizes, true or not. */
class WavBytes
{
public:
    WavBytes() { bytes = { 'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E' }; }

    /** A chunk whose header states `statedSize` while `body` is what follows it. */
    WavBytes& chunk (const std::string& id, uint32_t statedSize, const std::vector<unsigned char>& body)
    {
        bytes.insert (bytes.end(), id.begin(), id.end());
        put32 (statedSize);
        bytes.insert (bytes.end(), body.begin(), body.end());
        return *this;
    }
    WavBytes& chunk (const std::string& id, const std::vector<unsigned char>& body)
    {
        return chunk (id, static_cast<uint32_t> (body.size()), body);
    }

    /** A "fmt " chunk with a 16-byte body (or longer, with `extra` appended). */
    WavBytes& fmt (int tag, int channels, int32_t rate, int bits, const std::vector<unsigned char>& extra = {})
    {
        std::vector<unsigned char> body;
        auto p16 = [&body] (int v) { body.push_back (v & 0xFF); body.push_back ((v >> 8) & 0xFF); };
        auto p32 = [&body] (uint32_t v) { for (int b = 0; b < 4; ++b) body.push_back ((v >> (8 * b)) & 0xFF); };
        p16 (tag);
        p16 (channels);
        p32 (static_cast<uint32_t> (rate));
        p32 (static_cast<uint32_t> (rate) * channels * (bits / 8));
        p16 (channels * (bits / 8));
        p16 (bits);
        body.insert (body.end(), extra.begin(), extra.end());
        return chunk ("fmt ", body);
    }

    /** An extensible "fmt " body: 40 bytes, the sub-format starting with `subTag`. */
    WavBytes& extensible (int subTag, int channels, int32_t rate, int bits)
    {
        std::vector<unsigned char> extra = { 22, 0, static_cast<unsigned char> (bits), 0, 3, 0, 0, 0,
                                             static_cast<unsigned char> (subTag), static_cast<unsigned char> (subTag >> 8),
                                             0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71 };
        return fmt (0xFFFE, channels, rate, bits, extra);
    }

    WavBytes& raw (const std::vector<unsigned char>& more)
    {
        bytes.insert (bytes.end(), more.begin(), more.end());
        return *this;
    }

    std::vector<unsigned char> bytes;

private:
    void put32 (uint32_t v)
    {
        for (int b = 0; b < 4; ++b)
            bytes.push_back ((v >> (8 * b)) & 0xFF);
    }
};

/** The little-endian bytes of a sequence of values. */
template <typename T>
std::vector<unsigned char> bytesOf (const std::vector<T>& values)
{
    std::vector<unsigned char> out (values.size() * sizeof (T));
    std::memcpy (out.data(), values.data(), out.size());
    return out;
}

} // namespace signaltest
