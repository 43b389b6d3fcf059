// VST2 hosts list the plug-in's pins by number: "1" and "2" in each
// direction. JUCE's wrapper would name them after the bus ("Output L"), so its
// entry point is built under another name (see CMakeLists.txt) and this one
// hands out the same effect with the pin labels replaced; the stereo flags and
// speaker arrangements stay the wrapper's.
#include <pluginterfaces/vst2.x/aeffectx.h>

#include <atomic>
#include <cstdio>

#undef VSTPluginMain

extern "C" AEffect* juceVSTPluginMain (audioMasterCallback host);

namespace
{
    // Every instance shares the wrapper's one dispatcher function.
    std::atomic<AEffectDispatcherProc> wrapperDispatcher { nullptr };

    t_fstPtrInt dispatchWithPinNumbers (AEffect* effect, int opcode, int index, t_fstPtrInt value, void* const ptr,
                                        float opt)
    {
        const auto result = wrapperDispatcher.load() (effect, opcode, index, value, ptr, opt);
        if ((opcode == effGetInputProperties || opcode == effGetOutputProperties) && result != 0 && ptr != nullptr)
        {
            auto& pin = *static_cast<VstPinProperties*> (ptr);
            std::snprintf (pin.label, sizeof (pin.label), "%d", index + 1);
            std::snprintf (pin.shortLabel, sizeof (pin.shortLabel), "%d", index + 1);
        }
        return result;
    }
}

extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback host)
{
    auto* effect = juceVSTPluginMain (host);
    if (effect != nullptr && effect->dispatcher != nullptr)
    {
        wrapperDispatcher = effect->dispatcher;
        effect->dispatcher = dispatchWithPinNumbers;
    }
    return effect;
}
