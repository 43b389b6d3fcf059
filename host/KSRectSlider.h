#pragma once

#include "host/KSHostButtons.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace plenova
{
    // A text editor that keeps itself centred in its parent.
    class CenteredTextEditor : public juce::TextEditor,
                               public juce::ComponentListener,
                               public juce::TextEditor::Listener,
                               public juce::KeyListener
    {
    public:
        explicit CenteredTextEditor (const juce::String& name);
        ~CenteredTextEditor() override;

        void componentMovedOrResized (juce::Component&, bool, bool) override { recentre(); }
        void textEditorTextChanged (juce::TextEditor&) override { recentre(); }
        using juce::TextEditor::keyPressed;
        bool keyPressed (const juce::KeyPress&, juce::Component*) override
        {
            recentre();
            return true;
        }

    private:
        void recentre();
    };

    // The host's numeric field: its picture with the value written over it;
    // dragged up and down, or clicked once and typed. The owner's listener
    // hears the drags and the typed values directly. Message thread.
    class KSRectSlider : public juce::Slider, public KSImageControl, public juce::Label::Listener
    {
    public:
        // The hidden label whose editor takes the typed value.
        class VLabel : public juce::Label
        {
        public:
            explicit VLabel (KSRectSlider& s) : juce::Label ("vlabel", {}), slider (s) {}

        protected:
            juce::TextEditor* createEditorComponent() override;
            void editorShown (juce::TextEditor*) override;
            void textEditorEscapeKeyPressed (juce::TextEditor&) override;

        private:
            KSRectSlider& slider;
        };

        KSRectSlider (juce::Slider::Listener* listener, double minimum, double maximum, double interval,
                      const void* imageData, int imageSize);
        ~KSRectSlider() override;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override {}
        void paint (juce::Graphics&) override;
        void resized() override;

        void labelTextChanged (juce::Label*) override;
        void editorShown (juce::Label*, juce::TextEditor&) override {}
        void editorHidden (juce::Label*, juce::TextEditor&) override;

        // The text the value is shown as ("90", "0.50"), without the suffix.
        juce::String getValueText() const;
        // Decimal places of the interval's shortest text (1 gives 0, 0.01 gives 2).
        static int decimalsOf (double interval);

        VLabel& getValueLabel() { return *valueLabel; }
        bool isEditing() const { return editing; }
        int getDecimals() const { return decimals; }

        float valueFontHeight = 16.0f;

    private:
        bool isDisabledHere() const;

        std::unique_ptr<VLabel> valueLabel;
        bool dragStarted = false;
        double valueAtDragStart = 0.0;
        juce::Slider::Listener* listener = nullptr;
        int decimals = 0;
        bool editing = false;
        juce::Font valueFont;
    };
}
