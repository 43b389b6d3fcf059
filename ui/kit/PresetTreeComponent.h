#pragma once

#include "presets/KSPresetManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class PresetTreeItem;
class KSDualStateButton;

// The folder tree of one preset manager's library: items are made when a
// folder opens and deleted when it closes. A click right of the chevron
// selects a folder and sends a change message (the page then lists it).
// Preset files dropped from the system are copied in; drags from this tree
// move. Message thread only. The tree view is already both drop targets:
// naming them again as bases made the casts that find a drop's target fail.
class PresetTreeComponentBase : public juce::TreeView
{
public:
    virtual void folderOpennessChanged (PresetTreeItem* item) = 0;
    virtual void folderClicked (PresetTreeItem* item) = 0;
};

class PresetTreeComponent : public PresetTreeComponentBase, public juce::ChangeBroadcaster
{
public:
    explicit PresetTreeComponent (KSPresetManager* manager);
    ~PresetTreeComponent() override;

    // Opens the folder's ancestors first, so a folder deep in the library
    // can be shown selected.
    void selectFolder (const juce::String& path);
    void addFolder (const juce::String& path);
    void removeFolder (const juce::String& path);
    void rebuildTree (bool keepSelection);

    void folderOpennessChanged (PresetTreeItem* item) override;
    void folderClicked (PresetTreeItem* item) override;

    // The item of a folder among the existing items; `relative` is the path
    // below the root.
    PresetTreeItem* findFolderItem (PresetTreeItem* item, const juce::String& relative) const;
    PresetTreeItem* getRootFolderItem() const;
    KSPresetManager* getManager() const noexcept { return manager; }

    bool isInterestedInFileDrag (const juce::StringArray&) override { return true; }
    void fileDragEnter (const juce::StringArray& files, int x, int y) override { fileDragMove (files, x, y); }
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray&) override { dropHighlight.reset(); }
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails&) override { return true; }
    void itemDragEnter (const SourceDetails& details) override { itemDragMove (details); }
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails&) override { dropHighlight.reset(); }
    void itemDropped (const SourceDetails& details) override;

    bool isShowingDropHighlight() const noexcept { return dropHighlight != nullptr; }
    juce::Rectangle<int> getDropHighlightBounds() const;

    juce::String selectedFolder;

    class TargetGroupHighlight : public juce::Component
    {
    public:
        TargetGroupHighlight();
        void setTarget (juce::TreeViewItem* item);
        juce::TreeViewItem* getTarget() const noexcept { return target; }
        void paint (juce::Graphics&) override;

    private:
        juce::TreeViewItem* target = nullptr;
    };

private:
    PresetTreeItem* itemAtY (int y) const;
    void dragMovedOver (juce::Point<int> position, const std::function<bool (PresetTreeItem&)>& interested);

    std::unique_ptr<TargetGroupHighlight> dropHighlight;
    KSPresetManager* manager;
};

class PresetTreeItem : public juce::TreeViewItem
{
public:
    PresetTreeItem (PresetTreeComponent& owner, const KSPresetFolder& node);
    ~PresetTreeItem() override;

    int getItemWidth() const override { return -1; }
    int getItemHeight() const override { return 26; }
    bool mightContainSubItems() override { return true; }
    juce::String getAccessibilityName() override { return "Folder Name:" + name; }
    juce::String getUniqueName() const override { return path; }

    void itemOpennessChanged (bool isNowOpen) override;
    std::unique_ptr<juce::Component> createItemComponent() override;
    void paintItem (juce::Graphics&, int width, int height) override;
    void itemClicked (const juce::MouseEvent&) override;
    void itemDoubleClicked (const juce::MouseEvent&) override;
    juce::var getDragSourceDescription() override { return {}; }
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int insertIndex) override;
    bool isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails&) override;
    void itemDropped (const juce::DragAndDropTarget::SourceDetails&, int insertIndex) override;

    // Opens a closed item and closes an open one.
    void toggle();
    // Shows the chevron only while the folder has sub-folders.
    void refreshExpandButton();

    PresetTreeComponent& owner;
    juce::String name, path;
    bool hasSubFolders = false;
    bool rowHovered = false;
    juce::Component* rowComponent = nullptr;
};

class TreeItemComponent : public juce::Component, public juce::Button::Listener
{
public:
    explicit TreeItemComponent (PresetTreeItem& item);
    ~TreeItemComponent() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    juce::Button& getExpandButton();
    PresetTreeItem& getItem() const noexcept { return item; }

    // Screen readers meet a row as a label "Tree Item" whose text names the
    // folder; pressing it selects the folder and toggling it opens or closes it.
    class TreeItemAccessibilityHandler : public juce::AccessibilityHandler
    {
    public:
        explicit TreeItemAccessibilityHandler (TreeItemComponent& row);
        juce::String getTitle() const override { return "Tree Item"; }
        juce::AccessibleState getCurrentState() const override;

        class LabelValueInterface : public juce::AccessibilityTextValueInterface
        {
        public:
            explicit LabelValueInterface (TreeItemComponent& r) : row (r) {}
            bool isReadOnly() const override { return true; }
            juce::String getCurrentValueAsString() const override { return "Folder:" + row.item.name; }
            void setValueAsString (const juce::String&) override {}

        private:
            TreeItemComponent& row;
        };

    private:
        TreeItemComponent& row;
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    void logMouse (const char* what);

    PresetTreeItem& item;
    juce::Image folderImage;
    std::unique_ptr<KSDualStateButton> expandButton;
};
