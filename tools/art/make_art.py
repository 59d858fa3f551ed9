#!/usr/bin/env python3
"""Draws the screens' art pictures (surfaces/views/art/kova-<word>.png).

One picture per art word the node may name: a soft round plate in the
word's tint with a plain line drawing on it, 240 x 240 pixels (the views
show them at 120 x 120 points). Drawn with ImageMagick's convert; run from
the repository root:

    tools/art/make_art.py
"""
import os
import subprocess
import sys

SIZE = 240
INK = "#1F2430"
PAPER = "#FFFFFF"

# word: (tint, drawing commands in a 240 x 240 frame)
ART = {
    "account": ("#CFE3FF", ["circle 120,96 120,60", "ellipse 120,190 62,40 180,360"]),
    "appOnly": ("#E4DDFF", ["roundrectangle 62,52 178,188 18,18", "fill #E4DDFF rectangle 76,70 164,160",
                             "fill " + INK + " circle 120,175 120,168"]),
    "asking": ("#FFE7C2", ["roundrectangle 48,56 192,150 24,24", "polygon 84,148 84,186 120,148",
                           "fill #FFE7C2 circle 92,103 92,95", "fill #FFE7C2 circle 120,103 120,95",
                           "fill #FFE7C2 circle 148,103 148,95"]),
    "brain": ("#FFD9E2", ["circle 98,110 98,62", "circle 142,110 142,62", "circle 120,150 120,112",
                          "stroke #FFD9E2 stroke-width 6 line 120,66 120,178"]),
    "caughtUp": ("#D6F5DD", ["stroke " + INK + " stroke-width 18 fill none polyline 70,124 106,160 172,88"]),
    "chats": ("#D9ECFF", ["roundrectangle 40,54 150,128 20,20", "polygon 64,126 64,156 92,126",
                          "fill #6E7FA0 roundrectangle 96,112 200,180 20,20", "fill #6E7FA0 polygon 176,178 176,204 150,178"]),
    "cloudBrain": ("#DDEBFF", ["circle 92,132 92,98", "circle 136,112 136,70", "circle 166,140 166,112",
                               "rectangle 92,130 166,168", "circle 92,150 92,132", "circle 166,150 166,132"]),
    "done": ("#D6F5DD", ["circle 120,120 120,56", "stroke #D6F5DD stroke-width 14 fill none polyline 92,122 112,142 150,102"]),
    "feedback": ("#FFF0C2", ["polygon 120,44 140,98 196,100 152,134 168,188 120,156 72,188 88,134 44,100 100,98"]),
    "focus": ("#E2E8FF", ["circle 120,120 120,44", "fill #E2E8FF circle 120,120 120,62",
                          "fill " + INK + " circle 120,120 120,82", "fill #E2E8FF circle 120,120 120,100",
                          "fill " + INK + " circle 120,120 120,112"]),
    "habits": ("#E0F4E8", ["roundrectangle 48,60 192,188 16,16", "fill #E0F4E8 rectangle 60,90 180,176",
                           "fill " + INK + " circle 84,116 84,106", "circle 120,116 120,106",
                           "circle 156,116 156,106", "circle 84,152 84,142", "circle 120,152 120,142"]),
    "helpingHand": ("#FFE4D1", ["roundrectangle 64,110 176,182 24,24", "roundrectangle 64,74 88,130 12,12",
                                "roundrectangle 92,60 116,130 12,12", "roundrectangle 120,64 144,130 12,12",
                                "roundrectangle 148,78 172,130 12,12"]),
    "holdToTalk": ("#FFDCDC", ["circle 120,120 120,52", "fill #FFDCDC roundrectangle 104,82 136,136 16,16",
                               "fill #FFDCDC rectangle 116,136 124,158", "fill #FFDCDC rectangle 100,154 140,160"]),
    "microphone": ("#FFDCDC", ["roundrectangle 96,42 144,142 24,24",
                               "stroke " + INK + " stroke-width 10 fill none arc 74,92 166,172 0,180",
                               "rectangle 115,170 125,196", "rectangle 92,192 148,202"]),
    "notes": ("#FFF4C7", ["roundrectangle 58,44 182,196 14,14", "fill #FFF4C7 rectangle 78,76 162,86",
                          "fill #FFF4C7 rectangle 78,106 162,116", "fill #FFF4C7 rectangle 78,136 140,146"]),
    "noticing": ("#E2F1FF", ["ellipse 120,120 84,50 0,360", "fill #E2F1FF circle 120,120 120,86",
                             "fill " + INK + " circle 120,120 120,100"]),
    "permissions": ("#E6E9F2", ["polygon 120,42 186,66 182,130 120,198 58,130 54,66",
                                "stroke #E6E9F2 stroke-width 12 fill none polyline 92,118 112,140 150,98"]),
    "physical": ("#FFE2CF", ["circle 120,62 120,42", "stroke " + INK + " stroke-width 14 line 120,86 120,150",
                             "stroke " + INK + " stroke-width 14 line 76,104 164,104",
                             "stroke " + INK + " stroke-width 14 line 120,150 88,200",
                             "stroke " + INK + " stroke-width 14 line 120,150 152,200"]),
    "planning": ("#FFE0E0", ["roundrectangle 46,56 194,196 16,16", "fill #FFE0E0 rectangle 60,96 180,182",
                             "fill " + INK + " rectangle 76,40 90,70", "rectangle 150,40 164,70",
                             "rectangle 72,110 98,132", "rectangle 108,110 134,132", "rectangle 144,110 170,132",
                             "rectangle 72,144 98,166"]),
    "pointingUp": ("#FFE4D1", ["roundrectangle 104,40 136,140 16,16", "roundrectangle 74,110 170,196 24,24"]),
    "ready": ("#D6F5DD", ["polygon 120,36 138,100 200,100 150,138 170,200 120,162 70,200 90,138 40,100 102,100",
                          "fill #D6F5DD circle 120,122 120,106"]),
    "reminders": ("#FFF0C2", ["polygon 80,150 86,92 120,62 154,92 160,150", "rectangle 66,146 174,160",
                              "circle 120,176 120,164"]),
    "taskList": ("#DCEBFF", ["roundrectangle 50,46 190,194 16,16", "fill #DCEBFF rectangle 96,78 166,88",
                             "fill #DCEBFF rectangle 96,114 166,124", "fill #DCEBFF rectangle 96,150 166,160",
                             "fill #DCEBFF circle 76,83 76,75", "fill #DCEBFF circle 76,119 76,111",
                             "fill #DCEBFF circle 76,155 76,147"]),
    "trouble": ("#FFE0D6", ["polygon 120,42 198,188 42,188", "fill #FFE0D6 rectangle 112,88 128,146",
                            "fill #FFE0D6 circle 120,166 120,157"]),
    "update": ("#DDF3F0", ["stroke " + INK + " stroke-width 16 fill none arc 60,60 180,180 200,500",
                           "polygon 150,44 186,78 140,92"]),
    "voice": ("#E9DEFF", ["rectangle 52,104 68,136", "rectangle 82,80 98,160", "rectangle 112,56 128,184",
                          "rectangle 142,80 158,160", "rectangle 172,104 188,136"]),
    "working": ("#E6E9F2", ["circle 120,120 120,60", "fill #E6E9F2 circle 120,120 120,92",
                            "fill " + INK + " rectangle 112,44 128,76", "rectangle 112,164 128,196",
                            "rectangle 44,112 76,128", "rectangle 164,112 196,128"]),
}


def name(word):
    out = "kova-"
    for c in word:
        if c.isupper():
            out += "-"
        out += c.lower()
    return out


def draw(word, tint, commands, folder):
    args = ["convert", "-size", "%dx%d" % (SIZE, SIZE), "xc:none", "-fill", tint,
            "-draw", "circle 120,120 120,6", "-fill", INK, "-stroke", "none"]
    for command in commands:
        args += ["-draw", command]
    args += ["-strip", "-define", "png:exclude-chunks=date,time", os.path.join(folder, name(word) + ".png")]
    subprocess.run(args, check=True)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "surfaces", "views", "art")
    os.makedirs(folder, exist_ok=True)
    for word, (tint, commands) in sorted(ART.items()):
        draw(word, tint, commands, folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
