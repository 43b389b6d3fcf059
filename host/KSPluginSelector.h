#pragma once

#include "host/KSHostButtons.h"
#include "host/KSPluginManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace plenova
{
    class KSHostMainComponent;
    class PluginItem;

    // The one selection of a view, shared by all its items. Message thread.
    struct PluginSelectionGroup
    {
        std::vector<PluginItem*> items;
        juce::StringArray identifiers; // each item's plug-in file path
        int selectedIndex = -1;

        void select (PluginItem*);
        void selectByIdentifier (const juce::String& path);
    };

    // A plug-in in a view: hover, select, double click (load), drag (load on
    // the editor panel). The loaded plug-in is marked at each paint.
    class PluginItem : public juce::Component
    {
    public:
        PluginItem (const juce::String& name, const juce::String& identifier, PluginSelectionGroup&);

        void setSelected (bool);

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;

        std::function<void (const PluginItem*)> onDoubleClick;
        bool selected = false;
        bool hovered = false;
        juce::String name, identifier;
        PluginSelectionGroup* selection;

    protected:
        // Whether this item's plug-in is the host's current one.
        bool isCurrentPlugin() const;
    };

    class PluginListItem : public PluginItem
    {
    public:
        PluginListItem (const juce::String& name, const juce::String& identifier, PluginSelectionGroup&);
        void paint (juce::Graphics&) override;

        juce::Font font;
    };

    class PluginThumbnailItem : public PluginItem
    {
    public:
        PluginThumbnailItem (const juce::String& name, const juce::String& identifier, PluginSelectionGroup&,
                             const void* thumbnailData, int thumbnailSize);
        void paint (juce::Graphics&) override;

        juce::Image thumbnail;
        juce::Font font;
    };

    // One category of the list view: its title and one row per plug-in.
    class PluginVListComponent : public MouseTransparentComponent
    {
    public:
        PluginVListComponent (KSHostMainComponent& host, const PluginCategoryGroup&, PluginSelectionGroup&);
        void itemDoubleClicked (const PluginItem*);
        void paint (juce::Graphics&) override;
        void resized() override;

        KSHostMainComponent& host;
        PluginCategoryGroup group;
        juce::OwnedArray<PluginListItem> items;
        juce::String title;
    };

    // One category of the thumbnail view: a grid of 129-pixel squares.
    class PluginThumbnailComponent : public MouseTransparentComponent
    {
    public:
        PluginThumbnailComponent (KSHostMainComponent& host, const PluginCategoryGroup&, PluginSelectionGroup&);
        void setColumns (int);
        int getNumRows() const;
        int getColumns() const { return columns; }
        void itemDoubleClicked (const PluginItem*);
        void paint (juce::Graphics&) override;
        void resized() override;

        KSHostMainComponent& host;
        int columns = 2;
        PluginCategoryGroup group;
        juce::OwnedArray<PluginThumbnailItem> items;
        juce::String title;

    private:
        void updateSize();
    };

    class PluginsListView : public MouseTransparentComponent
    {
    public:
        PluginsListView (KSHostMainComponent& host, KSPluginManager& manager);
        ~PluginsListView() override;
        void paint (juce::Graphics&) override;
        void resized() override;

        KSHostMainComponent& host;
        KSPluginManager& manager;
        PluginSelectionGroup selection;
        juce::OwnedArray<PluginVListComponent> blocks;
    };

    class PluginsThumbnailView : public MouseTransparentComponent
    {
    public:
        PluginsThumbnailView (KSHostMainComponent& host, KSPluginManager& manager);
        ~PluginsThumbnailView() override;
        void setColumns (int);
        void resized() override;

        KSHostMainComponent& host;
        KSPluginManager& manager;
        PluginSelectionGroup selection;
        juce::OwnedArray<PluginThumbnailComponent> blocks;
    };

    // The browser: "List" and "Thumbnail" tabs over a scrolling view of the
    // manager's groups, rebuilt after every scan. Message thread.
    class KSPluginSelector : public MouseTransparentComponent,
                             public juce::Button::Listener,
                             public juce::ChangeListener
    {
    public:
        KSPluginSelector (KSHostMainComponent& host, KSPluginManager& manager);
        ~KSPluginSelector() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void buttonClicked (juce::Button*) override;
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        bool isThumbnailMode() const { return thumbnailMode; }
        juce::Viewport& getViewport() { return *viewport; }
        // The view shown now (a PluginsListView or a PluginsThumbnailView).
        juce::Component* getView() const { return viewport->getViewedComponent(); }
        juce::Button& getListButton() { return *listButton; }
        juce::Button& getThumbnailButton() { return *thumbnailButton; }

    private:
        void showNewView();

        std::unique_ptr<juce::Viewport> viewport;
        KSHostMainComponent& host;
        KSPluginManager& manager;
        std::unique_ptr<KSTabButton> listButton, thumbnailButton;
        bool thumbnailMode = true;
    };
}
