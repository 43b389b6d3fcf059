#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

class KFGParameterList;

// Amp presets (".gamp", root "amp") and the four effect preset kinds
// (1 "Compressor", 2 "Delay", 3 "EQ", 4 "Reverb") of a parameter list.
//
// Readers are lenient about unknown elements but refuse a file of another
// kind by its root tag; a value of the wrong kind (text where a number
// belongs, not finite) is skipped and a number outside the parameter's range
// is clamped. Writers go through a temporary file and report failure.
// Message thread only.
class KFGPresetFiles
{
public:
    explicit KFGPresetFiles (KFGParameterList& list);

    // Parameter ranges of the kinds.
    static constexpr int ampFirst = 202, ampLast = 303, ampExtraFirst = 432, ampExtraLast = 469;
    static constexpr int compressorFirst = 48, compressorLast = 59;
    static constexpr int delayFirst = 126, delayLast = 191;
    // The EQ's upper-frequency rows 118..125 belong to its bands, so a preset keeps them.
    static constexpr int eqFirst = 60, eqLast = 125;
    static constexpr int reverbFirst = 192, reverbLast = 201;

    // Root tag of effect kind 1..4; nullptr for any other kind.
    static const char* fxRootTag (int kind) noexcept;

    //==========================================================================
    std::unique_ptr<juce::XmlElement> createAmpPresetXml() const;
    void applyAmpPresetXml (const juce::XmlElement& element);
    bool saveAmpPresetFile (const juce::String& path, const juce::String& author, const juce::String& category) const;
    // False (nothing changed) for a missing file, a folder, unparsable text or a root other than "amp".
    bool loadAmpPresetFile (const juce::String& path);

    //==========================================================================
    std::unique_ptr<juce::XmlElement> createCompressorPresetXml() const;
    std::unique_ptr<juce::XmlElement> createDelayPresetXml() const;
    std::unique_ptr<juce::XmlElement> createEqPresetXml() const;
    std::unique_ptr<juce::XmlElement> createReverbPresetXml() const;
    void applyCompressorPresetXml (const juce::XmlElement& element);
    void applyDelayPresetXml (const juce::XmlElement& element);
    void applyEqPresetXml (const juce::XmlElement& element);
    void applyReverbPresetXml (const juce::XmlElement& element);

    bool saveFxPresetFile (const juce::String& path, int kind, const juce::String& author,
                           const juce::String& category) const;
    // False (nothing changed) unless the file holds an element of the kind.
    bool loadFxPresetFile (const juce::String& path, int kind);

    void appendFxParameterElements (juce::XmlElement& element, int first, int last) const;
    // Applies one "Parameter" element whose name is exactly that of a row in first..last.
    void applyFxParameterElement (const juce::XmlElement& element, int first, int last);

    //==========================================================================
    // The reverb's user impulse response travels with reverb presets. The
    // reverb is told of a new path through loadUserIR (when set).
    juce::String reverbUserIRPath;
    std::function<void (const juce::String& path)> loadUserIR;

private:
    std::unique_ptr<juce::XmlElement> createFxPresetXml (int kind) const;
    void applyFxPresetXml (int kind, const juce::XmlElement& element);
    // Stores one value read from a file: clamped into the row's range.
    void applyValue (int index, double value);

    KFGParameterList& list;
};
