#pragma once

#include "amp/BassBoostCore.h"
#include "amp/KSGuitarAmpModels.h"
#include "amp/MetalTrebleModuleBases.h"
#include "amp/SwitchableNodes.h"
#include "amp/VolumeControl.h"

#include <array>
#include <memory>
#include <vector>

namespace GAMP_MESATRIPLE
{
    struct ModeSpec;

    // The four tone knobs of a mode; the Gain knob is the mode's gain stage.
    struct KnobSet
    {
        SingleValueControl* bass = nullptr;
        SingleValueControl* middle = nullptr;
        SingleValueControl* treble = nullptr;
        SingleValueControl* presence = nullptr;
    };

    // A chain of filters built from a table.
    class FilterChain : public AmpProcessor
    {
    public:
        void build (const ModeSpec& spec, bool post);
        KSAmpFilter& getFilter (int number) noexcept { return *filters[(size_t) number - 1]; }
        int getNumFilters() const noexcept { return (int) filters.size(); }

    private:
        std::vector<std::unique_ptr<KSAmpFilter>> filters;
    };

    // A mode's distorting gain stage: pre gain, four bands, post gain.
    class TripleGainStage : public VolumeControl
    {
    public:
        explicit TripleGainStage (const ModeSpec& spec);
        // The low-pass inside a band's model (the smoothed models only).
        KSAmpFilter* getBandLowPass (int band) noexcept;
    };

    // The bass drive beside the Vin and Mod modes, on their dry input.
    class BassBoost : public AmpProcessor
    {
    public:
        BassBoost();
        BassBoostCore core;
        KSAmpFilter highPass, lowPass;
    };

    // What every mode holds besides its knobs: pre-EQ, oversampled gain
    // stage, post-EQ and, in the Vin and Mod modes, the bass path with its
    // scratch buffers. Built from one table, bound to the mode's knobs.
    class ModeStages
    {
    public:
        ModeStages (const ModeSpec& spec, const KnobSet& knobs);
        void attachTo (AmpProcessor& mode);
        bool hasBassPath() const noexcept { return withBassPath; }
        // Holds or releases the designs of every filter a knob moves.
        void holdDesigns (bool hold);

        // Cuts blocks to 512 samples itself: the scratch buffers hold no more.
        void processStereo (AmpProcessor& mode, int numSamples, AudioBlockPair& block);
        void processMono (AmpProcessor& mode, int numSamples, float* samples);

        FilterChain preEQ, postEQ;
        TripleGainStage gain;
        KSOverSamplingProcessor oversampler { &gain };
        BassBoost bassBoost;

    private:
        void bindLaws (const ModeSpec& spec, const KnobSet& knobs);
        bool withBassPath;
        std::vector<KSAmpFilter*> knobFilters;
        std::vector<float> scratchLeft, scratchRight;
    };

    // A mode over its channel's knob base.
    template <class Base>
    class TripleMode : public Base
    {
    public:
        explicit TripleMode (const ModeSpec& spec);
        void processStereo (int numSamples, AudioBlockPair& block) override { stages.processStereo (*this, numSamples, block); }
        void processMono (int numSamples, float* samples) override { stages.processMono (*this, numSamples, samples); }
        KnobSet knobs();
        ModeStages stages;
    };

    // Channel 1's modes are stages through AmpProcessor and carry their knobs in the plain base.
    class Ch1Shell : public AmpProcessor, public Ch1ModuleBase
    {
    };

    class Ch1ModuleClean : public TripleMode<Ch1Shell> { public: Ch1ModuleClean(); };
    class Ch1ModulePushed : public TripleMode<Ch1Shell> { public: Ch1ModulePushed(); };
    class Ch2ModuleRaw : public TripleMode<Ch2ModuleBase> { public: Ch2ModuleRaw(); };
    class Ch2ModuleVin : public TripleMode<Ch2ModuleBase> { public: Ch2ModuleVin(); };
    class Ch2ModuleMod : public TripleMode<Ch2ModuleBase> { public: Ch2ModuleMod(); };
    class Ch3ModuleRaw : public TripleMode<Ch3ModuleBase> { public: Ch3ModuleRaw(); };
    class Ch3ModuleVin : public TripleMode<Ch3ModuleBase> { public: Ch3ModuleVin(); };
    class Ch3ModuleMod : public TripleMode<Ch3ModuleBase> { public: Ch3ModuleMod(); };

    // A channel: its modes behind a click-free selector, then its master.
    // A knob reaches every mode of the channel, but only the modes being
    // heard (the selected one, and both sides of a running crossfade)
    // redesign their filters at once; the others hold their designs until
    // they are selected, before their crossfade starts.
    class ChannelModule : public AmpProcessor
    {
    public:
        ChannelModule();

        // Clamped to the channel's modes; the current mode does nothing.
        // The mode's held filter designs are brought up to date first.
        void selectMode (int index);
        void setBass (float v);
        void setMiddle (float v);
        void setTreble (float v);
        void setPresence (float v);
        void setGain (float v);

        int getModeIndex() const noexcept { return modeIndex; }
        int getNumModes() const noexcept { return (int) modes.size(); }
        KnobSet getKnobs (int mode) const noexcept { return modes[(size_t) mode].knobs; }
        ModeStages& getStages (int mode) const noexcept { return *modes[(size_t) mode].stages; }
        SwitchableNodes& getModeSelector() noexcept { return modeSelector; }
        MasterControl master;

    protected:
        struct ModeRef
        {
            AmpProcessor* node;
            KnobSet knobs;
            ModeStages* stages;
        };
        // Construction: the modes in selector order, and the one that plays first.
        void setModes (std::vector<ModeRef> modeList, int initialMode);

    private:
        template <class Fn>
        void forEachMode (Fn&& fn)
        {
            holdUnheardModes();
            for (auto& m : modes)
                fn (m);
        }
        bool isHeard (const ModeRef& m) const noexcept;
        void holdUnheardModes();

        std::vector<ModeRef> modes;
        SwitchableNodes modeSelector;
        int modeIndex = 0;
    };

    class Ch1Module : public ChannelModule
    {
    public:
        Ch1Module();
        Ch1ModulePushed pushed;
        Ch1ModuleClean clean;
    };

    class Ch2Module : public ChannelModule
    {
    public:
        Ch2Module();
        Ch2ModuleMod mod;
        Ch2ModuleVin vin;
        Ch2ModuleRaw raw;
    };

    class Ch3Module : public ChannelModule
    {
    public:
        Ch3Module();
        Ch3ModuleMod mod;
        Ch3ModuleVin vin;
        Ch3ModuleRaw raw;
    };
}

// "Metal Treble": a three-channel high-gain head. One channel plays through a
// click-free selector; each channel has its modes (channel 1 Pushed or
// Clean, channels 2 and 3 Mod, Vin or Raw), five knobs spread by laws over
// every stage of every mode of the channel, and a master.
//
// Threads: building on the building thread; setParameter and processing on
// the audio thread (the amp module applies queued changes between chunks).
class KSGuitarAmpTriple : public KSGuitarAmpModel
{
public:
    // The parameter rows the dispatcher sends here as stage values.
    static constexpr int ch3MasterRow = 245;
    static constexpr int ch3BassRow = 253;

    KSGuitarAmpTriple();


    // 0 channel; 1, 8, 15 the channels' modes; the rest knobs and masters (0..21).
    void setParameter (int code, float value) override;
    void setStageValue (int parameterIndex, float value) override;
    void setBright (bool) override {}

    int getChannelIndex() const noexcept { return channelIndex; }
    GAMP_MESATRIPLE::ChannelModule& getChannel (int index) noexcept;
    SwitchableNodes& getChannelSelector() noexcept { return channelSelector; }

    GAMP_MESATRIPLE::Ch1Module channel1;
    GAMP_MESATRIPLE::Ch2Module channel2;
    GAMP_MESATRIPLE::Ch3Module channel3;

private:
    SwitchableNodes channelSelector;
    int channelIndex = 2;
};
