#pragma once

#include "ara/host/AraTypes.h"
#include "ara/host/HostInterface.h"

#include <memory>
#include <vector>

namespace rev::ara
{

class AudioModification;
class AudioSource;
class Document;
class EditorRenderer;
class EditorView;
class PlaybackRegion;
class PlaybackRenderer;
class RegionSequence;

/** The plug-in's side of one host document: the host makes it through the plug-in's Factory, edits
    the document through it in edit cycles, and destroys it after every processor bound to it.

    The host's calls (public) check the host's rules: objects are made, changed and destroyed only
    inside an edit cycle (beginEditing ... endEditing, not nested), an object is destroyed only after
    the objects that hang on it, a playback region only after it was removed from every playback
    renderer, a region or region sequence only after every editor renderer deselected it, and a
    document archive is restored only inside an edit cycle; a playback renderer's regions change only
    while it is not prepared (PlaybackRenderer). A call that breaks them throws std::logic_error and
    changes nothing, so that no renderer is left pointing at an object that is gone.

    The plug-in derives from it: the make... functions are the factory of its own objects, the other
    protected virtual functions tell it what the host did. The controller calls willDestroyAudioSource
    before a source goes and withdraws the source's sample access as it goes, so that readers still
    held by workers fail from then on; it calls willDestroyPlaybackRegion before a region goes and
    willDestroyRegionSequence before a region sequence goes. A derived controller must stop its own work on the sources in its destructor: the base destroys
    what is left of the document without calling the hooks.

    Message thread, except where noted. */
class DocumentController
{
public:
    DocumentController (HostInterface& host, const juce::String& documentName);
    virtual ~DocumentController();

    DocumentController (const DocumentController&) = delete;
    DocumentController& operator= (const DocumentController&) = delete;

    HostInterface& getHost() const noexcept { return host; }
    Document& getDocument() const noexcept { return *document; }

    // The host's calls ------------------------------------------------------------------------------

    void beginEditing();
    void endEditing();
    bool isEditing() const noexcept { return editing; }

    AudioSource& createAudioSource (HostRef hostRef, const AudioSourceProperties& properties);
    void updateAudioSourceProperties (AudioSource& source, const AudioSourceProperties& properties);
    /** Grants or withdraws sample access; allowed outside edit cycles. Withdrawing waits for reads
        already inside the host to return; readers made before fail from then on. */
    void enableAudioSourceSamplesAccess (AudioSource& source, bool enable);
    void destroyAudioSource (AudioSource& source);

    AudioModification& createAudioModification (AudioSource& source, HostRef hostRef,
                                                const AudioModificationProperties& properties);
    void destroyAudioModification (AudioModification& modification);

    RegionSequence& createRegionSequence (HostRef hostRef, const RegionSequenceProperties& properties);
    void updateRegionSequenceProperties (RegionSequence& sequence, const RegionSequenceProperties& properties);
    void destroyRegionSequence (RegionSequence& sequence);

    PlaybackRegion& createPlaybackRegion (AudioModification& modification, HostRef hostRef,
                                          const PlaybackRegionProperties& properties);
    void updatePlaybackRegionProperties (PlaybackRegion& region, const PlaybackRegionProperties& properties);
    void destroyPlaybackRegion (PlaybackRegion& region);

    HeadAndTail getPlaybackRegionHeadAndTail (const PlaybackRegion& region) const;

    /** The plug-in's data for the host to keep with its document; false when the plug-in failed. */
    bool storeDocumentToArchive (juce::MemoryBlock& archive);
    /** Hands the plug-in an archive stored before; inside an edit cycle, after the host has made the
        document's objects again. False when the plug-in could not read it. */
    bool restoreDocumentFromArchive (const juce::MemoryBlock& archive);

    /** Renderers and views for a processor that binds to this controller (ProcessorExtension). */
    std::unique_ptr<PlaybackRenderer> createPlaybackRenderer();
    std::unique_ptr<EditorRenderer> createEditorRenderer();
    std::unique_ptr<EditorView> createEditorView();

protected:
    // The factory of the plug-in's own objects; the defaults make the layer's plain ones.
    virtual std::unique_ptr<AudioSource> makeAudioSource (Document&, HostRef, const AudioSourceProperties&);
    virtual std::unique_ptr<AudioModification> makeAudioModification (AudioSource&, HostRef, const AudioModificationProperties&);
    virtual std::unique_ptr<RegionSequence> makeRegionSequence (Document&, HostRef, const RegionSequenceProperties&);
    virtual std::unique_ptr<PlaybackRegion> makePlaybackRegion (AudioModification&, HostRef, const PlaybackRegionProperties&);
    virtual std::unique_ptr<PlaybackRenderer> makePlaybackRenderer();
    virtual std::unique_ptr<EditorRenderer> makeEditorRenderer();
    virtual std::unique_ptr<EditorView> makeEditorView();

    // What the host did.
    virtual void willBeginEditing() {}
    virtual void didEndEditing() {}
    virtual void didUpdateAudioSourceProperties (AudioSource&) {}
    virtual void didEnableAudioSourceSamplesAccess (AudioSource&, bool /*enabled*/) {}
    virtual void willDestroyAudioSource (AudioSource&) {}
    /** Before a playback region goes; it is still listed by its modification. */
    virtual void willDestroyPlaybackRegion (PlaybackRegion&) {}
    /** Before a region sequence goes; it is still in the document and holds no regions. */
    virtual void willDestroyRegionSequence (RegionSequence&) {}

    virtual HeadAndTail headAndTailOf (const PlaybackRegion&) const { return {}; }
    virtual bool writeArchive (juce::OutputStream&) { return true; }
    virtual bool readArchive (juce::InputStream&) { return true; }

private:
    friend class PlaybackRenderer;
    friend class EditorRenderer;

    void requireEditing (const char* what) const;

    HostInterface& host;
    std::unique_ptr<Document> document;
    bool editing = false;
    // Every renderer made through this controller that still exists; each lists itself.
    std::vector<PlaybackRenderer*> playbackRenderers;
    std::vector<EditorRenderer*> editorRenderers;
};

} // namespace rev::ara
