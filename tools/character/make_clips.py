#!/usr/bin/env python3
"""Writes the character's gesture clips as rig JSON into character/clips/.

Each clip is drawn from a few flat shapes of our own: the two eyes and the
mouth in an expression, an optional pair of brows, and a prop that fits the
clip's name (a heart for love, letters Z for sleep, a laptop for work...),
moved by a motion that fits it too (a bounce, a wobble, a rise, a spin).
The hand-drawn "yeah" clip is kept as it is. Run from the repository root:

    tools/character/make_clips.py

The output is deterministic: running it again writes the same bytes.
"""
import json
import math
import os
import sys

FPS = 24.0
SKIN = [0.855, 0.855, 0.823]
WARM = [0.96, 0.74, 0.32]

PORTRAIT = [
    "angry_01_loop", "angry_02_loop", "blush", "boxing", "break_start", "circle", "disappointed",
    "dizzy_loop", "fishing_long", "fishing_short", "hello_annoyed", "hello_disappointed",
    "idle_01_loop", "idle_02_loop", "idle_variation_loop", "listening_in", "listening_loop",
    "listening_music_loop", "love_01", "no", "posture_check", "relaxing_01_loop", "review",
    "searching_loop", "sleeping_loop", "square", "startup", "stretching",
    "vuru_response_ready_in", "vuru_response_ready_loop", "talking_default_loop",
    "talking_man_loop", "task_completed", "thumbs_up", "waiting_01", "working_in",
    "working_loop", "wow", "yeah",
]
VIGNETTE = [
    "basketball_dunk", "basketball_throw", "busy_loop", "calendar_in", "calendar_loop",
    "claude_in", "claude_loop", "codex_in", "codex_loop", "confirmation", "copy_paste",
    "creating_task_loop", "day_planned", "delete_01", "drink_water", "f1_car", "flower_grow",
    "lockin", "perfect_day_01", "perfect_day_01_simple", "perfect_day_02", "perfect_day_03",
    "relaxing_couch_in", "relaxing_couch_loop", "task_created", "task_page", "trophy",
    "turn_off_reddit", "turn_off_scroll", "turn_off_tv", "working_laptop_bored_loop",
    "working_laptop_excited_loop", "working_laptop_in", "working_laptop_loop",
    "working_laptop_normal_loop", "workspaces_in", "workspaces_loop",
]

# id: (expression, prop, motion, frames)
CLIPS = {
    "angry_01_loop": ("angry", None, "shake", 48),
    "angry_02_loop": ("angry", "steam", "shake", 48),
    "basketball_dunk": ("happy", "ball", "dunk", 72),
    "basketball_throw": ("neutral", "ball", "throw", 60),
    "blush": ("blush", "cheeks", "pulse", 48),
    "boxing": ("angry", "glove", "punch", 48),
    "break_start": ("happy", "cup", "rise", 48),
    "busy_loop": ("focused", "dots", "spin", 48),
    "calendar_in": ("neutral", "calendar", "enter", 24),
    "calendar_loop": ("neutral", "calendar", "bounce", 48),
    "circle": ("neutral", "ring", "orbit", 48),
    "claude_in": ("focused", "spark", "enter", 24),
    "claude_loop": ("focused", "spark", "spin", 48),
    "codex_in": ("focused", "brackets", "enter", 24),
    "codex_loop": ("focused", "brackets", "bounce", 48),
    "confirmation": ("neutral", "check", "pop", 36),
    "copy_paste": ("neutral", "pages", "slide", 48),
    "creating_task_loop": ("focused", "plus", "pulse", 48),
    "day_planned": ("happy", "calendar", "pop", 48),
    "delete_01": ("neutral", "bin", "shake", 36),
    "disappointed": ("sad", None, "sink", 48),
    "dizzy_loop": ("dizzy", "stars", "orbit", 48),
    "drink_water": ("happy", "glass", "sip", 72),
    "f1_car": ("happy", "car", "drive", 60),
    "fishing_long": ("neutral", "rod", "bob", 120),
    "fishing_short": ("neutral", "rod", "bob", 60),
    "flower_grow": ("happy", "flower", "grow", 72),
    "hello_annoyed": ("annoyed", "hand", "wave", 48),
    "hello_disappointed": ("sad", "hand", "wave", 48),
    "idle_01_loop": ("neutral", None, "breathe", 96),
    "idle_02_loop": ("neutral", None, "look", 96),
    "idle_variation_loop": ("happy", None, "look", 96),
    "listening_in": ("attentive", "wave", "enter", 24),
    "listening_loop": ("attentive", "wave", "pulse", 48),
    "listening_music_loop": ("happy", "note", "bob", 48),
    "lockin": ("focused", "lock", "pop", 36),
    "love_01": ("happy", "heart", "pulse", 48),
    "no": ("annoyed", "cross", "shake", 36),
    "perfect_day_01": ("happy", "sun", "rise", 72),
    "perfect_day_01_simple": ("happy", "sun", "pop", 48),
    "perfect_day_02": ("happy", "star", "spin", 72),
    "perfect_day_03": ("happy", "heart", "rise", 72),
    "posture_check": ("attentive", "arrow", "rise", 48),
    "relaxing_01_loop": ("closed", None, "breathe", 96),
    "relaxing_couch_in": ("closed", "couch", "enter", 24),
    "relaxing_couch_loop": ("closed", "couch", "breathe", 96),
    "review": ("focused", "page", "slide", 60),
    "searching_loop": ("focused", "glass_lens", "orbit", 24),
    "sleeping_loop": ("closed", "z", "rise", 96),
    "square": ("neutral", "box", "spin", 48),
    "startup": ("surprised", "spark", "pop", 36),
    "stretching": ("closed", "arrow", "stretch", 60),
    "talking_default_loop": ("neutral", None, "talk", 48),
    "talking_man_loop": ("happy", None, "talk", 48),
    "task_completed": ("happy", "check", "pop", 48),
    "task_created": ("happy", "plus", "pop", 48),
    "task_page": ("focused", "page", "enter", 36),
    "thumbs_up": ("happy", "thumb", "pop", 48),
    "trophy": ("happy", "cup_trophy", "rise", 60),
    "turn_off_reddit": ("annoyed", "screen_off", "shake", 48),
    "turn_off_scroll": ("annoyed", "screen_off", "slide", 48),
    "turn_off_tv": ("annoyed", "tv_off", "shake", 48),
    "vuru_response_ready_in": ("surprised", "bell", "enter", 24),
    "vuru_response_ready_loop": ("happy", "bell", "wobble", 48),
    "waiting_01": ("neutral", "clock", "tick", 310),
    "working_in": ("focused", "gear", "enter", 24),
    "working_laptop_bored_loop": ("sad", "laptop", "breathe", 72),
    "working_laptop_excited_loop": ("happy", "laptop", "bounce", 48),
    "working_laptop_in": ("focused", "laptop", "enter", 24),
    "working_laptop_loop": ("focused", "laptop", "bob", 48),
    "working_laptop_normal_loop": ("neutral", "laptop", "bob", 72),
    "working_loop": ("focused", "gear", "spin", 48),
    "workspaces_in": ("neutral", "tiles", "enter", 24),
    "workspaces_loop": ("neutral", "tiles", "pulse", 48),
    "wow": ("surprised", "spark", "pulse", 36),
}

PROP_COLOURS = {
    "steam": [0.80, 0.82, 0.86], "ball": [0.93, 0.48, 0.20], "cheeks": [0.95, 0.55, 0.60],
    "glove": [0.86, 0.20, 0.22], "cup": [0.80, 0.62, 0.42], "dots": [0.70, 0.75, 0.85],
    "calendar": [0.88, 0.30, 0.30], "ring": [0.55, 0.75, 0.95], "spark": [0.98, 0.80, 0.35],
    "brackets": [0.50, 0.85, 0.60], "check": [0.40, 0.80, 0.45], "pages": [0.90, 0.90, 0.88],
    "plus": [0.45, 0.70, 0.95], "bin": [0.60, 0.62, 0.66], "stars": [0.98, 0.85, 0.35],
    "glass": [0.55, 0.78, 0.95], "car": [0.90, 0.15, 0.15], "rod": [0.65, 0.50, 0.35],
    "flower": [0.95, 0.50, 0.70], "hand": WARM, "wave": [0.55, 0.75, 0.95],
    "note": [0.80, 0.70, 0.95], "lock": [0.85, 0.75, 0.40], "heart": [0.92, 0.28, 0.38],
    "cross": [0.88, 0.30, 0.30], "sun": [0.98, 0.78, 0.25], "star": [0.98, 0.82, 0.30],
    "arrow": [0.50, 0.80, 0.60], "couch": [0.55, 0.45, 0.70], "page": [0.90, 0.90, 0.88],
    "glass_lens": [0.70, 0.85, 0.95], "z": [0.75, 0.80, 0.95], "box": [0.60, 0.80, 0.95],
    "thumb": WARM, "cup_trophy": [0.95, 0.78, 0.25], "screen_off": [0.35, 0.38, 0.45],
    "tv_off": [0.35, 0.38, 0.45], "bell": [0.96, 0.80, 0.35], "clock": [0.85, 0.88, 0.92],
    "gear": [0.65, 0.70, 0.78], "laptop": [0.70, 0.74, 0.80], "tiles": [0.55, 0.70, 0.95],
}


def r(v):
    return round(v, 4)


def ellipse(cx, cy, rx, ry, n=12, start=0.0):
    return [[r(cx + rx * math.cos(start + 2 * math.pi * k / n)),
             r(cy + ry * math.sin(start + 2 * math.pi * k / n))] for k in range(n)]


def rect(x0, y0, x1, y1):
    return [[r(x0), r(y0)], [r(x1), r(y0)], [r(x1), r(y1)], [r(x0), r(y1)]]


def poly(points):
    return [[r(x), r(y)] for x, y in points]


def star(cx, cy, outer, inner, n=5):
    pts = []
    for k in range(2 * n):
        a = math.pi / 2 + math.pi * k / n
        rad = outer if k % 2 == 0 else inner
        pts.append((cx + rad * math.cos(a), cy + rad * math.sin(a)))
    return poly(pts)


def heart(cx, cy, s):
    pts = []
    for k in range(24):
        t = 2 * math.pi * k / 24
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        pts.append((cx + x * s / 16, cy + y * s / 16))
    return poly(pts)


def ring(cx, cy, outer, inner, n=16):
    # Two outlines: the even-odd fill leaves the hole.
    return [ellipse(cx, cy, outer, outer, n), ellipse(cx, cy, inner, inner, n)]


def bar(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy) or 1
    nx, ny = -dy / length * w / 2, dx / length * w / 2
    return poly([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])


def prop_outlines(prop):
    """The prop's closed outlines, around (0, 0), about 0.5 across."""
    if prop == "steam":
        return [ellipse(-0.12, 0, 0.1, 0.08), ellipse(0.05, 0.08, 0.12, 0.1), ellipse(0.15, -0.04, 0.08, 0.07)]
    if prop == "ball":
        return [ellipse(0, 0, 0.22, 0.22, 16)]
    if prop == "cheeks":
        return [ellipse(-0.9, 0, 0.14, 0.07), ellipse(0.9, 0, 0.14, 0.07)]
    if prop == "glove":
        return [ellipse(0, 0.04, 0.2, 0.18, 14), rect(-0.12, -0.3, 0.12, -0.1)]
    if prop == "cup":
        return [poly([(-0.16, 0.16), (0.16, 0.16), (0.12, -0.18), (-0.12, -0.18)]), ring(0.2, 0, 0.09, 0.05)[0], ring(0.2, 0, 0.09, 0.05)[1]]
    if prop == "dots":
        return [ellipse(-0.2, 0, 0.06, 0.06, 8), ellipse(0, 0, 0.06, 0.06, 8), ellipse(0.2, 0, 0.06, 0.06, 8)]
    if prop == "calendar":
        return [rect(-0.22, -0.2, 0.22, 0.16), rect(-0.18, -0.16, 0.18, 0.06), rect(-0.15, 0.16, -0.09, 0.24), rect(0.09, 0.16, 0.15, 0.24)]
    if prop == "ring":
        return ring(0, 0, 0.22, 0.15)
    if prop == "spark":
        return [star(0, 0, 0.24, 0.07, 4)]
    if prop == "brackets":
        return [poly([(-0.1, 0.2), (-0.24, 0), (-0.1, -0.2), (-0.06, -0.16), (-0.17, 0), (-0.06, 0.16)]),
                poly([(0.1, 0.2), (0.24, 0), (0.1, -0.2), (0.06, -0.16), (0.17, 0), (0.06, 0.16)])]
    if prop == "check":
        return [poly([(-0.22, 0.02), (-0.14, 0.1), (-0.05, 0.0), (0.16, 0.22), (0.24, 0.14), (-0.05, -0.16)])]
    if prop in ("pages", "page"):
        sheets = [rect(-0.16, -0.22, 0.14, 0.2)]
        if prop == "pages":
            sheets.append(rect(-0.06, -0.14, 0.24, 0.28))
        return sheets
    if prop == "plus":
        return [rect(-0.05, -0.2, 0.05, 0.2), rect(-0.2, -0.05, -0.05, 0.05), rect(0.05, -0.05, 0.2, 0.05)]
    if prop == "bin":
        return [poly([(-0.16, 0.12), (0.16, 0.12), (0.12, -0.22), (-0.12, -0.22)]), rect(-0.2, 0.14, 0.2, 0.2)]
    if prop == "stars":
        return [star(-0.22, 0.05, 0.1, 0.04), star(0.0, 0.14, 0.08, 0.03), star(0.2, 0.02, 0.1, 0.04)]
    if prop == "glass":
        return [poly([(-0.13, 0.22), (0.13, 0.22), (0.1, -0.22), (-0.1, -0.22)])]
    if prop == "car":
        return [poly([(-0.3, -0.06), (0.32, -0.06), (0.32, 0.02), (0.1, 0.04), (0.02, 0.12), (-0.16, 0.12), (-0.22, 0.04), (-0.3, 0.02)]),
                ellipse(-0.18, -0.08, 0.07, 0.07, 10), ellipse(0.2, -0.08, 0.07, 0.07, 10)]
    if prop == "rod":
        return [bar(-0.25, -0.25, 0.25, 0.3, 0.03), bar(0.25, 0.3, 0.3, -0.2, 0.012), ellipse(0.3, -0.24, 0.04, 0.04, 8)]
    if prop == "flower":
        petals = [ellipse(0.1 * math.cos(a), 0.1 + 0.1 * math.sin(a), 0.07, 0.07, 8)
                  for a in [2 * math.pi * k / 5 for k in range(5)]]
        return [bar(0, -0.28, 0, 0.05, 0.03)] + petals
    if prop == "hand":
        return [ellipse(0, 0, 0.14, 0.16, 12), rect(-0.12, 0.1, -0.07, 0.28), rect(-0.04, 0.12, 0.01, 0.3),
                rect(0.04, 0.12, 0.09, 0.28)]
    if prop == "wave":
        return [bar(-0.2, -0.1, -0.2, 0.1, 0.04), bar(-0.08, -0.2, -0.08, 0.2, 0.04), bar(0.04, -0.14, 0.04, 0.14, 0.04),
                bar(0.16, -0.06, 0.16, 0.06, 0.04)]
    if prop == "note":
        return [ellipse(-0.08, -0.16, 0.08, 0.06, 10), bar(-0.01, -0.16, -0.01, 0.22, 0.03), bar(-0.01, 0.22, 0.14, 0.14, 0.03)]
    if prop == "lock":
        return [rect(-0.16, -0.2, 0.16, 0.04)] + ring(0, 0.06, 0.12, 0.07)[:1] + [ellipse(0, 0.06, 0.07, 0.07, 12)]
    if prop == "heart":
        return [heart(0, 0, 0.22)]
    if prop == "cross":
        return [bar(-0.18, -0.18, 0.18, 0.18, 0.08), bar(-0.18, 0.18, 0.18, -0.18, 0.08)]
    if prop == "sun":
        rays = [bar(0.16 * math.cos(a), 0.16 * math.sin(a), 0.26 * math.cos(a), 0.26 * math.sin(a), 0.04)
                for a in [2 * math.pi * k / 8 for k in range(8)]]
        return [ellipse(0, 0, 0.12, 0.12, 14)] + rays
    if prop == "star":
        return [star(0, 0, 0.24, 0.1)]
    if prop == "arrow":
        return [poly([(0, 0.26), (0.16, 0.06), (0.06, 0.06), (0.06, -0.24), (-0.06, -0.24), (-0.06, 0.06), (-0.16, 0.06)])]
    if prop == "couch":
        return [rect(-0.32, -0.14, 0.32, 0.0), rect(-0.32, 0.0, -0.24, 0.14), rect(0.24, 0.0, 0.32, 0.14), rect(-0.24, 0.0, 0.24, 0.08)]
    if prop == "glass_lens":
        return ring(-0.04, 0.04, 0.15, 0.1) + [bar(0.06, -0.06, 0.24, -0.24, 0.05)]
    if prop == "z":
        def letter(x, y, s):
            return poly([(x - s, y + s), (x + s, y + s), (x + s, y + 0.6 * s), (x - 0.4 * s, y - 0.6 * s),
                         (x + s, y - 0.6 * s), (x + s, y - s), (x - s, y - s), (x - s, y - 0.6 * s),
                         (x + 0.4 * s, y + 0.6 * s), (x - s, y + 0.6 * s)])
        return [letter(0, 0, 0.1), letter(0.18, 0.18, 0.07), letter(0.3, 0.32, 0.05)]
    if prop == "box":
        return [rect(-0.18, -0.18, 0.18, 0.18)]
    if prop == "thumb":
        return [rect(-0.16, -0.2, 0.12, 0.04), rect(-0.06, 0.04, 0.04, 0.26)]
    if prop == "cup_trophy":
        return [poly([(-0.18, 0.22), (0.18, 0.22), (0.1, 0.0), (-0.1, 0.0)]), rect(-0.03, -0.14, 0.03, 0.0),
                rect(-0.12, -0.22, 0.12, -0.14)]
    if prop in ("screen_off", "tv_off"):
        outlines = [rect(-0.22, -0.16, 0.22, 0.16), rect(-0.18, -0.12, 0.18, 0.12)]
        if prop == "tv_off":
            outlines += [bar(-0.08, 0.16, -0.16, 0.28, 0.02), bar(0.08, 0.16, 0.16, 0.28, 0.02)]
        outlines += [bar(-0.1, -0.08, 0.1, 0.08, 0.03), bar(-0.1, 0.08, 0.1, -0.08, 0.03)]
        return outlines
    if prop == "bell":
        return [poly([(-0.16, -0.12), (0.16, -0.12), (0.12, 0.1), (0.0, 0.2), (-0.12, 0.1)]), ellipse(0, -0.16, 0.04, 0.04, 8)]
    if prop == "clock":
        return ring(0, 0, 0.22, 0.18, 20) + [bar(0, 0, 0, 0.13, 0.025), bar(0, 0, 0.09, 0, 0.025)]
    if prop == "gear":
        return [star(0, 0, 0.22, 0.16, 8), ellipse(0, 0, 0.07, 0.07, 10)]
    if prop == "laptop":
        return [rect(-0.24, -0.02, 0.24, 0.26), rect(-0.2, 0.02, 0.2, 0.22), poly([(-0.3, -0.08), (0.3, -0.08), (0.26, -0.02), (-0.26, -0.02)])]
    if prop == "tiles":
        return [rect(-0.22, 0.02, -0.02, 0.2), rect(0.02, 0.02, 0.22, 0.2), rect(-0.22, -0.2, -0.02, -0.02), rect(0.02, -0.2, 0.22, -0.02)]
    raise ValueError(prop)


def flatten(outlines):
    ends, base, total = [], [], 0
    for outline in outlines:
        base.extend(outline)
        total += len(outline)
        ends.append(total)
    return ends, base


def face(expression):
    """The eyes, the mouth and the brows of an expression, as (role, outlines)."""
    eye_y, eye_rx, eye_ry = 0.08, 0.12, 0.16
    parts = []
    if expression == "closed":
        left = [bar(-0.8, 0.05, -0.5, 0.05, 0.04)]
        right = [bar(0.5, 0.05, 0.8, 0.05, 0.04)]
    elif expression == "happy" or expression == "blush":
        left = [poly([(-0.8, 0.02), (-0.65, 0.18), (-0.5, 0.02), (-0.56, -0.02), (-0.65, 0.08), (-0.74, -0.02)])]
        right = [poly([(0.5, 0.02), (0.65, 0.18), (0.8, 0.02), (0.74, -0.02), (0.65, 0.08), (0.56, -0.02)])]
    elif expression == "surprised":
        left = [ellipse(-0.65, eye_y, 0.15, 0.2, 14)]
        right = [ellipse(0.65, eye_y, 0.15, 0.2, 14)]
    elif expression == "dizzy":
        left = [bar(-0.78, -0.06, -0.52, 0.2, 0.04), bar(-0.78, 0.2, -0.52, -0.06, 0.04)]
        right = [bar(0.52, -0.06, 0.78, 0.2, 0.04), bar(0.52, 0.2, 0.78, -0.06, 0.04)]
    elif expression == "sad":
        left = [ellipse(-0.65, 0.0, eye_rx, 0.1, 12)]
        right = [ellipse(0.65, 0.0, eye_rx, 0.1, 12)]
    else:
        left = [ellipse(-0.65, eye_y, eye_rx, eye_ry, 12)]
        right = [ellipse(0.65, eye_y, eye_rx, eye_ry, 12)]
    parts.append(("eye.L", left))
    parts.append(("eye.R", right))
    if expression in ("angry", "annoyed", "focused", "sad"):
        tilt = {"angry": 0.12, "annoyed": 0.05, "focused": 0.06, "sad": -0.1}[expression]
        parts.append(("brow.L", [bar(-0.82, 0.36 + tilt, -0.5, 0.36 - tilt, 0.05)]))
        parts.append(("brow.R", [bar(0.5, 0.36 - tilt, 0.82, 0.36 + tilt, 0.05)]))
    if expression in ("happy", "blush", "attentive"):
        mouth = [poly([(-0.22, -0.2), (-0.11, -0.31), (0.0, -0.34), (0.11, -0.31), (0.22, -0.2),
                       (0.17, -0.19), (0.08, -0.25), (0.0, -0.27), (-0.08, -0.25), (-0.17, -0.19)])]
    elif expression in ("sad", "angry", "annoyed"):
        mouth = [poly([(-0.2, -0.32), (-0.1, -0.24), (0.0, -0.22), (0.1, -0.24), (0.2, -0.32),
                       (0.15, -0.34), (0.07, -0.29), (0.0, -0.28), (-0.07, -0.29), (-0.15, -0.34)])]
    elif expression == "surprised":
        mouth = [ellipse(0, -0.28, 0.08, 0.1, 12)]
    elif expression == "dizzy":
        mouth = [poly([(-0.2, -0.28), (-0.1, -0.22), (0.0, -0.3), (0.1, -0.22), (0.2, -0.28),
                       (0.2, -0.32), (0.1, -0.27), (0.0, -0.35), (-0.1, -0.27), (-0.2, -0.32)])]
    else:
        mouth = [rect(-0.14, -0.3, 0.14, -0.25)]
    parts.append(("mouth", mouth))
    return parts


def keys_for(motion, frames, prop, role):
    """Keys [frame, x, y, depth, angle, scale] of one part over the clip."""
    last = frames - 1
    face_part = role != "gesture.R"
    depth = 0.62 if face_part else 0.7
    # Where a prop stands: beside the orb, at its upper right, or over it.
    px, py = (1.1, 0.45) if prop not in ("cheeks",) else (0.0, -0.12)
    steps = sorted(set([0, last] + [round(last * k / 8) for k in range(1, 8)]))
    out = []
    for f in steps:
        u = f / last if last else 0.0
        wave = math.sin(2 * math.pi * u)
        x, y, angle, scale = (0.0, 0.0, 0.0, 1.0) if face_part else (px, py, 0.0, 1.0)
        if face_part:
            if motion == "look":
                x = 0.08 * wave
            elif motion == "talk":
                scale = 1.0 + (0.06 * abs(wave) if role == "mouth" else 0.0)
            elif motion in ("shake", "no"):
                x = 0.05 * math.sin(6 * math.pi * u)
            elif motion == "sink":
                y = -0.06 * u
            elif motion == "breathe":
                scale = 1.0 + 0.02 * wave
            elif motion == "stretch":
                y = 0.05 * wave
            else:
                y = 0.02 * wave
        else:
            if motion in ("bounce", "bob"):
                y += 0.1 * abs(wave)
            elif motion == "wobble":
                angle = 0.35 * wave
            elif motion in ("spin", "orbit"):
                angle = 2 * math.pi * u
                if motion == "orbit":
                    x, y = 1.1 * math.cos(2 * math.pi * u), 0.2 + 0.5 * math.sin(2 * math.pi * u)
            elif motion == "pulse":
                scale = 1.0 + 0.18 * abs(wave)
            elif motion == "rise":
                y += 0.6 * u
                scale = 1.0 - 0.3 * u
            elif motion == "pop":
                scale = min(1.0, 0.3 + 2.0 * u)
            elif motion == "enter":
                x += 0.8 * (1 - u)
            elif motion in ("shake", "punch"):
                x += 0.08 * math.sin(6 * math.pi * u)
            elif motion == "slide":
                x += 0.3 * wave
            elif motion == "throw":
                x, y = 1.1 - 2.0 * u, 0.2 + 1.2 * u * (1 - u)
            elif motion == "dunk":
                x, y = 1.1 - 1.1 * u, 1.0 - 0.9 * u
            elif motion == "drive":
                x = 1.8 - 3.6 * u
                y = -0.7
            elif motion == "grow":
                scale = 0.2 + 0.8 * u
            elif motion == "sip":
                angle = -0.4 * max(0.0, wave)
            elif motion == "wave":
                angle = 0.4 * math.sin(4 * math.pi * u)
            elif motion == "tick":
                angle = -2 * math.pi * u
            elif motion == "stretch":
                y += 0.2 * wave
        out.append([f, r(x), r(y), depth, r(angle), r(max(scale, 0.05))])
    return out


def rig(clip_id):
    expression, prop, motion, frames = CLIPS[clip_id]
    parts = []
    for role, outlines in face(expression):
        parts.append((role, SKIN, outlines))
    if prop is not None:
        parts.append(("gesture.R", PROP_COLOURS[prop], prop_outlines(prop)))
    details = []
    for k, (role, colour, outlines) in enumerate(parts):
        ends, base = flatten(outlines)
        details.append({
            "id": k, "sourceTrack": k, "role": role, "color": colour, "ends": ends, "base": base,
            "targets": [], "spans": [{"start": 0, "end": frames,
                                      "keys": keys_for(motion, frames, prop, role)}],
        })
    return {"schema": 1, "id": clip_id, "frames": frames, "fps": FPS, "parts": details,
            "headKeys": [], "volumeRanges": [[0, frames]], "preserveMouthFrames": []}


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "character", "clips")
    assert len(PORTRAIT) == 39 and len(VIGNETTE) == 37
    assert set(CLIPS) | {"yeah"} == set(PORTRAIT) | set(VIGNETTE), set(PORTRAIT + VIGNETTE) ^ set(CLIPS)
    for clip_id in sorted(CLIPS):
        with open(os.path.join(folder, clip_id + ".json"), "w", encoding="utf-8") as out:
            json.dump(rig(clip_id), out, separators=(",", ":"))
            out.write("\n")
    # The pack tool's arguments, in the manifest's order: file, presentation, speech.
    with open(os.path.join(folder, "clips.cmake"), "w", encoding="utf-8") as out:
        out.write("# Made by tools/character/make_clips.py: each clip, its presentation and\n"
                  "# whether it may play while the assistant speaks.\n")
        out.write("set(kova_character_clips\n")
        for clip_id in sorted(PORTRAIT + VIGNETTE):
            portrait = clip_id in PORTRAIT
            out.write("  %s %s %d\n" % (clip_id, "portrait" if portrait else "vignette", 1 if portrait else 0))
        out.write(")\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
