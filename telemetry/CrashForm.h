#pragma once

#include <string>
#include <string_view>
#include <vector>

/** A crash form: the multipart form data a host's crash reporter leaves in its crash folder, a
    minidump part and text fields describing the crash. The bytes come from other programs: the
    reader stays inside them, reads at most 512 parts and keeps text fields of at most 4096 bytes.
    Pure; any thread. */
namespace rev::telem
{

struct CrashForm
{
    struct Field
    {
        std::string name;
        std::string value;    // the part's body without its trailing CR and LF bytes
    };

    bool hasDump = false;
    std::string dump;            // the minidump part's body
    std::vector<Field> fields;   // text fields in file order
};

/** Reads `bytes` as a crash form. The first line (8 to 200 bytes, beginning "--") is the boundary,
    without a trailing CR. A part whose body begins "MDMP" is a minidump: the first one is taken, and
    a later one replaces it only when named "upload_file_minidump". Other parts are text fields,
    kept when they carry no file name and their body is at most 4096 bytes. A text that is no form,
    or a form without a minidump, gives `hasDump` false. */
CrashForm readCrashForm (std::string_view bytes);

} // namespace rev::telem
