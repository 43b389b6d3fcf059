/*
 * Builds the guitar picture with its pegs, attack controls, fretboard, caption and pick, and
 * passes the user's changes on. The constructor creates the children in stacking order and resized
 * puts them at fixed coordinates. A peg step becomes an undoable edit through the riffer's edit
 * manager, while the other sliders write their parameter through the processor. The caption is
 * shared: the fretboard reports sounding notes to it and the pegs write their tuning text over
 * them. The owner keeps the marker, pick, capo and ringing strings up to date through the setters
 * at the end.
 */
#include "ui/instrument/InstrumentBody.h"

#include "base/KSPluginExtAPI.h"
#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "core/KGLocalPluginController.h"
#include "params/KFGLocalCtrlModule.h"
#include "params/KFGParameterList.h"
#include "riffer/KEGRiffer.h"
#include "tab/KSTabHelpers.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/instrument/KFGFretTables.h"

#include <KSKitPictures.h>

namespace
{
    // tuningFirst starts six consecutive parameters, one per string from the lowest, so string 2
    // uses 308.
    constexpr int tuningFirst = 306, ratioParameter = 5, humParameter = 6, capoParameter = 15, strumMode = 18,
                  riffPlay = 414, capoLogicSwitch = 325;
    // Open notes of the untuned strings, lowest first.
    constexpr int openNotes[6] { 40, 45, 50, 55, 59, 64 };

    bool chineseInterface()
    {
        return KSInterfaceLanguage::current() == KSInterfaceLanguage::chinese;
    }

    juce::Image picture (const char* data, int size)
    {
        return KSImageCache::getFromMemory (data, size);
    }

    // Turns the outline into a fillable shape ahead of time, so paint just fills it. The scale
    // does not change the size; it makes the stroker split curves more finely, which keeps the
    // corners smooth when the view is enlarged.
    juce::Path strokedRoundedRectangle (float w, float h, float corner, float scale)
    {
        juce::Path shape, stroked;
        shape.addRoundedRectangle (0.0f, 0.0f, w, h, corner);
        juce::PathStrokeType (1.0f).createStrokedPath (stroked, shape, {}, scale);
        return stroked;
    }
}

//==============================================================================
NoteLabel::NoteLabel()
{
    setComponentID ("instrument.caption");
    // Mouse events pass through the caption to whatever lies beneath it.
    setInterceptsMouseClicks (false, false);
    setSize (width, height);
    buildOutline();
}

void NoteLabel::buildOutline()
{
    outline = strokedRoundedRectangle ((float) width, (float) height, 9.0f, scale);
}

void NoteLabel::setScaleFactor (float factor)
{
    // An unchanged factor would give the same outline, so the stroking and the repaint are
    // skipped.
    if (factor == scale)
        return;
    scale = factor;
    buildOutline();
    repaint();
}

juce::String NoteLabel::noteText (int s, int f, int n, bool chinese)
{
    // 38 is the lowest open note, 40, tuned down by 2; 88 lies 24 semitones above the highest open
    // note, 64. Without a valid string and note the caption shows dashes.
    if (s < 0 || s > 5 || n < 38 || n > 88)
        return "--";
    return stringFretLabel (chinese, n, s, f);
}

juce::String NoteLabel::getShownText() const
{
    // A text from setText takes precedence over the note until setNote clears it.
    return text.isNotEmpty() ? text : noteText (string, fret, note, chineseInterface());
}

void NoteLabel::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff5a5a5a));
    g.fillPath (outline);
    // Chinese and Japanese captions need their own face's glyphs.
    const int language = KSInterfaceLanguage::current();
    g.setFont (getUIFont (language == KSInterfaceLanguage::chinese || language == KSInterfaceLanguage::japanese
                              ? language
                              : KSInterfaceLanguage::english)
                   .withHeight (14.0f));
    g.setColour (juce::Colour (0xffdcdcdc));
    g.drawText (getShownText(), getLocalBounds(), juce::Justification::centred, true);
}

void NoteLabel::setText (const juce::String& t)
{
    text = t;
    repaint();
}

void NoteLabel::setNote (int s, int f, int n)
{
    // Negative values are ignored. Repeating the current note returns early too, so a tuning text
    // stays up until a different note arrives.
    if (s < 0 || f < 0 || n < 0 || (s == string && f == fret && n == note))
        return;
    string = s;
    fret = f;
    note = n;
    text.clear();
    repaint();
}

//==============================================================================
GuitarKnob::GuitarKnob (juce::Slider::Listener* listener, KSParameterList* list, int index, const juce::String& name)
    : KSTextSlider (listener, 0.1, nullptr, 0, list, index, name, false, false)
{
    setSize (width, height);
    buildOutline();
}

void GuitarKnob::buildOutline()
{
    outline = strokedRoundedRectangle ((float) width, (float) height, 3.0f, scale);
}

void GuitarKnob::setScaleFactor (float factor)
{
    if (factor == scale)
        return;
    scale = factor;
    buildOutline();
    repaint();
}

void GuitarKnob::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (0x26000000));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 3.0f);
    g.setColour (juce::Colour (0x80ffffff));
    g.fillPath (outline);
    // The base class paints last, so that its content lies over the background and outline.
    KSTextSlider::paint (g);
}

//==============================================================================
juce::String InstrumentBody::tuneLabelText (int string, int tuning, bool chinese)
{
    // Tunings run from 0 down to -2 semitones; anything else gives an empty text, which
    // showTuneLabel does not pass on.
    if (string < 0 || string > 5 || tuning > 0 || tuning < -2)
        return {};
    // String 0 at tuning -2 gives note 40 - 2 = 38 and is shown as string 6, because the shown
    // numbers count from the highest string.
    const auto name = noteNameFromMidiNote (openNotes[string] + tuning);
    const auto number = juce::String (6 - string);
    if (chinese)
        return number + juce::String (juce::CharPointer_UTF8 ("\xe5\xbc\xa6, \xe8\xb0\x83\xe9\x9f\xb3")) + juce::String (tuning) + ", " + name;
    return KSTranslations::translateWith ("String %1, Tune %2, %3", { number, juce::String (tuning), name });
}

// The list is read during construction and must not be null; p and c may be, as this class tests
// them before it calls through them. Children added later are painted over earlier ones, so moving
// a step also changes what covers what.
InstrumentBody::InstrumentBody (KFGParameterList* list, KSPluginExtAPI* p, KGLocalPluginController* c, bool editor)
    : editorVariant (editor), parameterList (list), processor (p), controller (c)
{
    setComponentID (editor ? "instrument" : "riff.instrument");

    // 1.
    if (editorVariant)
        bodyImage = KSImageCache::crop (picture (KSKitPictures::editor_background_png, KSKitPictures::editor_background_pngSize),
                                        { 0, 0, 2560, 910 });
    overlayImage = picture (KSKitPictures::instrument_overlay_png, KSKitPictures::instrument_overlay_pngSize);

    // 2. Pegs: strings 0..2 share one picture, 3..5 the other.
    for (int i = 0; i < 6; ++i)
    {
        const bool upper = i >= 3;
        auto* peg = tuners.append (this, 1.0, upper ? KSKitPictures::tuner_high_png : KSKitPictures::tuner_low_png,
                                   upper ? KSKitPictures::tuner_high_pngSize : KSKitPictures::tuner_low_pngSize, list,
                                   tuningFirst + i);
        // This is the drag distance in pixels for the full range, so a short pull is enough to
        // turn a peg through its steps.
        peg->setMouseDragSensitivity (20);
        peg->setTooltip (pegTooltip (i));
        // The ID uses the shown string number: index 0, the lowest string, becomes
        // instrument.tuner6.
        peg->setComponentID ("instrument.tuner" + juce::String (6 - i));
        addAndMakeVisible (*peg);
    }

    // 3.
    auto* library = libraryButton.emplace (nullptr, KSKitPictures::library_frame_png, KSKitPictures::library_frame_pngSize,
                                           nullptr, -1, juce::StringArray(), false);
    library->setComponentID ("instrument.library");
    addAndMakeVisible (*library);

    // 4, 5.
    const auto font = getUIFont().withHeight (14.0f);
    auto* ratio = ratioKnob.emplace (this, 0.1, KSKitPictures::attack_knob_png, KSKitPictures::attack_knob_pngSize, list,
                                     ratioParameter);
    ratio->setTooltip (KSTranslations::translate ("__AtkAccRatio"));
    ratio->setComponentID ("instrument.AtkAccRatio");
    auto* ratioText = ratioReadout.emplace (this, list, ratioParameter, "Attack Ratio");
    ratioText->setTooltip (KSTranslations::translate ("__AtkAccRatio"));
    ratioText->setFont (font);
    ratioText->setComponentID ("instrument.AttackRatio");
    auto* hum = humKnob.emplace (this, 0.1, KSKitPictures::attack_knob_png, KSKitPictures::attack_knob_pngSize, list,
                                 humParameter);
    hum->setTooltip (KSTranslations::translate ("__AtkAccHum"));
    hum->setComponentID ("instrument.AtkAccHum");
    auto* humText = humReadout.emplace (this, list, humParameter, "Attack Hum");
    humText->setTooltip (KSTranslations::translate ("__AtkAccHum"));
    humText->setFont (font);
    humText->setComponentID ("instrument.AttackHum");
    for (juce::Component* child : std::initializer_list<juce::Component*> { ratio, ratioText, hum, humText })
        addAndMakeVisible (*child);

    // 6, 7.
    auto* marker = stringMarker.emplace (picture (KSKitPictures::string_marker_png, KSKitPictures::string_marker_pngSize));
    marker->setComponentID ("instrument.stringMarker");
    addChildComponent (*marker);
    auto* ctrl = list->ctrlModule;
    // A forced string of -1 means none, and the marker then starts hidden.
    marker->setVisible (ctrl != nullptr && ctrl->getForcedString() != -1);
    auto* headstock = headstockImage.emplace (picture (KSKitPictures::headstock_png, KSKitPictures::headstock_pngSize));
    // The headstock is stacked above the pegs, so it has to let the mouse through to anything it
    // covers.
    headstock->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*headstock);

    // 8. Hand position, span and play mode are the control module's published state.
    std::array<const int*, 7> rows {};
    for (size_t j = 0; j < rows.size(); ++j)
        rows[j] = KFGFretTables::boundaries[j];
    // Crop coordinates are picture pixels, two per component pixel: this cuts out the area at
    // (205, 130), 955 by 150 in the component. The riff view passes an empty image.
    const auto neck = editorVariant ? KSImageCache::crop (bodyImage, { 410, 260, 1910, 300 }) : juce::Image();
    // The callables hold ctrl and list as plain pointers, so both must outlive the board. Without
    // a control module they answer -1.
    auto* board = fretboard.emplace (
        KFGFretTables::fretCount, KFGFretTables::fretStartX, KFGFretTables::fretEndX, rows,
        controller != nullptr ? &controller->getSoundingNotes() : nullptr, controller,
        [ctrl] { return ctrl != nullptr ? ctrl->getCapoPosition() : -1; }, list->getIntValue (capoParameter),
        picture (KSKitPictures::capo_png, KSKitPictures::capo_pngSize),
        [list] { return list->getIntValue (capoLogicSwitch) == 1; }, neck,
        [ctrl] { return ctrl != nullptr ? ctrl->getArticulation() : -1; });
    // The destructor removes the caption before the board, so the caption is looked up on each
    // call and a late note is dropped.
    board->onLastSoundingNote = [this] (int s, int f, int n) {
        if (auto* caption = noteLabel.get())
            caption->setNote (s, f, n);
    };
    addAndMakeVisible (*board);

    // 9, 10.
    auto* plectrum = pick.emplace();
    addChildComponent (*plectrum);
    // This sets the starting state from the strum mode; later changes come through setPickVisible.
    plectrum->setVisible (list->isOn (strumMode));
    addAndMakeVisible (*noteLabel.emplace());

    // 11.
    if (editorVariant)
    {
        // An opaque component must cover all its pixels: the 2560 by 910 background drawn at half
        // size fills 1280 by 455.
        setOpaque (true);
        setSize (1280, 455);
    }
    else
    {
        // setSize triggers resized, so it comes last; resized skips children that do not exist
        // yet, and they would miss their positions.
        setSize (overlayImage.getWidth() / 2, 455);
    }
}

InstrumentBody::~InstrumentBody()
{
    pick.reset();
    libraryButton.reset();
    headstockImage.reset();
    stringMarker.reset();
    noteLabel.reset();
    humReadout.reset();
    ratioReadout.reset();
    humKnob.reset();
    ratioKnob.reset();
    tuners.reset();
    fretboard.reset();
}

void InstrumentBody::paint (juce::Graphics& g)
{
    if (editorVariant)
        drawImageHalfSize (g, 0, 0, bodyImage);
    // If the parent has already drawn the overlay, drawing it here as well would blend it twice.
    if (! overlayDrawnBehind)
        drawImageHalfSize (g, 0, 0, overlayImage);
}

void InstrumentBody::setPictureDrawnBehind (bool drawnByParent)
{
    // The editor view ignores the request, because its own background would cover a picture drawn
    // by the parent.
    overlayDrawnBehind = drawnByParent && ! editorVariant;
    repaint();
}

void InstrumentBody::resized()
{
    if (auto* board = fretboard.get())
        board->setBounds (KFGFretTables::boardX, KFGFretTables::boardY, KFGFretTables::boardWidth, KFGFretTables::boardHeight);
    // Indexed by string: 0 to 2 form the lower row, near y = 250, and 3 to 5 the upper row, near y
    // = 127.
    const int pegs[6][2] { { 154, 247 }, { 109, 250 }, { 65, 252 }, { 67, 125 }, { 111, 127 }, { 156, 129 } };
    for (int i = 0; i < 6; ++i)
        if (auto* peg = tuners.get (i))
            peg->setBounds (pegs[i][0], pegs[i][1], 29, 43);
    if (auto* k = ratioKnob.get())
        k->setBounds (1111, 17, 50, 50);
    if (auto* k = humKnob.get())
        k->setBounds (1150, 75, 50, 50);
    if (auto* r = ratioReadout.get())
        r->setTopLeftPosition (1138, 64);
    if (auto* r = humReadout.get())
        r->setTopLeftPosition (1177, 122);
    if (auto* p = pick.get())
        p->setTopLeftPosition (966, 127);
    if (auto* c = noteLabel.get())
        c->setTopLeftPosition (565, 270);
    const int current = parameterList->ctrlModule != nullptr ? parameterList->ctrlModule->getForcedString() : -1;
    // markerY runs the other way from the string index: string 5 takes entry 0 and string 0 takes
    // entry 5. With no forced string the marker keeps its place.
    if (auto* m = stringMarker.get(); m != nullptr && current >= 0 && current <= 5)
        m->setTopLeftPosition (markerX, markerY[5 - current]);
    if (auto* h = headstockImage.get())
        h->setTopLeftPosition (16, 154);
    if (auto* l = libraryButton.get())
        l->setBounds (833, 282, 53, 53);
}

//==============================================================================
void InstrumentBody::sliderDragStarted (juce::Slider* slider)
{
    // Opens the parameter's change gesture. sliderDragEnded applies the same test, so a gesture
    // opened here is also closed there; controls without a parameter index take part in neither.
    if (auto* control = dynamic_cast<KSAutomationControl*> (slider); control != nullptr && control->getIndex() >= 0)
        parameterList->beginChangeGesture (control->getIndex());
}

void InstrumentBody::sliderDragEnded (juce::Slider* slider)
{
    if (auto* control = dynamic_cast<KSAutomationControl*> (slider); control != nullptr && control->getIndex() >= 0)
        parameterList->endChangeGesture (control->getIndex());
}

void InstrumentBody::sliderValueChanged (juce::Slider* slider)
{
    // Pegs are picked out first and return, because their change has to go through the undo
    // history and not straight to the parameter.
    if (const int i = tuners.indexOf (slider, 0, 6); i >= 0)
    {
        changeTuning (i, *tuners.get (i));
        return;
    }
    // The control is handed over with its value, so the receiver knows which one the change came
    // from.
    if (auto* control = dynamic_cast<KSAutomationControl*> (slider); control != nullptr && processor != nullptr)
        processor->setParameterFromControl (control->getIndex(), (float) slider->getValue(), control);
}

// Each step of a peg is one undoable edit on the riff's history; the action
// writes the tuning (and the riff's notes follow), so undo moves the peg back.
void InstrumentBody::changeTuning (int string, KSTuner& peg)
{
    // The old value comes from the parameter, not from the peg. A peg that is moved to match its
    // parameter, as after an undo, finds both equal and records no new edit.
    const int oldTuning = parameterList->getIntValue (tuningFirst + string);
    const int newTuning = (int) peg.getValue();
    if (oldTuning == newTuning)
        return;
    auto* riffer = parameterList->riffer;
    if (riffer == nullptr)
        return;
    auto* edits = riffer->getEditManager();
    // The callback outlives this view (the history keeps it): it holds only
    // what lives as long as the processor.
    auto* target = processor;
    auto* messages = controller;
    edits->beginTransaction ("Change Tuner", true);
    edits->changeTuner (string, oldTuning, newTuning, [target, messages, string] (int tuning) {
        // No peg is named as the source, since the view may be gone when the history runs this
        // callback.
        if (target != nullptr)
            target->setParameterFromControl (tuningFirst + string, (float) tuning, nullptr);
        if (messages != nullptr)
            messages->postEditorMessage (7);
    });
    edits->updateModifiedState();
    showTuneLabel (string);
}

void InstrumentBody::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Finds the peg that sent the message by comparing addresses. The cast goes through
    // KSAutomationControl to reach that base's broadcaster, the address that source holds for a
    // peg.
    for (int i = 0; i < 6; ++i)
        if (source == static_cast<juce::ChangeBroadcaster*> (static_cast<KSAutomationControl*> (tuners.get (i))))
            showTuneLabel (i);
}

void InstrumentBody::showTuneLabel (int string)
{
    auto* peg = tuners.get (string);
    if (peg == nullptr)
        return;
    const auto text = tuneLabelText (string, (int) peg->getValue(), chineseInterface());
    // An empty text would make the caption fall back to the last note, so the current caption is
    // left alone.
    if (text.isNotEmpty())
        noteLabel.get()->setText (text);
}

//==============================================================================
void InstrumentBody::addFretboardListener (juce::ActionListener* listener)
{
    // The constructor makes the fretboard and it stays until the destructor, so no null test is
    // needed; the same goes for the children used in the setters below.
    fretboard.get()->addActionListener (listener);
}

void InstrumentBody::setPickVisible (bool visible)
{
    pick.get()->setVisible (visible);
}

void InstrumentBody::setLibraryIndex (int index)
{
    libraryButton.get()->setIndex (index);
    libraryButton.get()->repaint();
}

void InstrumentBody::updateStringMarker()
{
    auto* marker = stringMarker.get();
    const int current = parameterList->ctrlModule != nullptr ? parameterList->ctrlModule->getForcedString() : -1;
    // The marker is hidden while riffPlay is on or when no string from 0 to 5 is forced. String 4,
    // for example, puts it at markerY[1].
    if (! parameterList->isOn (riffPlay) && current >= 0 && current <= 5)
    {
        marker->setVisible (true);
        marker->setTopLeftPosition (markerX, markerY[5 - current]);
    }
    else
    {
        marker->setVisible (false);
    }
}

void InstrumentBody::setStringRinging (int string, bool on)
{
    // Strings outside 0 to 5 are ignored before they reach the fretboard.
    if (string >= 0 && string <= 5)
        fretboard.get()->setStringRinging (string, on);
}

void InstrumentBody::repaintFretboard()
{
    fretboard.get()->repaint();
}

void InstrumentBody::setCapoFret (int fret)
{
    fretboard.get()->setCapoFret (fret);
}

void InstrumentBody::setScaleFactor (float factor)
{
    // These three keep outlines stroked for one scale, so they have to be told when it changes.
    ratioReadout.get()->setScaleFactor (factor);
    humReadout.get()->setScaleFactor (factor);
    noteLabel.get()->setScaleFactor (factor);
}

juce::String InstrumentBody::pegTooltip (int string)
{
    return KSTranslations::translate ("tuner") + juce::String (6 - string);
}

void InstrumentBody::interfaceLanguageChanged()
{
    // A tooltip is stored as finished text, so it is built again in the new language.
    for (int i = 0; i < 6; ++i)
        if (auto* peg = tuners.get (i))
            peg->setTooltip (pegTooltip (i));
    // The readouts use the language's interface font.
    const auto font = getUIFont().withHeight (14.0f);
    for (auto* readout : { ratioReadout.get(), humReadout.get() })
        if (readout != nullptr)
            readout->setFont (font);
    // Repainting the whole view also refreshes the caption, which looks up the language and its
    // font while painting.
    repaint();
}
