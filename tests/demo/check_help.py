"""The help pages make-demo writes beside the archive (ZEPHRANT/): each page
parses with its tags closed, every topic the game opens (the help command's
contents page, the dialogs' Settings, Controls and Instruction#High_Scores)
reaches its page and anchor, every link between the pages resolves, and the
controls page names the six default bindings."""
import html.parser
import os
import sys

from demo_layouts import Checks

tree, zdat = sys.argv[1], sys.argv[2]
c = Checks()
help_dir = os.path.join(os.path.dirname(os.path.abspath(tree)), "ZEPHRANT")

VOID = {"meta", "br", "img", "hr", "link", "input"}
# The topics the game opens: the help command (no topic) and the dialogs' Help buttons.
TOPICS = ["index.htm", "Settings.htm", "Controls.htm", "Instruction.htm#High_Scores"]
# The default bindings (README's controls table): control, key.
BINDINGS = [("Left Flipper", "Left Shift"), ("Right Flipper", "Right Shift"), ("Nudge from Left", "Z"),
            ("Nudge Up", "Space"), ("Nudge from Right", "Slash"), ("Start", "Enter")]


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.stack, self.errors, self.anchors, self.links, self.rows, self.row = [], [], set(), [], [], None
        self.text = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        for key in ("id", "name"):
            if key in a and tag in ("a", "h1", "h2", "h3", "p", "div", "section"):
                self.anchors.add(a[key])
        if tag == "a" and "href" in a:
            self.links.append(a["href"])
        if tag == "tr":
            self.row = []
        if tag not in VOID:
            self.stack.append(tag)

    def handle_endtag(self, tag):
        if tag == "tr" and self.row is not None:
            self.rows.append(self.row)
            self.row = None
        if not self.stack or self.stack[-1] != tag:
            self.errors.append("</%s> closes %s" % (tag, self.stack[-1:] or "nothing"))
            return
        self.stack.pop()

    def handle_data(self, data):
        self.text.append(data)
        if self.row is not None and self.stack and self.stack[-1] in ("td", "th"):
            self.row.append(data.strip())


pages = {}
for name in sorted(os.listdir(help_dir)) if os.path.isdir(help_dir) else []:
    p = Page()
    p.feed(open(os.path.join(help_dir, name), encoding="utf-8").read())
    p.close()
    c.check(not p.errors and not p.stack, "%s: %s, left open %s" % (name, p.errors, p.stack))
    pages[name] = p
c.check(os.path.isdir(help_dir), "no help folder " + help_dir)


def reaches(target, where):
    page, _, anchor = target.partition("#")
    page = page or where
    return page in pages and (not anchor or anchor in pages[page].anchors)


for t in TOPICS:
    c.check(reaches(t, None), "topic %s has no page or anchor" % t)
for name, p in pages.items():
    for href in p.links:
        c.check("://" not in href and reaches(href, name), "%s: the link %s leads nowhere" % (name, href))
# From the contents page every topic is one link away.
index_links = set(pages["index.htm"].links) if "index.htm" in pages else set()
for t in TOPICS[1:]:
    c.check(t in index_links or t.partition("#")[0] in index_links, "index.htm does not link %s" % t)
if "Controls.htm" in pages:
    rows = [tuple(r) for r in pages["Controls.htm"].rows]
    for b in BINDINGS:
        c.check(b in rows, "Controls.htm: no row %s in %s" % (b, rows))

c.done()
