#pragma once

#include "ui/kit/PresetSaveDialog.h"

#include <memory>

class KSRiff;
struct KSStrumSeqPattern;

// The save windows of the riff, strum-pattern and chord-bank pages. Each is
// the save dialog with the boxes of its document, filled from the document
// being saved; the pages show it in place and modal. A successful write
// ends the modal state with 1; closing ends it with 0; a failed write
// leaves the window open and modal behind the dialog's failure box. The
// file goes to the document's own folder when it has one. Message thread only.

// The part the three windows share: the document's name and folder shown,
// the modal result on success and on close, the layout of the two windows
// with their own row spacing.
class KSPresetSaveWindow : public PresetSaveDialog
{
public:
    KSPresetSaveWindow (KFGParameterList* parameterList, int kind);
    ~KSPresetSaveWindow() override;

    void buttonClicked (juce::Button* button) override;

protected:
    // The name without "*" unless the field already shows it (case aside);
    // the document's folder as the target when it is an existing folder.
    void showDocument (const juce::String& name, const juce::String& documentFolder);
    // The base rows with the browse button 36 below the name and the close button at w - 41.
    void layoutWindow();
    // A successful write ends the modal state with 1.
    bool finishSave (bool written);
};

// Riff files: always ".griff", so a riff opened from a ".briff" file is saved
// beside it as a ".griff" file of the same name; 520 x 300.
class KSRiffSaveWindowV1 : public KSPresetSaveWindow
{
public:
    KSRiffSaveWindowV1 (KFGParameterList* parameterList, KSRiff& riff);
    ~KSRiffSaveWindowV1() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool savePreset (const juce::String& path) override;

    // Riff 1, Fill 2, ARP 3, Strum 4.
    std::unique_ptr<KSSimpleComboBox> riffTypeBox;
};

// Strum patterns of the current slot, with time signature, quantize and
// tempo; 520 x 336. The tempo text is read as the C library reads a number
// ("120abc" is 120); a tempo below 1 is refused with an info box.
class KSSEQPatternSaveWindowV1 : public KSPresetSaveWindow
{
public:
    KSSEQPatternSaveWindowV1 (KFGParameterList* parameterList, const KSStrumSeqPattern& slot, int timeSignature,
                              int quantize, int bpm);
    ~KSSEQPatternSaveWindowV1() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    bool savePreset (const juce::String& path) override;

    // The tempo the label's text stands for.
    int getBpm() const;

    std::unique_ptr<KSSimpleComboBox> quantizeBox, timeSignatureBox;
    std::unique_ptr<FXLabelWhite> bpmLabel;
};

// Chord banks, with the key box; 520 x 306. The category and key shown are
// what the file gets; the key parameter of the strummer stays as it is.
class KSChordFileSaveWindowV1 : public KSPresetSaveWindow
{
public:
    explicit KSChordFileSaveWindowV1 (KFGParameterList* parameterList);
    ~KSChordFileSaveWindowV1() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool savePreset (const juce::String& path) override;

    // "C" 1 ... "B" 12.
    std::unique_ptr<KSSimpleComboBox> keyBox;
};
