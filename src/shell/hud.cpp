/*
 * Writes the level and score texts into two text layers that lie over the table's displays. Each
 * draw call first looks at the frame of its display object and hides the layer unless that display
 * is lit. Otherwise it clears the layer, draws every text again from the current game values and
 * shows it. Positions are given in art units and scaled to the screen only when a text is drawn.
 */
#include "shell/hud.h"

#include <cstdio>

#include "game/game_flow.h"
#include "graphics/display_descriptor.h"
#include "graphics/fonts.h"
#include "resources/helpers.h"
#include "table/table_objects.h"

namespace {

constexpr int32_t kAlignCentre = 1;
constexpr int32_t kAlignRight = 2;
// Above this many milliseconds the level has no time limit to show.
constexpr uint32_t kLongestShownTimeMs = 1000000;

// An art position on this screen, rounded.
int32_t Scaled(int32_t art) { return TruncToInt(art * Display.scale + 0.5); }

void DrawText(TextLayer* layer, int32_t x, int32_t y, const char* text, int32_t alignment) {
    DrawLayerText(layer, Scaled(x), Scaled(y), text, alignment, 1);
}

bool DisplayLit(int32_t object) { return TableObjects[object].Frame == LitDisplayFrame; }

// The buffer must hold HudTextSize bytes. Part seconds are cut off: 125999 ms gives 125 s and
// shows as 2:05. Exactly 1000000 ms still shows, as 16:40; anything above gives the dots.
void FormatLevelTime(uint32_t levelTimeLeftMs, char* out) {
    if (levelTimeLeftMs > kLongestShownTimeMs) {
        std::snprintf(out, HudTextSize, ". . .");
        return;
    }
    const int32_t s = static_cast<int32_t>(levelTimeLeftMs / 1000);
    std::snprintf(out, HudTextSize, "%d:%.02d", s / 60, s % 60);
}

// Zero and negative numbers both show as 0.
void FormatPanelNumber(int32_t n, char* out) {
    // The shared number text is copied out before anything else can write it.
    std::snprintf(out, HudTextSize, "%s", n <= 0 ? "0" : FormatThousands("", n));
}

}  // namespace

void HideInfoPanels() {
    HideTextLayer(&HudTextLayers[kLevelPanelLayer]);
    HideTextLayer(&HudTextLayers[kScorePanelLayer]);
}

void DrawInfoPanel() {
    TextLayer* layer = &HudTextLayers[kLevelPanelLayer];
    if (!DisplayLit(LevelDisplayObject)) {
        HideTextLayer(layer);
        return;
    }
    // A panel whose font failed has no canvas and is never shown.
    if (layer->Canvas == nullptr) return;
    char text[HudTextSize];
    // Clearing comes before the first text, or the new digits would be drawn over the old ones.
    ClearTextLayer(layer);
    std::snprintf(text, sizeof text, "%d", World);
    DrawText(layer, 135, 3, text, kAlignRight);
    std::snprintf(text, sizeof text, "%d.%d", World, Mission);
    DrawText(layer, 135, 39, text, kAlignRight);
    FormatLevelTime(LevelTimeLeft, text);
    DrawText(layer, 67, 100, text, kAlignCentre);
    ShowTextLayer(layer);
}

void DrawScorePanel() {
    TextLayer* layer = &HudTextLayers[kScorePanelLayer];
    if (!DisplayLit(ScoreDisplayObject)) {
        HideTextLayer(layer);
        return;
    }
    if (layer->Canvas == nullptr) return;
    char text[HudTextSize];
    ClearTextLayer(layer);
    FormatPanelNumber(Score, text);
    DrawText(layer, 70, 6, text, kAlignCentre);
    FormatPanelNumber(LastAwardTimesWorld, text);
    DrawText(layer, 70, 58, text, kAlignCentre);
    std::snprintf(text, sizeof text, "%d", Lives);
    DrawText(layer, 126, 87, text, kAlignRight);
    ShowTextLayer(layer);
}
