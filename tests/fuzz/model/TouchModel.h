#pragma once

#include "rvb/model/Model.h"

#include <stdexcept>

/** Reads every float of every tensor, so that AddressSanitizer catches a tensor reaching past the
    payload, and converts every attribute, which may fail only with std::stoi's own errors. */
inline void touchModel (const rvb::Model& model)
{
    volatile float sink = 0.0f;
    for (const auto& [id, tensor] : model.tensors)
        for (int64_t i = 0; i < tensor.count; ++i)
            sink = sink + tensor.data[i];
    for (const auto& [key, value] : model.attributes)
    {
        try { model.attributeInt (key, 0); }
        catch (const std::logic_error&) {}   // std::invalid_argument and std::out_of_range
    }
}
