/*
 * Declares a riffer that replaces the fret limit and the playability test of its base, and keeps a
 * pointer to an outside atomic value.
 */
#pragma once

#include "riffer/KSRiffer.h"

// The electric-guitar riffer: the instrument's fret ranges.
class KEGRiffer : public KSRiffer
{
public:
    explicit KEGRiffer (KSInstrument& engine, KSPluginExtAPI* processor = nullptr);
    ~KEGRiffer() override;

    int getMaxFret (int stringIndex, bool wideRange) const override;
    bool isPlayable (int stringIndex, int fret, bool wideRange) const override;

    void setExtraLiveValue (const std::atomic<int32_t>* value) noexcept { extraLiveValue = value; }

private:
    // Not owned and null until set; the value must outlive its use here.
    const std::atomic<int32_t>* extraLiveValue = nullptr;
};
