#!/usr/bin/env python3
"""Writes the sample update package (package/) and the sample installation (drive-c/ORVEL/).

Run it here; its output is kept in git. Texts are Shift-JIS, as on the original media.
"""
import os
import struct

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

DOS_TIME = (26 << 25) | (4 << 21) | (1 << 16) | (9 << 11)  # 2006-04-01 09:00

def member(name, data):
    body = b"-lh0-" + struct.pack("<IIIBB", len(data), len(data), DOS_TIME, 0x20, 0)
    body += bytes([len(name)]) + name + struct.pack("<H", crc16(data))
    return bytes([len(body), sum(body) & 0xFF]) + body + data

def lzh(members):
    return b"".join(member(n.encode("cp932"), d) for n, d in members) + b"\0"

def bmp(width, height, colour_of):
    """An 8-bit palette bitmap with a 40-byte header; colour_of(x, y) gives an index 0..15."""
    palette = [(0x10 * i, 0x60 + 0x08 * i, 0xF0 - 0x08 * i) for i in range(16)]
    stride = (width + 3) // 4 * 4
    rows = b""
    for y in range(height - 1, -1, -1):
        row = bytes(colour_of(x, y) for x in range(width))
        rows += row + b"\0" * (stride - width)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(rows), 2835, 2835, 16, 0)
    offset = 14 + len(info) + len(table)
    return b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset) + info + table + rows

def write(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)

SYSTEM_NAMES = ["ORVEL LT", "ORVEL STANDARD", "ORVEL PRO", "ORVEL 建築", "ORVEL 設備", "ORVEL 土木",
                "ORVEL 電気", "ORVEL 機械", "ORVEL 教育", "ORVEL 体験", "ORVEL OEM-A", "ORVEL OEM-B",
                "ORVEL OEM-C", "ORVEL OEM-D", "ORVEL OEM-E"]

lines = ["ORVEL V5.5 アップデート"] + ["(予備)"] * 14
lines += [
    "C:\\ORVEL\\",                 # 16 default installation folder
    "V5.0 L01",                    # 17 package version
    "0",                           # 18 master-adjustment flag
    "NULL",                        # 19 marker file
    "",                            # 20
    "BACK.BMP", "NOTES.BMP", "FOLDER.BMP", "CONFIRM.BMP",  # 21-24
    "ORVEL V5.5 L01 への更新を行います。\t\t更新の前に ORVEL を終了してください。\t\t"
    "コマンド MIREL と TESSIL が新しくなります。",            # 25 notes
    "ORVEL をインストールしたフォルダを選んでください。\t\t(例: C:\\ORVEL\\)",  # 26
] + SYSTEM_NAMES + [
    "1,1,CMD,cmd\\",
    "1,1,START,bin\\",
    "1,2,orvel.hlp,help\\",
]
write("package/info.txt", ("\r\n".join(lines) + "\r\n").encode("cp932"))

write("package/CMD.lzh", lzh([("MIREL.DLL", b"MIREL plug-in, version 5.5\n" * 40),
                              ("TESSIL.DLL", b"TESSIL plug-in, version 5.5\n" * 40),
                              ("説明.TXT", "コマンドの説明\r\n".encode("cp932"))]))
for code in (0, 2, 3, 99):
    write("package/START%d.lzh" % code, lzh([("EDITION.INI", b"[EDITION]\r\nCODE=%d\r\n" % code)]))
write("package/ORVEL.HLP", b"ORVEL help, updated for V5.5\n" * 20)

write("package/BACK.BMP", bmp(160, 100, lambda x, y: (x // 10 + y // 25) % 16))
write("package/NOTES.BMP", bmp(32, 32, lambda x, y: 3 if (x - 16) ** 2 + (y - 16) ** 2 < 150 else 12))
write("package/FOLDER.BMP", bmp(32, 32, lambda x, y: 5 if 4 < x < 28 and 8 < y < 26 else 14))
write("package/CONFIRM.BMP", bmp(32, 32, lambda x, y: 1 if abs(x - y) < 4 or abs(x + y - 31) < 4 else 15))

install = "drive-c/ORVEL/"
write(install + "bin/orvel2.exe", b"ORVEL host program (sample)\n")
write(install + "bin/orvel2.ini",
      "[SYSTEM]\r\nVersion=V5.5 L01\r\nMAKER=1\r\nST=ORVEL STANDARD 2006\r\n".encode("cp932"))
write(install + "cmd/Darvex.dll", b"sample plug-in that V5.5 has\n")
write(install + "cmd/MIREL.DLL", b"MIREL plug-in, version 5.0\n")
write(install + "emst/07/bremo1.ini", b"[MARK]\r\nID=1\r\n")
write(install + "help/orvel.hlp", b"ORVEL help, V5.0\n")
