/*
 * Takes tab songs from the loading thread into the audio thread and walks through their beats as a
 * clock. Loading checks for a playable track, packs the song with its starting place and leaves
 * the package in one atomic slot; blockStart adopts it there, and the replaced package goes into a
 * retired slot until it is freed. While the clock runs, onTrigger plays the current beat, releases
 * the one before and advances to the next. The walk keeps a current and a previous place, and
 * `positioned` says whether the current one came from a jump or from playing on. Beat and
 * ringing-note pointers lead into the adopted song, so they must be reset before that song is
 * retired.
 */
#include "tab/KSTabPlayer.h"

#include "engine/KSInstrument.h"
#include "engine/KSRandom.h"
#include "engine/KSStrummer.h"
#include "tab/KSTabFileReader.h"
#include "tab/KSTabPlayerHost.h"
#include "tab/KSTabReadingOrder.h"

#include <juce_events/juce_events.h>

#include <cmath>

namespace ks_tab_player
{
    // Open notes of standard tuning, string 1 (highest) first.
    constexpr int standardTuning[KSTabPlayer::numStrings] = { 64, 59, 55, 50, 45, 40 };
    constexpr int defaultArticulationKey = 24;
    // In measures: locatePosition accepts a beat or bar line this close to the place asked for.
    constexpr double snap = 0.005;
}

using namespace ks_tab_player;

KSTabPlayer::KSTabPlayer (KSInstrument& e, KSStrummer* s, KSTabPlayerHost* h) : engine (e), strummer (s), host (h)
{
    // The pooled modules keep a bare pointer to this player, so the player must stay at one
    // address for as long as they are used.
    for (auto& m : notePool)
        m.player = this;
    for (auto& m : bendPool)
        m.player = this;
    for (auto& m : trillPool)
        m.player = this;
    for (auto& m : tremoloPool)
        m.player = this;
}

KSTabPlayer::~KSTabPlayer()
{
    // A package can sit in three places: published but not adopted, retired, or in use. The
    // retired ones are freed directly because collectRetiredSongs would free nothing on another
    // thread than the message thread.
    delete pendingSong.exchange (nullptr);
    freeRetiredSongs();
    delete ownHandOver;
}

//==============================================================================
bool KSTabPlayer::isTrackSupported (const KSTabTrack& t) noexcept
{
    // The size test keeps the string list in step with the six-entry tuning table and the
    // per-string arrays. A track whose measures are all empty is refused too, which is what lets
    // applySelectTrack search for a measure with beats and be sure to find one.
    if (t.isPercussion || t.isTwelveString || t.isBanjo || t.hasTwoStaves || t.strings.size() != (size_t) numStrings
        || t.measures.empty())
        return false;
    for (const auto& m : t.measures)
        if (! m.beats.empty())
            return true;
    return false;
}

namespace
{
    // The answer is false in every case, so a caller can return it directly as its own failure.
    bool notAbsolute (const juce::String& path, KSTabRefusal* refusal)
    {
        if (refusal != nullptr)
            *refusal = { {}, path, "a full path to a tab file" };
        return false;
    }
}

bool KSTabPlayer::loadTab (const juce::String& path, KSTabRefusal* refusal)
{
    if (! juce::File::isAbsolutePath (path))
        return notAbsolute (path, refusal);
    auto newSong = KSTabFileReader::readTabFile (juce::File (path), false, refusal);
    return newSong != nullptr && install (std::move (newSong), path, {}, refusal);
}

bool KSTabPlayer::reloadTab (const juce::String& path, KSTabRefusal* refusal)
{
    if (! juce::File::isAbsolutePath (path))
        return notAbsolute (path, refusal);
    // The walk's own indices belong to the audio thread, so the place is taken from the copies
    // that blockStart leaves in atomics.
    KeptPosition kept;
    kept.track = keptTrack.load (std::memory_order_relaxed);
    kept.measure = keptMeasure.load (std::memory_order_relaxed);
    kept.repeatCount = keptRepeatCount.load (std::memory_order_relaxed);
    auto newSong = KSTabFileReader::readTabFile (juce::File (path), false, refusal);
    return newSong != nullptr && install (std::move (newSong), path, kept, refusal);
}

bool KSTabPlayer::installSong (std::unique_ptr<KSTabSong> newSong, const juce::String& path)
{
    return install (std::move (newSong), path, {});
}

bool KSTabPlayer::install (std::unique_ptr<KSTabSong> newSong, const juce::String& path, const KeptPosition& kept,
                           KSTabRefusal* refusal)
{
    if (newSong == nullptr)
        return false;
    newSong->dropUnreachableContent();

    int first = -1;
    for (int i = 0; i < (int) newSong->tracks.size() && first < 0; ++i)
        if (isTrackSupported (newSong->tracks[(size_t) i]))
            first = i;
    if (first < 0)
    {
        if (refusal != nullptr)
            *refusal = { {}, "its " + juce::String (newSong->tracks.size()) + " tracks",
                         "a track the player can play: six strings, not drums, twelve strings or banjo, "
                         "with at least one beat" };
        return false;
    }

    // A file "riff.tab" without a title is shown as "triff".
    if (newSong->title.isEmpty())
    {
        const auto file = juce::File::createFileWithoutCheckingPath (path);
        newSong->title = "t" + file.getFileNameWithoutExtension();
    }

    const int trackCount = (int) newSong->tracks.size();
    // loadTab and installSong pass the default kept track of -1, which fails this test and selects
    // the first playable track.
    const bool keepTrack = kept.track >= 0 && kept.track < trackCount
                           && isTrackSupported (newSong->tracks[(size_t) kept.track]);
    const int selected = keepTrack ? kept.track : first;
    // The adopting block keeps the measure only when the selected track still reaches it.
    publishSong (std::move (newSong), selected, kept.measure, kept.repeatCount);
    // With three tracks of which the second is the first playable one, the host receives 2 and 1
    // here, then the selected index as the parameter value.
    if (host != nullptr)
    {
        host->setTrackIndexRange (trackCount - 1, first);
        host->setParameter (trackParam, (float) selected);
    }
    return true;
}

void KSTabPlayer::publishSong (std::unique_ptr<KSTabSong> newSong, int trackToSelect, int measure, int repeats)
{
    // Emptying the retired slots first gives blockStart room to hand back the song that this one
    // will replace.
    collectRetiredSongs();
    if (newSong == nullptr)
        return;
    newSong->dropUnreachableContent();
    // The tempo has to be read before the song moves into the package, since newSong is null
    // afterwards.
    newestSongTempo.store (newSong->playableTempo(), std::memory_order_relaxed);

    auto* handOver = new HandOver();
    handOver->song = std::move (newSong);
    handOver->track = trackToSelect;
    handOver->measure = measure;
    handOver->repeatCount = repeats;

    // A song published before and not yet adopted was never seen by the audio thread.
    delete pendingSong.exchange (handOver, std::memory_order_acq_rel);
    // This is not cleared again, so hasSong answers true from the first publication on, even while
    // no block has adopted the song.
    songAvailable.store (true, std::memory_order_release);
}

int KSTabPlayer::collectRetiredSongs()
{
    // The pages read the shown song on the message thread without a lock.
    if (auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        messages != nullptr && ! messages->isThisTheMessageThread())
        return 0;
    return freeRetiredSongs();
}

int KSTabPlayer::freeRetiredSongs()
{
    int freed = 0;
    // The acquire pairs with the release store in blockStart: what the audio thread last wrote to
    // the package is visible before it is deleted.
    for (auto& slot : retired)
        if (auto* handOver = slot.exchange (nullptr, std::memory_order_acquire))
        {
            freed += handOver->song != nullptr ? 1 : 0;
            delete handOver;
        }
    return freed;
}

//==============================================================================
void KSTabPlayer::selectTrack (int index)
{
    // The FIFO copes with one writer and one reader. Requests may come from several threads, so
    // the writers take turns here; the audio thread reads without this lock and never waits for
    // it.
    const juce::SpinLock::ScopedLockType lock (requestWriteLock);
    // The scope commits the entry when it ends, after the request has been written. When the queue
    // is full the block size is 0 and the request is dropped.
    const auto scope = requestFifo.write (1);
    if (scope.blockSize1 > 0)
        requests[(size_t) scope.startIndex1] = { Request::selectTrackRequest, index, 0 };
}

void KSTabPlayer::requestPosition (int measure, int beat)
{
    const juce::SpinLock::ScopedLockType lock (requestWriteLock);
    const auto scope = requestFifo.write (1);
    if (scope.blockSize1 > 0)
        requests[(size_t) scope.startIndex1] = { Request::positionRequest, measure, beat };
}

void KSTabPlayer::blockStart()
{
    // A cheap look that spares most blocks the search for a slot; the exchange below is what
    // really takes the package.
    if (pendingSong.load (std::memory_order_relaxed) != nullptr)
    {
        // The outgoing song needs a free slot on its way back; without one
        // the new song waits for a later block.
        for (auto& slot : retired)
        {
            // The audio thread alone fills these slots and the other side only empties them, so a
            // slot seen free stays free until the store below.
            if (slot.load (std::memory_order_relaxed) != nullptr)
                continue;
            if (auto* handOver = pendingSong.exchange (nullptr, std::memory_order_acq_rel))
            {
                // The order matters: adopt moves every pointer and the shown view to the new song
                // while ownHandOver still keeps the old one alive. Once the old package is stored
                // in the slot, another thread may delete it.
                adopt (*handOver);
                std::swap (ownHandOver, handOver); // handOver now holds the old song, if any
                if (handOver != nullptr)
                    slot.store (handOver, std::memory_order_release);
            }
            break;
        }
    }
    // Requests come after the adoption, so a queued track or position is applied to the new song.
    applyRequests();

    publishView();
    keptTrack.store (track != nullptr ? trackIndex : -1, std::memory_order_relaxed);
    // The same choice as in publishView: after a jump the measure about to play, otherwise the one
    // that played last.
    keptMeasure.store (positioned ? measureIndex : previousMeasureIndex, std::memory_order_relaxed);
    keptRepeatCount.store (repeatCount, std::memory_order_relaxed);
}

void KSTabPlayer::adopt (HandOver& handOver)
{
    if (isActive())
    {
        // stop may still release notes of the previous beat, so it has to run before the song and
        // beat pointers change.
        stop();
        // The dispatcher sees the player stopped and only stores the switch.
        setParameter (playParam, 0.0f);
    }
    else
    {
        // stop does this on the other branch; an idle player has to do it here.
        discardModules();
    }

    // The lists hold pointers into the outgoing song, which would dangle once it is freed.
    for (auto& r : ringingNotes)
        r.count = 0;
    stringEffects.fill ({});

    song = handOver.song.get();
    track = nullptr;
    currentBeat = previousBeat = nullptr;
    previousMeasureIndex = previousBeatIndex = -1;
    measureIndex = juce::jmax (0, handOver.measure);
    beatIndex = 0;
    repeatCount = 0;
    // An index that is out of range or not playable leaves `track` null, and the loop below then
    // takes the first playable track.
    applySelectTrack (handOver.track);
    if (track == nullptr)
        for (int i = 0; i < (int) song->tracks.size() && track == nullptr; ++i)
            applySelectTrack (i);

    // The kept measure holds only when the new song still has it.
    if (track != nullptr && handOver.measure > 0 && measureIndex == handOver.measure)
        repeatCount = handOver.repeatCount;
    publishView (tabLoadedMessage);
}

void KSTabPlayer::publishView (int message) noexcept
{
    // Song, track and cursor are separate atomics, so a reader may catch a new song with an old
    // track; trackOf exists for that case.
    shownSong.store (song, std::memory_order_release);
    shownTrack.store (track, std::memory_order_release);
    const int m = positioned ? measureIndex : previousMeasureIndex;
    const int b = positioned ? beatIndex : previousBeatIndex;
    // Measure in the upper half, beat in the lower: measure 3, beat 2 gives 0x0000000300000002.
    // Going through uint32_t keeps a beat of -1 from spreading its sign over the measure, and -1
    // with -1 packs to -1, the initial value.
    shownCursor.store ((int64_t) ((uint64_t) (uint32_t) m << 32 | (uint32_t) b), std::memory_order_relaxed);
    // The message goes out after the stores, so an editor that reacts to it finds the new state.
    if (message >= 0 && host != nullptr)
        host->postEditorMessage (message);
}

KSTabPlayer::Cursor KSTabPlayer::getCursor() const noexcept
{
    const auto packed = (uint64_t) shownCursor.load (std::memory_order_relaxed);
    return { (int) (int32_t) (uint32_t) (packed >> 32), (int) (int32_t) (uint32_t) packed };
}

const KSTabTrack* KSTabPlayer::trackOf (const KSTabSong* s) const noexcept
{
    // The shown track is compared by address and not read until it is found in `s`, so a pointer
    // from another song does no harm here.
    const auto* t = getTrack();
    if (s != nullptr && t != nullptr)
        for (const auto& candidate : s->tracks)
            if (&candidate == t)
                return t;
    return nullptr;
}

void KSTabPlayer::applyRequests()
{
    for (;;)
    {
        Request r;
        {
            // The inner scope ends before the request is carried out, so its place in the queue is
            // already free again by then.
            const auto scope = requestFifo.read (1);
            if (scope.blockSize1 < 1)
                return;
            r = requests[(size_t) scope.startIndex1];
        }
        if (r.kind == Request::selectTrackRequest)
            applySelectTrack (r.a);
        else
            setPosition (r.a, r.b);
    }
}

void KSTabPlayer::applySelectTrack (int index)
{
    // Requests are queued unchecked from other threads, so this is where a wrong index is turned
    // away, with nothing changed.
    if (song == nullptr || index < 0 || index >= (int) song->tracks.size()
        || ! isTrackSupported (song->tracks[(size_t) index]))
        return;
    // Choosing the track that is already playing does not stop it, but the walk still returns to
    // beat 0 of its measure.
    if (isActive() && index != trackIndex)
    {
        stop();
        setParameter (playParam, 0.0f);
    }
    trackIndex = index;
    track = &song->tracks[(size_t) index];
    if (measureIndex < 0 || measureIndex >= measureCount())
        measureIndex = 0;
    beatIndex = 0;
    // A measure without beats is never a place to stand: move on to one with beats.
    for (int guard = 0; guard < measureCount() && measureAt (measureIndex)->beats.empty(); ++guard)
        measureIndex = measureIndex + 1 < measureCount() ? measureIndex + 1 : 0;
    currentBeat = beatAt (measureIndex, 0);
    // Marks the beat as reached by a jump: the next firing has no previous beat to release, and
    // start plays from here instead of going back to the beat played last.
    positioned = true;
}

//==============================================================================
const KSTabMeasure* KSTabPlayer::measureAt (int index) const noexcept
{
    return track != nullptr ? track->measureAt (index) : nullptr;
}

const KSTabBeat* KSTabPlayer::beatAt (int measure, int beat) const noexcept
{
    const auto* m = measureAt (measure);
    return m != nullptr ? m->beatAt (beat) : nullptr;
}

int KSTabPlayer::measureCount() const noexcept
{
    return track != nullptr ? (int) track->measures.size() : 0;
}

//==============================================================================
bool KSTabPlayer::tick()
{
    // A beat and a module due at the same sample: the beat goes first and
    // ends what the previous beat left running (a trill's stroke on the next
    // beat's sample never sounds). The modules it adds tick from the next sample.
    const uint32_t before = firing;
    const bool finished = KSClock::tick();
    // A changed count means a beat fired within this very tick; comparing for inequality also
    // holds when the counter wraps.
    if (numRunning > 0)
        tickModules (firing != before);
    return finished;
}

int KSTabPlayer::quietTicks (int limit) const
{
    // Running modules need every sample, so no tick may be skipped while there are any.
    return numRunning > 0 ? 0 : plainQuietTicks (limit);
}

void KSTabPlayer::start (double newScale, double newStep, const std::atomic<double>* source, double startTime, bool fireNow,
                         bool owned)
{
    if (isActive())
        return;
    // Read before it is set to 0 below; stop puts it back.
    savedAutoLegato = (int) getParameter (autoLegatoParam);

    KSClock::start (newScale, newStep, source, startTime, fireNow, owned);
    // The trigger index counts quarters of the song; the offset is the swing displacement.
    triggerCount = fireNow ? 0.0 : 1.0;
    offset = 0.0;
    // The lead is used once: it delays this start and is then cleared, so a later start without
    // setStartLead is not shifted. A value that isn't finite counts as 0.
    startPosition += std::isfinite (startLead) ? startLead : 0.0;
    startLead = 0.0;

    // After a stop in mid-song the walk already stands on the next beat. Going back one makes
    // playing resume with the beat that sounded last, the one the cursor shows.
    if (! positioned && previousMeasureIndex >= 0)
    {
        measureIndex = previousMeasureIndex;
        beatIndex = previousBeatIndex;
        currentBeat = previousBeat;
    }
    positioned = true;

    setParameter (playModeParam, 0.0f);
    setParameter (autoLegatoParam, 0.0f);
    if (host != nullptr)
        setParameter (bendRangeParam, host->parameterMaximum (bendRangeParam));
    setParameter (chordModeParam, 1.0f);
    retune();
}

void KSTabPlayer::retune()
{
    if (track == nullptr || host == nullptr)
        return;
    // Offsets from standard tuning in semitones. As lo starts at 0, strings tuned higher never
    // count as a low tuning.
    int lo = 0, hi = -100;
    for (const auto& s : track->strings)
    {
        if (s.number < 1 || s.number > numStrings)
            continue;
        const int off = s.tuning - standardTuning[s.number - 1];
        lo = juce::jmin (lo, off);
        hi = juce::jmax (hi, off);
    }
    // The tuners are used for 0 to 2 semitones down. A deeper tuning is measured from its highest
    // string instead: with five strings at -2 and the sixth at -4, the shift is -2 and the tuners
    // get 0 and -2.
    const int shift = lo < -2 ? hi : 0;
    const float tunerMaximum = host->parameterMaximum (tunerString6Param);
    for (const auto& s : track->strings)
    {
        if (s.number < 1 || s.number > numStrings)
            continue;
        const int d = s.tuning - standardTuning[s.number - 1] - shift;
        // A string still outside that range keeps its tuner as it is. String 6 is parameter 306
        // and string 1 is 311; an offset of 0 maps to the parameter's maximum.
        if (d >= -2 && d <= 0)
            setParameter (tunerString6Param + numStrings - s.number, (float) d + tunerMaximum);
    }
}

void KSTabPlayer::restoreTuning()
{
    if (host == nullptr)
        return;
    for (int number = 1; number <= numStrings; ++number)
    {
        const int index = tunerString6Param + numStrings - number;
        setParameter (index, host->parameterDefault (index));
    }
}

void KSTabPlayer::stop()
{
    // A second stop must do nothing, or it would write the saved auto legato over a setting
    // changed since.
    if (! isActive())
        return;

    // A beat has been played since the last jump, so its notes are released while the modules and
    // ringing lists are still intact.
    if (! positioned)
        releasePreviousBeat();
    if (strummer != nullptr && strummer->isActive())
        engine.removeClock (strummer);

    KSVoiceCommand fade;
    fade.type = KSVoiceCommand::fadeOutAll;
    sendCommand (fade);
    discardModules();
    tapKey (defaultArticulationKey);

    if (host != nullptr)
    {
        setParameter (bendRangeParam, host->parameterValueAt (bendRangeParam, 0.1f));
        setParameter (pitchBendParam, host->parameterValueAt (pitchBendParam, 0.5f));
    }
    setParameter (vibratoParam, 0.0f);
    setParameter (autoLegatoParam, (float) savedAutoLegato);
    setParameter (chordModeParam, 0.0f);
    setParameter (strumToggleParam, 0.0f);

    KSClock::stop();

    for (int s = 0; s < numStrings; ++s)
    {
        stringEffects[(size_t) s].hammer = false;
        stringEffects[(size_t) s].hasSlide = false;
        ringingNotes[(size_t) s].count = 0;
    }
    restoreTuning();
}

bool KSTabPlayer::onTrigger()
{
    if (track == nullptr || currentBeat == nullptr)
    {
        // Nothing left to play (a track without a beat to reach).
        stop();
        positioned = true;
        setParameter (playParam, 0.0f);
        return true;
    }

    // True when playing on has reached a new measure, not after a jump into one.
    if (beatIndex == 0 && ! positioned)
    {
        // The end is noticed one firing after the last beat, so that beat keeps its full length.
        if (wrappedToStart && getParameter (loopParam) < 0.5f)
        {
            stop();
            // Leaves the walk at the top of the song; otherwise the next start would go back and
            // repeat the last beat.
            positioned = true;
            setParameter (playParam, 0.0f);
            publishView (positionMessage);
            return true;
        }
        // Ringing notes end at the bar line, except those tied onward, which are left sounding but
        // no longer listed.
        releaseRingingNotes (true);
    }

    // Counted before the beat is played, so tick can tell that modules were added during this
    // firing and let them wait a sample.
    ++firing;
    playCurrentBeat();

    // The new beat starts before the old one is released. The first beat after a jump only clears
    // the flag.
    if (positioned)
        positioned = false;
    else
        releasePreviousBeat();

    advancePosition();
    publishView (positionMessage);
    return false;
}

void KSTabPlayer::releaseRingingNotes (bool onlyUntied)
{
    for (auto& list : ringingNotes)
    {
        for (int i = 0; i < list.count; ++i)
            if (! onlyUntied || ! list.notes[(size_t) i]->tieContinues)
                releaseNote (*list.notes[(size_t) i]);
        list.count = 0;
    }
}

void KSTabPlayer::advancePosition()
{
    previousBeat = currentBeat;
    previousMeasureIndex = measureIndex;
    previousBeatIndex = beatIndex;
    wrappedToStart = false;

    const auto* measure = measureAt (measureIndex);
    if (measure != nullptr && beatIndex < (int) measure->beats.size() - 1)
    {
        ++beatIndex;
    }
    else if (track != nullptr)
    {
        beatIndex = 0;
        // On in reading order, over measures without beats. A file may repeat
        // empty bars a million times: past the guard the walk stands on an
        // empty bar and the next firing stops.
        KSTabReadingOrder::Place place { measureIndex, repeatCount };
        // For a track of 10 measures this allows 104 moves.
        const int guard = 4 * measureCount() + 64;
        for (int moves = 0; moves < guard; ++moves)
        {
            bool wrapped = false;
            place = KSTabReadingOrder::next (*track, place, wrapped);
            // The wrap is remembered over all moves, so empty bars at the start of the song can't
            // hide that the end was passed.
            wrappedToStart = wrappedToStart || wrapped;
            if (! measureAt (place.measure)->beats.empty())
                break;
        }
        measureIndex = place.measure;
        repeatCount = place.repeatCount;
    }

    currentBeat = beatAt (measureIndex, beatIndex);

    // Never by 0: a beat the readers let through as shorter than a tick
    // would otherwise fire the player at every sample.
    if (previousBeat != nullptr)
        triggerCount += juce::jmax (previousBeat->durationInQuarters(), 1.0 / KSTabTicks::perQuarter);

    // Draws a whole number from -x to x: with x at 48 there are 97 values and the beat moves by at
    // most 0.05 quarters. The offset is replaced at each beat while triggerCount keeps the exact
    // time, so the displacement doesn't add up.
    const int x = juce::jlimit (0, 100000, (int) getParameter (swingParam));
    const uint32_t r = KSRandom::next();
    offset = ((int) (r % (uint32_t) (2 * x + 1)) - x) / 960.0;
}

//==============================================================================
bool KSTabPlayer::setPosition (int measure, int beat)
{
    if (song == nullptr || track == nullptr || measure < 0 || measure >= measureCount() || beat < 0
        || beat >= (int) measureAt (measure)->beats.size())
        return false;

    if (isActive())
    {
        // The clock's values are copied before the stop, so the restart goes on at the same time
        // and speed. stop also restores auto legato, which start then saves again, so the user's
        // setting survives a jump.
        const double keptStep = step;
        const std::atomic<double>* source = incrementSource;
        const double now = position;
        stop();
        // Without this, start would go back to the previous beat.
        positioned = true;
        start (1.0, keptStep, source, now, true, false);
    }

    measureIndex = measure;
    beatIndex = beat;
    currentBeat = beatAt (measure, beat);
    positioned = true;
    wrappedToStart = false;
    // A jump to the top or onto an opening repeat begins a fresh count; a jump elsewhere keeps the
    // count of the repeat in progress.
    if ((measure == 0 && beat == 0) || measureAt (measure)->header.repeatOpen)
        repeatCount = 0;
    publishView (positionMessage);
    return true;
}

bool KSTabPlayer::locatePosition (double m, double* lead)
{
    // The upper limit also keeps the conversion to int below in range.
    if (song == nullptr || track == nullptr || ! std::isfinite (m) || m > 1.0e6)
        return false;
    // Places just before the song still count: -0.003 gives i = -1 and f = 0.997, which snaps to
    // measure 0 with a lead of 0.003. For -5, f is -4 and setPosition refuses measure -1.
    const int i = m >= 0.0 ? (int) m : -1;
    const double f = m - i;
    const auto placed = [lead, m] (bool done, double at)
    {
        // The lead is written only when the position was accepted.
        if (done && lead != nullptr)
            *lead = at - m;
        return done;
    };
    if (f >= 1.0 - snap)
        return placed (setPosition (i + 1, 0), i + 1.0);
    if (f <= snap)
        return placed (setPosition (i, 0), (double) i);

    const auto* measure = measureAt (i);
    if (measure == nullptr || i >= (int) song->measureHeaders.size())
        return false;
    const auto& signature = song->measureHeaders[(size_t) i].timeSignature;
    // The measure's length in quarters: 6/8 gives 6 * (4 / 8) = 3.
    const double length = signature.numerator * (4.0 / juce::jmax (1, signature.denominator.value));
    if (length <= 0.0)
        return false;
    double acc = 0.0;
    const int beats = (int) measure->beats.size();
    for (int k = 0; k < beats; ++k)
    {
        // Sums the beats as fractions of the measure. In 4/4 with four quarter notes, m = 2.502
        // matches at acc = 0.5, after the second beat: measure 2, beat 2, with a lead of -0.002.
        // The end of the last beat is left out because no beat follows it in this measure.
        acc += measure->beats[(size_t) k].durationInQuarters() / length;
        if (std::abs (f - acc) <= snap && k != beats - 1)
            return placed (setPosition (i, k + 1), i + acc);
    }
    return false;
}

void KSTabPlayer::handleCommand (const KSVoiceCommand& command)
{
    if (command.type < KSVoiceCommand::tabFirst || command.type > KSVoiceCommand::tabLast || song == nullptr
        || track == nullptr)
        return;

    // Steps are counted from the measure the cursor shows, not from the one the walk has already
    // moved on to.
    const int r = positioned ? measureIndex : previousMeasureIndex;
    const int last = measureCount() - 1;
    const auto hasMarker = [this] (int k) { return measureAt (k)->header.markerName.isNotEmpty(); };

    switch (command.type)
    {
        case 18: setParameter (playParam, 1.0f); break;
        case 19: setParameter (playParam, 0.0f); break;
        case 20: setPosition (command.positionMeasure, command.positionBeat); break;
        case 21: setPosition (0, 0); break;
        case 22:
            // Takes the nearest earlier marker; when there is none the position stays. The search
            // forward in case 25 works the same way.
            if (r >= 1)
                for (int k = juce::jmin (r - 1, last); k >= 0; --k)
                    if (hasMarker (k))
                    {
                        setPosition (k, 0);
                        break;
                    }
            break;
        case 23:
            // setPosition refuses a measure without beats, so a single step onto an empty bar does
            // nothing.
            if (r >= 1)
                setPosition (r - 1, 0);
            break;
        case 24:
            if (r < last)
                setPosition (r + 1, 0);
            break;
        case 25:
            if (r < last)
                for (int k = juce::jmax (r + 1, 0); k <= last; ++k)
                    if (hasMarker (k))
                    {
                        setPosition (k, 0);
                        break;
                    }
            break;
        case 26: setPosition (last, 0); break;
        default: break;
    }
}

//==============================================================================
void KSTabPlayer::setParameter (int index, float value)
{
    if (host != nullptr)
        host->setParameter (index, value);
}

float KSTabPlayer::getParameter (int index) const
{
    // Without a host the answer is 0, so the song doesn't loop and the swing displacement is 0.
    return host != nullptr ? host->getParameter (index) : 0.0f;
}
