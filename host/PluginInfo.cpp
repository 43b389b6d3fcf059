/*
 * Shows one product at a time: its title, its description and a link to its page, copied from the
 * product catalogue. showProduct looks the name up and keeps the texts, then has resized place the
 * link behind the description and paint draw the texts. A click on the link hands the kept address
 * to openWebPage, which passes nothing but web addresses on to the host's launcher.
 */
#include "host/PluginInfo.h"

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostServices.h"
#include "host/ProductCatalogue.h"

#include <KSHostPictures.h>

namespace plenova
{
    void openWebPage (const juce::String& address)
    {
        // Only a web page: an address from a setting or the catalogue must
        // not become a local file or another program's scheme.
        const juce::URL url (address);
        // An address without a colon comes back whole as its scheme and is refused, while "HTTP:"
        // in capitals passes after the lower-casing.
        const auto scheme = address.upToFirstOccurrenceOf (":", false, false).toLowerCase();
        if (address.isEmpty() || (scheme != "http" && scheme != "https") || url.getDomain().isEmpty())
            return;
        if (auto& launch = hostServices().launchUrl)
            launch (url);
    }

    PluginInfo::PluginInfo() : KSImageControl (KSHostPictures::info_icon_png, KSHostPictures::info_icon_pngSize)
    {
        setComponentID ("host.productPanel");
        productPageButton = std::make_unique<KSClickButton> (nullptr, nullptr, 0, "Product Page>>");
        productPageButton->setComponentID ("host.productPageButton");
        addAndMakeVisible (*productPageButton);
        productPageButton->font = getHostDefaultFont().withHeight (16.0f);
        productPageButton->setJustification (36);
        productPageButton->textColour = juce::Colour (0xff787878);
        productPageButton->onClick = [this] { openWebPage (productPageAddress); };
    }

    void PluginInfo::showProduct (const juce::String& pluginName)
    {
        const auto& product = findProductByName (pluginName);
        title = product.productName;
        description = product.description;
        productPageAddress = product.productPage;
        // The link's place depends on the description's width, so it is laid out anew although the
        // panel's own bounds did not change.
        resized();
        repaint();
    }

    void PluginInfo::resized()
    {
        // For an unknown name the link stays where it was; its address is then empty, and
        // openWebPage ignores the click.
        if (title.isEmpty())
            return;
        const auto font = getHostDefaultFont().withHeight (16.0f);
        const auto width = font.getStringWidthFloat (description);
        // 100 wide, or as wide as its text needs in the face that stands in.
        const int linkWidth = juce::jmax (100, (int) std::ceil (font.getStringWidthFloat (productPageButton->getButtonText())) + 2);
        // The description starts at x 56, so 64 leaves a gap of about 8: a text 200.3 wide ends
        // near 256 and the link starts at 201 + 64 = 265.
        productPageButton->setBounds ((int) std::ceil (width) + 64, 48, linkWidth, 16);
    }

    void PluginInfo::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        g.setColour (juce::Colour (0xff4b4b4b));
        g.drawRect (getLocalBounds(), 1);
        g.setColour (juce::Colour (0xff3c3c3c));
        g.fillRect (1, 1, juce::jmax (0, w - 2), juce::jmax (0, h - 2));
        if (image.isValid())
            g.drawImage (image, juce::Rectangle<float> (20.0f, 35.0f, 16.0f, 16.0f));
        g.setColour (juce::Colour (0xff787878));
        g.setFont (getHostDefaultFont().withHeight (18.0f));
        g.drawText (title, 56, 24, juce::jmax (0, w - 56), 18, juce::Justification::centredLeft, true);
        g.setFont (getHostDefaultFont().withHeight (16.0f));
        g.drawText (description, 56, 48, juce::jmax (0, w - 56), 16, juce::Justification::centredLeft, true);
    }
}
