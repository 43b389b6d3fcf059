/*
 * Reads a WAV response into a padded stereo buffer and derives a resized and two shelved versions
 * from it without altering the original. A change is turned into a short command list, which
 * runCommands carries out in order. Each shelf reads the other shelf's copy when that one is
 * applied, else the unshelved response, so with both applied one copy holds both shelves and
 * lastShelf tells which. currentBuffer picks the result from the same flags. The flags, lastShelf
 * and the copies must therefore change together.
 */
#include "fx/KSImpulseResponse.h"

#include <cmath>
#include <limits>

// A negative pad counts as 0, since padSamples serves as an offset into the buffers.
KSImpulseResponse::KSImpulseResponse (int pad) : padSamples (std::max (0, pad)) {}

std::unique_ptr<KSImpulseResponse> KSImpulseResponse::fromWav (std::unique_ptr<juce::InputStream> stream, int pad,
                                                              double maxSeconds)
{
    if (stream == nullptr)
        return nullptr;
    juce::WavAudioFormat format;
    // The reader takes over the stream, and the true flag has it deleted when no reader can be
    // made, so nothing leaks on either path.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (stream.release(), true));
    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels < 1 || ! (reader->sampleRate > 0.0)
        || reader->sampleRate > maxFileRate)
        return nullptr;
    // The header's data length is taken as it stands: frames beyond the bytes
    // the file holds would only size a buffer of silence, gigabytes of it.
    const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) reader->bitsPerSample / 8;
    // A 16-bit stereo frame takes 2 * 16 / 8 = 4 bytes, so a 4000-byte stream can back at most
    // 1000 frames. A stream of unknown length is refused.
    const auto held = reader->input != nullptr ? reader->input->getTotalLength() : -1;
    if (bytesPerFrame <= 0 || held < 0 || reader->lengthInSamples > held / bytesPerFrame)
        return nullptr;
    // The whole response and its copies live in memory: a length limit keeps
    // a stray long recording from taking gigabytes.
    const double limit = maxSeconds > 0.0 ? maxSeconds * reader->sampleRate : (double) (std::numeric_limits<int>::max() / 2);
    // With maxSeconds 10 and a 48000 Hz file the limit is 480000 frames. The second test keeps pad
    // plus length well within int, which load relies on when it casts and adds them.
    if ((double) reader->lengthInSamples > limit || reader->lengthInSamples + pad > std::numeric_limits<int>::max() / 2)
        return nullptr;

    auto response = std::make_unique<KSImpulseResponse> (pad);
    response->load (*reader);
    // A sample that is not a number would stay in the convolution's tail for ever.
    for (int ch = 0; ch < response->plain.getNumChannels(); ++ch)
    {
        const auto* samples = response->plain.getReadPointer (ch);
        for (int i = 0; i < response->plain.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                return nullptr;
    }
    return response;
}

std::unique_ptr<KSImpulseResponse> KSImpulseResponse::fromWavFile (const juce::File& file, int pad, double maxSeconds)
{
    if (! file.existsAsFile())
        return nullptr;
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (stream->failedToOpen())
        return nullptr;
    // The limits and checks are those of fromWav; the path is stored only once the response has
    // passed them.
    auto response = fromWav (std::move (stream), pad, maxSeconds);
    if (response != nullptr)
        response->path = file.getFullPathName();
    return response;
}

// Does no checking of its own: the length must fit an int together with the pad, as fromWav
// ensures.
void KSImpulseResponse::load (juce::AudioFormatReader& reader)
{
    fileRate = (float) reader.sampleRate;
    length = (int) reader.lengthInSamples;
    plain.setSize (2, padSamples + length);
    // setSize does not promise zeros, and the pad has to be silent because the pre-delay is cut
    // from it.
    plain.clear();
    float* channels[2] = { plain.getWritePointer (0, padSamples), plain.getWritePointer (1, padSamples) };
    reader.read (channels, 2, 0, length);
    // A mono file fills only the first channel, so its samples are copied to the second.
    if (reader.numChannels == 1)
        plain.copyFrom (1, padSamples, plain, 0, padSamples, length);

    // The copies belong to the previous response. Emptying them makes ensureCopies build new ones,
    // and clearing the flags stops currentBuffer from choosing a stale shelf.
    bassShelved.setSize (0, 0);
    trebleShelved.setSize (0, 0);
    sized.setSize (0, 0);
    bassApplied = trebleApplied = false;
    lastShelf = 0;
}

void KSImpulseResponse::ensureCopies()
{
    // The copies match plain in size, pad included, so the same offsets work in all four buffers.
    // The steps write only past the pad, which is why it is cleared here.
    for (auto* copy : { &bassShelved, &trebleShelved, &sized })
        if (copy->getNumSamples() != plain.getNumSamples())
        {
            copy->setSize (2, plain.getNumSamples());
            copy->clear();
        }
}

void KSImpulseResponse::applySizeLaw (float* x, int n, int percent) noexcept
{
    // Three frames are the least for which the limits 2 and n - 1 below are in order, and they
    // keep both divisors above zero.
    if (n < 3 || percent == 100)
        return;
    const double g = std::pow (10.0, -24.0 / 20.0), G = std::pow (10.0, 12.0 / 20.0);
    if (percent < 75)
    {
        // The first m frames fall along a straight line from 1 to g; the rest stay at g.
        const int m = juce::jlimit (2, n - 1, (int) ((percent * 0.95 / 75.0 + 0.05) * n));
        // At 0 % and 1000 frames m is 50: frame 0 keeps its level, frame 49 reaches g (about
        // 0.063, or -24 dB) and the rest stay there. A larger percentage stretches the slope over
        // more of the response.
        for (int k = 0; k < m; ++k)
            x[k] *= (float) (1.0 + (g - 1.0) * k / (double) (m - 1));
        for (int k = m; k < n; ++k)
            x[k] *= (float) g;
        return;
    }
    // Between 75 and 99 % this lifts the tail a little (as the presets were voiced).
    const double c = percent < 100 ? (100 - percent) * g / 25.0 : (percent - 100) * G / 50.0;
    // The gain rises in a straight line from 1 at the first frame to 1 + c at the last. At 150 % c
    // equals G, about 3.98, so the last frame is raised about 4.98 times; at 75 % c equals g and
    // it is raised about 1.063 times.
    for (int k = 0; k < n; ++k)
        x[k] *= (float) (1.0 + k * c / (double) (n - 1));
}

void KSImpulseResponse::setSize (int percent)
{
    // Stored before the run, because the resize step and unshelved both read it. Shelves already
    // applied keep the old size until they are run again.
    sizePercent = percent;
    Commands c;
    c.add (resize);
    // The shelves are not touched by a resize; the filters are unused.
    BiquadFilter none;
    runCommands (c, none, none);
}

void KSImpulseResponse::runShelf (BiquadFilter& filter, const juce::AudioBuffer<float>& source,
                                  juce::AudioBuffer<float>& target)
{
    // Reset so that a run does not start with what the filter kept from an earlier response or
    // gain.
    filter.reset();
    for (int ch = 0; ch < 2; ++ch)
        filter.processChannel (ch, source.getReadPointer (ch, padSamples), target.getWritePointer (ch, padSamples), length);
}

void KSImpulseResponse::runCommands (const Commands& commands, BiquadFilter& bassFilter, BiquadFilter& trebleFilter)
{
    if (commands.count == 0 || plain.getNumSamples() == 0)
        return;
    ensureCopies();
    for (int i = 0; i < commands.count; ++i)
    {
        switch (commands.codes[(size_t) i])
        {
            // The source depends on the flags at this moment, so earlier drop commands in the list
            // decide whether the shelf goes on top of the other one.
            case applyBass:
                runShelf (bassFilter, trebleApplied ? trebleShelved : unshelved(), bassShelved);
                bassApplied = true;
                break;
            case applyTreble:
                runShelf (trebleFilter, bassApplied ? bassShelved : unshelved(), trebleShelved);
                trebleApplied = true;
                break;
            case resize:
                for (int ch = 0; ch < 2; ++ch)
                {
                    // Starts from plain each time, so repeated size changes do not add up.
                    sized.copyFrom (ch, padSamples, plain, ch, padSamples, length);
                    if (length >= 3)
                        applySizeLaw (sized.getWritePointer (ch, padSamples), length, sizePercent);
                }
                break;
            // Dropping only clears the flag; the samples stay in the copy, but nothing selects
            // them until the shelf is applied again.
            case dropBass: bassApplied = false; break;
            case dropTreble: trebleApplied = false; break;
            default: break;
        }
    }
}

KSImpulseResponse::Commands KSImpulseResponse::applyFilters (BiquadFilter& bassFilter, bool bassWanted,
                                                             BiquadFilter& trebleFilter, bool trebleWanted)
{
    Commands c;
    // Bit 1 stands for bass and bit 2 for treble. Bass applied and both wanted gives 1 * 4 + 3 =
    // 7, which only adds the treble on top of the bass.
    const int applied = (bassApplied ? 1 : 0) | (trebleApplied ? 2 : 0);
    const int wanted = (bassWanted ? 1 : 0) | (trebleWanted ? 2 : 0);

    // Applied state by wanted state: none, bass, treble, both.
    switch (applied * 4 + wanted)
    {
        case 0 * 4 + 1: c.add (applyBass); break;
        case 0 * 4 + 2: c.add (applyTreble); break;
        case 0 * 4 + 3: c.add (applyBass); c.add (applyTreble); lastShelf = 3; break;

        case 1 * 4 + 0: c.add (dropBass); break;
        // Same shelf as before, so it is redone in case its gain changed. The called method runs
        // its own list, hence the return before runCommands below.
        case 1 * 4 + 1: return queueFilterCommands (bassFilter, trebleFilter, true);
        case 1 * 4 + 2: c.add (dropBass); c.add (applyTreble); break;
        case 1 * 4 + 3: c.add (applyTreble); lastShelf = 3; break;

        case 2 * 4 + 0: c.add (dropTreble); break;
        // The drop comes first; otherwise the bass would be filtered from the treble copy and keep
        // the treble in it.
        case 2 * 4 + 1: c.add (dropTreble); c.add (applyBass); break;
        case 2 * 4 + 2: return queueFilterCommands (bassFilter, trebleFilter, false);
        case 2 * 4 + 3: c.add (applyBass); lastShelf = 2; break;

        case 3 * 4 + 0: c.add (dropBass); c.add (dropTreble); break;
        case 3 * 4 + 1:
            c.add (dropTreble);
            // The bass copy holds the treble too when it went on last.
            if (lastShelf == 2)
                c.add (applyBass);
            break;
        case 3 * 4 + 2:
            c.add (dropBass);
            // A treble shelf that went on last also contains the bass, so it is redone from the
            // unshelved response. If the bass went on last, the treble copy is already free of it.
            if (lastShelf == 3)
                c.add (applyTreble);
            break;
        case 3 * 4 + 3:
            // Both flags are dropped first so that the bass starts from the unshelved response and
            // not from a copy that already contains it. Four codes are the most a Commands can
            // hold.
            c.add (dropBass); c.add (dropTreble); c.add (applyBass); c.add (applyTreble);
            lastShelf = 3;
            break;
        default: break;
    }
    runCommands (c, bassFilter, trebleFilter);
    return c;
}

KSImpulseResponse::Commands KSImpulseResponse::queueFilterCommands (BiquadFilter& bassFilter, BiquadFilter& trebleFilter,
                                                                    bool bassChanged)
{
    Commands c;
    // Changing a shelf that is not applied matches no branch, so the list stays empty and nothing
    // runs.
    if (bassApplied && ! trebleApplied && bassChanged)
        c.add (applyBass);
    else if (trebleApplied && ! bassApplied && ! bassChanged)
        c.add (applyTreble);
    else if (bassApplied && trebleApplied && bassChanged)
    {
        // The bass lies on top and the treble copy below is still valid, so one filter run is
        // enough.
        if (lastShelf == 2)
            c.add (applyBass);
        else
        {
            // The changed bass lies underneath, so both are rebuilt with the bass on top. Further
            // bass changes then take the short branch above, which suits a control being turned.
            c.add (dropBass); c.add (dropTreble); c.add (applyTreble); c.add (applyBass);
            lastShelf = 2;
        }
    }
    else if (bassApplied && trebleApplied)
    {
        if (lastShelf == 3)
            c.add (applyTreble);
        else
        {
            // The mirror case: the treble is moved to the top, so its next change costs a single
            // run.
            c.add (dropBass); c.add (dropTreble); c.add (applyBass); c.add (applyTreble);
            lastShelf = 3;
        }
    }
    runCommands (c, bassFilter, trebleFilter);
    return c;
}

const juce::AudioBuffer<float>& KSImpulseResponse::currentBuffer() const noexcept
{
    // With both applied, only the copy made last contains both shelves; the other holds just its
    // own.
    if (bassApplied && trebleApplied)
        return lastShelf == 2 ? bassShelved : trebleShelved;
    if (bassApplied)
        return bassShelved;
    if (trebleApplied)
        return trebleShelved;
    return unshelved();
}
