/*
 * Builds the song header and the strip of tablature under it, and takes in files dropped on them.
 * The constructor and a change of language fill the header only when the player already holds a
 * song: updateSongHeader writes the song's lines, updateTrackInfo writes the capo and has the
 * strip laid out anew. A drop passes the extension check and goes to loadTab. A refusal ends in a
 * message box; a success calls onTabPathChanged and then broadcasts a change.
 */
#include "ui/pages/KSTabViewer.h"

#include "base/KSTranslations.h"
#include "core/KSEditorServices.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSImageControl.h"
#include "KSTabFeelPictures.h"

namespace ks_tab_viewer
{
    // The embedded sans-serif stand-in, so the header draws alike everywhere.
    juce::Font headerFont (float height) { return KSFont ("Helvetica", "Regular", height).toFont(); }

    // The author, tempo and capo lines are worded in the interface language.
    juce::Font wordedHeaderFont (float height)
    {
        const int language = KSInterfaceLanguage::current();
        return language == KSInterfaceLanguage::chinese || language == KSInterfaceLanguage::japanese
                   ? getUIFont (language).withHeight (height)
                   : headerFont (height);
    }

    const char* const tabExtensions[] = { ".gpx", ".gp5", ".gp4", ".gp3", ".gp" };

    juce::Image feelImage (const void* data, int size)
    {
        return KSImageCache::getFromMemory (data, size);
    }
}

// The tab is handed the address of the viewport, which the class declares before it and which is
// therefore already constructed.
KSTabViewer::KSTabViewer (juce::ChangeListener* listener, KSTabSongView* p, KSPluginControllerAPI* commandSink)
    : tab (p, &viewport, commandSink), player (p)
{
    using namespace ks_tab_viewer;
    if (listener != nullptr)
        addChangeListener (listener);

    const auto black = juce::Colour (0xff000000);
    const auto setUp = [this, black] (KSLabel& label, const juce::Font& font, juce::Justification j)
    {
        label.setFont (font);
        label.setJustificationType (j);
        label.setColour (juce::Label::textColourId, black);
        // Clicks on the header's text fall through to the viewer itself.
        label.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (label);
    };
    setUp (titleLabel, headerFont (20.0f), juce::Justification::centred);
    setUp (authorLabel, wordedHeaderFont (12.0f), juce::Justification::centredRight);
    setUp (tempoLabel, wordedHeaderFont (12.0f), juce::Justification::centredRight);
    setUp (capoLabel, wordedHeaderFont (11.0f), juce::Justification::centredLeft);

    addAndMakeVisible (viewport);
    viewport.setLookAndFeel (&KSLookAndFeelV1::getInstance());
    viewport.getHorizontalScrollBar().setName ("TabHScrollBar");
    viewport.setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0x00000000));
    viewport.setScrollBarsShown (false, true);

    // The size goes from nothing to the default, so resized() runs here and gives the viewport 183
    // - 21 = 162 pixels of height.
    setBounds (getX(), getY(), defaultWidth, defaultHeight);

    tab.tripletFeelImage8 = feelImage (KSTabFeelPictures::TripletFeel8_png, KSTabFeelPictures::TripletFeel8_pngSize);
    tab.tripletFeelImage16 = feelImage (KSTabFeelPictures::TripletFeel16_png, KSTabFeelPictures::TripletFeel16_pngSize);
    // False keeps the ownership here: the tab is a member, and the viewport must not delete it.
    viewport.setViewedComponent (&tab, false);

    // Without a player this returns false and leaves the refusal as it came in, so the box then
    // names the file but gives no reason.
    loadTab = [this] (const juce::String& path, KSTabRefusal& refusal)
    { return player != nullptr && player->loadTab (path, &refusal); };

    if (player != nullptr && player->hasSong() && player->getSong() != nullptr)
    {
        updateSongHeader();
        updateTrackInfo();
    }
}

void KSTabViewer::interfaceLanguageChanged()
{
    using namespace ks_tab_viewer;
    authorLabel.setFont (wordedHeaderFont (12.0f));
    tempoLabel.setFont (wordedHeaderFont (12.0f));
    capoLabel.setFont (wordedHeaderFont (11.0f));
    if (player != nullptr && player->hasSong() && player->getSong() != nullptr)
    {
        updateSongHeader();
        updateTrackInfo();
    }
}

KSTabViewer::~KSTabViewer()
{
    // The tab is declared after the viewport and so destroyed before it; detached here, it is not
    // left behind as the viewport's content.
    viewport.setViewedComponent (nullptr, false);
    viewport.setLookAndFeel (nullptr);
}

void KSTabViewer::updateSongHeader()
{
    using namespace ks_tab_viewer;
    const auto* song = player != nullptr ? player->getSong() : nullptr;
    if (song == nullptr)
        return;
    titleLabel.setText (tabShownText (song->title), juce::dontSendNotification);
    const auto author = tabShownText (song->tabAuthor);
    // An unnamed author clears the line instead of leaving a bare "Tab by".
    authorLabel.setText (author.isNotEmpty() ? KSTranslations::translateWith ("Tab by %1", { author }) : juce::String(),
                         juce::dontSendNotification);
    tempoLabel.setText (KSTranslations::translateWith ("Tempo = %1", { juce::String (song->tempo) }),
                        juce::dontSendNotification);
}

void KSTabViewer::updateTrackInfo()
{
    const auto* track = player != nullptr ? player->getTrack() : nullptr;
    if (track == nullptr)
        return;
    // A capo of 0 clears the line, so the capo of the track shown before does not linger.
    capoLabel.setText (track->capo != 0 ? KSTranslations::translateWith ("Capo = %1", { juce::String (track->capo) })
                                        : juce::String(),
                       juce::dontSendNotification);
    tab.refreshLayout();
}

void KSTabViewer::resized()
{
    const int w = getWidth(), h = getHeight();
    // At the default width of 1188 the title spans 394 to 794 and the author 963 to 1113, where
    // the tempo begins.
    titleLabel.setBounds ((w - 400) / 2, 5, 400, 20);
    authorLabel.setBounds (w - 225, 11, 150, 12);
    tempoLabel.setBounds (w - 75, 11, 80, 12);
    capoLabel.setBounds (3, 0, 100, 20);
    viewport.setBounds (0, 21, w, h - 21);
}

juce::MessageBoxOptions KSTabViewer::makeRefusalBox (const juce::String& path, const KSTabRefusal& refusal,
                                                     juce::Component* associated)
{
    auto message = juce::File (path).getFileName() + " " + KSTranslations::translate ("could not be loaded.");
    if (! refusal.isEmpty())
        message << "\n" << refusal.describe();
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle (KSTranslations::translate ("Warning"))
        .withMessage (message)
        .withButton (KSTranslations::translate ("OK"))
        .withAssociatedComponent (associated);
}

bool KSTabViewer::isTabFile (const juce::String& path)
{
    // JUCE returns the extension with its leading dot, as the list spells it; a name without one
    // gives an empty string and matches nothing.
    const auto extension = juce::File (path).getFileExtension();
    for (const auto* e : ks_tab_viewer::tabExtensions)
        if (extension.equalsIgnoreCase (e))
            return true;
    return false;
}

bool KSTabViewer::isInterestedInFileDrag (const juce::StringArray& files)
{
    if (player != nullptr && player->isActive())
        return false;
    // The first file alone decides, and filesDropped loads only that one.
    return files.size() > 0 && isTabFile (files[0]);
}

void KSTabViewer::filesDropped (const juce::StringArray& files, int, int)
{
    // Tested again because playback may have started since the drag began. Calling an empty
    // std::function would throw, hence the second test.
    if (! isInterestedInFileDrag (files) || ! loadTab)
        return;
    const auto path = files[0];
    KSTabRefusal refusal;
    if (! loadTab (path, refusal))
    {
        KSPresetLaunchers::showBox (makeRefusalBox (path, refusal, this), nullptr);
        return;
    }
    if (onTabPathChanged)
        onTabPathChanged (path);
    // The message is delivered later from the message loop, so listeners hear of the change after
    // onTabPathChanged has had the path.
    sendChangeMessage();
}
