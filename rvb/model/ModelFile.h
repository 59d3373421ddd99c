#pragma once

#include "rvb/model/Model.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace rvb
{

/** The four things a model file holds, as read from it: the model's own name, the manifest text,
    the attribute text and the float payload. The file format is described in
    docs/model-format.md; ModelFileWriter writes it. */
struct ModelFile
{
    std::string name;
    std::string manifest;
    std::string attributes;
    std::vector<float> payload;
};

/** Reads the model file at `path`. Every length in the file is checked against the file's real
    size before anything is allocated, and the checksum over the whole file before anything is
    returned, so a truncated, damaged or foreign file is refused with a std::runtime_error that
    names the file; nothing is read past its end. Blocks on file I/O. */
ModelFile readModelFile (const std::string& path);

/** The same checks over a model file already in memory; `path` only names it in messages. */
ModelFile parseModelFile (const unsigned char* bytes, size_t size, const std::string& path);

/** Reads the model file at `path` and builds its Model, whose name is `path` (so messages about
    the model say which file it came from). The texts and the payload are wiped on every path
    out. Throws what readModelFile and Model's constructor throw. */
std::unique_ptr<Model> loadModel (const std::string& path);

/** The Model of the file at `path` as it stands after Model::releaseWeights: name and attributes,
    no tensors. Reads the header, name, manifest and attributes and stops before the payload, so it
    is quick whatever the model's size; the lengths are checked as readModelFile checks them, but
    not the checksum, which needs the whole file. For looking at a model's settings before it is
    loaded. Throws what readModelFile throws about the parts it reads. */
std::unique_ptr<Model> loadModelDescription (const std::string& path);

} // namespace rvb
