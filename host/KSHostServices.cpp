/*
 * Gathers the host's dealings with the system, such as settings locations, file dialogs, key
 * state, warnings and quitting, into one table of functions. `makeDefault` fills the table with
 * JUCE-backed lambdas, and `hostServices` hands out a single mutable copy for the whole process,
 * so a slot reassigned there changes what later callers get. The two choosers block until the
 * dialog closes and report a cancel as an empty `File`.
 */
#include "host/KSHostServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plenova
{
    // Only builds the path; nothing is created on disk here.
    juce::File hostSettingsFolder()
    {
        // The framework's Linux default would be a visible ~/Kelvane Sound.
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Kelvane Sound");
    }

    namespace
    {
        // The framework's own file dialog in its own look: the host's dark
        // theme leaves the dialog's file-name field without a visible box.
        struct ScopedPlainLookAndFeel
        {
            ScopedPlainLookAndFeel() : previous (juce::LookAndFeel::getDefaultLookAndFeel())
            {
                juce::LookAndFeel::setDefaultLookAndFeel (&plain);
            }
            // Runs before `plain` is destroyed, so the default never points at a dead look.
            ~ScopedPlainLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (&previous); }

            juce::LookAndFeel_V4 plain;
            juce::LookAndFeel& previous;
        };

        juce::PropertiesFile::Options settingsOptions (const juce::String& name, const juce::String& suffix, int saveDelayMs)
        {
            juce::PropertiesFile::Options o;
            o.applicationName = name;
            o.filenameSuffix = suffix;
            // An absolute path here replaces the framework's base folder instead of being appended
            // to it.
            o.folderName = hostSettingsFolder().getFullPathName();
            o.commonToAllUsers = false;
            o.millisecondsBeforeSaving = saveDelayMs;
            o.storageFormat = juce::PropertiesFile::storeAsXML;
            return o;
        }
    }

    KSHostServices KSHostServices::makeDefault()
    {
        KSHostServices s;
        s.extraDeviceTypes = [] { return std::vector<std::unique_ptr<juce::AudioIODeviceType>>(); };
        // Changes are written after a delay of 3000 ms, so a burst of them ends in one save.
        s.applicationSettingsOptions = [] { return settingsOptions ("Kelvane Sound Host", "settings", 3000); };
        // A delay of 0 writes the file at once on each change.
        s.deviceSettingsOptions = [] { return settingsOptions ("Plenova", "xml", 0); };
        s.chooseSavePath = [] (const juce::String& title, const juce::String& patterns) {
            // Declared before the chooser so that it is destroyed after it; the plain look covers
            // the dialog's whole life.
            const ScopedPlainLookAndFeel look;
            juce::FileChooser chooser (title, juce::File::getSpecialLocation (juce::File::userDocumentsDirectory), patterns, true);
            const int flags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting;
            if (chooser.showDialog (flags, nullptr))
                return chooser.getResult();
            return juce::File();
        };
        s.chooseFolder = [] (const juce::String& title, const juce::File& start) {
            const ScopedPlainLookAndFeel look;
            juce::FileChooser chooser (title, start, "*", true);
            if (chooser.showDialog (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                    nullptr))
                return chooser.getResult();
            return juce::File();
        };
        s.midiInputDevices = [] { return juce::MidiInput::getAvailableDevices(); };
        s.launchUrl = [] (const juce::URL& url) { url.launchInDefaultBrowser(); };
        s.isKeyDown = [] (int keyCode) { return juce::KeyPress::isKeyCurrentlyDown (keyCode); };
        s.showWarning = [] (const juce::String& title, const juce::String& message) {
            // Returns at once, without waiting for the user to dismiss the box.
            juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message);
        };
        s.requestQuit = [] { juce::JUCEApplicationBase::quit(); };
        // The result tells the caller whether the thread started.
        s.startThread = [] (juce::Thread& t) { return t.startThread(); };
        return s;
    }

    KSHostServices& hostServices()
    {
        // Built on the first call, so it does not depend on the order in which other statics are
        // initialised.
        static KSHostServices services = KSHostServices::makeDefault();
        return services;
    }
}
