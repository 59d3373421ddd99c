#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rvb
{

/** One record of a model's manifest, before its id text is turned into a number.

    The manifest lists the tensors of a model's float payload as whitespace-separated tokens, by
    convention one record a line:
        id offset count ndims dim1 ... dimN
    id: 1 to 10 decimal digits below 2^32; offset: byte offset into the payload, a multiple of 4;
    count: floats in the tensor (at least 1); ndims: 1 to 8; each dim at least 1, their product
    equal to count. Dims are written outermost first. */
struct ManifestEntry
{
    std::string id;
    uint64_t offset = 0;   // bytes
    int64_t count = 0;     // floats
    std::vector<int32_t> dims;
};

/** Parses `text` in place and checks every record against a payload of `payloadFloats` floats:
    each tensor lies wholly inside it, no two overlap (touching is fine), no id text repeats.
    Returns the records in manifest order. Throws std::runtime_error with the bare code of the
    first failed check, "R301" to "R310". */
std::vector<ManifestEntry> readManifest (std::string_view text, uint64_t payloadFloats);

/** The tensor id of an id text: 1 to 10 digits ("R311" otherwise, the empty text included) whose
    value is below 2^32 ("R312" otherwise). Leading zeros are allowed, so "0012" is 12. */
uint32_t parseTensorId (std::string_view text);

} // namespace rvb
