/*
 * Hands out one decoded pair of images to all current holders, keeping only a weak pointer so that
 * the pair is freed with its last holder and decoded again on the next request.
 */
#include "ui/look/Masks.h"

#include "resources/MaskFiles.h"

#include <atomic>

namespace rev::ui
{
namespace
{
std::atomic<int> decodedSets { 0 };

// Decoded straight from memory: the framework's image cache would keep the pixels beyond the last
// holder.
juce::Image decode (const res::EmbeddedFile& file)
{
    return juce::ImageFileFormat::loadFrom (file.data, file.size);
}

struct Holder
{
    juce::SpinLock lock;
    std::weak_ptr<Masks> current;
    Masks* plain = nullptr;
};

Holder& holder()
{
    static Holder shared;
    return shared;
}
} // namespace

Masks::Masks (juce::Image wordmark, juce::Image makerLogo)
    : wordmarkImage (std::move (wordmark)), makerLogoImage (std::move (makerLogo))
{
}

std::shared_ptr<Masks> Masks::instance()
{
    auto& shared = holder();
    // Held through the decoding too, so threads that arrive together share one set instead of each
    // decoding their own.
    const juce::SpinLock::ScopedLockType lock (shared.lock);
    if (auto live = shared.current.lock(); live != nullptr && shared.plain != nullptr)
        return live;

    auto masks = std::make_shared<Masks> (decode (res::wordmarkPng()), decode (res::makerLogoPng()));
    ++decodedSets;
    shared.current = masks;
    shared.plain = masks.get();
    return masks;
}

juce::Image Masks::wordmark()
{
    // The temporary set may die after this statement; the returned image shares the
    // reference-counted pixels and keeps them.
    return instance()->wordmarkImage;
}

juce::Image Masks::makerLogo()
{
    return instance()->makerLogoImage;
}

int Masks::decodeCount()
{
    return decodedSets.load();
}

} // namespace rev::ui
