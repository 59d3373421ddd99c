/*
 * Stores the host's latest selection and passes it to the registered listeners, working from a
 * snapshot of the list.
 */
#include "ara/host/EditorView.h"

#include "ara/host/RegionList.h"

namespace rev::ara
{

EditorView::EditorView (DocumentController& owner) : controller (owner)
{
}

EditorView::~EditorView() = default;

void EditorView::addListener (Listener& listener) { addOnce (listeners, &listener); }
void EditorView::removeListener (Listener& listener) { removeAll (listeners, &listener); }

void EditorView::notifySelection (const ViewSelection& newSelection)
{
    selection = newSelection;
    // A listener may remove itself while being told.
    const auto told = listeners;
    // Each listener is looked up in the live list before its call: if A removes B while being
    // told, B is skipped. One added meanwhile waits for the next selection.
    for (auto* listener : told)
        if (std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->onNewSelection (selection);
}

} // namespace rev::ara
