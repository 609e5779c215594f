#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

  make_corpus.py WALK_IMAGE [TARGET...]

(with targets named, only their seeds are written)

Small real volumes made by mkfs.fat + mtools and mkntfs + an ntfs-3g mount
(files, folders, deleted files, long names; FAT cut after the last block that
holds anything, NTFS whole, as its bitmap must fit the volume); session files
that walk_image (the path given) saves of them; mail stores from
tests/fixtures/mail; pictures for the true-size parsers (ppm2tiff and camera
raw skeletons). The inputs of fuzz_drive_walk and fuzz_ntfs_lost start with one
byte that picks the device's sector size (512 << (byte & 3)); each volume is
also given on a device of other sectors, the input that overflowed the NTFS
reader once, and NTFS with the $MFT list that made record reads recurse. The
NTFS volumes hold a file whose record has an attribute list naming an
extension record, a compressed and a sparse file; fuzz_ntfs_data gets single
files of them (one also given an $EFS stream), fuzz_ntfs_lost the volumes with
copies of records in free clusters. An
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
ONLY = set(sys.argv[2:])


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
    proc = subprocess.Popen(["ntfs-3g", "-o", "no_detach,compression,streams_interface=xattr", path, mount],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        # Many names and a named stream: the record needs an attribute list
        # naming an extension record.
        with open(mount + "/linked.bin", "wb") as f:
            f.write(text(7, 6000))
        for i in range(13):
            os.link(mount + "/linked.bin", mount + "/docs/linked_name_number_%02d" % i)
        os.setxattr(mount + "/linked.bin", "user.side", text(8, 3000))
        # A compressed file (written into a compressed folder; the volume of
        # 4096-byte clusters has no room for it) and a sparse one.
        if sector == 512:
            os.makedirs(mount + "/comp")
            attr = int.from_bytes(os.getxattr(mount + "/comp", "system.ntfs_attrib"), "little") | 0x800
            os.setxattr(mount + "/comp", "system.ntfs_attrib", attr.to_bytes(4, "little"))
            with open(mount + "/comp/c.txt", "wb") as f:
                f.write(text(9, 16000))
            with open(mount + "/sparse.bin", "wb") as f:
                f.truncate(100000)
                f.seek(50000)
                f.write(text(10, 1500))
        with open(mount + "/gone.txt", "wb") as f:
            f.write(text(6, 9000))
        os.sync()
        os.remove(mount + "/gone.txt")
    finally:
        subprocess.run(["umount", mount], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        proc.wait()
        os.rmdir(mount)


class Ntfs:
    """Just enough of an NTFS image to find records by name and craft seeds."""

    def __init__(self, data):
        self.data = bytearray(data)
        self.sector = struct.unpack_from("<H", data, 11)[0]
        self.cluster = self.sector * data[13]
        self.mft = struct.unpack_from("<Q", data, 48)[0] * self.cluster

    def record(self, n):
        """Record n with its fixups applied, and where it lies."""
        at = self.mft + n * 1024
        r = bytearray(self.data[at:at + 1024])
        usa, count = struct.unpack_from("<HH", r, 4)
        for i in range(1, count):
            r[i * 512 - 2:i * 512] = r[usa + 2 * i:usa + 2 * i + 2]
        return r, at

    def store(self, at, r):
        """Writes a fixed-up record back with its update sequence."""
        r = bytearray(r)
        usa, count = struct.unpack_from("<HH", r, 4)
        for i in range(1, count):
            r[usa + 2 * i:usa + 2 * i + 2] = r[i * 512 - 2:i * 512]
            r[i * 512 - 2:i * 512] = r[usa:usa + 2]
        self.data[at:at + 1024] = r

    @staticmethod
    def attributes(r):
        off = struct.unpack_from("<H", r, 20)[0]
        while off + 16 <= len(r):
            kind, length = struct.unpack_from("<II", r, off)
            if kind == 0xFFFFFFFF or length == 0 or off + length > len(r):
                return
            yield kind, off, length
            off += length

    def number_of(self, name):
        """The record whose (first) file name is name."""
        want = name.encode("utf-16-le")
        for n in range(16, (len(self.data) - self.mft) // 1024):
            r, _ = self.record(n)
            if r[:4] != b"FILE":
                continue
            for kind, off, _ in self.attributes(r):
                if kind == 0x30:
                    v = off + struct.unpack_from("<H", r, off + 20)[0]
                    if r[v + 66:v + 66 + 2 * r[v + 64]] == want:
                        return n
        raise SystemExit("make_corpus.py: no record named %s" % name)

    @staticmethod
    def last_lcn(r):
        """The highest cluster the record's non-resident attributes map."""
        top = 0
        for kind, off, length in Ntfs.attributes(r):
            if r[off + 8] == 0:
                continue
            p = off + struct.unpack_from("<H", r, off + 32)[0]
            lcn = 0
            while p < off + length and r[p]:
                nl, no = r[p] & 15, r[p] >> 4
                count = int.from_bytes(r[p + 1:p + 1 + nl], "little")
                if no:
                    lcn += int.from_bytes(r[p + 1 + nl:p + 1 + nl + no], "little", signed=True)
                    top = max(top, lcn + count)
                p += 1 + nl + no
        return top

    def free_clusters(self, count):
        """count all-zero clusters from the end of the volume on (not its last)."""
        c = len(self.data) // self.cluster - 2
        found = []
        while c > 0 and len(found) < count:
            if not any(self.data[c * self.cluster:(c + 1) * self.cluster]):
                found.append(c)
            c -= 1
        return found


def mft_list_seed(image, holder):
    """The $MFT record's data extent cut after record 15 and a one-cluster
    list naming record holder as the holder of the rest: the input that hung
    the record reads once."""
    v = Ntfs(image)
    r, at = v.record(0)
    lcn = v.free_clusters(1)[0]
    entries = b"".join(struct.pack("<IHBBQIH", 0x80, 32, 0, 26, 0, holder, 0) + bytes(6)
                       for _ in range(v.cluster // 32))
    v.data[lcn * v.cluster:(lcn + 1) * v.cluster] = entries
    end = None
    for kind, off, _ in v.attributes(r):
        if kind == 0x80:
            struct.pack_into("<Q", r, off + 24, 16 * 1024 // v.cluster - 1)
        end = off + _
    a = struct.pack("<IIBBHHHQQHH4xQQQ", 0x20, 72, 1, 0, 64, 0, 0, 0, 0, 64, 0, v.cluster, v.cluster, v.cluster)
    a += bytes([0x31, 1]) + lcn.to_bytes(3, "little") + bytes(3)
    r[end:end + 72] = a
    r[end + 72:end + 76] = b"\xff\xff\xff\xff"
    struct.pack_into("<I", r, 24, end + 80)
    v.store(at, r)
    return bytes(v.data)


def efs_attribute():
    """A resident $EFS stream of 64 bytes whose first u32 gives its length."""
    value = struct.pack("<I", 64) + bytes(range(60))
    return struct.pack("<IIBBHHHIHBB", 0x100, 96, 0, 4, 24, 0, 0, 64, 32, 0, 0) + "$EFS".encode("utf-16-le") + value


def data_seed(image, name, efs=False):
    """An input of fuzz_ntfs_data (a volume of 512-byte clusters): the record of
    the file name as record 16, the extension record its list names as record
    17 (the list renumbered to match), and the volume's clusters from 64 on, up
    to the last the file maps; the last byte picks the read sizes."""
    v = Ntfs(image)
    n = v.number_of(name)
    r, _ = v.record(n)
    ext = None
    for kind, off, length in v.attributes(r):
        if kind != 0x20:
            continue
        if r[off + 8] == 0:  # resident: the value in the record
            data, start = r, off + struct.unpack_from("<H", r, off + 20)[0]
            size = struct.unpack_from("<I", r, off + 16)[0]
        else:  # non-resident: its first run (a list of a cluster or two)
            p = off + struct.unpack_from("<H", r, off + 32)[0]
            nl, no = r[p] & 15, r[p] >> 4
            lcn = int.from_bytes(r[p + 1 + nl:p + 1 + nl + no], "little", signed=True)
            data, start = v.data, lcn * v.cluster
            size = struct.unpack_from("<Q", r, off + 48)[0]
        e = start
        while e + 32 <= start + size and struct.unpack_from("<H", data, e + 4)[0]:
            number = struct.unpack_from("<I", data, e + 16)[0]
            if number != n and ext is None:
                ext = v.record(number)[0]
            struct.pack_into("<I", data, e + 16, 16 if number == n else 17)
            e += struct.unpack_from("<H", data, e + 4)[0]
    image = bytes(v.data)
    ext = ext or bytearray(1024)
    if efs:
        end = max(off + length for _, off, length in v.attributes(r))
        r[end:end + 96] = efs_attribute()
        r[end + 96:end + 100] = b"\xff\xff\xff\xff"
        struct.pack_into("<I", r, 24, end + 104)
    struct.pack_into("<I", r, 44, 16)
    if ext[:4] == b"FILE":
        struct.pack_into("<I", ext, 44, 17)
    last = max(Ntfs.last_lcn(r), Ntfs.last_lcn(ext), 64)
    records = Ntfs(bytes(512) + bytes(2048))
    records.mft = 512
    records.store(512, r)
    if ext[:4] == b"FILE":
        records.store(512 + 1024, ext)
    return bytes(records.data[512:]) + image[64 * 512:last * 512] + b"\x03"


def lost_seed(image):
    """The volume with copies of the records of a folder and of two files in
    free clusters, for the lost-data search to find."""
    v = Ntfs(image)
    names = ["docs", "small.txt", "entry_number_07_with_a_long_name.txt"]
    spots = v.free_clusters(len(names) * (1024 // v.cluster + 1) + 1)
    per = max(1, 1024 // v.cluster)
    for i, name in enumerate(names):
        at = v.mft + v.number_of(name) * 1024
        lcn = min(spots[(i + 1) * per - 1:(i + 1) * per + per - 1] or spots[-1:])
        v.data[lcn * v.cluster:lcn * v.cluster + 1024] = image[at:at + 1024]
    return bytes(v.data)


def cut(path, keep):
    """The image up to its last non-zero block, at most keep bytes."""
    with open(path, "rb") as f:
        data = f.read(keep)
    end = len(data)
    while end > 4096 and not any(data[end - 4096:end]):
        end -= 4096
    return data[:end]


def put(target, name, data):
    if ONLY and target not in ONLY:
        return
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
            if name.startswith("ntfs"):
                # The list that hung the record reads, and the volume with
                # records in free clusters for the lost-data search.
                put("fuzz_drive_walk", name + "-mft-list-24", bytes([SECTOR_BYTE[sector]]) + mft_list_seed(image, 24))
                put("fuzz_ntfs_lost", name, bytes([SECTOR_BYTE[sector]]) + image)
                put("fuzz_ntfs_lost", name + "-found", bytes([SECTOR_BYTE[sector]]) + lost_seed(image))
                put("fuzz_ntfs_lost", name + "-found-masks", bytes([SECTOR_BYTE[sector] | 4]) + lost_seed(image))
            if name == "ntfs":
                for seed, file in [("list", "linked.bin"), ("compressed", "c.txt"), ("sparse", "sparse.bin"),
                                   ("plain", "A long file name with spaces.txt"), ("resident", "small.txt")]:
                    put("fuzz_ntfs_data", seed, data_seed(image, file))
                put("fuzz_ntfs_data", "encrypted", data_seed(image, "A long file name with spaces.txt", efs=True))
            # The session names its image by a relative path, which the
            # target writes into its own folder: the input is the session's
            # length, the session and the image.
            with open(os.path.join(work, "fuzz-session.img"), "wb") as f:
                f.write(image)
            session = os.path.join(work, name + ".kwx")
            subprocess.run([walk_image, "--save-session", session, "fuzz-session.img"], check=True,
                           stdout=subprocess.DEVNULL, cwd=work)
            with open(session, "rb") as f:
                data = f.read()
            put("fuzz_session_file", name + ".kwx", struct.pack("<I", len(data)) + data + image)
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
