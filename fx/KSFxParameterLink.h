#pragma once

// What the effects module needs of the parameter list above it: the switch
// rows it reads while deciding what runs, and the bypass row it writes. The
// parameter list implements this and hands itself to the module.
class KSFxParameterLink
{
public:
    enum Switch
    {
        fxBypassed = 47, // 1: the effects run
        compressorToggle = 48,
        eqToggle = 60,
        delayToggle = 126,
        delayBpmSync = 129,
        reverbToggle = 192
    };

    virtual ~KSFxParameterLink() = default;

    // Any thread, the audio thread included: never allocates, locks or waits.
    virtual bool isFxSwitchOn (int index) const = 0;
    // Stores a switch row's value without running its change.
    virtual void storeFxSwitch (int index, bool on) = 0;
};
