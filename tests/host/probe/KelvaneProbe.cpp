// The tests' probe instrument: a bare VST2 plug-in on the project's VST2
// header. While a note is held it outputs DC, left = note / 128 and right =
// velocity / 128, so a test reads MIDI and gain straight off the samples.
// On close it writes the last time information and every MIDI message it
// saw to "Kelvane Probe report.txt" in HOME.
//
// Variants (compile definitions): KS_PROBE_EDITOR gives a 400 x 300 X11
// editor that asks the host for 500 x 350 after controller 20, takes the
// keys when clicked, counts the keys it receives ("editorkeys" in the
// report) and turns green (0x20c040) while a note sounds;
// KS_PROBE_BROKEN makes the entry point return no effect.

#include <pluginterfaces/vst2.x/aeffectx.h>

#if KS_PROBE_EDITOR
 #include <X11/Xlib.h>
#endif

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
    // Limits only the record for the report: once it is full, later messages still change the held
    // note but are not listed.
    constexpr int maxMidi = 4096;
    // The editor's colour while a note sounds (tests look for it on screen).
    constexpr unsigned long soundingColour = 0x20c040;

    struct Probe
    {
        // Held by value, so the pointer VSTPluginMain returns points into this Probe and dies with
        // it. Its object field leads back to the Probe.
        AEffect effect {};
        audioMasterCallback host = nullptr;
        double sampleRate = 44100.0;

        // Audio thread: the held note, and every message seen (fixed storage).
        int note = -1, velocity = 0;
        unsigned char midi[maxMidi][3] {};
        int midiCount = 0;
        // Filled by effProcessEvents and emptied by the next processReplacing, which needs the
        // events kept so that each acts at its own frame.
        VstMidiEvent pending[256] {};
        int pendingCount = 0;
        VstTimeInfo lastTime {};
        bool sawTime = false;
        // The held note as the editor shows it (green while one sounds).
        std::atomic<int> sounding { -1 };

#if KS_PROBE_EDITOR
        Display* display = nullptr;
        Window window = 0;
        int editorWidth = 400, editorHeight = 300;
        int editorKeys = 0; // keys the editor's window received
        // Starts equal to sounding, so the first idle call repaints only if a note is already
        // held.
        int shownNote = -1;
        // Set while a block is processed and taken with exchange in effEditIdle, so several
        // controller 20 messages between two idle calls give one resize.
        std::atomic<bool> resizeRequested { false };
#endif
    };

    Probe* probeOf (AEffect* e) { return static_cast<Probe*> (e->object); }

    // Keeps a single held note, and the latest note-on replaces it. For example, 90 3c 64 sets
    // note 60 with velocity 100.
    void applyMidi (Probe& p, const unsigned char* data)
    {
        if (p.midiCount < maxMidi)
        {
            std::memcpy (p.midi[p.midiCount], data, 3);
            ++p.midiCount;
        }
        // Drops the channel in the low four bits, so 0x93 is handled like 0x90.
        const int status = data[0] & 0xf0;
        if (status == 0x90 && data[2] > 0)
        {
            p.note = data[1];
            p.velocity = data[2];
        }
        else if ((status == 0x80 || status == 0x90) && data[1] == p.note)
        {
            // Only a release of the held note ends it: after 60 and then 64, releasing 60 leaves
            // 64 sounding. A note-on with velocity 0 also arrives here. The mark is -1 because 0
            // is a real note number.
            p.note = -1;
            p.velocity = 0;
        }
#if KS_PROBE_EDITOR
        else if (status == 0xb0 && data[1] == 20)
            p.resizeRequested = true;
#endif
    }

    // Replaces any earlier report. Without HOME, or if the file can't be opened, it leaves quietly
    // and no report is written.
    void writeReport (const Probe& p)
    {
        const char* home = std::getenv ("HOME");
        if (home == nullptr)
            return;
        const std::string path = std::string (home) + "/Kelvane Probe report.txt";
        FILE* f = std::fopen (path.c_str(), "w");
        if (f == nullptr)
            return;
        // If the host never returned time information, the transport lines are left out rather
        // than printed as zeros.
        if (p.sawTime)
        {
            const auto& t = p.lastTime;
            std::fprintf (f, "tempo %.3f\n", t.tempo);
            std::fprintf (f, "timesig %d/%d\n", t.timeSigNumerator, t.timeSigDenominator);
            std::fprintf (f, "samplepos %.1f\nppqpos %.3f\nbarstart %.3f\n", t.samplePos, t.ppqPos, t.barStartPos);
            std::fprintf (f, "playing %d\nrecording %d\nlooping %d\n", (t.flags & kVstTransportPlaying) != 0 ? 1 : 0,
                          (t.flags & kVstTransportRecording) != 0 ? 1 : 0, (t.flags & kVstTransportCycleActive) != 0 ? 1 : 0);
        }
        for (int i = 0; i < p.midiCount; ++i)
            std::fprintf (f, "midi %02x %02x %02x\n", p.midi[i][0], p.midi[i][1], p.midi[i][2]);
#if KS_PROBE_EDITOR
        std::fprintf (f, "editorkeys %d\n", p.editorKeys);
#endif
        std::fclose (f);
    }

    void processReplacing (AEffect* e, float**, float** outputs, int frames)
    {
        auto& p = *probeOf (e);
        if (p.host != nullptr)
            if (auto* t = reinterpret_cast<VstTimeInfo*> (
                    p.host (e, audioMasterGetTime, 0, kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid | kVstBarsValid,
                            nullptr, 0.0f)))
            {
                // Copied because the report is written at close, long after this call. When the
                // host returns null, the previous copy stays.
                p.lastTime = *t;
                p.sawTime = true;
            }

        int next = 0;
        for (int i = 0; i < frames; ++i)
        {
            // Applies what is due before writing the frame: an event with deltaFrames 10 leaves
            // frames 0 to 9 unchanged and is heard from frame 10. Events are taken in queue order,
            // so one behind a later offset waits for it.
            while (next < p.pendingCount && p.pending[next].deltaFrames <= i)
                applyMidi (p, reinterpret_cast<const unsigned char*> (p.pending[next++].midiData));
            // Note 60 with velocity 100 gives 0.46875 left and 0.78125 right. Dividing by 128 is
            // exact in float and keeps 127 below full scale. Held note 0 is silent on the left, so
            // only the right channel shows it.
            outputs[0][i] = p.note >= 0 ? (float) p.note / 128.0f : 0.0f;
            outputs[1][i] = p.note >= 0 ? (float) p.velocity / 128.0f : 0.0f;
        }
        // Events at or beyond the block's end take effect now, so they reach the report and the
        // next block starts with their result.
        while (next < p.pendingCount)
            applyMidi (p, reinterpret_cast<const unsigned char*> (p.pending[next++].midiData));
        p.pendingCount = 0;
        // Published once per block, so a note that starts and ends within one block never colours
        // the editor. Relaxed order is enough because no other data depends on this value.
        p.sounding.store (p.note, std::memory_order_relaxed);
    }

    // The buffer must hold size bytes, as strncpy pads the rest with zeros, and size must be at
    // least 1. The last byte is set separately because strncpy adds no terminator when the text
    // fills the space.
    void copyText (void* ptr, const char* text, size_t size)
    {
        std::strncpy (static_cast<char*> (ptr), text, size - 1);
        static_cast<char*> (ptr)[size - 1] = 0;
    }

    t_fstPtrInt dispatcher (AEffect* e, int opcode, int index, t_fstPtrInt value, void* const ptr, float opt)
    {
        auto* p = probeOf (e);
        (void) index;
        (void) value;
        (void) opt;
        switch (opcode)
        {
            case effClose:
                // Must come before the delete, since the report is read from the Probe. The host's
                // AEffect pointer is invalid afterwards too.
                writeReport (*p);
                delete p;
                return 0;
            case effSetSampleRate:
                p->sampleRate = opt;
                return 0;
            case effProcessEvents:
            {
                auto* events = static_cast<VstEvents*> (ptr);
                // Calls before the same block append to the queue, and events beyond 256 are
                // dropped. The type is checked first because only MIDI events have the layout the
                // cast assumes.
                for (int i = 0; i < events->numEvents && p->pendingCount < 256; ++i)
                    if (events->events[i]->type == kVstMidiType)
                        p->pending[p->pendingCount++] = *reinterpret_cast<VstMidiEvent*> (events->events[i]);
                return 1;
            }
            case effGetEffectName:
            case effGetProductString:
                copyText (ptr, "Kelvane Probe", 64);
                return 1;
            case effGetVendorString:
                copyText (ptr, "Kelvane Sound", 64);
                return 1;
            case effGetVendorVersion:
                return 1;
            case effGetPlugCategory:
                return kPlugCategSynth;
            case effGetVstVersion:
                return 2400;
            case effCanDo:
            {
                const char* what = static_cast<const char*> (ptr);
                return (std::strcmp (what, "receiveVstEvents") == 0 || std::strcmp (what, "receiveVstMidiEvent") == 0) ? 1 : 0;
            }
#if KS_PROBE_EDITOR
            case effEditGetRect:
            {
                // Static because the host reads it through the returned pointer after this call
                // ends. All instances share it, and each call refills it with the asking
                // instance's current size.
                static ERect rect;
                rect.top = 0;
                rect.left = 0;
                rect.bottom = (short) p->editorHeight;
                rect.right = (short) p->editorWidth;
                *static_cast<ERect**> (ptr) = &rect;
                return 1;
            }
            case effEditOpen:
                if (p->display == nullptr)
                    p->display = XOpenDisplay (nullptr);
                if (p->display == nullptr)
                    return 0;
                // Here ptr carries the X11 id of the host's parent window, not an address to read
                // from.
                p->window = XCreateSimpleWindow (p->display, (Window) ptr, 0, 0, (unsigned) p->editorWidth,
                                                 (unsigned) p->editorHeight, 0, 0, 0x2060a0);
                // As a toolkit's window does: it takes the keys when clicked,
                // and gets every key typed while the pointer is over it.
                XSelectInput (p->display, p->window, ButtonPressMask | KeyPressMask | KeyReleaseMask);
                XMapWindow (p->display, p->window);
                // Xlib buffers requests, so without a flush the window might not appear until some
                // later call sends them.
                XFlush (p->display);
                return 1;
            case effEditClose:
                if (p->display != nullptr)
                {
                    if (p->window != 0)
                        XDestroyWindow (p->display, p->window);
                    p->window = 0;
                    XCloseDisplay (p->display);
                    p->display = nullptr;
                }
                return 0;
            case effEditIdle:
                // XNextEvent blocks when the queue is empty, so XPending is asked first to keep
                // the host's idle call from hanging.
                while (p->display != nullptr && XPending (p->display) > 0)
                {
                    // Hides the outer e, the AEffect, inside this loop only. The host call further
                    // down uses the outer one again.
                    XEvent e;
                    XNextEvent (p->display, &e);
                    if (e.type == ButtonPress)
                    {
                        XSetInputFocus (p->display, p->window, RevertToParent, CurrentTime);
                        XFlush (p->display);
                    }
                    else if (e.type == KeyPress && p->editorKeys < 1000000)
                        ++p->editorKeys;
                }
                if (const int note = p->sounding.load (std::memory_order_relaxed);
                    p->display != nullptr && p->window != 0 && note != p->shownNote)
                {
                    p->shownNote = note;
                    // Setting the background does not repaint what is on screen; the clear that
                    // follows does.
                    XSetWindowBackground (p->display, p->window, note >= 0 ? soundingColour : 0x2060a0);
                    XClearWindow (p->display, p->window);
                    XFlush (p->display);
                }
                // Resizing is asked for here, on the host's editor thread,
                // never from the audio thread.
                if (p->resizeRequested.exchange (false) && p->host != nullptr)
                {
                    // Stored before the host is asked, so an effEditGetRect made during that call
                    // already returns 500 x 350.
                    p->editorWidth = 500;
                    p->editorHeight = 350;
                    if (p->display != nullptr && p->window != 0)
                    {
                        XResizeWindow (p->display, p->window, 500, 350);
                        XFlush (p->display);
                    }
                    p->host (e, audioMasterSizeWindow, 500, 350, nullptr, 0.0f);
                }
                return 0;
#endif
            default:
                return 0;
        }
    }

    void setParameter (AEffect*, int, float) {}
    float getParameter (AEffect*, int) { return 0.0f; }
}

// The file information the host's folder scan reads.
extern const char probeFileInfo[];
// The extern declaration above gives this const external linkage. Since no code refers to it, used
// and retain keep the compiler and linker from discarding it.
__attribute__ ((used, retain, section (".fileinfo"))) const char probeFileInfo[] =
    "KSFI 1\nFileVersion=1.0.0\nCopyright=Copyright (C) 2026 Kelvane Sound\n";

// Each call makes a separate Probe, which lives until the host sends effClose. C linkage and
// default visibility let the host find the entry point by its plain name.
extern "C" __attribute__ ((visibility ("default"))) AEffect* VSTPluginMain (audioMasterCallback host)
{
#if KS_PROBE_BROKEN
    (void) host;
    return nullptr;
#else
    auto* p = new Probe();
    p->host = host;
    auto& e = p->effect;
    e.magic = 0x56737450;
    e.dispatcher = dispatcher;
    e.setParameter = setParameter;
    e.getParameter = getParameter;
    // Must agree with processReplacing, which ignores its inputs and writes exactly two output
    // channels.
    e.numInputs = 0;
    e.numOutputs = 2;
    e.flags = effFlagsIsSynth | effFlagsCanReplacing
 #if KS_PROBE_EDITOR
              | effFlagsHasEditor
 #endif
        ;
    // Needed before the host makes any call, because the dispatcher and processReplacing find
    // their Probe through it.
    e.object = p;
    e.uniqueID = 0x4b507262; // 'KPrb'
    e.version = 1;
    e.processReplacing = processReplacing;
    return &e;
#endif
}
