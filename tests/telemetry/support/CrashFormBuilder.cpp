/*
 * Collects parts in call order and joins them into one multipart string. field() and file() only
 * compose headers for rawPart(), which stores them; build() leaves the list unchanged, so one
 * builder can give several variants.
 */
#include "tests/telemetry/support/CrashFormBuilder.h"

namespace testsupport
{

CrashFormBuilder::CrashFormBuilder (std::string formBoundary) : boundary (std::move (formBoundary)) {}

CrashFormBuilder& CrashFormBuilder::field (const std::string& name, const std::string& value)
{
    return rawPart ("Content-Disposition: form-data; name=\"" + name + "\"", value);
}

CrashFormBuilder& CrashFormBuilder::file (const std::string& name, const std::string& fileName, const std::string& body)
{
    return rawPart ("Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + fileName
                        + "\"\nContent-Type: application/octet-stream",
                    body);
}

CrashFormBuilder& CrashFormBuilder::rawPart (const std::string& headers, const std::string& body)
{
    parts.push_back ({ headers, body });
    return *this;
}

std::string CrashFormBuilder::build (LineEnd lineEnd, bool closed) const
{
    const std::string eol = lineEnd == LineEnd::crlf ? "\r\n" : "\n";
    std::string form = boundary + eol;
    for (std::size_t i = 0; i < parts.size(); ++i)
    {
        std::string headers = parts[i].headers;
        // The search resumes behind the inserted line end; with CRLF it would otherwise find the
        // same line feed again and never finish.
        for (std::size_t at = headers.find ('\n'); at != std::string::npos; at = headers.find ('\n', at + eol.size()))
            headers.replace (at, 1, eol);
        form += headers + eol + eol + parts[i].body + eol + boundary;
        if (i + 1 < parts.size())
            form += eol;
    }
    // The loop writes the last boundary, so a form without parts gets it here: boundary, line end,
    // boundary.
    if (parts.empty())
        form += boundary;
    if (closed)
        form += "--" + eol;
    return form;
}

} // namespace testsupport
