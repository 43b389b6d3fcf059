// Building a page's worth of kit widgets (300: buttons, knobs, sliders, combo
// boxes, labels) from 20 pictures. Every widget of one picture shares one
// decode, so after the first page the cost is the components alone. The
// floor: decoding the 20 pictures once, measured in the same run. The first
// page decodes each picture at most once (a widget decodes its picture when it
// first needs the pixels), later pages none ("decodesAfterFirst").
#include "ui/kit/KSClickButton.h"
#include "ui/kit/KSIndexButton.h"
#include "ui/kit/KSLabel.h"
#include "ui/kit/KSLookAndFeelV1.h"
#include "ui/kit/KSSimpleComboBox.h"
#include "ui/kit/KSSliderAndKnob.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
    constexpr int pictureCount = 20, widgetCount = 300;

    struct Pictures
    {
        Pictures()
        {
            for (int i = 0; i < pictureCount; ++i)
            {
                juce::Image image (juce::Image::ARGB, 80, 80 * 8, true, juce::SoftwareImageType());
                {
                    juce::Graphics g (image);
                    for (int f = 0; f < 8; ++f)
                    {
                        g.setColour (juce::Colour::fromHSV ((float) (i * 8 + f) / 160.0f, 0.8f, 0.9f, 1.0f));
                        g.fillEllipse (4.0f, (float) (f * 80 + 4), 72.0f, 72.0f);
                    }
                }
                juce::MemoryOutputStream out;
                juce::PNGImageFormat().writeImageToStream (image, out);
                data.push_back (out.getMemoryBlock());
            }
        }
        std::vector<juce::MemoryBlock> data;
    };

    Pictures& pictures()
    {
        static Pictures p;
        return p;
    }

    std::vector<std::unique_ptr<juce::Component>> buildPage()
    {
        auto& p = pictures().data;
        std::vector<std::unique_ptr<juce::Component>> page;
        page.reserve (widgetCount);
        for (int i = 0; i < widgetCount; ++i)
        {
            const auto& picture = p[(size_t) (i % pictureCount)];
            const void* d = picture.getData();
            const int n = (int) picture.getSize();
            switch (i % 6)
            {
                case 0: page.push_back (std::make_unique<KSClickButton> (nullptr, d, n, "b")); break;
                case 1: page.push_back (std::make_unique<KSKnob> (nullptr, 0.01, d, n, nullptr, -1)); break;
                case 2: page.push_back (std::make_unique<FXSlider> (nullptr, 0.01, d, n, nullptr, -1)); break;
                case 3: page.push_back (std::make_unique<KSSimpleComboBox> (nullptr, d, n, true)); break;
                case 4: page.push_back (std::make_unique<FXLabel> (d, n, "l", false)); break;
                default:
                    page.push_back (std::make_unique<KSIndexButton> (nullptr, d, n, nullptr, -1, juce::StringArray(), true));
                    break;
            }
        }
        return page;
    }

    void BM_DecodeTwentyPicturesFloor (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        auto& p = pictures().data;
        for (auto _ : state)
            for (const auto& picture : p)
            {
                auto image = juce::ImageFileFormat::loadFrom (picture.getData(), picture.getSize());
                benchmark::DoNotOptimize (image.getWidth());
            }
        state.SetLabel ("floor: 20 picture decodes");
    }

    void BM_BuildThreeHundredWidgets (benchmark::State& state)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        // The framework calls this function several times; only the first page decodes.
        static const int decodes = [] {
            (void) KSLookAndFeelV1::getInstance(); // the shared look decodes its own tick picture
            const int before = KSImageCache::decodeCount();
            auto first = buildPage();
            benchmark::DoNotOptimize (first.data());
            return KSImageCache::decodeCount() - before;
        }();
        // Widgets decode their picture when they first need its pixels, so
        // building alone may decode fewer than all of them, never more.
        if (decodes > pictureCount)
        {
            state.SkipWithError (("the first page made " + std::to_string (decodes) + " decodes, more than one per picture").c_str());
            return;
        }
        const int before = KSImageCache::decodeCount();
        for (auto _ : state)
        {
            auto page = buildPage();
            benchmark::DoNotOptimize (page.data());
        }
        state.counters["decodes"] = decodes;
        state.counters["decodesAfterFirst"] = KSImageCache::decodeCount() - before;
        state.SetLabel ("300 widgets from 20 shared pictures");
    }
}

BENCHMARK (BM_DecodeTwentyPicturesFloor)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BuildThreeHundredWidgets)->Unit (benchmark::kMicrosecond);
