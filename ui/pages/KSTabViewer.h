#pragma once

#include "ui/kit/KSLanguageSwitch.h"

#include "ui/kit/KSLabel.h"
#include "tab/KSTabRefusal.h"
#include "ui/pages/KSTab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The tablature panel of the tab page: the song's title, tab author, tempo
// and the track's capo above a horizontally scrolling view of KSTab. Guitar
// Pro files dropped on it are handed to the tab player while it is stopped;
// one the player refuses is named in a message box with the reason.
// Message thread only.
class KSTabViewer : public juce::Component,
                    public juce::FileDragAndDropTarget,
                    public juce::ChangeBroadcaster,
                    public KSLanguageListener
{
public:
    // The header's worded lines and their fonts follow a live change of the language.
    void interfaceLanguageChanged() override;
    static constexpr int defaultWidth = 1188, defaultHeight = 183;

    // `listener` (the page) hears of every successful drop.
    KSTabViewer (juce::ChangeListener* listener, KSTabSongView* player, KSPluginControllerAPI* commandSink);
    ~KSTabViewer() override;

    // Title, author and tempo lines from the player's song.
    void updateSongHeader();
    // The capo line and the strip's layout for the player's current track.
    void updateTrackInfo();

    void resized() override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // Whether a path names a file the tab reader takes (by its extension,
    // in any case).
    static bool isTabFile (const juce::String& path);

    // How a dropped file is read; the player's loadTab unless replaced.
    // False, with the reason filled in, when the file was refused.
    std::function<bool (const juce::String&, KSTabRefusal&)> loadTab;

    // The box that names a refused file and why it was refused.
    static juce::MessageBoxOptions makeRefusalBox (const juce::String& path, const KSTabRefusal& refusal,
                                                   juce::Component* associated);
    // Told the path of every dropped file that loaded (the page stores it
    // as the plug-in's tab document).
    std::function<void (const juce::String&)> onTabPathChanged;

    KSLabel titleLabel { {}, {} }, authorLabel { {}, {} }, tempoLabel { {}, {} }, capoLabel { {}, {} };
    juce::Viewport viewport;
    KSTab tab;

private:
    KSTabSongView* player = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KSTabViewer)
};
