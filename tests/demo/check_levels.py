"""The demo campaign: a tokeniser written from the level-script grammar reads
the master script (unwrapped by `zdat container unwrap`) and must give the
slots, backdrops and shield repairs that `zdat level dump` prints for the
tree; every file keeps the authors' rules (no NUL or BOM, lines of at most
1022 characters, at most 256 commands), W1M1 is plain and the rest wrapped,
and `zdat level run --kill` ends every level: the groups killed, and the bosses
with `--kill boss@FRAME` (as the explode pickup hits them)."""
import os
import subprocess
import sys
import tempfile

from demo_layouts import Checks, member, run

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()

DELIMS = "\t =,;:"


def tokens(line):
    """The tokens of one line: '#' ends it, quotes keep delimiters, upper case."""
    out, cur, quoted, have = [], "", False, False
    for ch in line:
        if quoted:
            if ch == '"':
                quoted = False
            else:
                cur += ch
            continue
        if ch == "#":
            break
        if ch == '"':
            quoted, have = True, True
        elif ch in DELIMS:
            if have:
                out.append(cur.upper())
            cur, have = "", False
        else:
            cur += ch
            have = True
    if have:
        out.append(cur.upper())
    return out[:64]


def lines_of(text):
    """Token lists outside COMMENTBEGIN..COMMENTEND blocks (they nest)."""
    depth = 0
    for line in text.split("\n"):
        t = tokens(line.rstrip("\r"))
        if not t:
            continue
        if t[0] == "COMMENTBEGIN":
            depth += 1
        elif t[0] == "COMMENTEND":
            depth = max(0, depth - 1)
        elif depth == 0:
            yield t


def unwrap(name):
    data = member(tree, name)
    if data[:5] != b"CDATA":
        return data, False
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "in"), os.path.join(d, "out")
        with open(src, "wb") as f:
            f.write(data)
        run([zdat, "container", "unwrap", src, dst])
        with open(dst, "rb") as f:
            return f.read(), True


def commands(text):
    """The level file's command count (ACTIONS to ENDLEVEL, CSEQUENCE blocks excluded)."""
    n, in_actions, in_seq = 0, False, False
    for t in lines_of(text):
        if t[0] == "CSEQUENCE":
            in_seq = True
        elif t[0] == "ENDCSEQUENCE":
            in_seq = False
        elif t[0] == "ACTIONS":
            in_actions = True
        elif in_actions and not in_seq:
            n += 1
            if t[0] == "ENDLEVEL":
                break
    return n


def check_text(name, data):
    c.check(b"\0" not in data, name + ": a NUL")
    c.check(not data.startswith(b"\xef\xbb\xbf"), name + ": a BOM")
    c.check(all(len(l) <= 1022 for l in data.split(b"\n")), name + ": a line over 1022 characters")


master, wrapped = unwrap("RES\\SA_LEVEL.SCC")
c.check(wrapped, "the master script is not wrapped")
check_text("master", master)
text = master.decode("ascii")

# Slots as the game numbers them: a LEVEL line opens its file with the last
# character made 'C'; a missing or invalid file (first command ENDLEVEL)
# gives its slot to the next LEVEL line. Settings follow their LEVEL line.
slots, current = [], None
for t in lines_of(text):
    if t[0] == "LEVEL" and len(t) > 1:
        path = t[1][:-1] + "C"
        valid = False
        if os.path.exists(os.path.join(tree, *path.split("\\"))):
            body, w = unwrap(path)
            check_text(path, body)
            c.check(w == (path != "RES\\LEVELS\\W1M1.SCC"), path + ": plain or wrapped")
            n = commands(body.decode("ascii"))
            c.check(n <= 256, "%s: %d commands" % (path, n))
            first = [x for x in lines_of(body.decode("ascii"))]
            after = [x[0] for x in first[[x[0] for x in first].index("ACTIONS") + 1:]] if any(
                x[0] == "ACTIONS" for x in first) else []
            valid = bool(after) and after[0] != "ENDLEVEL"
        if current is not None and not current["valid"]:
            slots.pop()
        current = {"file": path, "valid": valid, "background": -1, "restore": 0}
        slots.append(current)
    elif current is not None and len(t) > 1:
        if t[0] == "BACKGROUND":
            current["background"] = int(t[1])
        elif t[0] == "RESTORESHIELD":
            current["restore"] = int(t[1])
if slots and not slots[-1]["valid"]:
    slots.pop()

want = ["L00", "W1M1", "W1M2", "W2M1", "W2M2", "W3M1", "W3M2", "W4M1", "W5M1", "W6M1"]
c.check([s["file"].split("\\")[-1][:-4] for s in slots] == want, "slots %s" % [s["file"] for s in slots])
c.check([s["background"] for s in slots] == [-1, 0, 8, 1, 1, 2, 2, 3, 4, 5], "backdrops")
c.check([s["restore"] for s in slots] == [0, 0, 0, 1, 0, 0, 0, 0, 0, 1], "shield repairs")

# The game's reading of the same tree.
dump = run([zdat, "level", "dump", tree]).decode()
game = []
for line in dump.splitlines():
    if line.startswith("level "):
        game.append({"file": line.split('"')[1]})
    elif line.startswith("  time ") and game:
        f = line.split()
        game[-1]["background"] = int(f[f.index("background") + 1])
        game[-1]["restore"] = int(f[f.index("restoreshield") + 1])
        game[-1]["endtime"] = int(f[f.index("endtime") + 1])
c.check([(g["file"], g["background"], g["restore"]) for g in game] ==
        [(s["file"], s["background"], s["restore"]) for s in slots], "zdat level dump differs: %s" % game)
if len(game) > 1:
    c.check(game[1]["endtime"] == 2500, "W1M1's end time (9000 is out of range)")

# Every level without a boss ends once its groups are killed.
for n in [1, 2, 3, 5, 7, 8]:
    out = run([zdat, "level", "run", tree, "--level", str(n), "--frames", "6000", "--kill", "1@1500", "--kill",
               "2@1500", "--kill", "3@1500"]).decode()
    c.check("level-end bonus" in out or "level end" in out, "level %d does not end" % n)

# The boss levels: boss 0 in W2M2, boss 1 in W3M2, both in W6M1. They end only
# with their bosses killed: a boss still descending takes no damage.
for n, bosses in [(4, [0]), (6, [1]), (9, [0, 1])]:
    groups = ["--kill", "1@1500", "--kill", "2@1500"]
    out = run([zdat, "level", "run", tree, "--level", str(n), "--frames", "6000"] + groups).decode()
    c.check("level-end" not in out, "level %d ends with its bosses alive" % n)
    out = run([zdat, "level", "run", tree, "--level", str(n), "--frames", "6000", "--kill", "boss@1"] +
              groups).decode()
    c.check("killed boss" not in out and "level-end" not in out, "level %d: a descending boss was killed" % n)
    out = run([zdat, "level", "run", tree, "--level", str(n), "--frames", "6000", "--kill", "boss@1500"] +
              groups).decode()
    killed = sorted(int(l.split()[-1]) for l in out.splitlines() if " killed boss " in l)
    c.check(killed == bosses and "level-end bonus" in out, "level %d: bosses killed %s, end %s" %
            (n, killed, "level-end" in out))

c.done()
