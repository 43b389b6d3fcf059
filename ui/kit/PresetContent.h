#pragma once

#include "presets/KSPresetManager.h"
#include "ui/kit/KSTableListBoxV1.h"
#include "ui/kit/KSWindowWhite.h"
#include "ui/kit/PresetTreeComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class KFGParameterList;
class FXClickButton;
class FXClickTextButton;
class FXImageButton;
class FXLabelWhite;
class KSSimpleComboBox;

// The content of a preset browser window: the folder tree on the left, the
// table of the chosen folder's presets on the right (a filtered, sorted copy
// of the manager's records), the folder and refresh buttons above it and the
// category and search row below. The kinds supply the columns, cell texts,
// filter, sort and load. Opening a row makes the window (the parent, a change
// broadcaster) send its change message. Message thread only.
class PresetContent : public WhiteComponent,
                      public KSTableListBoxModel,
                      public juce::ComboBox::Listener,
                      public juce::ChangeListener,
                      public juce::Button::Listener,
                      public juce::Label::Listener,
                      public juce::ActionListener,
                      public juce::DragAndDropContainer
{
public:
    static constexpr int minTreeWidthDefault = 190;

    PresetContent (juce::Component* window, KFGParameterList* parameterList, int kind, KSPresetManager* manager);
    ~PresetContent() override;

    // The kind's operations, in this order.
    virtual void sortPresetList() = 0;
    // Loads the file; onLoaded runs only when it loaded.
    virtual void openPreset (const juce::String& path, std::function<void()> onLoaded) = 0;
    virtual int getRatingColumnId() const = 0;
    virtual juce::String getCellText (int row, int columnId) const = 0;
    virtual juce::String getColumnTitle (int columnId) const = 0;
    // Rebuilds the rows from the source and shows them.
    virtual void filterPresets (const std::vector<KSPresetInfo>& source) = 0;

    // Rescans the library, then lists and rebuilds the tree.
    void refreshPresetList (bool keepFolderSelection);
    // The whole library while a search text is present, else the selected folder.
    void applyFilter();
    bool isSearchActive() const;
    void selectCurrentPresetRow();
    void showCurrentPreset();
    // Writes the rating into the file and, when written, into the manager's records.
    bool writeRating (const juce::String& path, int rating);

    int getNumRows() override { return (int) presets.size(); }
    void paintRowBackground (juce::Graphics&, int, int, int, bool) override {}
    void paintCell (juce::Graphics&, int, int, int, int, bool) override {}
    juce::Component* refreshComponentForCell (int row, int columnId, bool isSelected,
                                              juce::Component* existing) override;
    void sortOrderChanged (int columnId, bool forwards) override;
    void returnKeyPressed (int row) override { rowActivated (row); }
    juce::var getDragSourceDescription (const juce::SparseSet<int>&) override { return {}; }
    void rowActivated (int row) override;

    void comboBoxChanged (juce::ComboBox* box) override;
    void labelTextChanged (juce::Label* label) override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void actionListenerCallback (const juce::String& message) override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;

    const std::vector<KSPresetInfo>& getPresets() const noexcept { return presets; }
    KSPresetManager* getManager() const noexcept { return manager; }
    int getKind() const noexcept { return kind; }
    int getTreeWidth() const noexcept { return treeWidth; }

    KSPresetManager* manager;
    PresetTreeComponent tree;
    KFGParameterList* parameterList;
    juce::ComponentBoundsConstrainer treeConstrainer;
    juce::String title;
    std::unique_ptr<KSTableListBoxV1> table;
    std::unique_ptr<juce::ResizableEdgeComponent> treeResizer;
    std::unique_ptr<KSSimpleComboBox> categoryBox;
    std::unique_ptr<FXImageButton> kindImage;
    std::unique_ptr<FXClickButton> searchButton;
    std::unique_ptr<FXLabelWhite> searchLabel;
    std::unique_ptr<FXClickButton> refreshButton;
    std::unique_ptr<FXClickTextButton> folderButton;

protected:
    // What every kind's filter ends with: sort, show, select the current
    // preset's row and log the count.
    void showFilteredRows();
    // The category box's text while it filters, else empty.
    juce::String activeCategory() const;
    // The search text while it is a search ("*" alone is none), else empty.
    juce::String activeSearch() const;
    // Table, tree pane, resizer and title, as every kind builds them.
    void buildTableAndTree (const juce::StringArray& headers, const std::vector<std::array<int, 2>>& widths);
    void placeTreeTableAndColumns (bool setColumnWidths);
    // Selects the rows showing this path; the last stays selected.
    void selectRowsWithPath (const juce::String& path);
    int textWidth (const juce::String& key) const;
    // The folder path's place in the header band, right of the title.
    void placeFolderButton (int tableX, int y);
    static constexpr int titleX = 58;

    int kind;
    int sortColumnId = -1;
    bool sortForwards = true;
    int treeWidth = minTreeWidthDefault;
    std::vector<float> columnProportions;
    std::vector<KSPresetInfo> presets;
    int minTreeWidth = minTreeWidthDefault;
    std::unique_ptr<juce::FileChooser> folderChooser;

private:
    bool placingTree = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetContent)
};

// The browser of effect presets (kinds 1 to 4) and amp presets (kind 10):
// name, time, author, stars and category. 820 x 420; the first refresh from
// the bar fills it.
class FXPresetContent : public PresetContent
{
public:
    FXPresetContent (juce::Component* window, KFGParameterList* parameterList, int kind);
    ~FXPresetContent() override;

    void sortPresetList() override;
    void openPreset (const juce::String& path, std::function<void()> onLoaded) override;
    int getRatingColumnId() const override { return 4; }
    juce::String getCellText (int row, int columnId) const override;
    juce::String getColumnTitle (int columnId) const override;
    void filterPresets (const std::vector<KSPresetInfo>& source) override;

    juce::StringArray columnTitles;
};
