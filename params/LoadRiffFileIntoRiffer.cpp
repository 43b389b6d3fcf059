/*
 * Takes a path through a chain of checks, parsing and acceptance by the riffer, returning silently
 * at the first failure, so the riff's identity, the reset and the completion follow only an
 * accepted document.
 */
#include "params/LoadRiffFileIntoRiffer.h"

#include "base/KSXmlReader.h"
#include "params/KFGParameterList.h"
#include "riffer/KEGRiffer.h"

#include <mutex>

void loadRiffFileIntoRiffer (KFGParameterList* params, const juce::String& path, std::function<void()> completion)
{
    if (params == nullptr || params->riffer == nullptr || path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return;
    const juce::File file (path);
    if (! file.existsAsFile())
        return;
    const auto root = KSXmlReader::parse (file, KSXmlReader::maxDocumentBytes);
    if (root == nullptr)
        return;

    auto& riffer = *params->riffer;
    const auto extension = file.getFileExtension();
    // A document the reader refuses leaves the user's riff as it was.
    if (! riffer.loadRiffFromXml (root.get(), extension))
        return;

    {
        // The lock covers just the identity fields; its scope ends before the reset and the
        // completion, so this function holds no lock while they run.
        const std::lock_guard<std::recursive_mutex> lock (riffer.documentMutex);
        auto& riff = riffer.getRiff();
        riff.folder = file.getParentDirectory().getFullPathName();
        riff.name = file.getFileNameWithoutExtension();
        riff.extension = extension;
        riff.setSaved (true, true);
    }
    params->resetRifferAfterLoad();
    if (completion)
        completion();
}
