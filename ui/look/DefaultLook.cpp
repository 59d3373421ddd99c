/*
 * Keeps one shared look alive through its holders alone: the static pointer is weak, so it never
 * delays the deletion.
 */
#include "ui/look/DefaultLook.h"

namespace rev::ui
{
namespace
{
std::weak_ptr<LookAndFeel>& sharedLook()
{
    static std::weak_ptr<LookAndFeel> look;
    return look;
}

void release (LookAndFeel* look)
{
    // Runs while the look still exists, and leaves a default that someone else installed
    // untouched.
    if (&juce::LookAndFeel::getDefaultLookAndFeel() == look)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    delete look;
}
} // namespace

std::shared_ptr<LookAndFeel> holdDefaultLook()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    if (auto live = sharedLook().lock())
        return live;
    std::shared_ptr<LookAndFeel> look (new LookAndFeel(), release);
    juce::LookAndFeel::setDefaultLookAndFeel (look.get());
    sharedLook() = look;
    return look;
}

} // namespace rev::ui
