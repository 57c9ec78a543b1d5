#!/usr/bin/env python3
"""Writes the hostile LZH archives of this folder (run it here; the files are kept in git).

Members are stored (-lh0-) so every byte is under control; lh5.lzh (made with jlha) gives
compressed data for the damaged-data cases.
"""
import struct

def crc16(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc

DOS_TIME = (20 << 25) | (1 << 21) | (1 << 16)  # 2000-01-01 00:00

def level0(name, data, method=b"-lh0-", crc=None, length=None):
    crc = crc16(data) if crc is None else crc
    length = len(data) if length is None else length
    body = method + struct.pack("<IIIBB", len(data), length, DOS_TIME, 0x20, 0)
    body += bytes([len(name)]) + name + struct.pack("<H", crc)
    return bytes([len(body), sum(body) & 0xFF]) + body + data

def level2(name, data, dirname=None, unix_perms=None, method=b"-lh0-"):
    exts = []
    exts.append(bytes([0x01]) + name)
    if dirname is not None:
        exts.append(bytes([0x02]) + dirname)
    if unix_perms is not None:
        exts.append(bytes([0x50]) + struct.pack("<H", unix_perms))
    ext_bytes = b""
    for e in exts:
        ext_bytes += struct.pack("<H", len(e) + 2) + e
    ext_bytes += struct.pack("<H", 0)
    # The size field of the first extended header is the last field of the base header.
    base = struct.pack("<H", 0) + method + struct.pack("<IIIBBHB", len(data), len(data), 946684800, 0x20, 2,
                                                    crc16(data), ord("U"))
    header = base + ext_bytes
    header = struct.pack("<H", len(header)) + header[2:]
    return header + data

def level1(name, data, os_id=b"M", method=b"-lh0-"):
    body = method + struct.pack("<IIIBB", len(data), len(data), DOS_TIME, 0x20, 1)
    body += bytes([len(name)]) + name + struct.pack("<H", crc16(data)) + os_id + struct.pack("<H", 0)
    return bytes([len(body), sum(body) & 0xFF]) + body + data

def level1_ext(name, data, dirname, os_id=b"A", method=b"-lh0-"):
    """Level 1 with a folder extension and a header CRC extension, as LHA for the Amiga writes."""
    exts = [bytes([0x02]) + dirname, bytes([0x00, 0, 0])]
    chain = b""
    for i, e in enumerate(exts):
        nxt = len(exts[i + 1]) + 2 if i + 1 < len(exts) else 0
        chain += e + struct.pack("<H", nxt)
    first = len(exts[0]) + 2
    body = method + struct.pack("<IIIBB", len(data) + len(chain), len(data), DOS_TIME, 0x20, 1)
    body += bytes([len(name)]) + name + struct.pack("<H", crc16(data)) + os_id + struct.pack("<H", first)
    header = bytearray(bytes([len(body), sum(body) & 0xFF]) + body + chain)
    crc_at = len(header) - 5 + 1  # the CRC extension is the last one: type, CRC, next size
    struct.pack_into("<H", header, crc_at, crc16(bytes(header)))
    return bytes(header) + data

def macbinary(name, fork):
    head = bytearray(128)
    head[1] = len(name)
    head[2:2 + len(name)] = name
    head[65:73] = b"TEXTttxt"
    struct.pack_into(">II", head, 0x53, len(fork), 0)
    struct.pack_into(">II", head, 0x5B, 3029529600, 3029529600)  # 1996 in Mac time
    padded = fork + bytes(-len(fork) % 128)
    return bytes(head) + padded

# LArc (-lzs-, -lz5-) and PMarc compressed data, made here so that the archives are our own:
# greedy LZ matches against what was already written, positions in the decoder's ring buffer
# (LArc's starts 18 bytes before the end of 4096 for -lz5-, 17 before the end of 2048 for -lzs-).
def find_match(data, i, window, maxlen, minlen):
    best = (0, 0)
    lo = max(0, i - window)
    for j in range(i - 1, lo - 1, -1):
        l = 0
        while l < maxlen and i + l < len(data) and data[j + l] == data[i + l] and j + l < i:
            l += 1
        if l > best[0]:
            best = (l, j)
            if l == maxlen: break
    return best if best[0] >= minlen else (0, 0)

def lz5(data, start=4096 - 18):
    out = bytearray(); i = 0
    while i < len(data):
        flags = 0; chunk = bytearray()
        for bit in range(8):
            if i >= len(data): break
            l, j = find_match(data, i, 4000, 18, 3)
            if l:
                pos = (start + j) % 4096
                chunk += bytes([pos & 0xFF, ((pos >> 4) & 0xF0) | (l - 3)])
                i += l
            else:
                flags |= 1 << bit; chunk.append(data[i]); i += 1
        out.append(flags); out += chunk
    return bytes(out)

class Bits:
    def __init__(self): self.out = bytearray(); self.acc = 0; self.n = 0
    def put(self, v, n):
        for k in range(n - 1, -1, -1):
            self.acc = (self.acc << 1) | ((v >> k) & 1); self.n += 1
            if self.n == 8: self.out.append(self.acc); self.acc = 0; self.n = 0
    def done(self):
        if self.n: self.out.append(self.acc << (8 - self.n))
        return bytes(self.out)

def lzs(data, start=2048 - 17):
    b = Bits(); i = 0
    while i < len(data):
        l, j = find_match(data, i, 2000, 17, 2)
        if l:
            b.put(0, 1); b.put((start + j) % 2048, 11); b.put(l - 2, 4); i += l
        else:
            b.put(1, 1); b.put(data[i], 8); i += 1
    return b.done()

def packed0(name, data, packed, method):
    """Level 0 header for compressed data."""
    body = method + struct.pack("<IIIBB", len(packed), len(data), DOS_TIME, 0x20, 0)
    body += bytes([len(name)]) + name + struct.pack("<H", crc16(data))
    return bytes([len(body), sum(body) & 0xFF]) + body + packed

def archive(*members):
    return b"".join(members) + b"\0"

TEXT = b"update payload\r\n" * 8
LARC_TEXT = (b"LArc and PMarc archives: no end mark after the last member.\r\n" * 5 + bytes(range(256)) +
             b"abcabcabcabcabcabcabcabcabcabcabcabc" * 3)
files = {
    "dotdot.lzh": archive(level0(b"ok.txt", TEXT), level0(b"..\\..\\evil.txt", TEXT)),
    "dotdot_level2.lzh": archive(level2(b"evil.txt", TEXT, dirname=b"sub\xff..\xff..\xff")),
    "abspath.lzh": archive(level0(b"/tmp/evil.txt", TEXT)),
    "abspath_drive.lzh": archive(level0(b"C:\\WINDOWS\\evil.txt", TEXT)),
    "symlink.lzh": archive(level2(b"link|/etc/passwd", b"", unix_perms=0o120777, method=b"-lhd-")),
    "crc_error.lzh": archive(level0(b"first.txt", TEXT), level0(b"second.txt", TEXT, crc=crc16(TEXT) ^ 1)),
    "truncated.lzh": archive(level0(b"first.txt", TEXT), level0(b"second.txt", TEXT))[:-40],
    "bad_header.lzh": archive(level0(b"first.txt", TEXT)) [:-1] + b"\x30garbage that is no header at all\0",
    "not_lzh.lzh": b"This is a plain text file, not an archive.\r\n" * 4,
    "empty.lzh": b"",
    "end_mark_only.lzh": b"\0",
    "unknown_method.lzh": archive(level0(b"x.txt", TEXT, method=b"-zz9-")),
    "length_lie.lzh": archive(level0(b"big.txt", TEXT, length=0x7FFFFFFF)),
    # Hostile or damaged, seen by the update run:
    "cut_at_member.lzh": level0(b"first.txt", TEXT) + level0(b"second.txt", TEXT) + level0(b"third.txt", TEXT),
    "control_chars.lzh": archive(level0(b"ok.txt", TEXT), level0(b"ring\x07\x1b]2;title\x07.txt", TEXT)),
    "windows_chars.lzh": archive(level0(b"ok.txt", TEXT), level0(b"what?.txt", TEXT)),
    "device_name.lzh": archive(level0(b"ok.txt", TEXT), level0(b"CON.TXT", TEXT)),
    # Not hostile: layouts of other LHA tools that must extract.
    "pmarc_padding.lzh": archive(level0(b"first.txt", TEXT), level0(b"second.txt", TEXT)) + b"\x1a" * 200,
    "os9_block_rest.lzh": archive(level0(b"first.txt", TEXT)) + bytes(range(0x30, 0x90)),
    "maclha_macbinary.lzh": archive(level1(b"notes.txt", macbinary(b"notes.txt", TEXT), os_id=b"m")),
    # LArc and PMarc write no end mark after the last member.
    "larc.lzs": (packed0(b"LZS.TXT", LARC_TEXT, lzs(LARC_TEXT), b"-lzs-") +
                 packed0(b"LZ5.TXT", LARC_TEXT[::-1], lz5(LARC_TEXT[::-1]), b"-lz5-") +
                 packed0(b"LZ4.TXT", TEXT, TEXT, b"-lz4-")),
    "pmarc.pma": level0(b"FIRST.TXT", TEXT, method=b"-pm0-") + level0(b"SECOND.TXT", LARC_TEXT, method=b"-pm0-"),
    "amiga_dirs_bug.lzh": archive(level1_ext(b"00_File.txt", TEXT, b"MainDir\xff"),
                                  level1_ext(b"", b"", b"MainDir\xff02_EmptyDir\xff"),
                                  level1_ext(b"04_File.txt", TEXT, b"MainDir\xff")),
}
for name, data in files.items():
    with open(name, "wb") as f:
        f.write(data)

# Shift-JIS names that liblhasa would change: "表示" holds a 0x5C second byte, "ア" a capital
# letter as second byte. Not hostile: they must extract under exactly these bytes.
sjis = "表示\\ア.TXT".encode("cp932")
with open("sjis_names.lzh", "wb") as f:
    # "ソ" (0x83 0x5C) in a level-2 name, in the folder "表" (0x95 0x5C) ended by 0xFF.
    f.write(archive(level0(sjis, TEXT), level2("ソフト.DLL".encode("cp932"), TEXT, dirname=b"\x95\x5c\xff")))

# Compressed data damaged: lh5.lzh was made once with jlha from a text of about 40 KB.
with open("lh5.lzh", "rb") as f:
    lh5 = f.read()
header_len = lh5[0] + 2
middle = header_len + (len(lh5) - header_len) // 2
damaged = bytearray(lh5)
for i in range(middle, middle + 16):
    damaged[i] ^= 0x5A
with open("lh5_damaged.lzh", "wb") as f:
    f.write(bytes(damaged))
with open("lh5_truncated.lzh", "wb") as f:
    f.write(lh5[:middle])
