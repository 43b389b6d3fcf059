#include "amp/AmpTableCache.h"

#include "base/KSAtomicFile.h"

juce::File AmpTableCache::folderIn (const juce::File& applicationData)
{
    if (applicationData == juce::File())
        return {};
    return applicationData.getChildFile ("Kelvane Sound").getChildFile ("Caches").getChildFile ("Table");
}

juce::File AmpTableCache::folder()
{
    return folderIn (juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

bool AmpTableCache::prepareFolder (const juce::File& cacheFolder)
{
    if (cacheFolder == juce::File())
        return false;
    if (cacheFolder.isDirectory())
        return true;
    if (cacheFolder.exists())
        return false;
    return KSAtomicFile::ensureFolder (cacheFolder);
}

//==============================================================================
AmpTableBuilder::AmpTableBuilder (juce::File cacheFolder, bool allowWriting)
    : juce::Thread ("Amp table builder"), folder (std::move (cacheFolder)), writing (allowWriting)
{
    done.signal();
}

AmpTableBuilder::~AmpTableBuilder()
{
    stop();
}

void AmpTableBuilder::add (AmpTableJob job)
{
    jassert (! started);
    jobs.push_back (std::move (job));
}

void AmpTableBuilder::start()
{
    if (started)
        return;
    started = true;
    done.reset();
    if (! startThread())
        done.signal();
}

void AmpTableBuilder::stop()
{
    signalThreadShouldExit();
    stopThread (-1);
}

bool AmpTableBuilder::waitUntilDone (int timeoutMs)
{
    return done.wait ((double) timeoutMs);
}

AmpTableTree::ReadResult AmpTableBuilder::loadOrWrite (const juce::File& cacheFolder, const AmpTableJob& job,
                                                       bool allowWriting, AmpTableTree& tree,
                                                       const std::function<bool()>& shouldStop)
{
    if (! AmpTableCache::prepareFolder (cacheFolder))
        return AmpTableTree::ReadResult::missing;
    const auto file = cacheFolder.getChildFile (job.fileName);
    if (! file.isAChildOf (cacheFolder))
        return AmpTableTree::ReadResult::missing;

    auto result = tree.readFile (file);
    if (result == AmpTableTree::ReadResult::invalid)
    {
        // Only ever a file our own reader refuses.
        file.deleteFile();
        return result;
    }
    if (result == AmpTableTree::ReadResult::missing && allowWriting)
    {
        TriodeIpSolver writer (TriodeParameters::shared(), nullptr, job.gridR, job.cathodeR, job.plateR,
                               job.solverName);
        if (AmpLookupTable3D::writeFile (file, job.specs, writer, shouldStop))
            result = tree.readFile (file);
    }
    return result;
}

void AmpTableBuilder::run()
{
    for (const auto& job : jobs)
    {
        if (threadShouldExit())
            break;
        auto tree = std::make_unique<AmpTableTree>();
        const auto result = loadOrWrite (folder, job, writing, *tree, [this] { return threadShouldExit(); });
        if (result != AmpTableTree::ReadResult::read || threadShouldExit())
            continue;
        for (auto* user : job.users)
        {
            auto copy = std::make_unique<AmpTableTree> (*tree);
            user->useTables (copy.get());
            handedOver.push_back (std::move (copy));
        }
    }
    done.signal();
}
