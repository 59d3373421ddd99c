#pragma once

#include <string>
#include <vector>

namespace testsupport
{

/** Builds a crash form (multipart form data) at test time: the boundary line, then each part's
    headers, a blank line and its body, then the closing boundary. Pure; needs nothing of the
    framework, so fuzz seed makers use it too. */
class CrashFormBuilder
{
public:
    enum class LineEnd { crlf, lf };

    explicit CrashFormBuilder (std::string boundary = "--------------------------sonavelform01");

    /** A text field: a part without a file name. */
    CrashFormBuilder& field (const std::string& name, const std::string& value);
    /** A part with a file name (an attached file). */
    CrashFormBuilder& file (const std::string& name, const std::string& fileName, const std::string& body);
    /** A part with headers as given. */
    CrashFormBuilder& rawPart (const std::string& headers, const std::string& body);

    /** The form with `lineEnd` line ends; `closed` ends it with the boundary and "--". */
    std::string build (LineEnd lineEnd = LineEnd::crlf, bool closed = true) const;

private:
    struct Part
    {
        std::string headers;
        std::string body;
    };

    std::string boundary;
    std::vector<Part> parts;
};

} // namespace testsupport
