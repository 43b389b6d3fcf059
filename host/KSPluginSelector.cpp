/*
 * Builds a plug-in browser whose two tabs switch between rows of names and a grid of thumbnails,
 * both made from the manager's installed groups. A view owns its blocks and one selection, a block
 * owns its items, and an item adds itself to the selection while it is constructed. A click goes
 * from the item to that shared selection, a double click through the item's callback to its block
 * and on to the host, and a drag carries the identifier. Changing tabs or a change message from
 * the manager replaces the whole view, so selection and hover start afresh. Heights flow upwards:
 * blocks size themselves first, then the view adds them up.
 */
#include "host/KSPluginSelector.h"

#include "host/KSHostLookAndFeel.h"
#include "host/KSHostMainComponent.h"

namespace plenova
{
    namespace
    {
        const juce::Colour loadedColour (0xff00b0ec), activeColour (0xff006088), textColour (0xffb4b4b4);

        // Negative sizes become 0, so subtracting margins from a component that is still tiny or
        // unsized gives an empty rectangle.
        juce::Rectangle<int> box (int x, int y, int w, int h) { return { x, y, juce::jmax (0, w), juce::jmax (0, h) }; }
    }

    void PluginSelectionGroup::select (PluginItem* item)
    {
        // The search is by address; an item that never joined this group, or null, leaves the
        // selection as it was.
        const auto found = std::find (items.begin(), items.end(), item);
        if (found == items.end())
            return;
        const int index = (int) (found - items.begin());
        if (index == selectedIndex)
            return;
        // The index is -1 until the first selection, when there is nothing to deselect.
        if (selectedIndex >= 0 && selectedIndex < (int) items.size())
            items[(size_t) selectedIndex]->setSelected (false);
        selectedIndex = index;
        item->setSelected (true);
    }

    void PluginSelectionGroup::selectByIdentifier (const juce::String& path)
    {
        // This index is also used on `items`, which works because the item constructor appends to
        // both lists together. With a duplicate path the first item wins; an unknown path keeps
        // the present selection.
        const int index = identifiers.indexOf (path);
        if (index < 0 || index == selectedIndex)
            return;
        if (selectedIndex >= 0 && selectedIndex < (int) items.size())
            items[(size_t) selectedIndex]->setSelected (false);
        selectedIndex = index;
        items[(size_t) index]->setSelected (true);
    }

    PluginItem::PluginItem (const juce::String& n, const juce::String& id, PluginSelectionGroup& group)
        : name (n), identifier (id), selection (&group)
    {
        // The group keeps a plain pointer and nothing here removes it again, so the group must not
        // be used for selecting once an item has been deleted. The views meet this by owning the
        // group and the items together.
        group.items.push_back (this);
        group.identifiers.add (id);
        setMouseCursor (juce::MouseCursor::PointingHandCursor);
    }

    void PluginItem::setSelected (bool state)
    {
        if (state == selected)
            return;
        selected = state;
        repaint();
    }

    bool PluginItem::isCurrentPlugin() const
    {
        // The host is looked up through the parents at each call, so an item outside a host
        // component counts as not loaded. An empty identifier never matches, even when the host's
        // current one is empty too.
        const auto* host = findParentComponentOfClass<KSHostMainComponent>();
        return host != nullptr && identifier.isNotEmpty() && identifier == host->currentDescription.fileOrIdentifier;
    }

    void PluginItem::mouseEnter (const juce::MouseEvent&)
    {
        // A selected item already has the highlight, so it takes no hover state and mouseExit()
        // then has nothing to undo.
        if (selected)
            return;
        hovered = true;
        repaint();
    }

    void PluginItem::mouseExit (const juce::MouseEvent&)
    {
        if (! hovered)
            return;
        hovered = false;
        repaint();
    }

    void PluginItem::mouseDown (const juce::MouseEvent&)
    {
        if (selected)
            return;
        // Selection takes over the highlight from hover. If another item is selected later, this
        // one does not stay lit by a leftover hover flag.
        hovered = false;
        selection->select (this);
    }

    void PluginItem::mouseDoubleClick (const juce::MouseEvent&)
    {
        if (onDoubleClick)
            onDoubleClick (this);
        selection->select (this);
    }

    void PluginItem::mouseDrag (const juce::MouseEvent&)
    {
        selection->select (this);
        auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
        // Drag events keep arriving while the mouse moves; this check lets only the first one
        // start a drag.
        if (container == nullptr || container->isDragAndDropActive())
            return;
        // The identifier is the drag's whole description, so a drop target learns which plug-in it
        // is from that string alone. The last argument keeps the drag inside the application's own
        // windows.
        container->startDragging (juce::var (identifier), this, juce::ScaledImage(), false);
        // The full-opacity snapshot is set after the start because there is no current drag image
        // to replace before it.
        container->setCurrentDragImage (juce::ScaledImage (createComponentSnapshot (getLocalBounds(), true, 1.0f)));
    }

    PluginListItem::PluginListItem (const juce::String& n, const juce::String& id, PluginSelectionGroup& group)
        : PluginItem (n, id, group), font (getHostDefaultFont().withHeight (16.0f))
    {
    }

    void PluginListItem::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        if (isCurrentPlugin())
            g.fillAll (loadedColour);
        // This fill covers the whole row, so on a hovered or selected row it hides the loaded
        // colour painted before it.
        if (hovered || selected)
        {
            g.setColour (activeColour);
            g.fillRect (0, 0, w, h);
        }
        g.setColour (textColour);
        // The dot is centred by hand: in a row 20 high it starts at 20 / 2 - 3 = 7 and ends at 13.
        g.fillEllipse (0.0f, (float) (h / 2 - 3), 6.0f, 6.0f);
        g.setFont (font);
        g.drawText (name, box (15, 0, w - 15, h), juce::Justification::centredLeft, true);
    }

    PluginThumbnailItem::PluginThumbnailItem (const juce::String& n, const juce::String& id, PluginSelectionGroup& group,
                                              const void* data, int size)
        : PluginItem (n, id, group),
          thumbnail (data != nullptr && size > 0 ? juce::ImageCache::getFromMemory (data, size) : juce::Image()),
          font (getHostDefaultFont().withHeight (16.0f))
    {
    }

    void PluginThumbnailItem::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        // Only the upper half of the picture is the source, scaled to the item: of a picture 258
        // pixels high, rows 0 to 128 are drawn.
        if (thumbnail.isValid())
            g.drawImage (thumbnail, 0, 0, w, h, 0, 0, thumbnail.getWidth(), thumbnail.getHeight() / 2);
        if (isCurrentPlugin())
        {
            g.setColour (loadedColour);
            // This frame is two pixels thick and the next one only one, so a loaded item that is
            // also selected shows both colours, the loaded one on the inside.
            g.drawRect (getLocalBounds(), 2);
        }
        if (hovered || selected)
        {
            g.setColour (activeColour);
            g.drawRect (getLocalBounds(), 1);
        }
        g.setColour (textColour);
        g.setFont (font);
        g.drawText (name, 10, 8, w, 16, juce::Justification::centredLeft, false);
    }

    namespace
    {
        // The name an item shows: the catalogue's text, or the plug-in's own
        // name for one the catalogue does not know.
        juce::String itemName (const PluginCategoryGroup& group, size_t i, bool thumbnail)
        {
            // `plugins` and `products` are parallel, so `i` must be below the size of both; the
            // loops in the block constructors see to that.
            const auto& product = group.products[i];
            if (product.category == 9)
                return group.plugins[i].name;
            return thumbnail ? product.shortName : product.subtitle;
        }

        // A block loads only what one of its own items names.
        template <typename Items>
        void loadIfOwnItem (KSHostMainComponent& host, const Items& items, const PluginItem* item)
        {
            // Addresses are compared before `item` is dereferenced, so a null or foreign pointer
            // loads nothing.
            for (auto* own : items)
                if (own == item)
                {
                    host.loadPlugin (item->identifier);
                    return;
                }
        }

        // A view's blocks, one per group of the manager, stacked from `top`
        // with `gap` between them; the current plug-in is selected. The
        // height they take, from the view's top.
        template <typename Block>
        int addBlocks (juce::Component& view, juce::OwnedArray<Block>& blocks, KSHostMainComponent& host,
                       KSPluginManager& manager, PluginSelectionGroup& selection, int top, int gap)
        {
            int y = top;
            for (const auto& group : manager.installedGroups)
            {
                auto* block = blocks.add (new Block (host, group, selection));
                view.addAndMakeVisible (block);
                // The block must have set its size in its constructor, since its height is read
                // here. The returned total includes a gap after the last block: from 10 with gap
                // 20, one block of 80 gives 110.
                y += block->getHeight() + gap;
            }
            // This has to follow the loop, because the items join the selection only as their
            // blocks are built.
            selection.selectByIdentifier (host.currentDescription.fileOrIdentifier);
            return y;
        }

        void paintTitle (juce::Graphics& g, const juce::String& title, int y, int width)
        {
            g.setFont (getHostDefaultFont().withHeight (16.0f));
            g.setColour (textColour);
            g.drawText (title, box (0, y, width, 16), juce::Justification::centredLeft, true);
        }
    }

    PluginVListComponent::PluginVListComponent (KSHostMainComponent& h, const PluginCategoryGroup& g, PluginSelectionGroup& s)
        : host (h), group (g), title (getProductCategoryName (g.category))
    {
        // The shorter of the two lists sets the number of rows, so neither is read past its end.
        for (size_t i = 0; i < group.plugins.size() && i < group.products.size(); ++i)
        {
            auto* item = items.add (new PluginListItem (itemName (group, i, false), group.plugins[i].fileOrIdentifier, s));
            item->onDoubleClick = [this] (const PluginItem* it) { itemDoubleClicked (it); };
            addAndMakeVisible (item);
        }
        // Setting the size calls resized(), which places the rows, so the items must exist by now.
        // Three items give 20 * 3 + 20 = 80: a title line and three rows.
        setSize (250, 20 * items.size() + 20);
    }

    void PluginVListComponent::itemDoubleClicked (const PluginItem* item) { loadIfOwnItem (host, items, item); }

    void PluginVListComponent::resized()
    {
        for (int i = 0; i < items.size(); ++i)
            items[i]->setBounds (0, 20 * (i + 1), getWidth(), 20);
    }

    void PluginVListComponent::paint (juce::Graphics& g) { paintTitle (g, title, 2, getWidth()); }

    PluginThumbnailComponent::PluginThumbnailComponent (KSHostMainComponent& h, const PluginCategoryGroup& g,
                                                        PluginSelectionGroup& s)
        : host (h), group (g), title (getProductCategoryName (g.category))
    {
        for (size_t i = 0; i < group.plugins.size() && i < group.products.size(); ++i)
        {
            const auto& product = group.products[i];
            auto* item = items.add (new PluginThumbnailItem (itemName (group, i, true), group.plugins[i].fileOrIdentifier, s,
                                                             product.thumbnailData, product.thumbnailSize));
            item->onDoubleClick = [this] (const PluginItem* it) { itemDoubleClicked (it); };
            addAndMakeVisible (item);
        }
        updateSize();
    }

    // Rounds up, so a partly filled row counts: 5 items in 2 columns give (5 + 1) / 2 = 3 rows,
    // and no items give 0.
    int PluginThumbnailComponent::getNumRows() const { return (items.size() + columns - 1) / columns; }

    // A cell is 129 pixels plus a gap of 6 across and 10 down, with 22 above for the title. The
    // last column has no gap: 2 columns are 2 * 135 - 6 = 264 wide. The numbers must agree with
    // resized().
    void PluginThumbnailComponent::updateSize() { setSize (columns * 135 - 6, getNumRows() * 139 + 22); }

    void PluginThumbnailComponent::setColumns (int n)
    {
        // Two is the minimum, which also keeps zero out of the divisions by `columns`.
        if (n < 3)
            n = 2;
        if (n == columns)
            return;
        columns = n;
        updateSize();
    }

    void PluginThumbnailComponent::itemDoubleClicked (const PluginItem* item) { loadIfOwnItem (host, items, item); }

    void PluginThumbnailComponent::resized()
    {
        // Items fill row by row: with 2 columns item 3 goes to x = 135 and y = 139 + 22 = 161.
        for (int i = 0; i < items.size(); ++i)
            items[i]->setBounds ((i % columns) * 135, (i / columns) * 139 + 22, 129, 129);
    }

    void PluginThumbnailComponent::paint (juce::Graphics& g) { paintTitle (g, title, 0, getWidth()); }

    PluginsListView::PluginsListView (KSHostMainComponent& h, KSPluginManager& m) : host (h), manager (m)
    {
        // The start of 10 and the gap of 20 are repeated in resized(), and paint() relies on that
        // gap too; change them together.
        setSize (288, addBlocks (*this, blocks, host, manager, selection, 10, 20) + 10);
    }

    // The items are deleted while the selection they point to still exists.
    PluginsListView::~PluginsListView() { blocks.clear(); }

    void PluginsListView::resized()
    {
        int y = 10;
        for (auto* block : blocks)
        {
            block->setTopLeftPosition (14, y);
            y += block->getHeight() + 20;
        }
    }

    void PluginsListView::paint (juce::Graphics& g)
    {
        g.setColour (juce::Colour (0xff2e2e2e));
        // Lines are drawn only between blocks, halfway down the 20-pixel gap, so a single block
        // gets none.
        for (int i = 0; i + 1 < blocks.size(); ++i)
            g.fillRect (box (14, blocks[i]->getBottom() + 10, getWidth() - 24, 1));
    }

    PluginsThumbnailView::PluginsThumbnailView (KSHostMainComponent& h, KSPluginManager& m) : host (h), manager (m)
    {
        setSize (288, addBlocks (*this, blocks, host, manager, selection, 7, 16));
    }

    PluginsThumbnailView::~PluginsThumbnailView() { blocks.clear(); }

    void PluginsThumbnailView::setColumns (int n)
    {
        if (n < 3)
            n = 2;
        int height = 7;
        for (auto* block : blocks)
        {
            if (block->getColumns() != n)
                block->setColumns (n);
            // The height is read after the column change, since fewer columns can mean more rows
            // and a taller block.
            height += block->getHeight() + 16;
        }
        if (blocks.isEmpty())
            setSize (0, 0);
        else
            setSize (blocks[0]->getWidth() + 9, height);
        // A size change already calls resized(), but an unchanged size does not, so this call
        // places the blocks in either case.
        resized();
    }

    void PluginsThumbnailView::resized()
    {
        int y = 6;
        for (auto* block : blocks)
        {
            block->setTopLeftPosition (9, y);
            y += block->getHeight() + 16;
        }
    }

    KSPluginSelector::KSPluginSelector (KSHostMainComponent& h, KSPluginManager& m) : host (h), manager (m)
    {
        setComponentID ("host.browser");
        manager.addChangeListener (this);
        listButton = std::make_unique<KSTabButton> (this, "List");
        listButton->setComponentID ("host.listButton");
        addAndMakeVisible (*listButton);
        listButton->setRadioGroupId (109);
        listButton->setToggleState (! thumbnailMode, juce::dontSendNotification);
        thumbnailButton = std::make_unique<KSTabButton> (this, "Thumbnail");
        thumbnailButton->setComponentID ("host.thumbnailButton");
        addAndMakeVisible (*thumbnailButton);
        thumbnailButton->setRadioGroupId (109);
        thumbnailButton->setToggleState (thumbnailMode, juce::dontSendNotification);

        viewport = std::make_unique<juce::Viewport>();
        viewport->setComponentID ("host.browserViewport");
        addAndMakeVisible (*viewport);
        viewport->setScrollBarsShown (true, false);
        // The view must be in place before the setSize() below, whose resized() uses both buttons,
        // the viewport and the view.
        showNewView();
        useHostLookAndFeel (*this);
        setSize (296, 678);
    }

    KSPluginSelector::~KSPluginSelector()
    {
        // The listener is removed first, so the manager keeps no pointer to a selector that is
        // being taken apart.
        manager.removeChangeListener (this);
        thumbnailButton.reset();
        listButton.reset();
        viewport.reset();
    }

    void KSPluginSelector::showNewView()
    {
        juce::Component* view = nullptr;
        if (thumbnailMode)
            view = new PluginsThumbnailView (host, manager);
        else
            view = new PluginsListView (host, manager);
        // The viewport owns the view: it deletes the previous one here, and the last one when the
        // viewport itself goes.
        viewport->setViewedComponent (view, true);
        viewport->setViewPosition (0, 0);
    }

    void KSPluginSelector::resized()
    {
        listButton->setBounds (3, 3, 75, 30);
        thumbnailButton->setBounds (80, 3, 75, 30);
        viewport->setBounds (box (4, 40, getWidth() - 8, getHeight() - 44));
        if (thumbnailMode)
            if (auto* view = dynamic_cast<PluginsThumbnailView*> (getView()))
                view->setColumns ((viewport->getWidth() - 21) / 135);
    }

    void KSPluginSelector::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();
        g.fillAll (juce::Colour (0xff4b4b4b));
        g.setColour (juce::Colour (0xff3c3c3c));
        g.fillRect (box (1, 1, w - 2, h - 2));
        g.setColour (juce::Colour (0xff4b4b4b));
        g.drawRect (box (3, 35, w - 6, h - 38), 1);
        g.setColour (juce::Colour (0xff1e1e1e));
        // This is the inside of the frame drawn just before, one pixel in on each side, so the
        // frame stays visible.
        g.fillRect (box (4, 36, w - 8, h - 40));
    }

    void KSPluginSelector::buttonClicked (juce::Button* button)
    {
        const bool wantsThumbnails = button == thumbnailButton.get();
        if (button != listButton.get() && ! wantsThumbnails)
            return;
        // Both states are set without notification, so setting them does not come back here as
        // another click.
        listButton->setToggleState (! wantsThumbnails, juce::dontSendNotification);
        thumbnailButton->setToggleState (wantsThumbnails, juce::dontSendNotification);
        // Clicking the tab that is already active keeps the view, and with it the scroll position
        // and selection.
        if (thumbnailMode == wantsThumbnails)
            return;
        thumbnailMode = wantsThumbnails;
        showNewView();
    }

    void KSPluginSelector::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        if (source == &manager)
            showNewView();
    }
}
