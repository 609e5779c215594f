#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

  make_corpus.py WALK_IMAGE

Small real volumes made by mkfs.fat + mtools and mkntfs + an ntfs-3g mount
(files, folders, deleted files, long names; FAT cut after the last block that
holds anything, NTFS whole, as its bitmap must fit the volume); session files
that walk_image (the path given) saves of them; mail stores from
tests/fixtures/mail; pictures for the true-size parsers (ppm2tiff and camera
raw skeletons). The inputs of fuzz_drive_walk start with one byte that picks
the device's sector size (512 << (byte & 3)); each volume is also given on a
device of other sectors, the input that overflowed the NTFS reader once. An
ntfs-3g mount needs /dev/fuse and root.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
CORPUS = os.path.join(HERE, "corpus")
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1")
SECTOR_BYTE = {512: 0, 1024: 1, 2048: 2, 4096: 3}


def run(*args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=ENV, **kw)


def text(seed, size):
    words = b"recover the lost files from the drive "
    return bytes(words[(i * 7 + seed) % len(words)] for i in range(size))


def fat_volume(path, kib, bits, sector, extra):
    if os.path.exists(path):
        os.remove(path)
    run("mkfs.fat", "-C", "-F", str(bits), "-S", str(sector), "-s", "1", *extra, "-n", "SEED%d" % bits, path,
        str(kib))
    src = path + ".src"
    files = {
        "::/README.TXT": text(1, 700),
        "::/A long file name with spaces.txt": text(2, 3000),
        "::/Docs/Ünïcode naming test document.txt": text(3, 1500),
        "::/Docs/deep/inner most file.bin": bytes(range(256)) * 8,
        "::/gone file.txt": text(4, 2500),
        "::/Docs/erased.txt": text(5, 900),
    }
    run("mmd", "-i", path, "::/Docs")
    run("mmd", "-i", path, "::/Docs/deep")
    for name, data in files.items():
        with open(src, "wb") as f:
            f.write(data)
        run("mcopy", "-i", path, src, name)
    os.remove(src)
    run("mdel", "-i", path, "::/gone file.txt")
    run("mdel", "-i", path, "::/Docs/erased.txt")


def ntfs_volume(path, sector):
    if os.path.exists(path):
        os.remove(path)
    with open(path, "wb") as f:
        f.truncate(1200 << 10)
    run("mkntfs", "-F", "-q", "-Q", "-s", str(sector), "-c", str(max(512, sector)), "-L", "Seed", path)
    mount = tempfile.mkdtemp(prefix="seed-mnt-")
    proc = subprocess.Popen(["ntfs-3g", "-o", "no_detach", path, mount], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        for _ in range(200):
            if os.path.ismount(mount):
                break
            if proc.poll() is not None:
                sys.exit("make_corpus.py: ntfs-3g mount failed (needs /dev/fuse and root)")
            time.sleep(0.02)
        os.makedirs(mount + "/docs/deep")
        with open(mount + "/small.txt", "wb") as f:
            f.write(b"hello\n")
        with open(mount + "/A long file name with spaces.txt", "wb") as f:
            f.write(text(2, 5000))
        with open(mount + "/docs/deep/inner.bin", "wb") as f:
            f.write(bytes(range(256)) * 40)
        for i in range(40):
            with open(mount + "/docs/entry_number_%02d_with_a_long_name.txt" % i, "wb") as f:
                f.write(b"%d\n" % i)
        with open(mount + "/gone.txt", "wb") as f:
            f.write(text(6, 9000))
        os.sync()
        os.remove(mount + "/gone.txt")
    finally:
        subprocess.run(["umount", mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.wait()
        os.rmdir(mount)


def cut(path, keep):
    """The image up to its last non-zero block, at most keep bytes."""
    with open(path, "rb") as f:
        data = f.read(keep)
    end = len(data)
    while end > 4096 and not any(data[end - 4096:end]):
        end -= 4096
    return data[:end]


def put(target, name, data):
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(data)


def main():
    walk_image = os.path.abspath(sys.argv[1])
    work = tempfile.mkdtemp(prefix="seeds-")
    try:
        volumes = []
        for name, kib, bits, sector, extra, keep in [
            ("fat12", 256, 12, 512, [], 256 << 10),
            ("fat16", 2200, 16, 512, [], 160 << 10),
            ("fat32", 33300, 32, 512, ["-f", "1"], 384 << 10),
            ("fat16-4096", 17000, 16, 4096, [], 160 << 10),
        ]:
            p = os.path.join(work, name + ".img")
            fat_volume(p, kib, bits, sector, extra)
            volumes.append((name, p, sector, keep))
        for name, sector in [("ntfs", 512), ("ntfs-4096", 4096)]:
            p = os.path.join(work, name + ".img")
            ntfs_volume(p, sector)
            volumes.append((name, p, sector, 1200 << 10))
        for name, p, sector, keep in volumes:
            image = cut(p, keep)
            put("fuzz_drive_walk", name, bytes([SECTOR_BYTE[sector]]) + image)
            # The same volume on a device of other sectors (a 4Kn bridge, a session record).
            other = 4096 if sector == 512 else 512
            put("fuzz_drive_walk", "%s-on-%d" % (name, other), bytes([SECTOR_BYTE[other]]) + image)
            if name.startswith("fat") and sector == 512:
                # The FAT analyser sees the volume as sectors of a scan, whole
                # and with its boot sector gone (a lost drive to rebuild).
                put("fuzz_fat_analyser", name, image)
                put("fuzz_fat_analyser", name + "-no-boot", bytes(512) + image[512:])
            session = os.path.join(work, name + ".kwx")
            subprocess.run([walk_image, "--save-session", session, p], check=True, stdout=subprocess.DEVNULL)
            with open(session, "rb") as f:
                put("fuzz_session_file", name + ".kwx", f.read())
        mail = os.path.join(work, "mail")
        subprocess.run([sys.executable, os.path.join(ROOT, "tests/fixtures/mail/build_dbx.py"), mail + "/dbx"],
                       check=True, stdout=subprocess.DEVNULL)
        subprocess.run([sys.executable, os.path.join(ROOT, "tests/fixtures/mail/build_text_mail.py"),
                        mail + "/text"], check=True, stdout=subprocess.DEVNULL)
        # The first byte picks the reader: 0 DBX, 1 mbox, 2 Becky, 3 EML.
        for client, source in [(0, "dbx/folder.dbx"), (0, "dbx/child_is_itself.dbx"), (0, "dbx/block_loop.dbx"),
                               (0, "dbx/tree_deep.dbx"), (1, "text/messages.mbox"), (1, "text/messages_crlf.mbox"),
                               (2, "text/messages.mbox"), (3, "text/message2.eml"), (3, "text/message5.eml")]:
            with open(os.path.join(mail, source), "rb") as f:
                put("fuzz_mail_store", "%d-%s" % (client, os.path.basename(source)), bytes([client]) + f.read())
        pictures(work)
        found_files_and_discs(work)
        mail_texts()
        viewer_pictures(work)
    finally:
        shutil.rmtree(work)


def pictures(work):
    ppm = os.path.join(work, "p.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6 16 8 255\n" + bytes((i * 7) & 0xFF for i in range(16 * 8 * 3)))
    for name, extra in [("tiff-le.tif", []), ("tiff-packbits.tif", ["-c", "packbits"])]:
        out = os.path.join(work, name)
        run("ppm2tiff", *extra, ppm, out)
        with open(out, "rb") as f:
            put("fuzz_true_size", name, f.read())
    # Camera raw skeletons: X3F directory at its end, CRW heap directory, RAF block.
    x3f = bytearray(b"FOVb" + bytes([0x11]) * 296)
    d = len(x3f)
    x3f += b"SECd" + struct.pack("<II", 0x20000, 2) + bytes([0x22]) * 24 + struct.pack("<I", d)
    put("fuzz_true_size", "skeleton.x3f", bytes(x3f))
    crw = bytearray(b"II" + struct.pack("<I", 26) + b"HEAPCCDR")
    crw += bytes(26 + 400 - len(crw))
    heap = len(crw) - 26
    crw += struct.pack("<H", 3) + bytes([0x44]) * 30 + struct.pack("<I", heap)
    put("fuzz_true_size", "skeleton.crw", bytes(crw))
    raf = bytearray([0x66]) * 2000
    raf[100:108] = struct.pack(">II", 1000, 500)
    put("fuzz_true_size", "skeleton.raf", bytes(raf))


def found_files_and_discs(work):
    # An ISO 9660 image with a Joliet tree, read as a data track (TOC bytes 0xFFFF).
    src = os.path.join(work, "iso-src")
    os.makedirs(os.path.join(src, "docs", "deep"))
    for rel, size in [("readme.txt", 300), ("docs/notes.txt", 2100), ("docs/deep/data.bin", 5000)]:
        with open(os.path.join(src, rel), "wb") as f:
            f.write(text(size, size))
    iso = os.path.join(work, "seed.iso")
    run("xorriso", "-as", "mkisofs", "-quiet", "-J", "-R", "-V", "SEED", "-o", iso, src)
    toc = b"\xff\xff" + bytes(804 + 1104 - 2)
    with open(iso, "rb") as f:
        put("fuzz_cdfs_walk", "joliet.iso", f.read() + toc)
    # Found-file readers: a ZIP with an Office part list, MPEG audio frames after an ID3 tag.
    import io
    import zipfile
    z = io.BytesIO()
    with zipfile.ZipFile(z, "w", zipfile.ZIP_DEFLATED) as a:
        a.writestr("[Content_Types].xml", "<Types/>")
        a.writestr("word/document.xml", "<w:document/>" * 20)
    put("fuzz_found_files", "office.docx", z.getvalue())
    frame = bytes([0xFF, 0xFB, 0x90, 0x64]) + bytes(413)
    put("fuzz_found_files", "tagged.mp3", b"ID3\x03\x00\x00\x00\x00\x00\x0a" + bytes(10) + frame * 6 +
        b"TAG" + b"Seed title".ljust(30, b"\0") + bytes(125 - 30))
    # A compound file header with one directory sector (version 3, 512-byte sectors).
    cfb = bytearray(512 * 3)
    cfb[0:8] = bytes.fromhex("D0CF11E0A1B11AE1")
    cfb[24:34] = struct.pack("<HHHH", 0x3E, 3, 0xFFFE, 9) + struct.pack("<H", 6)
    struct.pack_into("<IIIIIII", cfb, 44, 1, 1, 0, 0x1000, 0xFFFFFFFE, 0, 0xFFFFFFFE)
    struct.pack_into("<I", cfb, 76, 0)
    for i in range(1, 109):
        struct.pack_into("<I", cfb, 76 + 4 * i, 0xFFFFFFFF)
    struct.pack_into("<III", cfb, 512, 0xFFFFFFFD, 0xFFFFFFFE, 0xFFFFFFFE)
    root = "Root Entry".encode("utf-16-le") + b"\0\0"
    cfb[1024:1024 + len(root)] = root
    struct.pack_into("<HBB", cfb, 1024 + 64, len(root), 5, 1)
    struct.pack_into("<III", cfb, 1024 + 68, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF)
    put("fuzz_found_files", "empty.cfb", bytes(cfb))


def mail_texts():
    # The mail reader's language files as shipped, and a small RTF body.
    for name in ("en.lng", "ja.lng"):
        with open(os.path.join(ROOT, "mailreader", "lang", name), "rb") as f:
            put("fuzz_mail_text", name, f.read())
    put("fuzz_mail_text", "body.rtf",
        b"{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
        b"\\f0\\fs20 Hello {\\b bold} \\'e9t\\'e9 \\u8364? {\\*\\generator x;}\\par Line two\\par}")


def viewer_pictures(work):
    # Small pictures for the viewer's decoders: PNG written here, JPEG 2000 by
    # opj_compress, JPEG by Pillow where it is there; and an RTF document.
    import zlib
    w, h = 16, 8
    raw = b"".join(b"\0" + bytes((x * 16 + y * 8 + c * 40) & 0xFF for x in range(w) for c in range(3)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    put("fuzz_viewer_formats", "small.png", png)
    ppm = os.path.join(work, "v.ppm")
    with open(ppm, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + bytes(raw[i] for i in range(len(raw)) if i % (w * 3 + 1)))
    j2k = os.path.join(work, "v.j2k")
    if shutil.which("opj_compress"):
        run("opj_compress", "-i", ppm, "-o", j2k, "-n", "2")
        with open(j2k, "rb") as f:
            put("fuzz_viewer_formats", "small.j2k", f.read())
    try:
        from PIL import Image
        jpg = os.path.join(work, "v.jpg")
        Image.open(ppm).save(jpg, quality=80)
        with open(jpg, "rb") as f:
            put("fuzz_viewer_formats", "small.jpg", f.read())
    except ImportError:
        pass
    with open(os.path.join(CORPUS, "fuzz_mail_text", "body.rtf"), "rb") as f:
        put("fuzz_viewer_formats", "body.rtf", f.read())


if __name__ == "__main__":
    main()
