/*
 * Filters audio through one stage whose settings are a base value plus the contributions of bound
 * knobs. The initialisers store settings and install a new filter; later changes go through
 * redesign, which designs at once, marks the design as behind or starts a glide. Processing drives
 * the glide: it renews the design in place step by step, running the samples each design covers
 * before moving on. In stereo the Butterworth kinds run through pointers into their design's
 * cascade, the shelves and peaks through a two-channel loop. Until an initialiser has installed a
 * filter, processing leaves the samples as they are.
 */
#include "amp/KSAmpFilter.h"

#include "fx/BiquadFilter.h"

#include <algorithm>
#include <cmath>
#include <type_traits>


//==============================================================================
Dsp::Params KSAmpSmoothedFilter::currentParams() const
{
    // Before the first design the parameters are all zero, which no design accepts.
    const auto& p = dspDesign->getParams();
    // The slot is tested first, since -1 would index outside the parameters.
    return sampleRateSlot >= 0 && p[sampleRateSlot] > 0.0 ? p : defaultParams();
}

// Needs dspDesign to exist, so each constructor calls it after creating its design. The slots
// belong to that design's type and hold for its lifetime.
void KSAmpSmoothedFilter::findSlots()
{
    sampleRateSlot = dspDesign->indexOfParam (Dsp::idSampleRate);
    frequencySlot = dspDesign->indexOfParam (Dsp::idFrequency);
    orderSlot = dspDesign->indexOfParam (Dsp::idOrder);
    bandwidthSlot = dspDesign->indexOfParam (Dsp::idBandwidthHz);
}

void KSAmpSmoothedFilter::setIfPresent (Dsp::Params& p, int slot, double value) noexcept
{
    // A parameter the design lacks is skipped instead of being written at index -1.
    if (slot >= 0)
        p[slot] = value;
}

void KSAmpLHPFilter::design (float sampleRate, float frequency, int order)
{
    Dsp::Params p = currentParams();
    setIfPresent (p, sampleRateSlot, sampleRate);
    setIfPresent (p, frequencySlot, frequency);
    setIfPresent (p, orderSlot, order);
    // All the changes go in together, so the coefficients are worked out from a matching set and
    // not from a new rate with an old frequency.
    dspDesign->setParams (p);
}

KSAmpHPF::KSAmpHPF()
{
    dspDesign = std::make_unique<KSAmpFilterDetail::HighPassDesign>();
    findSlots();
}

KSAmpLPF::KSAmpLPF()
{
    dspDesign = std::make_unique<KSAmpFilterDetail::LowPassDesign>();
    findSlots();
}

KSAmpBPF::KSAmpBPF()
{
    dspDesign = std::make_unique<KSAmpFilterDetail::BandPassDesign>();
    findSlots();
}

void KSAmpBPF::design (float sampleRate, float lower, float upper, int order)
{
    Dsp::Params p = currentParams();
    setIfPresent (p, sampleRateSlot, sampleRate);
    setIfPresent (p, orderSlot, order);
    // The centre is the arithmetic mean: edges of 300 and 5000 Hz give a centre of 2650 Hz and a
    // width of 4700 Hz. The sums are done in double before they reach the design.
    setIfPresent (p, frequencySlot, ((double) lower + (double) upper) * 0.5);
    setIfPresent (p, bandwidthSlot, (double) upper - (double) lower);
    dspDesign->setParams (p);
}

//==============================================================================
void KSAmpFilter::install (std::unique_ptr<RBJFilter> f, int newType, float rate)
{
    // Rate, type and filter have to be in place before redesign, because designAt reads the rate
    // and casts the filter by its type.
    sampleRate = rate;
    type = newType;
    filter = std::move (f);
    viewCascade();
    // Makes redesign design at once even if an earlier filter was already heard. If designs are
    // held, the new filter stays undesigned until the hold is released.
    designed = false;
    redesign();
}

namespace KSAmpFilterDetail
{
    // Fills the view if the design is of the given type, and otherwise leaves it untouched and
    // returns false. The stage count is kept by address, so a later design in place shows through
    // without a new view.
    template <class Design, class View>
    bool view (Dsp::Filter* design, View& v)
    {
        auto* d = dynamic_cast<Design*> (design);
        if (d == nullptr)
            return false;
        v.stages = d->getCascade().stages.data();
        v.numStages = &d->getCascade().numStages;
        for (int channel = 0; channel < 2; ++channel)
        {
            auto& s = d->getState (channel);
            v.delay1[channel] = s.delay1.data();
            v.delay2[channel] = s.delay2.data();
            v.offset[channel] = &s.offset;
        }
        return true;
    }
}

void KSAmpFilter::viewCascade()
{
    using namespace KSAmpFilterDetail;
    // Cleared first, as the old pointers led into the filter just replaced. Null stages also tell
    // the processing that this filter has no cascade to run in lanes.
    cascade = {};
    auto* smoothed = dynamic_cast<KSAmpSmoothedFilter*> (filter.get());
    if (smoothed == nullptr)
        return;
    auto* d = smoothed->getDesign();
    // The first type that matches fills the view and the later ones are not tried.
    if (! view<HighPassDesign> (d, cascade) && ! view<LowPassDesign> (d, cascade))
        view<BandPassDesign> (d, cascade);
}

void KSAmpFilter::initHighPass (float rate, float freq, float q_, int order_)
{
    // The setting starts at its base, without any knob. Binding afterwards adds the knobs; an
    // initialiser called after binding leaves them out until the next recompute.
    frequency = baseFrequency = freq;
    q = baseQ = q_;
    order = order_;
    gainDb = 0.0f;
    install (std::make_unique<KSAmpHPF>(), highPass, rate);
}

void KSAmpFilter::initLowPass (float rate, float freq, float q_, int order_)
{
    frequency = baseFrequency = freq;
    q = baseQ = q_;
    order = order_;
    gainDb = 0.0f;
    install (std::make_unique<KSAmpLPF>(), lowPass, rate);
}

void KSAmpFilter::initLowShelf (float rate, float freq, float q_, float gain)
{
    frequency = baseFrequency = freq;
    q = baseQ = q_;
    gainDb = baseGainDb = gain;
    // The biquad design takes no order, so this value is only what getOrder reports.
    order = 2;
    install (std::make_unique<BiquadFilter>(), lowShelf, rate);
}

void KSAmpFilter::initPeak (float rate, float freq, float q_, float gain)
{
    frequency = baseFrequency = freq;
    q = baseQ = q_;
    gainDb = baseGainDb = gain;
    order = 2;
    install (std::make_unique<BiquadFilter>(), peak, rate);
}

void KSAmpFilter::initHighShelf (float rate, float freq, float q_, float gain)
{
    frequency = baseFrequency = freq;
    q = baseQ = q_;
    gainDb = baseGainDb = gain;
    order = 2;
    install (std::make_unique<BiquadFilter>(), highShelf, rate);
}

void KSAmpFilter::initBandPass (float rate, float lowHz, float highHz)
{
    frequency = lowHz;
    upperFrequency = highHz;
    q = 1.0f;
    gainDb = 0.0f;
    order = 6;
    install (std::make_unique<KSAmpBPF>(), bandPass, rate);
}

//==============================================================================
void KSAmpFilter::designAt (float f, float quality, float dB)
{
    // The casts are unchecked and rely on install setting type and filter as a pair. The
    // Butterworth kinds ignore quality and dB, and the band-pass takes its two edges from the
    // fields instead of f.
    switch (type)
    {
        case highPass:
        case lowPass: static_cast<KSAmpLHPFilter&> (*filter).design (sampleRate, f, order); break;
        case lowShelf:
        case peak:
        case highShelf: static_cast<BiquadFilter&> (*filter).design (type, sampleRate, f, quality, dB); break;
        case bandPass: static_cast<KSAmpBPF&> (*filter).design (sampleRate, frequency, upperFrequency, order); break;
        default: break;
    }
}

void KSAmpFilter::designNow()
{
    if (filter == nullptr)
        return;
    designAt (frequency, q, gainDb);
    // The heard settings now equal the targets, so a later glide starts from what this design
    // really is.
    heardFrequency = frequency;
    heardQ = q;
    heardGainDb = gainDb;
    glideRemaining = stepRemaining = 0;
    designed = true;
}

void KSAmpFilter::redesign()
{
    if (filter == nullptr)
        return;
    // A hold comes before everything else, so even a first design waits for the release.
    if (designsHeld)
    {
        designBehind = true;
        return;
    }
    if (! designed || ! heard)
    {
        designNow();
        return;
    }
    // From wherever the glide has got to.
    glideRemaining = glideSamples;
    // Drops what is left of the current step, so the next processed sample already runs on a new
    // design. A change in mid-glide starts a full 2048 samples again from the settings heard at
    // that moment.
    stepRemaining = 0;
}

void KSAmpFilter::beginGlideStep()
{
    // While samples of the last step remain, its design stays in use, so a step may span several
    // blocks without being designed twice.
    if (stepRemaining != 0 || glideRemaining <= 0)
        return;
    const int step = std::min (glideStep, glideRemaining);
    // The share is taken of what remains, which keeps the steps even. From 100 to 1600 Hz the
    // first share is 64/2048 = 1/32, so the frequency grows by 16^(1/32), about 1.09, to 109 Hz;
    // the next share is 64/1984 = 1/31 of the rest, again a factor of 1.09. Frequency and Q must
    // be above zero for the ratio and the power.
    const double share = (double) step / (double) glideRemaining;
    heardFrequency = (float) ((double) heardFrequency * std::pow ((double) frequency / (double) heardFrequency, share));
    heardQ = (float) ((double) heardQ * std::pow ((double) q / (double) heardQ, share));
    heardGainDb = (float) ((double) heardGainDb + ((double) gainDb - (double) heardGainDb) * share);
    if (step == glideRemaining)
    {
        // The last step lands on the exact targets, leaving no rounding error from the powers in
        // the final design.
        heardFrequency = frequency;
        heardQ = q;
        heardGainDb = gainDb;
    }
    designAt (heardFrequency, heardQ, heardGainDb);
    stepRemaining = step;
}

void KSAmpFilter::consumeGlide (int k) noexcept
{
    // Both counters fall together, and k must not exceed stepRemaining: beginGlideStep waits for
    // exactly 0 before it designs again.
    stepRemaining -= k;
    glideRemaining -= k;
}

int KSAmpFilter::glideOneStep (int available)
{
    beginGlideStep();
    // With 100 samples available at the start of a glide, the first call returns 64 and the second
    // 36; the 28 left in that step open the next block on the same design.
    const int k = std::min (available, stepRemaining);
    consumeGlide (k);
    return k;
}

void KSAmpFilter::holdDesigns (bool hold)
{
    designsHeld = hold;
    if (! hold && designBehind)
    {
        designBehind = false;
        designNow();
    }
}

void KSAmpFilter::bindFrequency (SingleValueControl* control, const ControlCurve& curve)
{
    // The control is kept by pointer and read at each recompute, so it has to stay alive as long
    // as the filter follows it.
    frequencyBindings.push_back ({ control, curve });
    control->addDependent (this);
    recomputeFrequency();
}

void KSAmpFilter::bindGain (SingleValueControl* control, const ControlCurve& curve)
{
    // The knee is taken out here, once, which is why updateGain adds the curve's value without
    // subtracting it.
    gainBindings.push_back ({ control, curve.relativeToKnee() });
    control->addDependent (this);
    recomputeGain();
}

void KSAmpFilter::bindQ (SingleValueControl* control, const ControlCurve& curve)
{
    qBindings.push_back ({ control, curve });
    control->addDependent (this);
    recomputeQ();
}

void KSAmpFilter::updateFrequency()
{
    float f = baseFrequency;
    // Each knob adds its distance from its knee. With a base of 1000 Hz, one curve reading 1500
    // and another 800, both with a knee of 1000, the sum is 1000 + 500 - 200 = 1300 Hz. Only the
    // sum is clamped, so one knob may pass the limits if another pulls it back.
    for (const auto& b : frequencyBindings)
        f += b.curve.gainAt (b.control->getValue()) - b.curve.yKnee;
    frequency = std::clamp (f, minFrequency, maxFrequency);
}

void KSAmpFilter::updateGain()
{
    float g = baseGainDb;
    for (const auto& b : gainBindings)
        g += b.curve.valueAt (b.control->getValue());
    gainDb = g;
}

void KSAmpFilter::updateQ()
{
    float value = baseQ;
    for (const auto& b : qBindings)
        value += b.curve.gainAt (b.control->getValue()) - b.curve.yKnee;
    // A base of 0.7 with a curve reading 0.5 against a knee of 1.4 sums to -0.2 and becomes 0.01.
    q = std::max (minQ, value);
}

void KSAmpFilter::recomputeFrequency()
{
    updateFrequency();
    if (type != bandPass)
        redesign();
}

void KSAmpFilter::recomputeGain()
{
    updateGain();
    // High-, low- and band-pass designs have no gain, so the value is stored without starting a
    // glide.
    if (usesGain())
        redesign();
}

void KSAmpFilter::recomputeQ()
{
    updateQ();
    if (type != bandPass)
        redesign();
}

void KSAmpFilter::recomputeFromControls()
{
    // One design for the three settings: each design of a Butterworth
    // section restarts its glide towards the same target, so the second and
    // third would only cost time.
    updateFrequency();
    updateGain();
    updateQ();
    if (type != bandPass)
        redesign();
}

void KSAmpFilter::setBaseFrequency (float f)
{
    // Moves the point the knobs add to, so their contributions stay in the result.
    baseFrequency = f;
    recomputeFrequency();
}

void KSAmpFilter::setBaseGain (float g)
{
    baseGainDb = g;
    recomputeGain();
}

void KSAmpFilter::setFrequency (float f)
{
    // Replaces the whole sum, knobs included, until the next recompute builds it again from the
    // base.
    frequency = std::clamp (f, minFrequency, maxFrequency);
    if (type != bandPass)
        redesign();
}

void KSAmpFilter::setGain (float g)
{
    gainDb = g;
    if (usesGain())
        redesign();
}

void KSAmpFilter::setQ (float newQ)
{
    q = newQ;
    if (type != bandPass)
        redesign();
}

//==============================================================================
void KSAmpFilter::processStereo (int numSamples, AudioBlockPair& block)
{
    if (filter == nullptr || numSamples <= 0)
        return;
    // From here on, changes glide instead of applying at once.
    heard = true;
    auto run = [this] (int k, float* left, float* right) {
        if (usesGain())
            processBiquadStereo (k, left, right);
        else if (cascade.stages != nullptr)
        {
            const AmpCascadeLanes::Lane lanes[2] = { cascade.lane (0, left), cascade.lane (1, right) };
            AmpCascadeLanes::run (k, *cascade.numStages, lanes, 2);
        }
        else
        {
            float* channels[2] = { left, right };
            filter->process (k, channels);
        }
    };
    int done = 0;
    // Each pass covers at most one step, so a gliding block of 512 samples from a step's start
    // takes eight designs. Once the glide ends, the rest of the block runs in one go.
    while (glideRemaining > 0 && done < numSamples)
    {
        const int k = glideOneStep (numSamples - done);
        run (k, block.left + done, block.right + done);
        done += k;
    }
    if (done < numSamples)
        run (numSamples - done, block.left + done, block.right + done);
}

void KSAmpFilter::processSideBySide (int n, KSAmpFilter* const* filters, const AudioBlockPair* blocks, int count)
{
    // Each filter needs two lanes, left and right, so a group holds half as many filters as there
    // are lanes. The caller must pass no more than twice that number, because count is cut to it.
    constexpr int most = AmpCascadeLanes::maxLanes / 2;
    bool done[2 * most] = {};
    count = std::min (count, 2 * most);
    for (int j = 0; j < count; ++j)
    {
        if (done[j])
            continue;
        auto& f = *filters[j];
        if (f.cascade.stages == nullptr || n <= 0)
        {
            // processStereo takes its block by non-const reference, so it gets a copy of the
            // caller's entry.
            AudioBlockPair block = blocks[j];
            f.processStereo (n, block);
            done[j] = true;
            continue;
        }
        // This one and the later ones of its order, as many as fill the lanes.
        const int stages = *f.cascade.numStages;
        KSAmpFilter* group[most];
        AudioBlockPair groupBlocks[most];
        int members = 0;
        // Lanes run together through one number of stages, so only filters with equal counts share
        // a group. Counts of 2, 1 and 2 make a group of the first and third; the second gets its
        // own on a later pass of the outer loop.
        for (int k = j; k < count && members < most; ++k)
        {
            auto& g = *filters[k];
            if (done[k] || g.cascade.stages == nullptr || *g.cascade.numStages != stages)
                continue;
            g.heard = true;
            group[members] = &g;
            groupBlocks[members++] = blocks[k];
            done[k] = true;
        }
        // In stretches that no gliding member's design changes within, each
        // designed where its own glide steps would design it.
        for (int position = 0; position < n;)
        {
            // The nearest end of a step sets the length: with one member 28 samples from its next
            // design and another 64, the first stretch is 28 and the next at most 36.
            int stretch = n - position;
            for (int m = 0; m < members; ++m)
                if (group[m]->glideRemaining > 0)
                {
                    group[m]->beginGlideStep();
                    stretch = std::min (stretch, group[m]->stepRemaining);
                }
            AmpCascadeLanes::Lane lanes[AmpCascadeLanes::maxLanes];
            for (int m = 0; m < members; ++m)
            {
                const auto block = groupBlocks[m].advancedBy (position);
                lanes[2 * m] = group[m]->cascade.lane (0, block.left);
                lanes[2 * m + 1] = group[m]->cascade.lane (1, block.right);
            }
            AmpCascadeLanes::run (stretch, stages, lanes, 2 * members);
            // The stretch is never longer than a gliding member's step, so no counter falls below
            // zero.
            for (int m = 0; m < members; ++m)
                if (group[m]->glideRemaining > 0)
                    group[m]->consumeGlide (stretch);
            position += stretch;
        }
    }
}

void KSAmpFilter::processBiquadStereo (int n, float* left, float* right) noexcept
{
    // BiquadFilter::process runs one channel after the other, each waiting
    // on its own recursion; the two sections in one loop overlap. Each
    // channel's section is computed exactly as RBJBiquad::processSample does.
    auto& biquads = static_cast<BiquadFilter&> (*filter);
    auto& l = biquads.section (0);
    auto& r = biquads.section (1);
    // The loop works on local copies of both channels' memories, which are written back after it;
    // otherwise the next block would start from old samples.
    double lx1 = l.x1, lx2 = l.x2, ly1 = l.y1, ly2 = l.y2;
    double rx1 = r.x1, rx2 = r.x2, ry1 = r.y1, ry2 = r.y2;
    for (int i = 0; i < n; ++i)
    {
        const double lx = (double) left[i], rx = (double) right[i];
        const double ly = l.b0 * lx + l.b1 * lx1 + l.b2 * lx2 - l.a1 * ly1 - l.a2 * ly2;
        const double ry = r.b0 * rx + r.b1 * rx1 + r.b2 * rx2 - r.a1 * ry1 - r.a2 * ry2;
        // The older value moves on before the newer one is overwritten. The feedback keeps the
        // double result, and only the output is rounded to float.
        lx2 = lx1;
        lx1 = lx;
        ly2 = ly1;
        ly1 = ly;
        rx2 = rx1;
        rx1 = rx;
        ry2 = ry1;
        ry1 = ry;
        left[i] = (float) ly;
        right[i] = (float) ry;
    }
    l.x1 = lx1;
    l.x2 = lx2;
    l.y1 = ly1;
    l.y2 = ly2;
    r.x1 = rx1;
    r.x2 = rx2;
    r.y1 = ry1;
    r.y2 = ry2;
}

void KSAmpFilter::processMono (int numSamples, float* samples)
{
    if (filter == nullptr || numSamples <= 0)
        return;
    heard = true;
    int done = 0;
    while (glideRemaining > 0 && done < numSamples)
    {
        const int k = glideOneStep (numSamples - done);
        // Follows the same glide as the stereo path, but hands each stretch to the filter's own
        // mono routine.
        filter->processMono (k, samples + done);
        done += k;
    }
    if (done < numSamples)
        filter->processMono (numSamples - done, samples + done);
}

void KSAmpFilter::setSampleRate (float rate)
{
    sampleRate = rate;
    if (filter == nullptr)
        return;
    // Designs even under a hold. With heard cleared afterwards, changes made before the next block
    // apply without a glide.
    designNow();
    heard = false;
    filter->reset();
}

void KSAmpFilter::reset()
{
    if (filter == nullptr)
        return;
    // Ends the glide before the memory is cleared, so the emptied filter starts on its final
    // coefficients. The heard flag stays set, so later changes still glide.
    if (glideRemaining > 0)
        designNow();
    filter->reset();
}
