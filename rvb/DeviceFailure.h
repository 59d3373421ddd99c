#pragma once

#include <stdexcept>
#include <string>

namespace rvb
{

/** A failed call into a compute device other than the CPU. It carries only its message; the device
    that failed is read from the process-wide DeviceRecord. */
class DeviceFailure : public std::runtime_error
{
public:
    explicit DeviceFailure (const std::string& message) : std::runtime_error (message) {}
};

} // namespace rvb
