#!/usr/bin/env python3
"""Checks the module order of src/: no #include points from a module to a
higher one except the game tier's listed calls, and no circle of topics lies
inside an engine module or crosses a module boundary. A topic's .h and .cpp
count as one node. Prints the circles that remain inside platform, table and
shell. Exit code 1 when a rule breaks."""

import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
# Rank of each module; modules of equal rank must not include each other.
RANK = {"platform": 0, "resources": 1, "audio/mpeg": 2, "audio": 3, "graphics": 3,
        "table": 4, "game": 5, "shell": 6}
# Modules where no circle of topics may stay (platform, table and shell may keep theirs).
NO_CIRCLES = {"resources", "audio/mpeg", "audio", "graphics"}
# The headers of the game tier's listed upward calls (design/architecture.md,
# "Module order and the game tier's calls"): (from module, topic included). A
# new upward call is added to that list and here in the same commit.
ALLOWED_UP = {
    ("table", "game/bosses"),        # GetBossSurfaceAt, BossesActive
    ("table", "game/effects"),       # SpawnEffect (ball-ball collisions); InitEffects
    ("table", "game/enemy_shots"),   # the enemy shots the autoplayer reads; InitEnemyShots
    ("table", "game/level_script"),  # the game loaders LoadGameData calls
    ("table", "game/enemy_units"),   # LoadShooterSprites, InitEnemyUnits
    ("table", "game/bonus_pickups"), # InitPickups
    ("table", "game/level_sequence"),  # ResetLevelSequence
    ("table", "shell/screens"),      # BlinkLoading, LoadMenuImages
    ("table", "shell/main_window"),  # LoadPlayfieldPicture, CopyPictureToBackBuffers
    ("game", "shell/frame_step"),    # Present
    ("game", "shell/main_window"),   # CopyPictureToBackBuffers
    ("game", "shell/screens"),       # the HUD panels, LeaveAttractMode
    ("game", "shell/shell_calls"),   # Present, CopyPictureToBackBuffers, the pictures, LeaveAttractMode, the HUD panels
    ("table", "shell/shell_calls"),  # LoadPlayfieldPicture, CopyPictureToBackBuffers (the loader)
    ("table", "game/game_calls"),    # RefreshTableObject (the loader's redraw of the table objects)
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def module_of(topic):
    if topic.startswith("audio/mpeg/"):
        return "audio/mpeg"
    head = topic.split("/")[0]
    return head


def main():
    edges = {}
    for dirpath, _, files in os.walk(ROOT):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(dirpath, name)
            rel = os.path.relpath(path, ROOT)
            topic = os.path.splitext(rel)[0]
            if topic == "shell/main":
                continue
            edges.setdefault(topic, set())
            with open(path, encoding="utf-8") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    inc = m.group(1)
                    if not os.path.exists(os.path.join(ROOT, inc)):
                        # Relative include within the same folder.
                        cand = os.path.normpath(os.path.join(os.path.dirname(rel), inc))
                        if not os.path.exists(os.path.join(ROOT, cand)):
                            continue
                        inc = cand
                    dep = os.path.splitext(inc)[0]
                    if dep != topic:
                        edges[topic].add(dep)
    failures = 0
    for topic in sorted(edges):
        src = module_of(topic)
        for dep in sorted(edges[topic]):
            dst = module_of(dep)
            if src == dst or dst not in RANK or src not in RANK:
                continue
            if RANK[dst] > RANK[src] or (RANK[dst] == RANK[src]):
                if (src, dep) in ALLOWED_UP:
                    continue
                print(f"upward include: {topic} -> {dep}")
                failures += 1
    # Strongly connected components (Tarjan) of the topic graph.
    index, low, stack, on, comps = {}, {}, [], set(), []
    counter = [0]
    sys.setrecursionlimit(10000)

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in edges.get(v, ()):
            if w not in edges:
                continue
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            if len(comp) > 1:
                comps.append(sorted(comp))

    for v in sorted(edges):
        if v not in index:
            visit(v)
    for comp in comps:
        mods = {module_of(t) for t in comp}
        if len(mods) > 1:
            print("circle across modules: " + ", ".join(comp))
            failures += 1
        elif mods & NO_CIRCLES:
            print("circle inside " + next(iter(mods)) + ": " + ", ".join(comp))
            failures += 1
        else:
            print("circle left inside " + next(iter(mods)) + ": " + ", ".join(comp))
    print("layer check: " + ("ok" if failures == 0 else f"{failures} fault(s)"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
