/*
 * Builds the global preset page on top of the general preset browser and supplies what differs:
 * its columns, three more filter boxes and a guarded load. The constructor makes the table and
 * boxes first and sets the size last, because the layout code places them without null tests.
 * filterPresets gathers the category, the three box choices and the search text into one filter,
 * replaces the row list with the matches and shows it. A load goes through openPreset, which asks
 * first when the parameters have been modified.
 */
#include "ui/kit/GlobalPresetContent.h"

#include "KSKitPictures.h"
#include "base/KSTranslations.h"
#include "params/KFGParameterList.h"
#include "presets/GlobalPresetRules.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSSimpleComboBox.h"

#include <cmath>

namespace
{
    // Id 1 is reserved for the "All" entry, so the ids in the items must start at 2. An entry with
    // an empty text is left out while the others keep their ids: with 2, 3 and 4 given and 3
    // empty, the box holds 1, 2 and 4.
    std::unique_ptr<KSSimpleComboBox> makeFilterBox (juce::ComboBox::Listener* listener,
                                                     const std::vector<std::pair<int, juce::String>>& items,
                                                     const char* tooltipKey)
    {
        auto box = std::make_unique<KSSimpleComboBox> (listener, KSKitPictures::combo_white_png,
                                                       KSKitPictures::combo_white_pngSize, true);
        box->addItem (KSTranslations::translate ("All"), 1);
        for (const auto& [id, text] : items)
            if (text.isNotEmpty())
                box->addItem (text, id);
        // Chosen silently, because the listener is the page itself, which is still being
        // constructed.
        box->setSelectedId (1, juce::dontSendNotification);
        box->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
        box->setTooltip (KSTranslations::translate (tooltipKey));
        return box;
    }

    // Numbers the names from 2, leaving 1 to "All": three names get the ids 2, 3 and 4. The names
    // stay untranslated, and filterText later hands the same text to the filter.
    template <size_t N>
    std::vector<std::pair<int, juce::String>> itemsOf (const char* const (&names)[N])
    {
        std::vector<std::pair<int, juce::String>> items;
        for (size_t i = 0; i < N; ++i)
            items.emplace_back ((int) i + 2, names[i]);
        return items;
    }
}

GlobalPresetContent::GlobalPresetContent (juce::Component* window, KFGParameterList* list)
    : PresetContent (window, list, 0, presetManagerForKind (list, 0, nullptr))
{
    kindImage = std::make_unique<FXImageButton> (nullptr);
    // The lower 54 x 54 square of the picture; resized shows the button at 27 x 27, half that
    // size.
    kindImage->setImage (KSImageCache::getFromMemory (KSKitPictures::global_preset_icon_png,
                                                      KSKitPictures::global_preset_icon_pngSize)
                             .getClippedImage ({ 0, 54, 54, 54 }));
    addAndMakeVisible (*kindImage);

    // Headers, widths and proportions are filled in one pass, so entry i of each belongs to the
    // same column.
    juce::StringArray headers;
    std::vector<std::array<int, 2>> widths;
    for (const auto& column : GlobalPresetRules::columns)
    {
        headers.add (column.header);
        widths.push_back ({ column.width, column.minimumWidth });
        columnProportions.push_back (column.share);
    }
    buildTableAndTree (headers, widths);

    typeBox = makeFilterBox (this, itemsOf (GlobalPresetRules::PresetTypeNames), "PLTypeBox");
    addAndMakeVisible (*typeBox);
    distBox = makeFilterBox (this, itemsOf (GlobalPresetRules::DistortionTypeNames), "PLDistBox");
    addAndMakeVisible (*distBox);
    libBox = makeFilterBox (this, GlobalPresetRules::libraryItems(), "PLLibBox");
    addAndMakeVisible (*libBox);

    // Setting the size runs resized at once, so the table, the tree and the filter boxes must
    // exist by now.
    setSize (GlobalPresetRules::pageWidth, GlobalPresetRules::pageHeight);
    if (manager != nullptr)
        filterPresets (manager->getPresetsInFolder (tree.selectedFolder));
}

GlobalPresetContent::~GlobalPresetContent()
{
    // The boxes let go of the shared look-and-feel before they are destroyed, as JUCE expects.
    for (auto* box : { libBox.get(), distBox.get(), typeBox.get() })
        if (box != nullptr)
            box->setLookAndFeel (nullptr);
    libBox.reset();
    distBox.reset();
    typeBox.reset();
}

void GlobalPresetContent::sortPresetList() { GlobalPresetRules::sortList (presets, sortColumnId, sortForwards); }

// onLoaded runs only when the manager reports a successful load; a declined question or a failed
// load leaves it uncalled.
void GlobalPresetContent::openPreset (const juce::String& path, std::function<void()> onLoaded)
{
    if (manager == nullptr)
        return;
    // The answer can come after the page has been deleted, so the page is held by a SafePointer
    // and the path by value. Answer 1 means go ahead; another value drops the request.
    auto load = [self = juce::Component::SafePointer<GlobalPresetContent> (this), path,
                 onLoaded = std::move (onLoaded)] (int answer) {
        if (self == nullptr || answer != 1 || self->manager == nullptr)
            return;
        if (self->manager->loadPreset (path) && onLoaded)
            onLoaded();
    };
    // With nothing modified, or no parameter list to ask, the same function is called directly
    // with the agreeing answer.
    if (parameterList != nullptr && parameterList->isModified())
        KSPresetLaunchers::showBox (makePresetUnsavedWarning (this), std::move (load));
    else
        load (1);
}

int GlobalPresetContent::getRatingColumnId() const { return GlobalPresetRules::ratingColumnId; }

juce::String GlobalPresetContent::getCellText (int row, int columnId) const
{
    return GlobalPresetRules::getCellText (presets, row, columnId);
}

juce::String GlobalPresetContent::getColumnTitle (int columnId) const
{
    return GlobalPresetRules::getColumnTitle (columnId);
}

// Gives an empty string for a missing box or for id 1, so the translated word "All" is not passed
// on as a value to match.
juce::String GlobalPresetContent::filterText (const KSSimpleComboBox* box) const
{
    return box != nullptr && box->getSelectedId() != 1 ? box->getText() : juce::String();
}

void GlobalPresetContent::filterPresets (const std::vector<KSPresetInfo>& source)
{
    juce::Logger::writeToLog ("start to filtering preset files");
    GlobalPresetRules::Filter filter;
    filter.category = activeCategory();
    filter.type = filterText (typeBox.get());
    filter.lib = filterText (libBox.get());
    filter.dist = filterText (distBox.get());
    filter.search = activeSearch();
    presets = GlobalPresetRules::filterList (source, filter);
    showFilteredRows();
}

void GlobalPresetContent::comboBoxChanged (juce::ComboBox* box)
{
    // The category box is listed too, because this override does not call the base class's
    // handler.
    if (box == categoryBox.get() || box == typeBox.get() || box == distBox.get() || box == libBox.get())
        applyFilter();
}

void GlobalPresetContent::paint (juce::Graphics& g)
{
    WhiteComponent::paint (g);
    const auto titleFont = getUIFontMedium();
    g.setFont (titleFont);
    g.setColour (juce::Colour (0xff3c3c3c));
    // The width is rounded up, since a title 80.3 px wide in an 80 px box could be shortened.
    g.drawText (title, 58, 25, (int) std::ceil (titleFont.getStringWidthFloat (title)), 18,
                juce::Justification::centred, true);

    g.setFont (getUIFont());
    g.setColour (juce::Colour (0xff000000));
    const std::pair<const KSSimpleComboBox*, const char*> labels[] {
        { categoryBox.get(), "Cat" }, { typeBox.get(), "Type" }, { libBox.get(), "Lib" }, { distBox.get(), "Dist" }
    };
    for (const auto& [box, key] : labels)
    {
        if (box == nullptr)
            continue;
        const auto w = textWidth (key);
        // Each label ends 10 px before its box: with the box at 200 and a 30 px label, the text
        // runs from 160 to 190. resized passes the same four widths to the row layout, so a
        // changed key must change in both places.
        g.drawText (KSTranslations::translate (key), box->getX() - w - 10, box->getY(), w, 26, juce::Justification::centred, true);
    }
}

void GlobalPresetContent::resized()
{
    WhiteComponent::resized();
    // Leaves 61 px above and 61 px below the tree: at a height of 420 it is 298 high and ends at
    // 359.
    const auto h = getHeight() - 122;
    // A change of width alone keeps the tree's current bounds.
    if (tree.getWidth() <= 0 || tree.getHeight() != h)
        tree.setBounds (11, 61, treeWidth, h);
    placeTreeTableAndColumns (true);

    const auto row = GlobalPresetRules::layoutFilterRow (getWidth(), getHeight(), textWidth ("Cat"), textWidth ("Type"),
                                                         textWidth ("Lib"), textWidth ("Dist"));
    categoryBox->setBounds (row.category, row.y, 100, 26);
    typeBox->setBounds (row.type, row.y, 100, 26);
    libBox->setBounds (row.lib, row.y, 100, 26);
    distBox->setBounds (row.dist, row.y, 100, 26);
    searchButton->setBounds (row.searchButton, row.y, 26, 26);
    searchLabel->setBounds (row.searchField, row.y, 200, 26);

    kindImage->setBounds (22, 21, 27, 27);
    // Lines up with the table, so the table must be placed first. With the table at x = 300 the
    // folder button ends at 960 and the refresh button starts at 970.
    folderButton->setBounds (table->getX(), 21, 660, 26);
    refreshButton->setBounds (folderButton->getRight() + 10, folderButton->getY(), 26, 26);
}
