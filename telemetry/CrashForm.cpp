/*
 * Splits multipart form data into a minidump and its text fields. The first line gives the
 * boundary; the main loop then cuts the bytes at each occurrence of it, readPart separates headers
 * from body, and takePart decides what to keep. Parts are views into the input until takePart
 * copies them, so the input must outlive the call only.
 */
#include "telemetry/CrashForm.h"

namespace rev::telem
{
namespace
{
    constexpr std::size_t minBoundaryLine = 8;
    constexpr std::size_t maxBoundaryLine = 200;
    constexpr int maxParts = 512;
    constexpr std::size_t maxFieldBytes = 4096;
    constexpr std::string_view preferredDumpName = "upload_file_minidump";

    struct Part
    {
        std::string_view name;
        bool hasFileName = false;
        std::string_view body;
    };

    bool startsWith (std::string_view text, std::string_view prefix)
    {
        return text.substr (0, prefix.size()) == prefix;
    }

    /** Splits a part into its headers and body; false when no blank line ends the headers. */
    bool readPart (std::string_view bytes, Part& part)
    {
        std::string_view headers;
        if (const auto crlf = bytes.find ("\r\n\r\n"); crlf != std::string_view::npos)
        {
            headers = bytes.substr (0, crlf);
            part.body = bytes.substr (crlf + 4);
        }
        else if (const auto lf = bytes.find ("\n\n"); lf != std::string_view::npos)
        {
            headers = bytes.substr (0, lf);
            part.body = bytes.substr (lf + 2);
        }
        else
        {
            return false;
        }
        // The first name=" may be the tail of a filename=" attribute; its text is the name all the
        // same.
        const auto nameAt = headers.find ("name=\"");
        if (nameAt == std::string_view::npos)
            return false;
        const auto rest = headers.substr (nameAt + 6);
        const auto quote = rest.find ('"');
        // A name without its closing quote becomes empty, but the part is still used, since a dump
        // is known by its body.
        part.name = quote == std::string_view::npos ? std::string_view() : rest.substr (0, quote);
        part.hasFileName = headers.find ("filename=\"") != std::string_view::npos;
        return true;
    }

    // Removes one line end only: the one before a boundary belongs to the boundary, while earlier
    // ones may be dump bytes.
    std::string_view withoutTrailingLineEnd (std::string_view part)
    {
        if (part.size() >= 2 && part.substr (part.size() - 2) == "\r\n")
            part.remove_suffix (2);
        else if (! part.empty() && part.back() == '\n')
            part.remove_suffix (1);
        return part;
    }

    std::string_view withoutTrailingLineBytes (std::string_view value)
    {
        while (! value.empty() && (value.back() == '\r' || value.back() == '\n'))
            value.remove_suffix (1);
        return value;
    }

    void takePart (const Part& part, CrashForm& form)
    {
        if (startsWith (part.body, "MDMP"))
        {
            // Of three dumps named "a", "upload_file_minidump" and "b", the first is taken, the
            // second replaces it and the third is ignored.
            if (! form.hasDump || part.name == preferredDumpName)
            {
                form.dump.assign (part.body);
                form.hasDump = true;
            }
            return;
        }
        // The size is measured before trailing line ends are removed, so 4096 characters followed
        // by a line end are too long.
        if (! part.hasFileName && part.body.size() <= maxFieldBytes)
            form.fields.push_back ({ std::string (part.name), std::string (withoutTrailingLineBytes (part.body)) });
    }
} // namespace

CrashForm readCrashForm (std::string_view bytes)
{
    CrashForm form;
    const auto lineEnd = bytes.find ('\n');
    const auto firstLine = bytes.substr (0, lineEnd);
    // The length still includes a trailing CR. The lower bound also ensures that back() below has
    // a byte to read and the boundary is never empty, so each round moves forward.
    if (firstLine.size() < minBoundaryLine || firstLine.size() > maxBoundaryLine || ! startsWith (firstLine, "--"))
        return form;
    auto boundary = firstLine;
    if (boundary.back() == '\r')
        boundary.remove_suffix (1);

    std::size_t pos = lineEnd == std::string_view::npos ? bytes.size() : lineEnd + 1;
    // Parts that cannot be read count towards the limit too.
    for (int parts = 0; parts < maxParts && pos < bytes.size(); ++parts)
    {
        const auto next = bytes.find (boundary, pos);
        // A last part without a closing boundary runs to the end of the input, so a truncated form
        // can still yield its dump.
        const auto end = next == std::string_view::npos ? bytes.size() : next;
        Part part;
        if (readPart (withoutTrailingLineEnd (bytes.substr (pos, end - pos)), part))
            takePart (part, form);
        if (next == std::string_view::npos)
            break;
        pos = next + boundary.size();
        // Two dashes right after the boundary close the form. `pos` is at most the input's size
        // here, where substr gives an empty view and does not throw.
        if (startsWith (bytes.substr (pos), "--"))
            break;
        // Skips one line end, CR LF or a lone LF, so that the next part begins at its headers.
        if (pos < bytes.size() && bytes[pos] == '\r')
            ++pos;
        if (pos < bytes.size() && bytes[pos] == '\n')
            ++pos;
    }
    // Fields describe a dump, so without one they are dropped and the caller gets an empty form.
    if (! form.hasDump)
        form.fields.clear();
    return form;
}

} // namespace rev::telem
