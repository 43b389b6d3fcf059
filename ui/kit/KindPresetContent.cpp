/*
 * Fills in the parts of the preset browser that differ by kind, working from a rule table. The
 * base class and this one share the list in presets: filterPresets() fills it from the source,
 * sortPresetList() orders it, and getCellText() reads it by row, so a row number means a place in
 * the filtered, sorted list. A subclass may add a second filter box, which then joins the filter,
 * the painting and the layout.
 */
#include "ui/kit/KindPresetContent.h"

#include "base/KSTranslations.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSSimpleComboBox.h"

#include <array>
#include <cmath>

// The rule table is held by reference and must outlive the page.
KindPresetContent::KindPresetContent (juce::Component* window, KFGParameterList* list, int k,
                                      const KindPresetRules::KindTable& kindRules, const void* imageData, int imageSize)
    : PresetContent (window, list, k, presetManagerForKind (list, k, nullptr)), rules (kindRules)
{
    juce::StringArray headers;
    std::vector<std::array<int, 2>> widths;
    for (int i = 0; i < rules.numColumns; ++i)
    {
        const auto& column = rules.columns[i];
        headers.add (column.header);
        columnTitles.add (column.title);
        widths.push_back ({ column.width, column.width });
        columnProportions.push_back (column.share);
    }

    kindImage = std::make_unique<FXImageButton> (nullptr, imageData, imageSize);
    addAndMakeVisible (*kindImage);
    // Comes last, once the titles and proportions of the columns are in place.
    buildTableAndTree (headers, widths);
}

KindPresetContent::~KindPresetContent()
{
    if (secondFilterBox != nullptr)
        secondFilterBox->setLookAndFeel (nullptr);
}

void KindPresetContent::addSecondFilterBox (const char* const* names, int numNames, const void* imageData,
                                            int imageSize, const char* tooltipKey, const char* labelKey, int offset)
{
    secondFilterBox = std::make_unique<KSSimpleComboBox> (this, imageData, imageSize, true);
    secondFilterBox->addItem (KSTranslations::translate ("All"), 1);
    for (int i = 0; i < numNames; ++i)
        if (juce::String (names[i]).isNotEmpty())
            secondFilterBox->addItem (names[i], i + 2);
    // Set without a notification, so building the box doesn't start a filter run.
    secondFilterBox->setSelectedId (1, juce::dontSendNotification);
    secondFilterBox->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    secondFilterBox->setTooltip (KSTranslations::translate (tooltipKey));
    addAndMakeVisible (*secondFilterBox);
    // The key is stored untranslated; paint() translates it at each draw.
    secondLabelKey = labelKey;
    bottomRowOffset = offset;
}

void KindPresetContent::sortPresetList() { KindPresetRules::sortList (rules, presets, sortColumnId, sortForwards); }

juce::String KindPresetContent::getCellText (int row, int columnId) const
{
    return KindPresetRules::getCellText (rules, presets, row, columnId);
}

juce::String KindPresetContent::getColumnTitle (int columnId) const
{
    // From the page's own titles: the table asks for them for every cell it shows.
    return columnId >= 1 && columnId <= columnTitles.size() ? columnTitles[columnId - 1] : juce::String();
}

void KindPresetContent::filterPresets (const std::vector<KSPresetInfo>& source)
{
    KindPresetRules::Filter filter;
    filter.category = activeCategory();
    // "All" is recognised by its id, since its text is translated. In that case filter.second
    // keeps its default.
    if (secondFilterBox != nullptr && secondFilterBox->getSelectedId() != 1)
        filter.second = secondFilterBox->getText();
    filter.search = activeSearch();
    KindPresetRules::filterList (rules, source, filter, presets);
    showFilteredRows();
}

void KindPresetContent::comboBoxChanged (juce::ComboBox* box)
{
    // The null test keeps a null argument from matching a second box that doesn't exist.
    if (box == categoryBox.get() || (box != nullptr && box == secondFilterBox.get()))
        applyFilter();
}

void KindPresetContent::paint (juce::Graphics& g)
{
    PresetContent::paint (g);
    if (secondFilterBox == nullptr)
        return;
    g.setFont (getUIFont());
    g.setColour (juce::Colour (0xff000000));
    // The label ends 10 pixels left of the box and shares its height of 26.
    const auto w = textWidth (secondLabelKey);
    g.drawText (KSTranslations::translate (secondLabelKey), secondFilterBox->getX() - w - 10, secondFilterBox->getY(), w, 26,
                juce::Justification::centred, true);
}

void KindPresetContent::resized()
{
    // The base lays out the page first; the lines below then move its bottom row to make room for
    // the second box.
    PresetContent::resized();
    if (secondFilterBox == nullptr)
        return;

    // The bottom row carries both boxes, centred with their labels.
    const auto w = getWidth();
    const auto y = getHeight() - bottomRowOffset;
    const auto c = textWidth ("Cat");
    const auto t = textWidth (secondLabelKey);
    // With w = 800, c = 30 and t = 60, x0 is 30 + 194 / 2 + 20 = 147. The boxes then start at 147
    // and 337, the search button at 457 and the search field at 493, ending at 693. The second
    // label, from 267 to 327, fits between the boxes.
    const auto x0 = c + (w - c - t - 516) / 2 + 20;
    categoryBox->setBounds (x0, y, 100, 26);
    secondFilterBox->setBounds (x0 + t + 130, y, 100, 26);
    searchButton->setBounds (x0 + t + 250, y, 26, 26);
    searchLabel->setBounds (x0 + t + 286, y, 200, 26);

    if (table != nullptr)
        placeFolderButton (table->getX(), 21);
    else
        refreshButton->setBounds (folderButton->getRight() + 10, folderButton->getY(), 26, 26);
}
