/*
 * Keeps a renderer listed in its document controller's editorRenderers from construction to
 * destruction, and edits the two selection lists through addOnce and removeAll. Selecting
 * something twice therefore leaves one entry, and deselecting something that is not listed does
 * nothing.
 */
#include "ara/host/EditorRenderer.h"

#include "ara/host/DocumentController.h"
#include "ara/host/RegionList.h"

namespace rev::ara
{

EditorRenderer::EditorRenderer (DocumentController& controller) : Renderer (controller)
{
    addOnce (controller.editorRenderers, this);
}

EditorRenderer::~EditorRenderer()
{
    removeAll (getDocumentController().editorRenderers, this);
}

void EditorRenderer::addSelectedPlaybackRegion (PlaybackRegion& region) { addOnce (regions, &region); }
void EditorRenderer::removeSelectedPlaybackRegion (PlaybackRegion& region) { removeAll (regions, &region); }
void EditorRenderer::addSelectedRegionSequence (RegionSequence& sequence) { addOnce (sequences, &sequence); }
void EditorRenderer::removeSelectedRegionSequence (RegionSequence& sequence) { removeAll (sequences, &sequence); }

} // namespace rev::ara
