/*
 * Puts the engine, table, game and shell back to a starting state, so that a test does not depend
 * on the one before it. Parts that refer to table data let go of it first; the base resets follow,
 * then the modules and single values built on them.
 */
#include "support/program_state_reset.h"

#include <cstring>

#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "shell/dialogs.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/main_window.h"
#include "shell/screens.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "support/engine_state.h"
#include "support/synthetic_table.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"

namespace zeph_test {

void ResetProgramState() {
    // The bosses hold their own mask frames.
    ResetBossState();
    // What a table load filled goes before the records are cleared.
    ResetTableLoading();
    ResetEngineState();
    // The default seed applies here, which sets RandomSeed to 12345.
    ResetTableState();
    ResetShellState();
    ResetInputState();
    ResetFrameStep();
    ResetStartupState();
    ResetEnemyShotState();
    ResetEffectState();
    ResetScreens();
    ResetDialogState();
    ResetMainWindowState();
    StartDelay = 0;
    LevelTimeLeft = 0;
    ResetPickupState();
    ResetLevelScript();
    ResetEnemyUnitState();
    FreezeTimeLeft = 0;
    PathTime = 8.0f;
    RestoreTime = 2.0f;
    LevelEndReported = 0;
    SequenceTrace = nullptr;
    ResetGameFlowState();
    ResetLoaderState();
    BackgroundIndex = 0;
    // ResetTableState has already zeroed these bytewise; assigning fresh records at the end also
    // clears what the resets in between may have written.
    for (TableObject& o : TableObjects) o = TableObject{};
}

}  // namespace zeph_test
