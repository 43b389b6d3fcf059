#pragma once

// What the tab player needs of the layers above it: parameter values and
// writes, the transport, and the editor's message queue. The parameter list
// side implements it and hands it to the player at construction.
//
// Every member may be called on the audio thread and must neither allocate
// nor wait: writes only store values and flag controls, messages go into a
// fixed queue.
class KSTabPlayerHost
{
public:
    virtual ~KSTabPlayerHost() = default;

    // The stored value of a parameter (ints as float, bools 1 or 0).
    virtual float getParameter (int index) const = 0;
    // The value a parameter takes at a normalised position 0..1.
    virtual float parameterValueAt (int index, float normalised) const = 0;
    virtual float parameterMaximum (int index) const = 0;
    virtual float parameterDefault (int index) const = 0;
    // Sets a parameter with notification; its change runs the dispatcher.
    virtual void setParameter (int index, float value) = 0;

    // Message thread: the track-index parameter's range and default follow a new song.
    virtual void setTrackIndexRange (int maximum, int defaultIndex) = 0;

    virtual void postEditorMessage (int message) = 0;

    // The host tempo in beats per minute.
    virtual double tempo() const = 0;
};
