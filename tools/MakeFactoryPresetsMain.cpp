// Writes the factory preset library into the user's Documents tree (only the
// preset folders that do not exist yet) and prints how many files it wrote.
#include "core/Zuno3AudioProcessor.h"
#include "tools/KSFactoryPresets.h"

#include <iostream>

int main()
{
    juce::ScopedJuceInitialiser_GUI gui;
    Zuno3AudioProcessor processor;
    processor.waitForLoadToFinish();
    const auto written = KSFactoryPresets::install (processor.parameterList);
    std::cout << written << " factory preset files written" << std::endl;
    return 0;
}
