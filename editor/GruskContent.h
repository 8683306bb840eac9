#pragma once

#include "editor/look/GkLnF.h"
#include "editor/overlays/AboutOverlay.h"
#include "editor/overlays/LibraryView.h"
#include "editor/overlays/SoundMap.h"
#include "editor/sections/BeatetSection.h"
#include "editor/sections/EditorContext.h"
#include "editor/sections/FriktionSection.h"
#include "editor/sections/GrooveSection.h"
#include "editor/sections/GuldTimeline.h"
#include "editor/sections/HeaderSection.h"
#include "editor/sections/InspektorSection.h"
#include "editor/sections/KnasigtSection.h"
#include "editor/sections/LiveSection.h"
#include "editor/sections/LooparSection.h"
#include "editor/sections/UndoRouting.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class GruskProcessor;

// The whole plugin window at its fixed design size, 1280 x 1312; the editor scales it. It owns the
// sections and overlays, polls the processor's published state on one 33 ms timer and hands it down,
// and holds no musical state of its own.
class GruskContent : public juce::Component, private juce::Timer
{
public:
    static constexpr int kDesignWidth = 1280;
    static constexpr int kDesignHeight = 1312;

    explicit GruskContent (GruskProcessor& processor);
    ~GruskContent() override;

    void paint (juce::Graphics& g) override;

    // One tick of the timer (tests call it directly).
    void tick();
    const juce::String& statusText() const noexcept { return status; }

    static inline const juce::Rectangle<int> kGuld{ 12, 1188, 1256, 112 };
    static inline const juce::Rectangle<int> kLibrary{ 12, 122, 1256, 460 };
    static inline const juce::Rectangle<int> kSoundMap{ 12, 282, 864, 300 };

private:
    void timerCallback() override { tick(); }
    void setUpLookAndFeel();
    void composeStatus();
    void toggleLibrary();
    void showLibrary();
    void toggleSoundMap();
    void followSelectedStep(); // the sound map's title and highlighted slice
    void pickSlice (int loop, int slice);
    void showMessageBox (const juce::String& text);
    void selectStep (int lane, int step);

    GruskProcessor& proc;
    GkLnF lookAndFeel;
    UndoRouting undoRouting{ proc };
    EditorContext context;

    HeaderSection header{ context };
    LooparSection loopar{ context };
    BeatetSection beatet{ context };
    InspektorSection inspektor{ context };
    GrooveSection groove{ context };
    FriktionSection friktion{ context };
    KnasigtSection knasigt{ context };
    LiveSection live{ context };
    kv::GuldTimeline guld;

    SoundMap soundMap{ proc };
    LibraryView library{ proc };
    AboutOverlay about;
    juce::TooltipWindow tooltip{ this, 600 };

    // What the timer saw last.
    int uiVersionSeen = -1, patternVersionSeen = -1;
    int64_t blocksSeen = -1;
    int staleTicks = 0;
    juce::String status;
    bool statusWarning = false;
};
