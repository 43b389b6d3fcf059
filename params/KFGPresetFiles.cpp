/*
 * Writes and reads presets as XML: a root element whose tag names the kind, with a Parameter child
 * for each row of that kind's index range. Saving builds the element, adds author details to the
 * root and hands it to writeElement; loading goes through readElement, compares the root tag and
 * only then walks the children. Rows are matched by name, and accepted values pass through
 * applyValue, which clamps them and flags the controls. Amp values are written as formatted text,
 * effect values as plain numbers. A reverb preset also carries the path of a user impulse
 * response.
 */
#include "params/KFGPresetFiles.h"

#include "base/KSAtomicFile.h"
#include "fx/KSFxModuleV1.h"
#include "params/KFGParameterList.h"

#include <cmath>

namespace KFGPresetFileDetail
{
    constexpr const char* ampTag = "amp";
    constexpr const char* version = "4.0.1";

    // Ties an effect's root tag to its parameter rows; both first and last belong to the range.
    struct FxKind
    {
        const char* tag;
        int first, last;
    };

    // Order matters: a kind sits at position kind - 1, so kind 4 reads fxKinds[3], the Reverb rows
    // 192 to 201. The array size, the bound in fxKind and this order must change together.
    constexpr FxKind fxKinds[4] = { { "Compressor", KFGPresetFiles::compressorFirst, KFGPresetFiles::compressorLast },
                                    { "Delay", KFGPresetFiles::delayFirst, KFGPresetFiles::delayLast },
                                    { "EQ", KFGPresetFiles::eqFirst, KFGPresetFiles::eqLast },
                                    { "Reverb", KFGPresetFiles::reverbFirst, KFGPresetFiles::reverbLast } };

    // Kinds outside 1..4 give null, which the callers test before use.
    const FxKind* fxKind (int kind) { return kind >= 1 && kind <= 4 ? &fxKinds[kind - 1] : nullptr; }

    // Both ranges include their ends: 303 and 432 pass, 304 and 431 do not. A negative index fails
    // as well.
    bool inAmpRange (int index)
    {
        return (index >= KFGPresetFiles::ampFirst && index <= KFGPresetFiles::ampLast)
               || (index >= KFGPresetFiles::ampExtraFirst && index <= KFGPresetFiles::ampExtraLast);
    }

    // Rows of the two amp ranges whose values are written as names.
    constexpr int namedRows[] = { 203, 287, 288, 289, 442, 443, 444, 447, 449 };

    bool isNamedRow (int index)
    {
        for (int r : namedRows)
            if (r == index)
                return true;
        return false;
    }

    // The whole text must be a finite decimal number (sign, digits, point,
    // exponent); read without the locale, as the framework reads numbers.
    bool parseNumber (const juce::String& text, double& out)
    {
        const auto t = text.trim();
        auto p = t.getCharPointer();
        // Moves the shared pointer past a run of digits and returns its length, so an absent
        // number can be told from a zero.
        auto digits = [&p] {
            int n = 0;
            while (juce::CharacterFunctions::isDigit (*p))
                ++p, ++n;
            return n;
        };
        if (*p == '-' || *p == '+')
            ++p;
        // Digits on both sides of the point count together: "5." and ".5" pass, while "-" and "."
        // have none and fail.
        int mantissa = digits();
        if (*p == '.')
        {
            ++p;
            mantissa += digits();
        }
        if (mantissa == 0)
            return false;
        if (*p == 'e' || *p == 'E')
        {
            ++p;
            if (*p == '-' || *p == '+')
                ++p;
            // An exponent mark needs digits after it, so "2e" and "2e-" are refused.
            if (digits() == 0)
                return false;
        }
        // Leftover characters reject the text: "12 dB" stops at the space after 12, while "-1.5e3"
        // is used up entirely and yields -1500.
        if (! p.isEmpty())
            return false;
        const double v = t.getDoubleValue();
        // Well-formed digits can still exceed the range of a double, so the converted value is
        // tested too. The result is stored only after this last check; a refused text leaves out
        // as it was.
        if (! std::isfinite (v))
            return false;
        out = v;
        return true;
    }

    // An empty or relative path and an existing folder are refused before anything is written.
    // juce::File expects an absolute path, hence the test ahead of its construction.
    bool writeElement (const juce::XmlElement& element, const juce::String& path)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return false;
        const juce::File target (path);
        if (target.isDirectory())
            return false;
        return KSAtomicFile::replaceWithText (target, element.toString());
    }

    // A bad path, an absent file and malformed XML all give null, so callers have a single failure
    // to test.
    std::unique_ptr<juce::XmlElement> readElement (const juce::String& path)
    {
        if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
            return nullptr;
        const juce::File file (path);
        if (! file.existsAsFile())
            return nullptr;
        return juce::XmlDocument::parse (file);
    }
}

KFGPresetFiles::KFGPresetFiles (KFGParameterList& owner) : list (owner) {}

const char* KFGPresetFiles::fxRootTag (int kind) noexcept
{
    const auto* k = KFGPresetFileDetail::fxKind (kind);
    return k != nullptr ? k->tag : nullptr;
}

// The shared last step for amp and effect values; an index without a row is ignored.
void KFGPresetFiles::applyValue (int index, double value)
{
    auto* entry = list.getParameter (index);
    if (entry == nullptr)
        return;
    auto v = (float) value;
    // Bool rows and rows whose range is empty or reversed skip the clamp, since jlimit needs a
    // lower bound no greater than the upper. With a range of 0 to 10, 12.5 is stored as 10.
    if (entry->typeCode != KSParam::typeBool && entry->minValue < entry->maxValue)
        v = juce::jlimit (entry->minValue, entry->maxValue, v);
    list.setParameterValue (index, v);
    // The value comes from a file, so no control is named as its sender.
    entry->markControlsChanged (nullptr);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> KFGPresetFiles::createAmpPresetXml() const
{
    using namespace KFGPresetFileDetail;
    auto element = std::make_unique<juce::XmlElement> (ampTag);
    element->setAttribute ("Ver", version);
    // The two calls below cover rows 202..303 and 432..469, which makes 102 + 38 = 140 elements.
    // Rows are indexed directly, so the list must hold at least 470 of them.
    auto append = [&] (int first, int last) {
        for (int i = first; i <= last; ++i)
        {
            auto* child = element->createNewChildElement ("Parameter");
            child->setAttribute ("Name", list.parameters[(size_t) i]->name);
            child->setAttribute ("Value", list.formatParameterValue (i, list.getParameterValue (i)));
            child->setAttribute ("Index", i);
        }
    };
    append (ampFirst, ampLast);
    append (ampExtraFirst, ampExtraLast);
    return element;
}

void KFGPresetFiles::applyAmpPresetXml (const juce::XmlElement& element)
{
    using namespace KFGPresetFileDetail;
    // Stays raised until the cabinet states are applied. The loop leaves a bad row with continue,
    // not return, so the flag is still lowered at the end.
    list.applyingPreset = true;
    for (auto* child : element.getChildWithTagNameIterator ("Parameter"))
    {
        // The row is looked up by name; the Index attribute written by createAmpPresetXml is not
        // consulted here.
        const int index = list.findParameterIndex (child->getStringAttribute ("Name"));
        if (! inAmpRange (index))
            continue;

        // Named rows compare the text with their names (an unknown name reads
        // as the first); numeric rows need a number, and a missing value reads 0.
        double value = 0.0;
        // The named-row test comes first because parseNumber would refuse a name. An unreadable
        // number drops only its own row, and the rest of the preset still applies.
        if (isNamedRow (index) || ! child->hasAttribute ("Value"))
            value = list.readParameterValue (*child, index);
        else if (! parseNumber (child->getStringAttribute ("Value"), value))
            continue;
        applyValue (index, value);
    }
    // Runs after the loop, when the amp rows already hold their new values.
    list.applyCabinetChannelStates();
    list.applyingPreset = false;
}

bool KFGPresetFiles::saveAmpPresetFile (const juce::String& path, const juce::String& author,
                                        const juce::String& category) const
{
    auto element = createAmpPresetXml();
    // These go on the root, while applyAmpPresetXml reads only children, so they change no
    // parameter on loading.
    element->setAttribute ("Author", author);
    element->setAttribute ("Category", category);
    element->setAttribute ("Rating", "0");
    return KFGPresetFileDetail::writeElement (*element, path);
}

bool KFGPresetFiles::loadAmpPresetFile (const juce::String& path)
{
    const auto root = KFGPresetFileDetail::readElement (path);
    if (root == nullptr || ! root->hasTagName (KFGPresetFileDetail::ampTag))
        return false;
    applyAmpPresetXml (*root);
    return true;
}

//==============================================================================
void KFGPresetFiles::appendFxParameterElements (juce::XmlElement& element, int first, int last) const
{
    // Unlike amp rows, these carry no Index and no formatted text, only the name and the raw
    // number.
    for (int i = first; i <= last; ++i)
    {
        auto* child = element.createNewChildElement ("Parameter");
        child->setAttribute ("Name", list.parameters[(size_t) i]->name);
        child->setAttribute ("Value", (double) list.getParameterValue (i));
    }
}

void KFGPresetFiles::applyFxParameterElement (const juce::XmlElement& element, int first, int last)
{
    const auto name = element.getStringAttribute ("Name");
    // The search stays inside the given range, so a name belonging to another effect changes
    // nothing. The first match ends it.
    for (int i = first; i <= last; ++i)
    {
        if (list.parameters[(size_t) i]->name != name)
            continue;
        double value = 0.0;
        // A missing Value counts as 0 and is then clamped; one that is present but unreadable
        // leaves the row as it was.
        if (element.hasAttribute ("Value")
            && ! KFGPresetFileDetail::parseNumber (element.getStringAttribute ("Value"), value))
            return;
        applyValue (i, value);
        return;
    }
}

std::unique_ptr<juce::XmlElement> KFGPresetFiles::createFxPresetXml (int kind) const
{
    const auto* k = KFGPresetFileDetail::fxKind (kind);
    if (k == nullptr)
        return nullptr;
    auto element = std::make_unique<juce::XmlElement> (k->tag);
    appendFxParameterElements (*element, k->first, k->last);
    // Written even when the path is empty, so that loading the preset clears a path set earlier.
    if (kind == 4)
        element->createNewChildElement ("third_IR")->setAttribute ("path", reverbUserIRPath);
    return element;
}

std::unique_ptr<juce::XmlElement> KFGPresetFiles::createCompressorPresetXml() const { return createFxPresetXml (1); }
std::unique_ptr<juce::XmlElement> KFGPresetFiles::createDelayPresetXml() const { return createFxPresetXml (2); }
std::unique_ptr<juce::XmlElement> KFGPresetFiles::createEqPresetXml() const { return createFxPresetXml (3); }
std::unique_ptr<juce::XmlElement> KFGPresetFiles::createReverbPresetXml() const { return createFxPresetXml (4); }

void KFGPresetFiles::applyFxPresetXml (int kind, const juce::XmlElement& element)
{
    const auto* k = KFGPresetFileDetail::fxKind (kind);
    if (k == nullptr)
        return;
    // May be null: rows and the impulse response path are still stored then, and only the calls on
    // the module are skipped.
    auto* fx = list.fxModule;

    // The EQ and the reverb rebuild once after all values, not per value.
    if (fx != nullptr && kind == 3)
        fx->eq.initialized = false;
    if (fx != nullptr && kind == 4)
        fx->reverb.setReady (false);

    for (auto* child : element.getChildIterator())
    {
        if (child->hasTagName ("Parameter"))
        {
            applyFxParameterElement (*child, k->first, k->last);
        }
        else if (kind == 4 && child->hasTagName ("third_IR"))
        {
            const auto path = child->getStringAttribute ("path");
            // Only a full path names a file; anything else is not followed.
            if (path.isNotEmpty() && ! juce::File::isAbsolutePath (path))
                continue;
            reverbUserIRPath = path;
            // The callback takes the place of the direct call, so the reverb is not told of the
            // path twice from here.
            if (loadUserIR)
                loadUserIR (path);
            else if (fx != nullptr)
                fx->reverb.setUserIRPath (path);
        }
    }

    if (fx != nullptr && kind == 3)
    {
        fx->eq.initialized = true;
        fx->eq.initFilters();
    }
    if (fx != nullptr && kind == 4)
    {
        // The reload waits until the loop is over, when the path and the row values are both in
        // place, whatever their order in the file.
        fx->reverb.setReady (true);
        fx->reverb.reloadCurrentIR();
    }
    list.updateModifiedFlag (-1);
}

void KFGPresetFiles::applyCompressorPresetXml (const juce::XmlElement& e) { applyFxPresetXml (1, e); }
void KFGPresetFiles::applyDelayPresetXml (const juce::XmlElement& e) { applyFxPresetXml (2, e); }
void KFGPresetFiles::applyEqPresetXml (const juce::XmlElement& e) { applyFxPresetXml (3, e); }
void KFGPresetFiles::applyReverbPresetXml (const juce::XmlElement& e) { applyFxPresetXml (4, e); }

bool KFGPresetFiles::saveFxPresetFile (const juce::String& path, int kind, const juce::String& author,
                                       const juce::String& category) const
{
    // An unknown kind yields null here, before the path is looked at.
    auto element = createFxPresetXml (kind);
    if (element == nullptr)
        return false;
    element->setAttribute ("Author", author);
    element->setAttribute ("Category", category);
    element->setAttribute ("Rating", "0");
    return KFGPresetFileDetail::writeElement (*element, path);
}

bool KFGPresetFiles::loadFxPresetFile (const juce::String& path, int kind)
{
    // Resolving the tag first lets an unknown kind fail without reading the disk.
    const auto* tag = fxRootTag (kind);
    if (tag == nullptr)
        return false;
    const auto root = KFGPresetFileDetail::readElement (path);
    if (root == nullptr || ! root->hasTagName (tag))
        return false;
    applyFxPresetXml (kind, *root);
    return true;
}
