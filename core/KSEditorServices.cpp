/*
 * Forwards the editor's calls to the equaliser, step sequencer, tab player, engine and effects
 * module, so that pages need none of those types' full definitions for these calls. The views hold
 * references and keep no state of their own, so each answer is the target's value at the moment of
 * the call, and the targets must outlive the views. Thread rules are those of the target, since
 * nothing here locks. The services object builds its views over objects handed to its constructor
 * and reads a few engine and effects atomics itself.
 */
#include "core/KSEditorServices.h"

#include "engine/KSInstrument.h"
#include "engine/KSSampleZone.h"
#include "engine/KSSequencer.h"
#include "fx/KSFxModuleV1.h"

KSEQEditorView::BandSettings KSEQEditorView::getBandSettings (int band) const noexcept { return eq.getBandSettings (band); }
float KSEQEditorView::getSampleRate() const noexcept { return eq.getSampleRate(); }
void KSEQEditorView::getDisplayFrequencies (int count, std::vector<float>& out) const { eq.getDisplayFrequencies (count, out); }
void KSEQEditorView::getBandDisplayRange (float out[2], int band) const { eq.getBandDisplayRange (out, band); }
int KSEQEditorView::activatedBandCount() const noexcept { return eq.activatedBandCount(); }
int KSEQEditorView::firstInactiveBand() const noexcept { return eq.firstInactiveBand(); }
// p is a power of ten, not a frequency: p = 3 asks for the response at 1000 Hz.
float KSEQEditorView::bandMagnitudeDb (int band, float p) const { return eq.bandMagnitudeDb (band, p); }

void KSEQEditorView::bandMagnitudes (int band, const std::vector<float>& angles, std::vector<float>& out) const
{
    // Takes a whole list of angles in one call and answers through `out`, where bandMagnitudeDb
    // takes a single exponent.
    eq.bandMagnitudes (band, angles, out);
}

int KSEQEditorView::getSoloBand() const { return eq.getSoloBand(); }
void KSEQEditorView::setSoloBand (int band) { eq.setSoloBand (band); }
bool KSEQEditorView::updateControlSide() { return eq.updateControlSide(); }
// Writes the flag and nothing more. Whoever passes false for a batch of writes must pass true
// afterwards, on early exits as well.
void KSEQEditorView::setInitialised (bool done) noexcept { eq.initialized = done; }
void KSEQEditorView::addChangeListener (juce::ChangeListener* listener) { eq.addChangeListener (listener); }
void KSEQEditorView::removeChangeListener (juce::ChangeListener* listener) { eq.removeChangeListener (listener); }
// Hands out the equaliser itself under its history type, not a copy, so the reference is good only
// as long as the equaliser lives.
KSEQHistory& KSEQEditorView::history() noexcept { return eq; }
void KSEQEditorView::setHistoryEnabled (bool on) noexcept { eq.historyEnabled = on; }
int KSEQEditorView::fftLength() const noexcept { return eq.analyser.fftSize; }

//==============================================================================
int KSStrumSequencerView::getStepsPerBar() const noexcept { return seq.getStepsPerBar(); }
int KSStrumSequencerView::getTimeSignature() const noexcept { return seq.getTimeSignature(); }
int KSStrumSequencerView::getQuantize() const noexcept { return seq.getQuantize(); }
bool KSStrumSequencerView::isActive() const noexcept { return seq.isActive(); }
int KSStrumSequencerView::getPlayedSteps() const noexcept { return seq.getPlayedSteps(); }
void KSStrumSequencerView::setTimeSignature (int index) { seq.setTimeSignature (index); }
void KSStrumSequencerView::setQuantize (int q) { seq.setQuantize (q); }
void KSStrumSequencerView::setTempoScale (double scale) { seq.setTempoScale (scale); }
void KSStrumSequencerView::publishPattern() { seq.publishPattern(); }
// The sequencer is its own exporter, so an export started through this reference works on the live
// object.
KSFileExporter& KSStrumSequencerView::exporter() noexcept { return seq; }

//==============================================================================
bool KSTabSongView::hasSong() const noexcept { return player.hasSong(); }
// The song and the track are fetched by separate calls, and the audio thread may move on between
// them. Check each for null rather than infer one from the other.
const KSTabSong* KSTabSongView::getSong() const noexcept { return player.getSong(); }
const KSTabTrack* KSTabSongView::getTrack() const noexcept { return player.getTrack(); }
KSTabSongView::Cursor KSTabSongView::getCursor() const noexcept { return player.getCursor(); }
bool KSTabSongView::isActive() const noexcept { return player.isActive(); }
// `refusal` is passed on as it comes and is null by default, so a caller that wants the reason for
// a false answer must supply the object.
bool KSTabSongView::loadTab (const juce::String& path, KSTabRefusal* refusal) { return player.loadTab (path, refusal); }
bool KSTabSongView::reloadTab (const juce::String& path, KSTabRefusal* refusal) { return player.reloadTab (path, refusal); }
juce::String KSTabSongView::exportFile (juce::MidiFile* file) { return player.exportFile (file); }
void KSTabSongView::convertMeasureToStrum (KSStrumSeqPattern& pattern) { player.convertMeasureToStrum (pattern); }
KSFileExporter& KSTabSongView::exporter() noexcept { return player; }

//==============================================================================
KSEditorServices::KSEditorServices (KSPluginExtAPI& extension, KGLocalPluginController& controller,
                                    KFGParameterList& parameters, KSInstrument& instrument, KSFxModuleV1& effects,
                                    KSSequencer& sequencer, KSTabPlayer& tabPlayer)
    : ext (extension), control (controller), list (parameters), engine (instrument), fx (effects), eqView (effects.eq),
      sequencerView (sequencer), tabView (tabPlayer), zonesView (instrument)
{
}

// Points at the first element of the engine's own array: index 0 is left and 1 is right. The
// pointer must not be kept beyond the engine's life.
const KSLevelFollower* KSEditorServices::outputLevels() const noexcept { return engine.levelFollowers.data(); }

float KSEditorServices::sampleMemoryMiB() const noexcept
{
    // The sample part is asked of the class, not of this engine's zones, while the stream part is
    // this engine's own counter. The two are read one after the other, so the sum can be briefly
    // out of step while samples load.
    return KSSampleZone::sampleMemoryMiB() + engine.streamMemory.load();
}

// Relaxed order is enough because the count is only a number to show; no other data is read on the
// strength of it.
int KSEditorServices::soundingVoices() const noexcept { return engine.activeVoiceCount.load (std::memory_order_relaxed); }
// Gives the engine's live array, so an edit through the reference changes the engine's thresholds
// directly, with no separate apply step.
KSAtomicIntArray& KSEditorServices::velocityThresholds() noexcept { return engine.velocityThresholds; }

int KSEditorServices::shownEffect() const noexcept { return fx.shownEditor.load (std::memory_order_relaxed); }
// Stores the wish only. With module 2 shown and 5 requested, shownEffect still answers 2 until
// showRequestedEffect runs; of several requests the last one counts.
void KSEditorServices::requestEffect (int index) noexcept { fx.requestedEditor.store (index, std::memory_order_relaxed); }

void KSEditorServices::showRequestedEffect() noexcept
{
    // The request is not cleared, so calling this again without a new request shows the same
    // module. The load and the store are two steps, which relies on requests coming from the same
    // thread.
    fx.shownEditor.store (fx.requestedEditor.load (std::memory_order_relaxed), std::memory_order_relaxed);
}
