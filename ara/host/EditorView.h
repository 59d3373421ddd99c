#pragma once

#include "ara/host/AraTypes.h"

#include <vector>

namespace rev::ara
{

class DocumentController;

/** The host's view of the document as the plug-in's editor follows it: the host tells it the user's
    selection, and it passes each new selection to its listeners. Message thread. */
class EditorView
{
public:
    explicit EditorView (DocumentController& controller);
    virtual ~EditorView();

    EditorView (const EditorView&) = delete;
    EditorView& operator= (const EditorView&) = delete;

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void onNewSelection (const ViewSelection& selection) = 0;
    };

    /** A listener must remove itself before it goes. Adding one twice keeps one entry. */
    void addListener (Listener& listener);
    void removeListener (Listener& listener);

    /** The host's call: stores the selection and tells every listener, in the order added. */
    void notifySelection (const ViewSelection& selection);

    const ViewSelection& getSelection() const noexcept { return selection; }
    DocumentController& getDocumentController() const noexcept { return controller; }

private:
    DocumentController& controller;
    ViewSelection selection;
    std::vector<Listener*> listeners;
};

} // namespace rev::ara
