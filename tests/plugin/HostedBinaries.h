#pragma once

#include "tests/plugin/HostTorture.h"
#include "tests/support/BuildTree.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

// The built VST3 and VST2 binaries as a JUCE host finds them, and the
// plug-in's own chunk behind each format's wrapping of it.
namespace HostedBinaries
{
    inline juce::File artefacts() { return builtArtefactsDir(); }

    // 0: VST3, 1: VST2.
    inline juce::File fileOf (int format)
    {
        return format == 0 ? artefacts().getChildFile ("VST3/ZUNO3.vst3") : artefacts().getChildFile ("VST/ZUNO3.so");
    }

    inline juce::String formatNameOf (int format) { return format == 0 ? "VST3" : "VST"; }

    inline std::string testNameOf (int format) { return format == 0 ? "VST3" : "VST2"; }

    // The single description the format finds in the binary; empty name when none.
    inline juce::PluginDescription describe (juce::AudioPluginFormatManager& formats, int format)
    {
        for (auto* f : formats.getFormats())
            if (f->getName() == formatNameOf (format))
            {
                juce::OwnedArray<juce::PluginDescription> found;
                f->findAllTypesForFile (found, fileOf (format).getFullPathName());
                if (found.size() == 1)
                    return *found[0];
            }
        return {};
    }

    // The name the plug-in reports of itself. JUCE's VST2 host on Linux names
    // a plug-in after its file and keeps the reported name as the descriptive
    // one, which is what DAWs list.
    inline juce::String reportedName (const juce::PluginDescription& d, int format)
    {
        return format == 1 ? d.descriptiveName : d.name;
    }

    inline juce::MemoryBlock hostState (juce::AudioProcessor& p)
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    // VST3 hosts keep the component's state as base64 inside their own XML;
    // the JUCE wrapper appends its private data after the plug-in's chunk,
    // which the chunk's own length header already excludes.
    inline HostTorture::ChunkAccess vst3Chunks()
    {
        HostTorture::ChunkAccess access;
        access.get = [] (juce::AudioProcessor& p) {
            juce::MemoryBlock chunk;
            const auto state = hostState (p);
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
                if (auto* component = xml->getChildByName ("IComponent"))
                    chunk.fromBase64Encoding (component->getAllSubText());
            return chunk;
        };
        access.set = [] (juce::AudioProcessor& p, const juce::MemoryBlock& chunk) {
            const auto state = hostState (p);
            auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
            if (xml == nullptr)
                return;
            if (auto* component = xml->getChildByName ("IComponent"))
            {
                component->deleteAllChildElements();
                component->addTextElement (chunk.toBase64Encoding());
            }
            juce::MemoryBlock edited;
            juce::AudioProcessor::copyXmlToBinary (*xml, edited);
            p.setStateInformation (edited.getData(), (int) edited.getSize());
        };
        return access;
    }

    // VST2 hosts exchange the chunk itself (effGetChunk / effSetChunk).
    inline HostTorture::ChunkAccess vst2Chunks()
    {
        HostTorture::ChunkAccess access;
        access.get = [] (juce::AudioProcessor& p) {
            juce::MemoryBlock chunk;
            if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&p))
                juce::VSTPluginFormat::getChunkData (instance, chunk, false);
            return chunk;
        };
        access.set = [] (juce::AudioProcessor& p, const juce::MemoryBlock& chunk) {
            if (auto* instance = dynamic_cast<juce::AudioPluginInstance*> (&p))
                juce::VSTPluginFormat::setChunkData (instance, chunk.getData(), (int) chunk.getSize(), false);
        };
        return access;
    }

    inline HostTorture::ChunkAccess chunksOf (int format) { return format == 0 ? vst3Chunks() : vst2Chunks(); }
}
