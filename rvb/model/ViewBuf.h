#pragma once

#include <streambuf>
#include <string_view>

namespace rvb
{

/** A read-only stream buffer over text that someone else owns: the get area is set once over the
    text's bytes and nothing is copied, so a std::istream can parse the text in place. The text must
    outlive the buffer and every stream that reads through it. */
class ViewBuf : public std::streambuf
{
public:
    explicit ViewBuf (std::string_view text)
    {
        // The get area is never written through: std::streambuf only offers a non-const setg.
        auto* begin = const_cast<char*> (text.data());
        setg (begin, begin, begin + text.size());
    }

    ~ViewBuf() override = default;
};

} // namespace rvb
