/*
 * Runs the pages that list preset files: a folder tree, a table with sorting and star ratings, and
 * a row of filters. To list files, a source list goes to filterPresets, which fills presets and
 * calls showFilteredRows to sort it, renew the table and select the current preset. presets is a
 * filtered copy, so row numbers hold only until the next filter or sort, and files are matched by
 * path. FXPresetContent calls buildTableAndTree in its constructor and sets its size afterwards.
 * Opening a row loads the file and then tells the listeners of the enclosing window.
 */
#include "ui/kit/PresetContent.h"

#include "KSKitPictures.h"
#include "base/KSTranslations.h"
#include "base/MusicalVocabulary.h"
#include "presets/GlobalPresetRules.h"
#include "presets/KSPresetRating.h"
#include "ui/kit/FXClickButton.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSPresetKinds.h"
#include "ui/kit/KSPresetLaunchers.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSStarsV4.h"
#include "ui/kit/PresetSaveDialog.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace
{
    constexpr int treeX = 11, treeY = 61;
    constexpr juce::uint32 titleColour = 0xff3c3c3c;
    constexpr int tableColumnFlags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable
                                     | juce::TableHeaderComponent::sortable;

    // An empty path equals only another empty one, and no juce::File is made from it. Other paths
    // compare as files, which ignores case on Windows and macOS.
    bool sameFile (const juce::String& a, const juce::String& b)
    {
        if (a.isEmpty() || b.isEmpty())
            return a == b;
        return juce::File (a) == juce::File (b);
    }

    // The folder of /lib/Rock/a.x is /lib/Rock; an empty path gives an empty folder, which
    // sameFile then matches to no real one.
    juce::String folderOf (const juce::String& path)
    {
        return path.isEmpty() ? juce::String() : juce::File (path).getParentDirectory().getFullPathName();
    }
}

//==============================================================================
PresetContent::PresetContent (juce::Component* window, KFGParameterList* list, int k, KSPresetManager* m)
    : WhiteComponent (window, true), manager (m), tree (m), parameterList (list), kind (k)
{
    if (manager != nullptr)
        manager->addActionListener (this);

    folderButton = std::make_unique<FXClickTextButton> (this, nullptr, 0);
    folderButton->useFlatStyle();
    folderButton->setTextColour (juce::Colour (titleColour));
    folderButton->setName ("url");
    folderButton->setButtonText (manager != nullptr ? manager->getRootPath() : juce::String());
    addAndMakeVisible (*folderButton);

    searchButton = std::make_unique<FXClickButton> (this, KSKitPictures::preset_search_png,
                                                    KSKitPictures::preset_search_pngSize);
    searchButton->setButtonText (KSTranslations::translate ("__search"));
    addAndMakeVisible (*searchButton);

    refreshButton = std::make_unique<FXClickButton> (this, KSKitPictures::preset_refresh_png,
                                                     KSKitPictures::preset_refresh_pngSize);
    refreshButton->setButtonText (KSTranslations::translate ("__refresh"));
    addAndMakeVisible (*refreshButton);

    searchLabel = std::make_unique<FXLabelWhite> (this, nullptr, 0, false);
    searchLabel->setEditable (true, false, false);
    searchLabel->setTooltip (KSTranslations::translate ("SearchLbl"));
    addAndMakeVisible (*searchLabel);

    categoryBox = std::make_unique<KSSimpleComboBox> (this, KSKitPictures::combo_white_png,
                                                      KSKitPictures::combo_white_pngSize, true);
    categoryBox->addItem (KSTranslations::translate ("All"), 1);
    // Id 1 is taken by All, so the genre at index i gets i + 2: index 3 becomes id 5. Empty names
    // are left out without moving the ids after them.
    for (int i = 0; i < (int) std::size (GenreNames); ++i)
        if (juce::String (GenreNames[i]).isNotEmpty())
            categoryBox->addItem (GenreNames[i], i + 2);
    // Silent, because a notification would lead to filterPresets, which belongs to the derived
    // page, and that is not built yet.
    categoryBox->setSelectedId (1, juce::dontSendNotification);
    categoryBox->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    categoryBox->setTooltip (KSTranslations::translate ("PLCatBox"));
    addAndMakeVisible (*categoryBox);
}

PresetContent::~PresetContent()
{
    // The kind's part is gone by now: the table must not ask it for cells
    // while the children below are taken down.
    if (table != nullptr)
        table->setModel (nullptr);
    if (manager != nullptr)
        manager->removeActionListener (this);
    tree.removeChangeListener (this);
    folderChooser.reset();
    folderButton.reset();
    refreshButton.reset();
    searchLabel.reset();
    searchButton.reset();
    kindImage.reset();
    if (categoryBox != nullptr)
        categoryBox->setLookAndFeel (nullptr);
    categoryBox.reset();
    treeResizer.reset();
    table.reset();
}

// Called from the derived constructor, as the columns differ between pages. Every pair in widths
// is the starting and the least width: { 120, 40 } opens at 120 px and can be narrowed to 40.
// widths needs an entry for each header.
void PresetContent::buildTableAndTree (const juce::StringArray& headers, const std::vector<std::array<int, 2>>& widths)
{
    table = std::make_unique<KSTableListBoxV1> ("Presets", this);
    table->getHeader().setName ("CenterLeft");
    // Column ids count from 1, since JUCE keeps 0 for no column. The -1 sets no greatest width.
    for (int i = 0; i < headers.size(); ++i)
        table->getHeader().addColumn (headers[i], i + 1, widths[(size_t) i][0], widths[(size_t) i][1], -1,
                                      tableColumnFlags);
    addAndMakeVisible (*table);

    addAndMakeVisible (tree);
    tree.addChangeListener (this);
    treeConstrainer.setMinimumWidth (60);
    treeResizer = std::make_unique<juce::ResizableEdgeComponent> (&tree, &treeConstrainer,
                                                                  juce::ResizableEdgeComponent::rightEdge);
    addAndMakeVisible (*treeResizer);
    title = manager != nullptr ? manager->getFolderName() : juce::String();
}

//==============================================================================
bool PresetContent::isSearchActive() const { return searchLabel != nullptr && searchLabel->getText().isNotEmpty(); }

// An empty result means no category filter. All is recognised by its id, as its text depends on
// the language.
juce::String PresetContent::activeCategory() const
{
    return categoryBox != nullptr && categoryBox->getSelectedId() != 1 ? categoryBox->getText() : juce::String();
}

// GlobalPresetRules decides which text is worth searching for. Text it turns down still makes
// applyFilter list the whole library, but no row is dropped for it.
juce::String PresetContent::activeSearch() const
{
    const auto text = searchLabel != nullptr ? searchLabel->getText() : juce::String();
    return GlobalPresetRules::isSearchActive (text) ? text : juce::String();
}

void PresetContent::applyFilter()
{
    if (manager == nullptr)
        return;
    if (isSearchActive())
        filterPresets (manager->getPresetList());
    else
        filterPresets (manager->getPresetsInFolder (tree.selectedFolder));
}

void PresetContent::showFilteredRows()
{
    sortPresetList();
    if (table != nullptr)
    {
        // Old selections are row numbers of the previous list, so they are dropped before the
        // table learns the new row count. The current preset is then selected anew by its path.
        table->deselectAllRows();
        table->updateContent();
    }
    selectCurrentPresetRow();
    if (table != nullptr)
        table->repaint();
    juce::Logger::writeToLog ("finishing filtering preset files:" + juce::String ((int) presets.size()));
}

void PresetContent::refreshPresetList (bool keepFolderSelection)
{
    if (manager == nullptr)
        return;
    // The rescan finds the current file again by its path, without a message.
    manager->rescanAll();
    // Must follow the rescan, or it would list the records from before it. The tree is rebuilt
    // last, so this listing still uses the folder selected until now.
    applyFilter();
    tree.rebuildTree (keepFolderSelection);
}

void PresetContent::selectRowsWithPath (const juce::String& path)
{
    if (table == nullptr || path.isEmpty())
        return;
    for (int row = 0; row < (int) presets.size(); ++row)
        if (sameFile (presets[(size_t) row].path, path))
            table->selectRow (row);
}

void PresetContent::selectCurrentPresetRow()
{
    // Rows are matched by path: two folders (or two extensions) may hold the
    // same name, and Return would open the wrong one.
    if (manager != nullptr)
        selectRowsWithPath (manager->getCurrentPresetInfo().path);
}

void PresetContent::showCurrentPreset()
{
    if (manager == nullptr || table == nullptr)
        return;
    const auto current = manager->getCurrentPresetInfo();
    const auto folder = folderOf (current.path);
    if (folder.isNotEmpty() && ! sameFile (folder, tree.selectedFolder))
    {
        // The tree's change message lists that folder, which selects the row.
        tree.selectFolder (folder);
        return;
    }
    // Reached when the folder is already shown or there is none, so the row is looked for
    // directly. If a filter hides it, the old selection stays.
    for (int row = 0; row < (int) presets.size(); ++row)
        if (sameFile (presets[(size_t) row].path, current.path))
        {
            table->selectRow (row);
            return;
        }
}

// The file is written first and the manager's record follows only on success, so the record does
// not show a rating that never reached the disk. The caller updates its own rows in presets.
bool PresetContent::writeRating (const juce::String& path, int rating)
{
    if (! KSPresetRating::write (juce::File (path), rating))
        return false;
    if (manager != nullptr)
        manager->setRecordRating (path, (float) rating);
    return true;
}

//==============================================================================
juce::Component* PresetContent::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    // JUCE hands over the existing cell component: it must be deleted or returned. The table also
    // asks for rows past the end, to fill its visible height, and those get none.
    if (row < 0 || row >= (int) presets.size())
    {
        delete existing;
        return nullptr;
    }

    if (columnId == getRatingColumnId())
    {
        auto* stars = dynamic_cast<KSStarsV4*> (existing);
        if (stars == nullptr)
        {
            delete existing;
            stars = new KSStarsV4 (this);
        }
        stars->setRating (GlobalPresetRules::starsFor (presets[(size_t) row].rating));
        // Components are reused for other rows while scrolling. changeListenerCallback finds the
        // record through this number, so it must be renewed on each call.
        stars->row = row;
        return stars;
    }

    auto* label = dynamic_cast<ReadonlyLabelAccessible*> (existing);
    if (label == nullptr)
    {
        delete existing;
        label = new ReadonlyLabelAccessible (UIFontSmall.toFont(), juce::Colour (0xff000000),
                                             juce::Justification::centredLeft);
        // A long name or author ends visibly instead of running into the next column.
        label->overflow = ReadonlyLabelAccessible::Overflow::ellipsis;
    }
    label->setText (getColumnTitle (columnId), getCellText (row, columnId));
    label->repaint();
    return label;
}

void PresetContent::sortOrderChanged (int columnId, bool forwards)
{
    sortColumnId = columnId;
    sortForwards = forwards;
    sortPresetList();
    if (table == nullptr)
        return;
    table->deselectAllRows();
    table->updateContent();
    selectCurrentPresetRow();
    table->repaint();
}

void PresetContent::rowActivated (int row)
{
    if (row < 0 || row >= (int) presets.size())
        return;
    // A copy of the path stays valid even if presets is refilled while the file loads.
    const auto path = presets[(size_t) row].path;
    // The page may be closed before the load reports back; the callback then does nothing.
    juce::Component::SafePointer<PresetContent> self (this);
    openPreset (path, [self, path] {
        if (self == nullptr)
            return;
        // These kinds' loaders leave making the file current to the page.
        if (self->kind == 7 || self->kind == 8 || self->kind == 9)
            if (self->manager != nullptr)
                self->manager->setCurrentPreset (path, true);
        // A preset bar that opened the window writes its name again on this message.
        if (auto* window = dynamic_cast<juce::ChangeBroadcaster*> (self->getParentComponent()))
            window->sendChangeMessage();
    });
}

//==============================================================================
void PresetContent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == categoryBox.get())
        applyFilter();
}

void PresetContent::labelTextChanged (juce::Label* label)
{
    if (label == searchLabel.get())
        applyFilter();
}

void PresetContent::buttonClicked (juce::Button* button)
{
    if (button == searchButton.get())
    {
        applyFilter();
    }
    else if (button == refreshButton.get())
    {
        refreshPresetList (true);
    }
    else if (button == folderButton.get() && manager != nullptr)
    {
        const auto flags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories;
        juce::Component::SafePointer<PresetContent> self (this);
        // The chooser reports back later and is held in a member so that it lives until the answer
        // comes; the callback tests whether the page still does. Cancelling gives no results and
        // changes nothing.
        folderChooser = KSPresetLaunchers::launchChooser (
            { KSTranslations::translate ("Select a folder where the presets are stored"), juce::File (manager->getRootPath()), {}, flags },
            [self] (const juce::Array<juce::File>& results) {
                if (self == nullptr || results.isEmpty())
                    return;
                const auto path = results.getFirst().getFullPathName();
                if (path.isEmpty() || self->manager == nullptr)
                    return;
                self->manager->setPresetDirectory (path);
                self->folderButton->setButtonText (path);
                self->tree.rebuildTree (false);
                // The current preset may lie outside the new library; then its root is shown.
                const juce::File newRoot (self->manager->getRootPath());
                // With the library moved to /B and /A/Rock still selected, the selection falls
                // back to /B; /B/Rock would stay.
                const juce::File shown (self->tree.selectedFolder);
                if (shown != newRoot && ! shown.isAChildOf (newRoot))
                    self->tree.selectFolder (newRoot.getFullPathName());
                self->filterPresets (self->manager->getPresetsInFolder (self->tree.selectedFolder));
            });
    }
}

void PresetContent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &tree)
    {
        // A click on a folder lists that folder even while search text is present; the text then
        // filters within it.
        if (manager != nullptr)
            filterPresets (manager->getPresetsInFolder (tree.selectedFolder));
        return;
    }
    if (auto* stars = dynamic_cast<KSStarsV4*> (source))
    {
        const auto row = stars->row;
        if (row < 0 || row >= (int) presets.size())
            return;
        const auto rating = stars->getRating();
        const auto path = presets[(size_t) row].path;
        juce::Logger::writeToLog ("row:" + juce::String (row) + ", change rating:" + juce::String (rating));
        // The stars stand for what the file holds: they change only once it was written.
        if (writeRating (path, rating))
        {
            // Updated in place, without a new filter or sort, so the row does not jump away under
            // the mouse.
            for (auto& record : presets)
                if (record.path == path)
                    record.rating = (float) rating;
            return;
        }
        // The click already changed the stars, so they are set back to the rating still on record.
        stars->setRating (GlobalPresetRules::starsFor (presets[(size_t) row].rating));
        stars->repaint();
        KSPresetLaunchers::showBox (makeSaveFailedWarning (this), nullptr);
    }
}

void PresetContent::actionListenerCallback (const juce::String& message)
{
    if (manager == nullptr)
        return;
    // Messages read code, colon, path. Only the first colon splits, so 2:C:/lib/a.x gives code 2
    // and the path C:/lib/a.x. Text without a colon counts as a code with an empty path, and a
    // code with anything but digits is ignored.
    const auto codeText = message.upToFirstOccurrenceOf (":", false, false);
    if (codeText.isEmpty() || ! codeText.containsOnly ("0123456789"))
        return;
    const auto code = codeText.getIntValue();
    const auto argument = message.fromFirstOccurrenceOf (":", false, false);
    // Codes 1 to 3 carry a file, so its folder is compared. Codes 4 to 6 carry a folder and use
    // the argument itself.
    const auto inSelectedFolder = sameFile (folderOf (argument), tree.selectedFolder);

    switch (code)
    {
        case 0: showCurrentPreset(); break;
        case 1:
            if (isSearchActive())
                filterPresets (manager->getPresetList());
            else if (inSelectedFolder)
                filterPresets (manager->getPresetsInFolder (tree.selectedFolder));
            break;
        case 2:
        {
            if (! isSearchActive() && ! inSelectedFolder)
                break;
            const auto found = std::find_if (presets.begin(), presets.end(), [&argument] (const KSPresetInfo& r) {
                return sameFile (r.path, argument);
            });
            if (found == presets.end())
                break;
            // The row is taken out directly, which keeps the order of the rest and saves filtering
            // again.
            presets.erase (found);
            if (table != nullptr)
            {
                table->deselectAllRows();
                table->updateContent();
                selectCurrentPresetRow();
                table->repaint();
            }
            break;
        }
        case 3:
            if (inSelectedFolder)
                filterPresets (manager->getPresetsInFolder (tree.selectedFolder));
            else if (isSearchActive())
                filterPresets (manager->getPresetList());
            break;
        case 4:
            if (! isSearchActive() && sameFile (argument, tree.selectedFolder))
                filterPresets (manager->getPresetsInFolder (tree.selectedFolder));
            break;
        case 5: tree.addFolder (argument); break;
        case 6: tree.removeFolder (argument); break;
        default: break;
    }
}

//==============================================================================
int PresetContent::textWidth (const juce::String& key) const
{
    return (int) std::ceil (getUIFont().getStringWidthFloat (KSTranslations::translate (key)));
}

void PresetContent::paint (juce::Graphics& g)
{
    WhiteComponent::paint (g);
    // The baseline below centres the title on y 34, the middle of an 18 px band from 25. An ascent
    // of 14 and a descent of 4 give 25 + (18 + 10) / 2 = 39.
    const auto titleFont = getUIFontMedium();
    g.setFont (titleFont);
    g.setColour (juce::Colour (titleColour));
    // The whole title, however the font measures it: nothing stands right of it.
    g.drawSingleLineText (title, titleX,
                          25 + (int) std::round ((18.0f + titleFont.getAscent() - titleFont.getDescent()) / 2.0f));

    if (categoryBox == nullptr)
        return;
    g.setFont (getUIFont());
    g.setColour (juce::Colour (0xff000000));
    const auto w = textWidth ("Cat");
    g.drawText (KSTranslations::translate ("Cat"), categoryBox->getX() - w - 10, categoryBox->getY(), w, 26, juce::Justification::centred,
                true);
}

void PresetContent::placeTreeTableAndColumns (bool setColumnWidths)
{
    // 61 px stay free above the tree and 61 below it for the filter row: a page 420 high gives
    // 298.
    const auto h = getHeight() - 122;
    if (treeResizer != nullptr)
        treeResizer->setBounds (tree.getX() + treeWidth, tree.getY(), 1, h);
    if (table == nullptr)
        return;
    // The 23 is the left margin of 11, the resizer's 1 and a right margin of 11. With a tree of
    // 180 on a page of 820, the table runs from 192 to 809.
    table->setBounds (tree.getX() + treeWidth + 1, tree.getY(), getWidth() - treeWidth - 23, h);
    if (setColumnWidths)
        for (size_t i = 0; i < columnProportions.size(); ++i)
            table->getHeader().setColumnWidth ((int) i + 1, (int) ((float) table->getWidth() * columnProportions[i]));
}

void PresetContent::resized()
{
    WhiteComponent::resized();
    const auto h = getHeight() - 122;
    // A change of page width alone leaves the tree as the user dragged it.
    if (tree.getWidth() <= 0 || tree.getHeight() != h)
        tree.setBounds (treeX, treeY, treeWidth, h);
    placeTreeTableAndColumns (true);

    const auto f = textWidth ("Cat");
    // 366 is the row without its label: gaps of 10, 20 and 10 and the parts 100, 26 and 200. With
    // a page of 820 and a label of 24, x0 is 24 + 430 / 2 = 239, the box starts at 259 and the
    // label at 225.
    const auto x0 = f + (getWidth() - f - 366) / 2;
    categoryBox->setBounds (x0 + 20, getHeight() - 48, 100, 26);
    searchButton->setBounds (x0 + 140, getHeight() - 48, 26, 26);
    searchLabel->setBounds (x0 + 176, getHeight() - 48, 200, 26);

    if (kindImage != nullptr)
        kindImage->setBounds (22, 21, 27, 27);
    const auto tableX = table != nullptr ? table->getX() : treeX + treeWidth + 1;
    placeFolderButton (tableX, 23);
}

void PresetContent::placeFolderButton (int tableX, int y)
{
    // Over the table, but never over the title: a long title (or a narrow
    // tree) moves the path right, within the page.
    const auto titleRight = titleX + (int) std::ceil (getUIFontMedium().getStringWidthFloat (title)) + 10;
    const auto x = juce::jmax (tableX, titleRight);
    const int full = kind == 7 ? 400 : 660;
    // When the title pushes the button to x 250 on a page of 820, 820 - 250 - 46 = 524 px remain.
    // The 46 holds a gap of 10, the refresh button's 26 and a margin of 10.
    const auto width = x == tableX ? full : juce::jmin (full, getWidth() - x - 10 - 26 - 10);
    folderButton->setBounds (x, y, juce::jmax (0, width), 26);
    refreshButton->setBounds (folderButton->getRight() + 10, folderButton->getY(), 26, 26);
}

void PresetContent::childBoundsChanged (juce::Component* child)
{
    if (child != &tree || placingTree)
        return;
    // setSize below calls back into this method, and placingTree stops that second round.
    const juce::ScopedValueSetter<bool> guard (placingTree, true);

    treeWidth = tree.getWidth();
    // The tree may take about half the page: 820 allows 400, so a drag to 500 ends at 400. On a
    // page too narrow for both limits minTreeWidth wins.
    const auto widest = (getWidth() - 20) / 2;
    bool limited = false;
    if (treeWidth > widest)
    {
        treeWidth = juce::jmax (widest, minTreeWidth);
        limited = true;
    }
    else if (treeWidth < minTreeWidth)
    {
        treeWidth = minTreeWidth;
        limited = true;
    }
    if (limited)
        tree.setSize (treeWidth, tree.getHeight());

    // Column widths stay as the user left them while the tree is dragged.
    placeTreeTableAndColumns (false);
    if (table != nullptr)
        placeFolderButton (table->getX(), 21);
    else
        refreshButton->setBounds (folderButton->getRight() + 10, folderButton->getY(), 26, 26);
}

//==============================================================================
FXPresetContent::FXPresetContent (juce::Component* window, KFGParameterList* list, int k)
    : PresetContent (window, list, k, presetManagerForKind (list, k, nullptr))
{
    // Column id n reads entry n - 1. The first is empty because getColumnTitle builds that title
    // from the kind.
    columnTitles = { "", "Last Modified Time", "Author", "Rating", "Category" };

    if (kind == 10)
        kindImage = std::make_unique<FXImageButton> (nullptr, KSKitPictures::kind_amp_head_png,
                                                     KSKitPictures::kind_amp_head_pngSize);
    else
        kindImage = std::make_unique<FXImageButton> (nullptr, KSKitPictures::kind_faders_png,
                                                     KSKitPictures::kind_faders_pngSize);
    addAndMakeVisible (*kindImage);

    buildTableAndTree ({ "Name", "LMTime", "Author", "Rat", "Cat" },
                       { { 130, 130 }, { 120, 120 }, { 120, 40 }, { 85, 85 }, { 100, 40 } });
    columnProportions = { 0.25f, 0.2f, 0.18f, 0.15f, 0.13f };
    // Comes last, since it runs resized, which needs the table and columnProportions to place the
    // columns.
    setSize (820, 420);
}

FXPresetContent::~FXPresetContent() = default;

void FXPresetContent::sortPresetList()
{
    if (sortColumnId <= 0)
        return;
    const auto column = sortColumnId;
    const auto forwards = sortForwards;
    // Stable, so rows that tie keep their order from before. Descending swaps the operands instead
    // of negating the result: equal items must compare false both ways, or the sort's behaviour is
    // undefined.
    std::stable_sort (presets.begin(), presets.end(), [column, forwards] (const KSPresetInfo& a, const KSPresetInfo& b) {
        auto ordered = [forwards] (auto x, auto y) { return forwards ? x < y : y < x; };
        // Texts by code point, case-sensitive, as the table always sorted them.
        auto text = [forwards] (const juce::String& x, const juce::String& y) {
            const auto c = x.compare (y);
            return forwards ? c < 0 : c > 0;
        };
        switch (column)
        {
            case 1: return text (a.name, b.name);
            case 2: return ordered (a.modified.toMilliseconds(), b.modified.toMilliseconds());
            case 3: return text (a.author, b.author);
            case 4: return ordered ((int) a.rating, (int) b.rating);
            case 5: return text (a.category, b.category);
            default: return false;
        }
    });
}

void FXPresetContent::openPreset (const juce::String& path, std::function<void()> onLoaded)
{
    if (manager != nullptr && manager->loadPreset (path) && onLoaded)
        onLoaded();
}

juce::String FXPresetContent::getCellText (int row, int columnId) const
{
    if (row < 0 || row >= (int) presets.size())
        return {};
    const auto& r = presets[(size_t) row];
    switch (columnId)
    {
        case 1: return r.name;
        case 2: return GlobalPresetRules::formatTime (r.modified);
        case 3: return r.author;
        case 5: return r.category;
        default: return {};
    }
}

juce::String FXPresetContent::getColumnTitle (int columnId) const
{
    if (columnId == 1)
    {
        static const char* const kindNames[] { "Compressor", "Echo", "EQ", "Reverb" };
        // Kind 2 reads entry 1 and gives Echo preset name; kinds outside 1 to 4 must not index the
        // array.
        return (kind >= 1 && kind <= 4 ? juce::String (kindNames[kind - 1]) : juce::String()) + " preset name";
    }
    return columnId >= 2 && columnId <= columnTitles.size() ? columnTitles[columnId - 1] : juce::String();
}

void FXPresetContent::filterPresets (const std::vector<KSPresetInfo>& source)
{
    juce::Logger::writeToLog ("start to filtering preset files");
    // presets is emptied before source is read, so source must not be presets itself.
    presets.clear();
    const auto category = activeCategory();
    const auto search = activeSearch();
    for (const auto& r : source)
    {
        if (category.isNotEmpty() && ! r.category.equalsIgnoreCase (category))
            continue;
        if (search.isNotEmpty())
        {
            // One matching field is enough. The category must match whole, the others in part: roc
            // finds an author or name holding Rock but not the category Rock.
            const auto matches = r.category.equalsIgnoreCase (search) || r.author.containsIgnoreCase (search)
                                 || r.name.containsIgnoreCase (search)
                                 || GlobalPresetRules::formatTime (r.modified).containsIgnoreCase (search);
            if (! matches)
                continue;
        }
        presets.push_back (r);
    }
    showFilteredRows();
}
