#pragma once

#include "ara/host/AraTypes.h"

#include <memory>

namespace rev::ara
{

class DocumentController;
class EditorRenderer;
class EditorView;
class PlaybackRenderer;

/** The part of a plug-in processor that an ARA host binds to a document controller. Binding makes
    the renderers and the view of the roles the host asks for through the controller's factory, keeps
    them for the processor's life and then calls didBindToARA. The processor counts as bound once it
    has a document controller. The host destroys bound processors before their controller.

    Binding may run on any thread the host chooses; everything else on the message thread. */
class ProcessorExtension
{
public:
    ProcessorExtension();
    virtual ~ProcessorExtension();

    ProcessorExtension (const ProcessorExtension&) = delete;
    ProcessorExtension& operator= (const ProcessorExtension&) = delete;

    struct Roles
    {
        bool playbackRenderer = false;
        bool editorRenderer = false;
        bool editorView = false;
    };

    /** Binds once; false (and nothing changes) when already bound. */
    bool bindToDocumentController (DocumentController& controller, Roles roles);

    bool isBoundToARA() const noexcept { return controller != nullptr; }
    DocumentController* getDocumentController() const noexcept { return controller; }
    PlaybackRenderer* getPlaybackRenderer() const noexcept { return playbackRenderer.get(); }
    EditorRenderer* getEditorRenderer() const noexcept { return editorRenderer.get(); }
    EditorView* getEditorView() const noexcept { return editorView.get(); }

protected:
    /** After the host bound this processor; the renderers and view are in place. */
    virtual void didBindToARA() noexcept {}

private:
    DocumentController* controller = nullptr;
    std::unique_ptr<PlaybackRenderer> playbackRenderer;
    std::unique_ptr<EditorRenderer> editorRenderer;
    std::unique_ptr<EditorView> editorView;
};

} // namespace rev::ara
