#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{

/** Builds a minidump at test time: the 32-byte header, the stream directory, and the exception,
    module-list (UTF-16 names) and misc-info streams that were asked for, in that order, then any
    filler streams of an ignored type. The damage options write a wrong count, offset or length in
    place of the true one. Pure; needs nothing of the framework, so fuzz seed makers use it too. */
class MinidumpBuilder
{
public:
    /** Values written in place of the true ones. */
    struct Damage
    {
        std::optional<std::uint32_t> streamCount;
        std::optional<std::uint32_t> directoryPosition;
        std::optional<std::uint32_t> moduleCount;
        std::optional<std::uint32_t> firstNamePosition;    // the first module's name position
        std::optional<std::uint32_t> firstNameByteCount;   // the first module's name byte count
        std::optional<std::uint32_t> miscInfoSize;         // the misc-info stream's data size
    };

    MinidumpBuilder& stamp (std::uint32_t secondsSinceEpoch);
    MinidumpBuilder& exception (std::uint32_t code);
    /** A module named by ASCII or UTF-8 text (converted to UTF-16). */
    MinidumpBuilder& module (const std::string& utf8Name);
    /** A module named by raw UTF-16 code units (unpaired surrogates too). */
    MinidumpBuilder& moduleUnits (const std::u16string& units);
    /** The misc-info stream with its flags: bit 0 says `pid` is valid, bit 1 `createTime`. */
    MinidumpBuilder& miscInfo (std::uint32_t flags, std::uint32_t pid, std::uint32_t createTimeSeconds);
    /** `count` directory entries of a type the readers ignore. */
    MinidumpBuilder& fillerStreams (std::uint32_t count);
    MinidumpBuilder& damage (const Damage& damage);

    std::string build() const;

private:
    std::uint32_t timeDateStamp = 0;
    std::optional<std::uint32_t> exceptionCode;
    std::optional<std::vector<std::u16string>> moduleNames;
    std::optional<std::uint32_t> miscFlags;
    std::uint32_t miscPid = 0, miscCreateTime = 0;
    std::uint32_t fillers = 0;
    Damage damaged;
};

/** A whole minidump of one module named `moduleName`, stamped at `stampSeconds`, with the pid and
    creation time in its misc-info stream when they are not 0. */
std::string minidumpNaming (const std::string& moduleName, std::uint32_t stampSeconds, std::uint32_t pid = 0,
                            std::uint32_t createTimeSeconds = 0);

/** A dump whose module list holds `moduleCount` modules with names of `nameBytes` bytes (UTF-16 "Sonavel"
    and filler): each its own name, or all pointing at one name; the list appears `listEntries` times in
    the directory. */
enum class ModuleNames { own, shared };
std::string moduleListMinidump (std::uint32_t moduleCount, std::uint32_t nameBytes, ModuleNames names,
                                std::uint32_t listEntries = 1);

/** One list of 8192 modules all pointing at one 65536-byte name: 0.95 MB, yet 768 MiB of names to a
    reader that copies each module's name. */
std::string sharedNameMinidump();

} // namespace testsupport
