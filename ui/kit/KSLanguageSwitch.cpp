/*
 * Changes the language of open windows by working back from what they show. The old language's
 * table is turned round into a map from text to key, then a walk over the desktop's component
 * trees looks up the shown texts and puts the new translations in their place. The old language
 * number must be read before the new one is stored, and the store comes before the walk, which
 * translates into the current language.
 */
#include "ui/kit/KSLanguageSwitch.h"

#include "base/KSTranslations.h"
#include "base/LocalAppInfo.h"
#include "ui/kit/KSDialogLookAndFeel.h"
#include "ui/kit/KSTextSlider.h"

KSLanguageSwitch::KeysOfTexts KSLanguageSwitch::keysOfTexts (const juce::LocalisedStrings& strings)
{
    KeysOfTexts keys;
    const auto& mappings = strings.getMappings();
    for (int i = 0; i < mappings.size(); ++i)
    {
        const auto text = mappings.getAllValues()[i];
        // An empty translation is skipped, as it would tie blank text to a key. If two keys both
        // read "Off", the lower index wins.
        if (text.isNotEmpty() && keys.count (text) == 0)
            keys.emplace (text, mappings.getAllKeys()[i]);
    }
    return keys;
}

juce::String KSLanguageSwitch::retranslated (const juce::String& shown, const KeysOfTexts& keys)
{
    if (shown.isEmpty())
        return shown;
    if (const auto found = keys.find (shown); found != keys.end())
        return KSTranslations::translate (found->second);
    return KSTranslations::translate (shown);
}

void KSLanguageSwitch::retranslate (juce::Component& root, const KeysOfTexts& keys)
{
    // Tested apart from the chain below because buttons, labels and combo boxes are tooltip
    // clients too.
    if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&root))
        if (const auto text = tip->getTooltip(); text.isNotEmpty())
            tip->setTooltip (retranslated (text, keys));

    if (auto* button = dynamic_cast<juce::Button*> (&root))
    {
        if (const auto text = button->getButtonText(); text.isNotEmpty())
            button->setButtonText (retranslated (text, keys));
    }
    else if (auto* label = dynamic_cast<juce::Label*> (&root))
    {
        // An open editor is left alone so half-typed input survives; a combo box's inner label
        // belongs to the combo-box branch.
        if (! label->isBeingEdited() && dynamic_cast<juce::ComboBox*> (label->getParentComponent()) == nullptr)
            label->setText (retranslated (label->getText(), keys), juce::dontSendNotification);
    }
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&root))
    {
        // A box that shows its item's text shows the item's new text; one
        // that shows a text of its own ("Track 3") shows that again.
        const int selected = box->getSelectedId();
        // Read before the items change, because the test below compares it with the item's old
        // text.
        const auto shown = box->getText();
        const bool showsItem = selected != 0 && shown == box->getItemText (box->getSelectedItemIndex());
        if (auto* menu = box->getRootMenu())
            for (juce::PopupMenu::MenuItemIterator item (*menu, true); item.next();)
                item.getItem().text = retranslated (item.getItem().text, keys);
        // Choosing the same id again makes the box take over the item's new text.
        if (showsItem)
            box->setSelectedId (selected, juce::dontSendNotification);
        else
            box->setText (retranslated (shown, keys), juce::dontSendNotification);
    }

    else if (auto* slider = dynamic_cast<KSTextSlider*> (&root))
    {
        // Units such as "ticks" are words of the language.
        if (const auto suffix = slider->getTextValueSuffix(); suffix.isNotEmpty())
            slider->setTextValueSuffix (retranslated (suffix, keys));
    }

    if (const auto title = root.getTitle(); title.isNotEmpty())
        root.setTitle (retranslated (title, keys));

    for (auto* child : root.getChildren())
        retranslate (*child, keys);

    // Runs after the children, so what the listener composes is not translated again by this walk.
    // The parent is still looping over its children here, so a listener must not add or remove
    // siblings.
    if (auto* listener = dynamic_cast<KSLanguageListener*> (&root))
        listener->interfaceLanguageChanged();
    root.repaint();
}

void KSLanguageSwitch::switchTo (int language)
{
    auto& info = LocalAppInfo::getInstance();
    const int previous = info.getLanguage();
    if (language == previous || language < 0 || language >= KSTranslations::languageCount)
        return;
    // If the table can't be loaded the map stays empty, and a shown text is then tried as its own
    // key.
    const auto strings = KSTranslations::load (info.getLocalisationFolder(), previous);
    const auto keys = strings != nullptr ? keysOfTexts (*strings) : KeysOfTexts();
    info.setLanguage (language);
    KSDialogLookAndFeel::languageChanged();

    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            retranslate (*window, keys);
}
