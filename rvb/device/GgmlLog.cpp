#include "rvb/device/GgmlLog.h"

#include "ggml.h"

#include <atomic>
#include <cstdio>

namespace rvb
{
namespace
{
    // A continuation line belongs to whatever message came before it.
    std::atomic<bool> lastWasShown { false };

    void toStandardError (ggml_log_level level, const char* text, void*)
    {
        bool show = lastWasShown.load();
        if (level != GGML_LOG_LEVEL_CONT)
        {
            show = level == GGML_LOG_LEVEL_WARN || level == GGML_LOG_LEVEL_ERROR;
            lastWasShown.store (show);
        }
        if (show && text != nullptr)
            std::fputs (text, stderr);
    }
} // namespace

void routeGgmlLog()
{
    ggml_log_set (toStandardError, nullptr);
}

} // namespace rvb
