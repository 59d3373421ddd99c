#pragma once

#include "ara/host/HostInterface.h"

#include <memory>

namespace rev::ara
{

class DocumentController;

/** The plug-in's entry point for ARA hosts: the host makes one document controller per document
    through it. */
struct Factory
{
    const char* plugInName = "";
    std::unique_ptr<DocumentController> (*createDocumentController) (HostInterface& host, const juce::String& documentName) = nullptr;
};

} // namespace rev::ara
