#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rvb::rooms
{

/** What a room pack's failures raise: the message is a code ("R271" ... "R278", or "R266" for a
    record that is not in the pack), "|" and a sentence that names the file. The codes are listed in
    docs/room-pack-format.md. */
class PackError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** An opened room pack ("rooms.vxm", format in docs/room-pack-format.md): the catalogue text and the
    room records, each with its frame count, channel count (1 or 2) and sample rate, whose samples are
    read on demand.

    Opening checks every length and offset against the file's real size before anything is allocated,
    and the checksum over the whole file, so a damaged or foreign file is refused with a PackError and
    nothing is ever read past its end. The pack keeps the file open and reads samples with positioned
    reads, so any number of threads may read at once; everything else is immutable. Held by
    std::shared_ptr: a reader that copied the pointer keeps the pack alive while it reads. */
class Pack
{
public:
    struct Record
    {
        uint64_t frames = 0;
        int channels = 0;        // 1 or 2
        uint32_t sampleRate = 0; // Hz, 1 to 1,000,000
        uint64_t offset = 0;     // where its samples begin in the file
    };

    /** Opens the pack at `path`; only a regular file (after links) is opened. Blocks on file I/O
        (the checksum reads the whole file once). Throws PackError. */
    static std::shared_ptr<Pack> open (const std::string& path);

    /** The same checks over a pack already in memory; `name` only names it in messages. */
    static std::shared_ptr<Pack> fromBytes (std::vector<unsigned char> bytes, const std::string& name);

    ~Pack();
    Pack (const Pack&) = delete;
    Pack& operator= (const Pack&) = delete;

    /** The catalogue: UTF-8 JSON text, not checked here. */
    const std::string& catalogueText() const { return catalogue; }

    size_t recordCount() const { return records.size(); }

    /** The record at `index`; throws PackError "R266" when there is none. */
    const Record& record (size_t index) const;

    /** Reads the first `frames` samples of `channel` of record `index` into `out`. Throws PackError:
        "R266" for a record that is not in the pack, "R277" for a channel or more frames than the
        record holds, "R278" when the file can't be read (it shrank or the disk failed). Any thread. */
    void read (size_t index, int channel, uint64_t frames, float* out) const;

    /** The file's name as messages give it. */
    const std::string& name() const { return fileName; }

    class Source;

private:
    Pack (std::unique_ptr<Source> source, std::string name);

    std::unique_ptr<Source> source;
    std::string fileName;
    std::string catalogue;
    std::vector<Record> records;
};

} // namespace rvb::rooms
