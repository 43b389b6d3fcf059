#pragma once

#include "host/KSHostButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace plenova
{
    // Opens a web address in the user's browser through the host's URL
    // launcher; anything but an http or https address is ignored.
    void openWebPage (const juce::String& address);

    // The panel naming the chosen product, its one-line description and a
    // "Product Page>>" link. Message thread.
    class PluginInfo : public MouseTransparentComponent, public KSImageControl
    {
    public:
        PluginInfo();

        // Shows the catalogue record of that exact name, or empty texts.
        void showProduct (const juce::String& pluginName);

        void paint (juce::Graphics&) override;
        void resized() override;

        std::unique_ptr<KSClickButton> productPageButton;
        juce::String title, description, productPageAddress;
    };
}
