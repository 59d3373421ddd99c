#pragma once

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace plugintest
{

/** What an ELF shared object or program says of its links, read from its dynamic section and the
    string table that section links to: the libraries it needs (DT_NEEDED), and whether it is marked
    never to be unloaded (DF_1_NODELETE). Empty when the file is no 64-bit little-endian ELF file or
    its tables do not fit in it. */
struct LibraryLinks
{
    std::set<std::string> needed;
    bool neverUnloaded = false;

    static LibraryLinks read (const std::string& path)
    {
        std::ifstream in (path, std::ios::binary);
        const std::string file { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
        const auto fits = [&] (std::uint64_t offset, std::uint64_t size) { return offset <= file.size() && size <= file.size() - offset; };
        LibraryLinks links;
        Elf64_Ehdr header {};
        if (! fits (0, sizeof header))
            return links;
        std::memcpy (&header, file.data(), sizeof header);
        if (std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64
            || header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_shentsize != sizeof (Elf64_Shdr)
            || ! fits (header.e_shoff, std::uint64_t (header.e_shnum) * sizeof (Elf64_Shdr)))
            return links;
        const auto section = [&] (std::size_t index) {
            Elf64_Shdr s {};
            std::memcpy (&s, file.data() + header.e_shoff + index * sizeof (Elf64_Shdr), sizeof s);
            return s;
        };
        for (std::size_t i = 0; i < header.e_shnum; ++i)
        {
            const auto dynamic = section (i);
            if (dynamic.sh_type != SHT_DYNAMIC || dynamic.sh_link >= header.e_shnum || ! fits (dynamic.sh_offset, dynamic.sh_size))
                continue;
            const auto strings = section (dynamic.sh_link);
            if (! fits (strings.sh_offset, strings.sh_size))
                continue;
            for (std::uint64_t at = 0; at + sizeof (Elf64_Dyn) <= dynamic.sh_size; at += sizeof (Elf64_Dyn))
            {
                Elf64_Dyn entry {};
                std::memcpy (&entry, file.data() + dynamic.sh_offset + at, sizeof entry);
                if (entry.d_tag == DT_NULL)
                    break;
                if (entry.d_tag == DT_FLAGS_1)
                    links.neverUnloaded = (entry.d_un.d_val & DF_1_NODELETE) != 0;
                if (entry.d_tag == DT_NEEDED && entry.d_un.d_val < strings.sh_size)
                {
                    const char* name = file.data() + strings.sh_offset + entry.d_un.d_val;
                    links.needed.insert (std::string (name, strnlen (name, strings.sh_size - entry.d_un.d_val)));
                }
            }
        }
        return links;
    }
};

} // namespace plugintest
