/*
 * Moves host data into the network's input tensors, starts the graph, waits for it and copies
 * results back, all through the device object. Inputs have to be written before startCompute, and
 * outputs read after waitCompute.
 */
#include "rvb/net/BsrImpl.h"

namespace rvb
{

void Bsr::Impl::uploadConditioning (int block, const std::vector<float>& scale, const std::vector<float>& shift)
{
    const auto index = static_cast<size_t> (block);
    device->write (scaleInputs[index], scale.data(), scale.size() * sizeof (float));
    device->write (shiftInputs[index], shift.data(), shift.size() * sizeof (float));
}

void Bsr::Impl::uploadInputs()
{
    for (size_t g = 0; g < bandInputs.size(); ++g)
    {
        const auto& host = hostInputs[g];
        // makeInputs fills just the vector that matches the tensor's type, so data and byte count
        // must follow the same flag.
        if (half)
            device->write (bandInputs[g], host.f16.data(), host.f16.size() * sizeof (ggml_fp16_t));
        else
            device->write (bandInputs[g], host.f32.data(), host.f32.size() * sizeof (float));
    }
}

bool Bsr::Impl::startCompute()
{
    return device->startCompute (graph);
}

void Bsr::Impl::waitCompute()
{
    device->waitCompute();
}

void Bsr::Impl::readOutput (const ggml_tensor* output, std::vector<float>& values) const
{
    values.resize (static_cast<size_t> (ggml_nelements (output)));
    device->read (output, values.data(), values.size() * sizeof (float));
}

} // namespace rvb
