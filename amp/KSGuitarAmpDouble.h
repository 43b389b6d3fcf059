#pragma once

#include "amp/DualRectifierChannels.h"
#include "amp/DualRectifierTables.h"
#include "amp/KSGuitarAmpModels.h"
#include "amp/SwitchableNodes.h"

#include <memory>

// "Mesa Double": a three-channel high-gain head. Channel 1 plays clean or
// pushed, channels 2 and 3 "Modern", "Vintage" or "Raw"; one channel plays
// at a time through a click-free switch, and every knob of every channel
// keeps its value while another channel plays.
//
// The tube stages run at four times the rate and their circuits depend on
// it, so a new rate builds new channels (in fresh storage, on the preparing
// thread) and gives them every stored knob, mode and the channel again, and
// brings them to rest there, before they replace the old ones: silence in
// gives silence out from the first block. The lookup tables come from the
// per-user cache folder; a missing file is tabulated on the model's loading
// thread after construction, and the stages run on the solver alone until
// their tables arrive, which then agree with it where the stages rest.
//
// Threads: construction on the building thread; setSampleRate on the
// preparing thread while no block runs (the amp module's prepare step);
// setParameter and processing on the audio thread (the amp module applies
// queued parameter changes between chunks).
class KSGuitarAmpDouble : public KSGuitarAmpModel
{
public:
    // Rows of the stored knob values.
    enum KnobRow
    {
        gainRow = 0,
        masterRow,
        bassRow,
        midRow,
        trebleRow,
        presenceRow,
        numKnobRows
    };

    static constexpr int numChannels = 3;
    static constexpr int numSetterCodes = 22;

    // The cache folder under the user's application-data folder.
    KSGuitarAmpDouble();
    // A cache folder of the caller's (an empty File: no cache, solver only).
    explicit KSGuitarAmpDouble (const juce::File& cacheFolder);
    ~KSGuitarAmpDouble() override;

    // 0 the channel; 1..7 channel 3, 8..14 channel 2, 15..21 channel 1, each
    // as gain, master, mode, treble, bass, mid, presence. Others do nothing.
    void setParameter (int code, float value) override;
    void setStageValue (int, float) override {}
    void setBright (bool) override {}

    // A rate that differs by more than single-precision rounding rebuilds
    // the channels; the same rate does nothing.
    void setSampleRate (float rate) override;
    // The triode planes and curves of the channel playing, in slices: about
    // half a megabyte that a loud first block would otherwise fetch miss by miss.
    bool prime (size_t& cursor, size_t bytes) noexcept override;

    // Stored values (channel 0 is channel 1).
    int getChannelIndex() const noexcept { return channelIndex; }
    int getMode (int channel) const noexcept { return modes[channel]; }
    float getKnobValue (int row, int channel) const noexcept { return knobValues[row][channel]; }

    // The live channels (replaced on a rate change).
    MesaDouble3CH::DualRectifierCh1& getChannel1() noexcept;
    MesaDouble3CH::DualRectifierCh2& getChannel2() noexcept;
    MesaDouble3CH::DualRectifierCh3& getChannel3() noexcept;
    SwitchableNodes& getChannelSwitch() noexcept;
    MesaDouble3CH::TableLoader& getTables() noexcept { return *tables; }
    // The knob control of a row and channel on the live channels.
    SingleValueControl& getControl (int row, int channel) noexcept;

private:
    struct Channels;

    static SingleValueControl& controlIn (Channels& target, int row, int channel) noexcept;
    std::unique_ptr<Channels> build (float rate) const;
    void applyStored (Channels& target);
    void applyKnob (Channels& target, int row, int channel, float value);
    void applyMode (Channels& target, int channel, int mode);
    void install (std::unique_ptr<Channels> fresh);

    std::unique_ptr<Channels> channels;
    std::unique_ptr<MesaDouble3CH::TableLoader> tables;
    // Start at the parameters' defaults, so a rate change before the
    // parameters arrive re-applies sensible values.
    float knobValues[numKnobRows][numChannels] = { { 10.0f, 10.0f, 10.0f },
                                                   { 5.0f, 5.0f, 5.0f },
                                                   { 5.0f, 5.0f, 5.0f },
                                                   { 5.0f, 5.0f, 5.0f },
                                                   { 5.0f, 5.0f, 5.0f },
                                                   { 5.0f, 5.0f, 5.0f } };
    int modes[numChannels] = { 0, 0, 0 };
    float primeSink = 0.0f; // keeps the reads of prime
    int channelIndex = 2;
};
