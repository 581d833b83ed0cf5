/*
 * Runs the course of a game: AdvanceLevel picks the next level slot, makes it current, changes
 * backdrop and world where needed, and ends in WinGame when the slot holds no level. StartNewGame
 * reaches it through ResetToFirstLevel, while a continued game enters by StartRestoredLevel.
 * UpdateGameTimers is the per-frame step, and HandleBallLost takes a life or ends the game. The
 * progress counters are shared globals and the order of their changes matters: World helps select
 * the slot and also multiplies points.
 */
#include "game/game_flow.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "audio/sound_slots.h"
#include "game/ball_game_logic.h"
#include "game/bonus_pickups.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "graphics/display.h"
#include "platform/clock.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/shell_calls.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/loader_thread.h"
#include "table/table_objects.h"

int32_t Score = 0;
int32_t LastAwardTimesWorld = 0;
int32_t Lives = 0;
int32_t LevelCounter = 0;
int32_t World = 1;
int32_t Mission = 0;

uint32_t StartDelay = 0;
uint32_t LevelTimeLeft = 0;
uint32_t FreezeTimeLeft = 0;

int32_t DisplaySoundPending = 0;
int32_t ScorePanelTicks = 0;

namespace {

constexpr int32_t kTableStartSound = 1;
constexpr int32_t kBallLostSound = 9;
constexpr int32_t kDisplaySound = 31;
constexpr int32_t kNextLevelSound = 55;
constexpr int32_t kNewWorldSound = 57;
constexpr int32_t kGameOverSound = 61;
constexpr int32_t kGameWonSound = 62;
constexpr int32_t kAmbientSlotA = 100;
constexpr int32_t kAmbientSlotB = 101;
// Slots run from 0 to 127; LevelSlotFor wraps counters past them.
constexpr int32_t kLevelSlots = 128;

// Points beyond an int32 stop at its ends.
int32_t Saturate(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void PlayTableSound(int32_t slot) { PlaySoundAt(slot, TableCentreX, TableTopY, 0.0f, 1, 0); }

int32_t ActiveBallCount() {
    int32_t n = 0;
    for (const BallRecord& b : Balls) n += b.Active ? 1 : 0;
    return n;
}

// Only 0..7 can name a backdrop, and only with a file.
bool NamesBackdrop(int32_t n) { return n >= 0 && n < 8 && BackgroundNames[n][0] != 0; }

// Both flippers whole and at rest; their pictures are drawn later.
void MakeFlippersWhole() {
    for (FlipperRecord& f : Flippers) {
        f.DamageState = 0;
        f.Phase = 0;
        f.Dirty = 1;
    }
}

void RestoreFlipperHealth() {
    // Both values are full before UpdateFlipperDamage runs, so it does not work on a half-restored
    // pair.
    FlipperHealth[0] = FullFlipperHealth;
    FlipperHealth[1] = FullFlipperHealth;
    UpdateFlipperDamage();
}

void ClearShooterLayer() {
    ResetEnemyUnits(1);
    ClearPickups();
    ClearEffects();
    DestroyAllEnemyShots();
    ClearEnemyShots();
    ClearEffects();
}

// The table cleared for a new backdrop, before its load.
void ClearTableForBackdrop() {
    for (BallRecord& b : Balls) b.Active = 0;
    ResetEnemyUnits(1);
    ClearPickups();
    ClearEnemyShots();
    ClearEffects();
    HideBallSprites();
    LaunchBall(0, 0);
}

void ShowGameScreen(const TrueColorImage* picture) {
    CopyPictureToBackBuffers(picture);
    Present();
    // The calling thread sleeps here for 1800 ms, so the picture stays up and the caller's next
    // steps wait.
    plat::SleepMs(GameScreenHoldMs);
}

void ClearSavedGames() {
    SavedGameToWrite.Present = 0;
    LoadedSavedGame.Present = 0;
}

void WinGame() {
    // GameFinished guards the count: a second call does not raise Mission again.
    if (!GameFinished) Mission = Saturate(int64_t{Mission} + 1);
    GameFinished = 1;
    // AdvanceLevel may just have recorded the slot that turned out to be empty; clearing Present
    // withdraws that save.
    ClearSavedGames();
    EndGame(1);
    BallAwaitingLaunch = 0;
    Lives = 0;
    MainMenuShown = 1;
    if (!AttractMode) HighScorePending = 1;
}

}  // namespace

int32_t LevelSlotFor(int32_t levelCounter, int32_t world) {
    int32_t n = levelCounter;
    // From world 10 on the counter cycles through nine slots: 56 gives 8 + 48 = 56, and 57 gives 0
    // + 48 = 48.
    if (world > 9) n = (levelCounter - LateWorldFirstLevel) % LateWorldLevelCount + LateWorldFirstLevel;
    // The + 1 steps over slot 0: 128 gives 1 and 129 gives 2.
    if (n >= kLevelSlots) n = n % kLevelSlots + 1;
    // 255 would give 128, one past the slots: slot 0 is never played.
    if (n == kLevelSlots) n = 1;
    return n;
}

// Two or more active balls double the award, then the difficulty divides it, then World adds half
// the award per world. With two balls, difficulty 1 and World 3, 1000 points become 2000, then
// 1000, and Score gains 1000 + 500 * 3 = 2500, while LastAwardTimesWorld becomes 3000. Once the
// game is finished the award is 0.
int AddPoints(int points, int tag) {
    (void)tag;
    // The sums are made in 64 bits so that Saturate sees the true value before it is narrowed.
    int64_t p = GameFinished ? 0 : points;
    if (ActiveBallCount() >= 2) p *= 2;
    if (CurrentSettings.Difficulty == 1) p /= 2;
    if (CurrentSettings.Difficulty == 0) p /= 4;
    Score = Saturate(int64_t{Score} + p + (p / 2) * World);
    LastAwardTimesWorld = Saturate(p * World);
    return 1;
}

// A negative n takes lives away, and Lives may go below 0; HandleBallLost relies on that to detect
// the end.
void AddLives(int n) { Lives = Saturate(int64_t{Lives} + n); }

// Sets the times outright, so a longer time gained from ExtendShieldTimers is cut back to the
// standard length.
void StartShieldTimers() {
    LeftGateTime = GateShieldMs;
    RightGateTime = GateShieldMs;
    CentreSaverTime = SaverShieldMs;
    RefreshGateObjects();
}

void ExtendShieldTimers() {
    // A pile of shield pickups must not wrap round to a short shield.
    const auto add = [](uint32_t* t, uint32_t ms) {
        *t = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{*t} + ms, UINT32_MAX));
    };
    add(&LeftGateTime, GateShieldMs);
    add(&RightGateTime, GateShieldMs);
    add(&CentreSaverTime, SaverShieldMs);
    RefreshGateObjects();
}

void UpdateShieldTimers(uint32_t ms) {
    for (uint32_t* t : {&LeftGateTime, &RightGateTime, &CentreSaverTime}) {
        if (*t == 0) continue;
        // A step equal to the time left counts as expiry, which keeps the unsigned subtraction
        // from wrapping. The gate objects are refreshed only at expiry, not at each tick.
        if (ms < *t) {
            *t -= ms;
        } else {
            *t = 0;
            RefreshGateObjects();
        }
    }
}

void StartNewGame() {
    ResetFlippers();
    Score = 0;
    // World must be back at 1 before ResetToFirstLevel, because the slot choice depends on it.
    World = 1;
    Mission = 0;
    LastAwardTimesWorld = 0;
    Lives = 0;
    AddLives(4);
    InitBalls();
    LaunchBall(0, 0);
    ResetToFirstLevel();
    // One millisecond is enough to hold the ball physics until UpdateGameTimers next counts the
    // delay down.
    StartDelay = 1;
    InitTableDisplays();
}

void ResetToFirstLevel() {
    FullRedrawsPending = 3;
    MakeFlippersWhole();
    UpdateFlipperFrames(1);
    UpdateFlipperOverlay(static_cast<uint32_t>(FrameDeltaMs), 1);
    ResetTableObjects(1);
    Score = 0;
    LastAwardTimesWorld = 0;
    LevelCounter = 0;
    ResetEnemyUnits(1);
    // The counter was set to 0, so this call makes it 1. Passing 0 leaves the saved game
    // untouched.
    AdvanceLevel(0);
    UpdateFlipperDamage();
}

void AdvanceLevel(int record) {
    const bool recording = record != 0 && AttractMode == 0;
    ResumedGame = 0;
    FullRedrawsPending = 3;
    FreezeTimeLeft = 0;

    LevelCounter = Saturate(int64_t{LevelCounter} + 1);
    // Uses World as it stands before a possible world change further down.
    const int32_t n = LevelSlotFor(LevelCounter, World);

    ResetEnemyUnits(0);
    ClearFreezePickups();
    ClearEffects();
    DestroyAllEnemyShots();

    if (recording) {
        SavedGameToWrite.Lives = Lives;
        SavedGameToWrite.Score = Score;
        SavedGameToWrite.LevelCounter = LevelCounter;
        SavedGameToWrite.World = World;
        SavedGameToWrite.Mission = Mission;
        // A game without points is not marked as present, so the first level of a new game offers
        // nothing to continue.
        if (SavedGameToWrite.LevelCounter > 0 && SavedGameToWrite.Score > 0) SavedGameToWrite.Present = 1;
    }

    // Fails when the slot holds no level, which is how running out of levels becomes a win.
    if (!MakeLevelCurrent(n)) {
        WinGame();
        return;
    }

    Mission = Saturate(int64_t{Mission} + 1);
    if (recording) {
        SavedGameToWrite.World = World;
        SavedGameToWrite.Mission = Mission;
        SavedGameToWrite.Backdrop = BackgroundIndex;
    }

    // A value of 8 or more names no backdrop: the picture stays, and persistent units survive the
    // earlier ResetEnemyUnits(0).
    const int32_t background = CurrentLevel.Background;
    // Every level below 8 (no BACKGROUND line included) clears the persistent units.
    if (background < 8) ResetEnemyUnits(1);

    if (!IsLoading() && !AttractMode && background != BackgroundIndex && NamesBackdrop(background)) {
        ClearTableForBackdrop();
        // World rises before the picture is chosen, so moving from world 9 to 10 already shows the
        // winning screen.
        World = Saturate(int64_t{World} + 1);
        Mission = 1;
        if (recording) {
            // The save was filled with the old World and Mission above, so both are written again.
            SavedGameToWrite.World = World;
            SavedGameToWrite.Mission = Mission;
        }
        HideInfoPanels();
        ShowGameScreen(World > 9 ? &YouWonPicture : &MissionCompletePicture);
        PlayTableSound(kNewWorldSound);
        BackgroundIndex = background;
        if (recording) SavedGameToWrite.Backdrop = background;
        InitTableDisplays();
        RequestBackdropLoad();
    } else if (LevelCounter > 1) {
        // The first level of a game starts without this sound.
        PlayTableSound(kNextLevelSound);
    }

    ResetLevelSequence();
    // Slot 1 restores the shields even when a wrapped counter leads back to it.
    if (n == 1 || CurrentLevel.RestoreShield) {
        RestoreFlipperHealth();
        StartShieldTimers();
    }
}

void EndGame(int won) {
    // During a load nothing here happens, but WinGame and HandleBallLost still carry out their own
    // steps after the call.
    if (IsLoading()) return;
    HideInfoPanels();
    StopSlot(kAmbientSlotA);
    StopSlot(kAmbientSlotB);
    FullRedrawsPending = 3;
    ClearShooterLayer();
    HideBallSprites();
    LaunchBall(0, 0);
    MakeFlippersWhole();
    ResetTableObjects(0);
    ShowGameScreen(won ? &YouWonPicture : &GameOverPicture);
    PlayTableSound(won ? kGameWonSound : kGameOverSound);
    // The load brings the first backdrop back.
    BackgroundIndex = 0;
    RequestBackdropLoad();
}

// LevelCounter and World must already hold the continued game's values, since the slot is computed
// from them and not from the saved record.
int StartRestoredLevel() {
    SavedGameToWrite = LoadedSavedGame;
    const int32_t n = LevelSlotFor(LevelCounter, World);
    if (!MakeLevelCurrent(n)) return 0;
    RestoreFlipperHealth();
    StartShieldTimers();
    const int32_t backdrop = SavedGameToWrite.Backdrop;
    // Overrides the level's own background in the working copy, so it agrees with the backdrop
    // being restored.
    CurrentLevel.Background = backdrop;
    if (!IsLoading() && !AttractMode && NamesBackdrop(backdrop)) {
        ClearTableForBackdrop();
        HideInfoPanels();
        BackgroundIndex = backdrop;
        InitTableDisplays();
        RequestBackdropLoad();
    }
    ResetLevelSequence();
    return 1;
}

void ResetTableToIdle() {
    ClearShooterLayer();
    HideBallSprites();
    LaunchBall(0, 0);
    // The displays close.
    TableObjects[4].Active = 1;
    TableObjects[5].Active = 1;
    PlayTableSound(kDisplaySound);
    for (int32_t i : {6, 7}) {
        TableObjects[i].Frame = 0;
        RefreshTableObject(i, 0);
    }
    RestoreFlipperHealth();
    StartShieldTimers();
    StopSlot(kAmbientSlotA);
    StopSlot(kAmbientSlotB);
}

void HandleBallLost(int ball) {
    if (IsLoading() || ball < 0 || ball >= 3) return;
    PlayTableSound(kBallLostSound);
    bool others = false;
    for (int32_t j = 0; j < 3; ++j)
        if (j != ball && Balls[j].Active) others = true;
    if (!others) {
        AddLives(-1);
        // Lives excludes the ball in play, so losing the last ball at 0 lives gives -1 and ends
        // the game.
        if (Lives < 0) {
            EndGame(0);
            GameFinished = 1;
            ClearSavedGames();
            BallAwaitingLaunch = 0;
            MainMenuShown = 1;
            Lives = 0;
            if (!AttractMode) HighScorePending = 1;
        } else {
            // Back in the lane on the side where it was lost.
            const bool left = Balls[ball].X < static_cast<float>(CollisionMap.width / 2);
            LaunchBall(left ? 1 : 0, ball);
            PlaySoundAt(kTableStartSound, left ? 0.0f : 1024.0f, TableTopY, 0.0f, 1, 0);
            RestoreFlipperHealth();
            StartShieldTimers();
        }
        StartShieldTimers();
        return;
    }
    // Other balls remain, so this loss costs no life.
    Balls[ball].Active = 0;
    if (ball == 0) {
        // Ball 0 is the main ball: it must be an active one again.
        for (int32_t j = 1; j < 3; ++j)
            if (Balls[j].Active) std::swap(Balls[0], Balls[j]);
    }
}

void UpdateGameTimers() {
    // The panels refresh on every sixth call.
    if (++ScorePanelTicks > 5) {
        ScorePanelTicks = 0;
        RefreshScorePanels();
    }
    if (DisplaySoundPending && !IsLoading()) {
        DisplaySoundPending = 0;
        PlayTableSound(kDisplaySound);
    }
    for (BallRecord& b : Balls) {
        if (!b.Active || b.FireballTime <= 0) continue;
        b.FireballTime = b.FireballTime > FrameDeltaMs ? b.FireballTime - FrameDeltaMs : 0;
    }
    // The shooter layer and the shields stand still behind the menu, while fireball time,
    // StartDelay and the table objects go on.
    if (!MainMenuShown) {
        UpdateShieldTimers(static_cast<uint32_t>(FrameDeltaMs));
        UpdateEffects();
        UpdateEnemyShots();
        UpdateEnemyUnits();
        UpdatePickups();
    }
    if (StartDelay > 0) {
        const uint32_t ms = static_cast<uint32_t>(FrameDeltaMs);
        StartDelay = StartDelay > ms ? StartDelay - ms : 0;
    }
    TickTableObjects();
}

void ResetGameFlowState() {
    Score = 0;
    LastAwardTimesWorld = 0;
    Lives = 0;
    LevelCounter = 0;
    World = 1;
    Mission = 0;
    StartDelay = 0;
    LevelTimeLeft = 0;
    FreezeTimeLeft = 0;
    DisplaySoundPending = 0;
    ScorePanelTicks = 0;
}
