/*
 * Hands out references to a processor's own members, so a test can read or change them in place.
 * It keeps no state and copies nothing, so a reference lasts no longer than the processor. No call
 * takes a lock: a member that another thread may be using has to be reached while that thread is
 * idle, apart from the atomic load result. The disk manager and resampler come as the owning
 * pointers themselves, so assigning through one changes what the processor holds, and a null one
 * stays null.
 */
#pragma once

#include "core/Zuno3AudioProcessor.h"

// The one way tests, benches and tools reach a processor's modules, which the
// product keeps to the processor and its editor. Each returns the member itself.
struct Zuno3ProcessorAccess
{
    using P = Zuno3AudioProcessor;

    static KSInstrument& engine (P& p) noexcept { return p.engine; }
    static KGLocalPluginController& controller (P& p) noexcept { return p.controller; }
    static KFGParameterList& parameterList (P& p) noexcept { return p.parameterList; }
    static ZUNOConfigurator& configurator (P& p) noexcept { return p.configurator; }
    static KFGLocalCtrlModule& controlModule (P& p) noexcept { return p.controlModule; }
    static KSFxModuleV1& fxModule (P& p) noexcept { return p.fxModule; }
    static KSGuitarAmpModule& ampModule (P& p) noexcept { return p.ampModule; }
    static std::shared_ptr<KSDiskManager>& diskManager (P& p) noexcept { return p.diskManager; }
    static std::unique_ptr<EngineResampler>& resampler (P& p) noexcept { return p.resampler; }
    static juce::MidiBuffer& playerMidi (P& p) noexcept { return p.playerMidi; }
    static juce::String& statusText (P& p) noexcept { return p.statusText; }
    static juce::String& subInstrumentName (P& p) noexcept { return p.subInstrumentName; }
    static juce::String& heldInstrument (P& p) noexcept { return p.heldInstrument; }
    static juce::String& heldCommon (P& p) noexcept { return p.heldCommon; }
    static int32_t& bufferSize (P& p) noexcept { return p.bufferSize; }
    static double& blockStartTick (P& p) noexcept { return p.blockStartTick; }
    static std::atomic<int32_t>& lastLoadResult (P& p) noexcept { return p.lastLoadResult; }
    static bool& purgeAtStart (P& p) noexcept { return p.purgeAtStart; }
};
