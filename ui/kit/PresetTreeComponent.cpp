/*
 * Shows the folders held by a KSPresetManager as a tree and turns clicks and drops on its rows
 * into a folder choice or a manager call. The manager's nodes are the source: sub-items are built
 * from them when a folder opens and deleted when it closes, so an item can be found only while its
 * ancestors are open. A row component can come and go while its item stays, so hover, path and
 * sub-folder state live on the item. The chosen folder is kept in selectedFolder and announced by
 * a change message. The manager must know of an added or removed folder before the tree is told.
 */
#include "ui/kit/PresetTreeComponent.h"

#include "base/KSTranslations.h"
#include "ui/kit/KSFont.h"
#include "ui/kit/KSImageControl.h"
#include "ui/kit/KSLookAndFeelWhite.h"
#include "ui/kit/KSSimpleStateButton.h"

#include "KSKitPictures.h"

namespace
{
    constexpr int treeRowHeight = 26;
    // Width of the chevron and also of the strip at the left of a row where a mouse press does not
    // select.
    constexpr int chevronWidth = 26;
    constexpr int treeIndent = 9;
    // A drag within 20 pixels of the viewport's edge scrolls it, by at most 10 pixels for each
    // drag event.
    constexpr int autoScrollBorder = 20;
    constexpr int autoScrollSpeed = 10;
    constexpr int dragRepeatMs = 100;

    const juce::Colour treeHoverSelectedFill { 0xff66d0f4 };
    const juce::Colour treeHoverFill { 0xffd0f0fa };
    const juce::Colour treeSelectedFill { 0xffa2e2f6 };

    // Whether `inner` lies inside `outer` (a true sub-folder, never a sibling
    // that only shares the name's start).
    bool isInside (const juce::String& inner, const juce::String& outer)
    {
        return juce::File (inner).isAChildOf (juce::File (outer));
    }

    // An empty path stays empty, which lets rebuildTree tell that the current preset has no
    // folder.
    juce::String folderPartOf (const juce::String& path)
    {
        return path.isEmpty() ? juce::String() : juce::File (path).getParentDirectory().getFullPathName();
    }

    // For "/presets/Rock/Lead" and the root "/presets" this gives "Rock/Lead", the form
    // findFolderItem walks. Callers deal with the root itself before they come here.
    juce::String relativeTo (const juce::String& path, const juce::String& root)
    {
        return juce::File (path).getRelativePathFrom (juce::File (root));
    }

    // An empty first path matches nothing, not even another empty one. The comparison is made by
    // juce::File, so it follows the platform's rule on upper and lower case.
    bool samePath (const juce::String& a, const juce::String& b)
    {
        return a.isNotEmpty() && juce::File (a) == juce::File (b);
    }
}

//==============================================================================
PresetTreeComponent::TargetGroupHighlight::TargetGroupHighlight()
{
    setAlwaysOnTop (true);
    // The frame lies over the rows, so it has to let the mouse through; otherwise it would become
    // the component under the pointer during a drag.
    setInterceptsMouseClicks (false, false);
}

void PresetTreeComponent::TargetGroupHighlight::setTarget (juce::TreeViewItem* item)
{
    // Not owned. dragMovedOver compares it with the item under the pointer to see whether the
    // frame has to move.
    target = item;
}

void PresetTreeComponent::TargetGroupHighlight::paint (juce::Graphics& g)
{
    g.setColour (findColour (juce::TreeView::dragAndDropIndicatorColourId, true));
    // The 2 pixel stroke is centred on its path, so drawing 1 pixel in keeps all of it inside the
    // bounds.
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (1.0f), 3.0f, 2.0f);
}

//==============================================================================
PresetTreeComponent::PresetTreeComponent (KSPresetManager* m) : manager (m)
{
    // The last two flags also stop the mouse wheel from scrolling while the bars are hidden. The
    // view still moves by autoScroll during a drag and by scrollToKeepItemVisible.
    getViewport()->setScrollBarsShown (false, false, false, false);
    getViewport()->setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    setLookAndFeel (&KSLookAndFeelWhite::getInstance());
    setMultiSelectEnabled (false);
    setRootItemVisible (true);
    setIndentSize (treeIndent);

    // Without a manager the tree has no root item, which is why the other methods check for a null
    // root or manager.
    if (manager != nullptr)
    {
        auto* root = new PresetTreeItem (*this, manager->getRoot());
        // The TreeView does not take ownership of its root item; the destructor and rebuildTree
        // delete it with deleteRootItem.
        setRootItem (root);
        // Opening the root calls itemOpennessChanged, which fills in the first level of folders.
        root->setOpen (true);
        root->setSelected (true, true);
        selectedFolder = manager->getRootPath();
    }
}

PresetTreeComponent::~PresetTreeComponent()
{
    dropHighlight.reset();
    // The items hold a reference to this tree, so they are deleted while it is still whole.
    deleteRootItem();
    // The look and feel is a shared object, so both components let go of it before they are
    // destroyed.
    getViewport()->setLookAndFeel (nullptr);
    setLookAndFeel (nullptr);
}

PresetTreeItem* PresetTreeComponent::getRootFolderItem() const
{
    return dynamic_cast<PresetTreeItem*> (getRootItem());
}

// Called by an item after its open state has changed. Opening builds one level of sub-items from
// the manager's node; closing moves selection and focus out of the folder and then deletes the
// sub-items.
void PresetTreeComponent::folderOpennessChanged (PresetTreeItem* item)
{
    if (item == nullptr)
        return;
    if (item->isOpen())
    {
        // Clearing first prevents duplicate rows and takes up the manager's present list of
        // folders. If the manager has no node for this path, the folder stays empty.
        item->clearSubItems();
        if (manager != nullptr)
            if (auto* node = manager->findFolderNode (item->path))
                for (const auto& child : node->children)
                    item->addSubItem (new PresetTreeItem (*this, child));
        return;
    }

    bool takeFocus = false;
    // The selected item may be about to be deleted. Closing "Rock" while "Rock/Lead" is selected
    // selects "Rock" instead.
    if (auto* selected = dynamic_cast<PresetTreeItem*> (getSelectedItem (0)))
        if (selected != item && isInside (selected->path, item->path))
        {
            item->setSelected (true, false);
            repaint();
            takeFocus = true;
        }
    // A row about to go with its folder may hold the keyboard focus; it passes
    // to the folder's own row instead of falling to nothing.
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent())
    {
        // The focus may be on the row itself or on something inside it, such as the chevron
        // button, so the parents are searched too.
        auto* focusedRow = dynamic_cast<TreeItemComponent*> (focused);
        if (focusedRow == nullptr)
            focusedRow = focused->findParentComponentOfClass<TreeItemComponent>();
        // The walk starts at the parent, so focus already on the closing folder's own row does not
        // count.
        if (focusedRow != nullptr)
            for (auto* i = focusedRow->getItem().getParentItem(); i != nullptr; i = i->getParentItem())
                if (i == item)
                    takeFocus = true;
    }
    // The row component is null when the folder's row is scrolled out of view; then the focus is
    // left alone. This has to come before clearSubItems, which deletes the items the rows refer
    // to.
    if (takeFocus && item->rowComponent != nullptr)
    {
        if (auto* handler = item->rowComponent->getAccessibilityHandler())
            handler->grabFocus();
        else
            item->rowComponent->grabKeyboardFocus();
    }
    item->clearSubItems();
}

// Records the folder and tells the listeners, but does not change which row is selected; mouseDown
// and the press action do that just before calling.
void PresetTreeComponent::folderClicked (PresetTreeItem* item)
{
    selectedFolder = item->path;
    sendChangeMessage();
}

// Finds an item by its path below `item`, one name at a time: "Rock/Lead" looks for "Rock" here
// and then for "Lead" inside it. It opens nothing, so a folder below a closed one gives null.
PresetTreeItem* PresetTreeComponent::findFolderItem (PresetTreeItem* item, const juce::String& relative) const
{
    if (item == nullptr || relative.isEmpty())
        return nullptr;
    const auto separator = juce::File::getSeparatorChar();
    // The search starts at index 1, so a split is either a positive position or -1, and the first
    // name is not empty.
    const int split = relative.indexOfChar (1, separator);
    const auto head = split > 0 ? relative.substring (0, split) : relative;
    const auto rest = split > 0 ? relative.substring (split + 1) : juce::String();
    // Folder names are exact on this platform ("Rock" and "rock" are two
    // folders); a name differing only in case is the fallback.
    for (const bool exact : { true, false })
        for (int i = 0; i < item->getNumSubItems(); ++i)
            if (auto* sub = dynamic_cast<PresetTreeItem*> (item->getSubItem (i)))
                if (exact ? sub->name == head : sub->name.equalsIgnoreCase (head))
                {
                    if (split <= 0)
                        return sub;
                    // A failed descent does not end the search, since another folder whose name
                    // differs only in case may hold the rest of the path.
                    if (auto* found = findFolderItem (sub, rest))
                        return found;
                }
    return nullptr;
}

// Selects the row of a folder, opening the folders above it as needed, and sends a change message
// when the selection moves.
void PresetTreeComponent::selectFolder (const juce::String& path)
{
    // Kept even if no row is found below. In that case, or when the row is already selected, no
    // message is sent.
    selectedFolder = path;
    auto* root = getRootFolderItem();
    if (root == nullptr || manager == nullptr)
        return;
    if (auto* selected = dynamic_cast<PresetTreeItem*> (getSelectedItem (0)))
        if (samePath (selected->path, path))
            return;

    PresetTreeItem* target = nullptr;
    if (samePath (root->path, path))
    {
        target = root;
    }
    else if (isInside (path, root->path))
    {
        // Open each ancestor on the way down, so the target's item exists.
        auto* item = root;
        // The empty set of quote characters keeps a folder name with a quotation mark in it from
        // being joined to its neighbours.
        const auto parts = juce::StringArray::fromTokens (relativeTo (path, root->path),
                                                          juce::String::charToString (juce::File::getSeparatorChar()),
                                                          "");
        for (const auto& part : parts)
        {
            // Opening creates the sub-items that the search in the next step needs. The target
            // itself is not opened, as the loop ends once it is found.
            if (! item->isOpen())
                item->setOpen (true);
            item = findFolderItem (item, part);
            if (item == nullptr)
                break;
        }
        target = item;
    }
    if (target == nullptr)
        return;
    target->setSelected (true, true);
    sendChangeMessage();
}

// Adds a row for a folder the manager already holds; without its node nothing happens. If the
// parent's item does not exist, nothing is needed, because opening the folders above it reads the
// manager anew.
void PresetTreeComponent::addFolder (const juce::String& path)
{
    auto* root = getRootFolderItem();
    if (root == nullptr || manager == nullptr)
        return;
    auto* node = manager->findFolderNode (path);
    if (node == nullptr)
        return;
    const auto parentPath = folderPartOf (path);
    auto* parent = samePath (parentPath, root->path) ? root
                                                      : findFolderItem (root, relativeTo (parentPath, root->path));
    if (parent == nullptr)
        return;
    // A closed parent gets no sub-item now, since it builds them all when it opens; only its
    // chevron may have to appear.
    if (parent->isOpen())
    {
        // The row takes the node's place among the manager's children, so the third child gets
        // index 2. The node is found by address because the children are stored in the container
        // itself.
        int index = 0;
        if (node->parent != nullptr)
            for (size_t i = 0; i < node->parent->children.size(); ++i)
                if (&node->parent->children[i] == node)
                    index = (int) i;
        parent->addSubItem (new PresetTreeItem (*this, *node), index);
    }
    parent->refreshExpandButton();
}

// Takes the folder's row out, with the rows below it. The root cannot be removed, and a folder
// without an item is passed over.
void PresetTreeComponent::removeFolder (const juce::String& path)
{
    auto* root = getRootFolderItem();
    if (root == nullptr || samePath (path, root->path))
        return;
    auto* item = findFolderItem (root, relativeTo (path, root->path));
    if (item == nullptr)
        return;
    auto* parent = dynamic_cast<PresetTreeItem*> (item->getParentItem());
    if (parent == nullptr)
        return;
    // If the chosen folder is the removed one or lies inside it, the choice moves to the parent
    // before the items are deleted, and the listeners hear of it.
    if (samePath (selectedFolder, path) || isInside (selectedFolder, path))
    {
        selectedFolder = parent->path;
        parent->setSelected (true, false);
        sendChangeMessage();
    }
    parent->removeSubItem (item->getIndexInParent(), true);
    // This asks the manager again, so the chevron goes after the last sub-folder only if the
    // manager has already dropped the folder.
    parent->refreshExpandButton();
}

// Replaces all items with new ones from the manager. Afterwards the root and the folders above the
// selected one are open; other folders that were open are closed.
void PresetTreeComponent::rebuildTree (bool keepSelection)
{
    if (manager == nullptr)
        return;
    // Everything wanted from the old tree is read before deleteRootItem, because `selected` points
    // into it. With keepSelection the selected row's path wins, and the current preset's folder
    // stands in when there is none. Without it the current preset's folder is used, or the root if
    // that is empty.
    const auto currentFolder = folderPartOf (manager->getCurrentPreset().path);
    auto* selected = dynamic_cast<PresetTreeItem*> (getSelectedItem (0));
    if (keepSelection && selected != nullptr && selected->path.isNotEmpty())
        selectedFolder = selected->path;
    else if (keepSelection)
        selectedFolder = currentFolder;
    else
        selectedFolder = currentFolder.isNotEmpty() ? currentFolder : manager->getRootPath();

    deleteRootItem();
    auto* root = new PresetTreeItem (*this, manager->getRoot());
    setRootItem (root);
    root->setOpen (true);
    // selectFolder takes its path by reference and assigns selectedFolder, so it is given a copy.
    const auto target = selectedFolder;
    selectFolder (target);
}

//==============================================================================
PresetTreeItem* PresetTreeComponent::itemAtY (int y) const
{
    // Below the last row is the root folder.
    if (auto* item = dynamic_cast<PresetTreeItem*> (getItemAt (y)))
        return item;
    return getRootFolderItem();
}

juce::Rectangle<int> PresetTreeComponent::getDropHighlightBounds() const
{
    return dropHighlight != nullptr ? dropHighlight->getBounds() : juce::Rectangle<int>();
}

// Shared by file drags and internal drags: scrolls near an edge, finds the folder under the
// pointer and puts the frame round it if `interested` accepts that folder. With no item or no
// interest the frame is removed.
void PresetTreeComponent::dragMovedOver (juce::Point<int> position,
                                         const std::function<bool (PresetTreeItem&)>& interested)
{
    auto* viewport = getViewport();
    // Scrolling moves the rows under a pointer that stays still, so the position is compared
    // before and after to know whether the frame must be placed again.
    const auto before = viewport->getViewPosition();
    viewport->autoScroll (viewport->getLocalPoint (this, position).x, viewport->getLocalPoint (this, position).y,
                          autoScrollBorder, autoScrollSpeed);
    const bool scrolled = viewport->getViewPosition() != before;

    auto* item = itemAtY (position.y);
    if (item == nullptr)
    {
        dropHighlight.reset();
        return;
    }
    // The pointer is still on the framed row and nothing scrolled, so there is no need to ask the
    // manager again.
    if (! scrolled && dropHighlight != nullptr && dropHighlight->getTarget() == item)
        return;
    if (! interested (*item))
    {
        dropHighlight.reset();
        return;
    }
    // Asks for drag events every 100 ms even when the pointer rests, so that scrolling at an edge
    // goes on.
    beginDragAutoRepeat (dragRepeatMs);
    if (dropHighlight == nullptr)
    {
        dropHighlight = std::make_unique<TargetGroupHighlight>();
        addAndMakeVisible (*dropHighlight);
    }
    dropHighlight->setTarget (item);
    const auto area = item->getItemPosition (true);
    dropHighlight->setBounds (getLocalPoint (viewport->getViewedComponent(), area.getPosition()).x, 
                              getLocalPoint (viewport->getViewedComponent(), area.getPosition()).y, area.getWidth(),
                              item->getItemHeight());
}

// Replaces TreeView's own handling, which marks a place between rows; here a drop goes into a
// folder, so a whole row is framed.
void PresetTreeComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    dragMovedOver ({ x, y }, [&] (PresetTreeItem& item) { return item.isInterestedInFileDrag (files); });
}

void PresetTreeComponent::itemDragMove (const SourceDetails& details)
{
    dragMovedOver (details.localPosition.toInt(),
                   [&] (PresetTreeItem& item) { return item.isInterestedInDragSource (details); });
}

// The folder is worked out again from the drop position, not taken from the frame, and asked once
// more whether it accepts the files. The index 0 is a filler, as the item ignores it.
void PresetTreeComponent::filesDropped (const juce::StringArray& files, int, int y)
{
    dropHighlight.reset();
    if (auto* item = itemAtY (y))
        if (item->isInterestedInFileDrag (files))
            item->filesDropped (files, 0);
}

void PresetTreeComponent::itemDropped (const SourceDetails& details)
{
    dropHighlight.reset();
    if (auto* item = itemAtY (details.localPosition.toInt().y))
        if (item->isInterestedInDragSource (details))
            item->itemDropped (details, 0);
}

//==============================================================================
PresetTreeItem::PresetTreeItem (PresetTreeComponent& o, const KSPresetFolder& node)
    : owner (o), name (juce::File (node.path).getFileName()), path (node.path), hasSubFolders (! node.children.empty())
{
}

PresetTreeItem::~PresetTreeItem()
{
    clearSubItems();
}

// The sub-items are brought up to date first, then the chevron. The button is set without a
// notification, so that it does not report a click and toggle the folder again. A row out of view
// is skipped; its constructor reads the open state when it is made.
void PresetTreeItem::itemOpennessChanged (bool isNowOpen)
{
    owner.folderOpennessChanged (this);
    if (auto* row = dynamic_cast<TreeItemComponent*> (rowComponent))
        row->getExpandButton().setToggleState (isNowOpen, juce::dontSendNotification);
}

std::unique_ptr<juce::Component> PresetTreeItem::createItemComponent()
{
    auto row = std::make_unique<TreeItemComponent> (*this);
    // A plain pointer for reaching the row later; the tree owns the component, and the row's
    // destructor clears the pointer.
    rowComponent = row.get();
    return row;
}

// Paints the background behind the row component, which draws just the icon and name. Hover and
// selection combine into four fills, with white for a row that is neither.
void PresetTreeItem::paintItem (juce::Graphics& g, int width, int height)
{
    const bool selected = isSelected();
    const auto fill = rowHovered ? (selected ? treeHoverSelectedFill : treeHoverFill)
                                 : (selected ? treeSelectedFill : juce::Colours::white);
    g.setColour (fill);
    g.fillRect (0, 0, width, height);
}

void PresetTreeItem::itemClicked (const juce::MouseEvent&)
{
    owner.folderClicked (this);
}

void PresetTreeItem::itemDoubleClicked (const juce::MouseEvent&)
{
    toggle();
}

void PresetTreeItem::toggle()
{
    setOpen (! isOpen());
    if (rowComponent != nullptr)
        rowComponent->repaint();
}

// Updates the stored flag from the manager, because a closed folder has no sub-items to count. If
// the manager has no node for the path, the old value stays.
void PresetTreeItem::refreshExpandButton()
{
    if (auto* manager = owner.getManager())
        if (auto* node = manager->findFolderNode (path))
            hasSubFolders = ! node->children.empty();
    if (auto* row = dynamic_cast<TreeItemComponent*> (rowComponent))
        row->getExpandButton().setVisible (hasSubFolders);
}

bool PresetTreeItem::isInterestedInFileDrag (const juce::StringArray& files)
{
    auto* manager = owner.getManager();
    return manager != nullptr && manager->acceptsDroppedFiles (files);
}

void PresetTreeItem::filesDropped (const juce::StringArray& files, int)
{
    // The user's files stay where they are: drops from the system copy.
    auto* manager = owner.getManager();
    if (manager == nullptr)
        return;
    // Directories and files go to different manager calls. A drop may mix both, and either list
    // may be empty.
    juce::StringArray folders, presetFiles;
    for (const auto& f : files)
        (juce::File (f).isDirectory() ? folders : presetFiles).add (f);
    manager->importDroppedItems (folders, path);
    manager->copyFilesIntoFolder (presetFiles, path);
}

bool PresetTreeItem::isInterestedInDragSource (const juce::DragAndDropTarget::SourceDetails& details)
{
    // A drag that began in this tree is accepted without asking the manager about its description.
    if (details.sourceComponent.get() == &owner)
        return true;
    auto* manager = owner.getManager();
    return manager != nullptr && manager->acceptsDragDescription (details.description);
}

void PresetTreeItem::itemDropped (const juce::DragAndDropTarget::SourceDetails& details, int)
{
    auto* manager = owner.getManager();
    if (manager == nullptr)
        return;
    juce::StringArray paths;
    // A description that is not an array leaves the list empty.
    if (auto* list = details.description.getArray())
        for (const auto& v : *list)
            paths.add (v.toString());
    // Only what is dragged inside this tree moves; anything else is copied.
    if (details.sourceComponent.get() == &owner)
    {
        manager->moveFilesIntoFolder (paths, path);
        return;
    }
    juce::StringArray folders, presetFiles;
    for (const auto& f : paths)
        (juce::File (f).isDirectory() ? folders : presetFiles).add (f);
    manager->importDroppedItems (folders, path);
    manager->copyFilesIntoFolder (presetFiles, path);
}

//==============================================================================
TreeItemComponent::TreeItemComponent (PresetTreeItem& i) : item (i)
{
    folderImage = KSImageCache::getFromMemory (KSKitPictures::tree_folder_png, KSKitPictures::tree_folder_pngSize);
    expandButton = std::make_unique<KSDualStateButton> (
        this, KSImageCache::getFromMemory (KSKitPictures::tree_chevron_right_png, KSKitPictures::tree_chevron_right_pngSize),
        KSImageCache::getFromMemory (KSKitPictures::tree_chevron_down_png, KSKitPictures::tree_chevron_down_pngSize));
    expandButton->setButtonText (KSTranslations::translate ("__expandOrCollapse"));
    // A row can be created for a folder that is already open, for instance when it scrolls into
    // view.
    expandButton->setToggleState (item.isOpen(), juce::dontSendNotification);
    addChildComponent (*expandButton);
    expandButton->setVisible (item.hasSubFolders);
    setWantsKeyboardFocus (true);
    setAccessible (true);
}

TreeItemComponent::~TreeItemComponent()
{
    // A newer row may already have taken this one's place in the item; its pointer must not be
    // cleared. The item has to be alive here.
    if (item.rowComponent == this)
        item.rowComponent = nullptr;
    // A row destroyed under the pointer gets no mouseExit, so the hover state is ended here.
    item.rowHovered = false;
}

juce::Button& TreeItemComponent::getExpandButton()
{
    return *expandButton;
}

void TreeItemComponent::logMouse (const char* what)
{
    auto* tree = item.getOwnerView();
    const auto view = tree != nullptr ? tree->getViewport()->getViewPosition() : juce::Point<int>();
    // The position is in the scrolled content, so the view position is taken off: an item at y 260
    // in a view scrolled by 52 is logged at 208.
    const auto at = item.getItemPosition (false);
    juce::Logger::writeToLog (juce::String (what) + juce::String (at.getX() - view.x) + ","
                              + juce::String (at.getY() - view.y));
}

void TreeItemComponent::mouseEnter (const juce::MouseEvent&)
{
    item.rowHovered = true;
    logMouse ("mouse enter:");
    item.repaintItem();
}

void TreeItemComponent::mouseExit (const juce::MouseEvent&)
{
    item.rowHovered = false;
    logMouse ("mouse exit:");
    item.repaintItem();
}

void TreeItemComponent::mouseDown (const juce::MouseEvent& e)
{
    // A press at x 25 is ignored and one at x 26 selects. This also holds for a folder whose
    // chevron is hidden, where the press reaches the row itself.
    if (e.x < chevronWidth)
        return;
    // Selected without a notification; the listeners are told by the itemClicked call that
    // follows.
    item.setSelected (true, true, juce::dontSendNotification);
    item.itemClicked (e);
}

void TreeItemComponent::mouseDrag (const juce::MouseEvent& e)
{
    // The row covers the tree's content component, which is what starts a drag, so the event is
    // passed on in that component's coordinates.
    if (auto* parent = getParentComponent())
        parent->mouseDrag (e.getEventRelativeTo (parent));
}

void TreeItemComponent::mouseUp (const juce::MouseEvent& e)
{
    if (auto* parent = getParentComponent())
        parent->mouseUp (e.getEventRelativeTo (parent));
}

void TreeItemComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    item.itemDoubleClicked (e);
    repaint();
}

void TreeItemComponent::paint (juce::Graphics& g)
{
    const int h = getHeight();
    // The image is scaled to 26 x 26 whatever its own size.
    if (folderImage.isValid())
        g.drawImage (folderImage, chevronWidth, 0, 26, 26, 0, 0, folderImage.getWidth(), folderImage.getHeight());
    const auto font = getUIFont();
    g.setFont (font);
    g.setColour (juce::Colours::black);
    // The name starts half the image's own width after the chevron: an image 52 pixels wide puts
    // it at 26 + 26 = 52, just right of the icon.
    const int x = chevronWidth + folderImage.getWidth() / 2;
    // The width is rounded up, so that a fraction of a pixel does not make the text end in an
    // ellipsis.
    g.drawText (item.name, x, 0, (int) std::ceil (font.getStringWidthFloat (item.name)), h,
                juce::Justification::centredLeft, true);
}

void TreeItemComponent::resized()
{
    expandButton->setBounds (0, 0, chevronWidth, treeRowHeight);
}

void TreeItemComponent::buttonClicked (juce::Button*)
{
    item.toggle();
}

std::unique_ptr<juce::AccessibilityHandler> TreeItemComponent::createAccessibilityHandler()
{
    return std::make_unique<TreeItemAccessibilityHandler> (*this);
}

// Gives assistive technology the same actions as the mouse: focus scrolls the row into view, press
// selects the folder and announces it, and toggle opens or closes it.
TreeItemComponent::TreeItemAccessibilityHandler::TreeItemAccessibilityHandler (TreeItemComponent& r)
    : juce::AccessibilityHandler (
        r, juce::AccessibilityRole::label,
        juce::AccessibilityActions()
            .addAction (juce::AccessibilityActionType::focus,
                        [&r] {
                            if (auto* tree = r.item.getOwnerView())
                                tree->scrollToKeepItemVisible (&r.item);
                        })
            .addAction (juce::AccessibilityActionType::press,
                        [&r] {
                            // As a click right of the chevron.
                            r.item.setSelected (true, true, juce::dontSendNotification);
                            r.item.owner.folderClicked (&r.item);
                        })
            .addAction (juce::AccessibilityActionType::toggle, [&r] { r.item.toggle(); }),
        { std::make_unique<LabelValueInterface> (r) }),
      row (r)
{
}

juce::AccessibleState TreeItemComponent::TreeItemAccessibilityHandler::getCurrentState() const
{
    auto state = juce::AccessibilityHandler::getCurrentState().withSelectable();
    // Expanded or collapsed is reported just for folders with sub-folders, matching the rows that
    // show a chevron.
    if (row.item.hasSubFolders)
        state = row.item.isOpen() ? state.withExpandable().withExpanded() : state.withExpandable().withCollapsed();
    return row.item.isSelected() ? state.withSelected() : state;
}
