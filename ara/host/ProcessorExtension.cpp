/*
 * Binds a processor once to a document controller, creates the requested roles through it, and
 * destroys them view first.
 */
#include "ara/host/ProcessorExtension.h"

#include "ara/host/DocumentController.h"
#include "ara/host/EditorRenderer.h"
#include "ara/host/EditorView.h"
#include "ara/host/PlaybackRenderer.h"

namespace rev::ara
{

ProcessorExtension::ProcessorExtension() = default;

ProcessorExtension::~ProcessorExtension()
{
    // The view first: listeners on it may reach the renderers.
    editorView.reset();
    editorRenderer.reset();
    playbackRenderer.reset();
}

bool ProcessorExtension::bindToDocumentController (DocumentController& toBind, Roles roles)
{
    if (controller != nullptr)
        return false;
    // Set before the roles are made, so isBoundToARA() is already true during their creation.
    controller = &toBind;
    if (roles.playbackRenderer)
        playbackRenderer = toBind.createPlaybackRenderer();
    if (roles.editorRenderer)
        editorRenderer = toBind.createEditorRenderer();
    if (roles.editorView)
        editorView = toBind.createEditorView();
    // Comes last, so that an override finds the requested roles through the getters; those not
    // asked for stay null.
    didBindToARA();
    return true;
}

} // namespace rev::ara
