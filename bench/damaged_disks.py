#!/usr/bin/env python3
"""Builds a set of damaged disk images from real files of /usr/share, runs the
full lost-drive scan with saving (walk_image --scan full --save) and PhotoRec
on each, and prints one line per disk:

  disk  files  ours_exact  photorec_exact  ours_wrong  ours_saved  ours_failed  seconds

files: the live files written to the disk before the damage; *_exact: how many
of them the run saved byte for byte; ours_wrong: files saved under a name of
the disk's files whose bytes are none of that name's (each counted as saved
by the run); ours_saved/ours_failed: walk_image's own count; seconds: our scan
and save. PhotoRec is shown as "-" when it is not installed.

  damaged_disks.py [--small] [--disk NAME] --walk WALK_IMAGE WORKDIR

--small builds disks of 32-96 MB with a few hundred files (the CI run); the
full set is 7 disks of 130-256 MB with 1,500-5,000 files each. Needs mkfs.fat,
mtools, mkntfs and ntfs-3g with fuse; exits with 77 when an ntfs-3g mount is
not possible. Each disk's image and saved files are removed after its line.

The disks:
  table-zeroed         FAT12, FAT16, FAT32 and NTFS on an MBR; sector 0 zeroed
  table-boot-zeroed    the same with every volume's boot sector zeroed as well
  fat16-reformatted    a FAT16 volume quick-formatted again with another cluster size
  ntfs-mft-zeroed      an NTFS volume whose MFT records 0-63 are zeroed ($MFTMirr intact)
  folders-overwritten  the four volumes with the first clusters of top folders of FAT16 and FAT32 zeroed
  ntfs-reformatted     an NTFS volume quick-formatted again
  lone-fat16           one FAT16 at sector 2048, no table, its boot sector zeroed,
                       its first (large) file deleted
"""

import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
import make_lost_disk as mld  # noqa: E402
import partitioned_images  # noqa: E402

SECTOR = mld.SECTOR
MIB = 2048  # sectors
SKIP = 77
NAME_OK = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]{0,60}$")


def sha(data):
    return hashlib.sha256(data).hexdigest()


class Sources:
    """Real files of /usr/share in a fixed order; no content is given twice."""

    def __init__(self):
        self.files = []  # (path below /usr/share, full path, size)
        for root, dirs, names in os.walk("/usr/share"):
            dirs.sort()
            rel_dir = os.path.relpath(root, "/usr/share")
            if any(not NAME_OK.match(p) for p in rel_dir.split("/") if p != "."):
                continue
            for n in sorted(names):
                p = os.path.join(root, n)
                if not NAME_OK.match(n) or os.path.islink(p) or not os.path.isfile(p):
                    continue
                size = os.path.getsize(p)
                if 1 <= size <= (1 << 20):
                    self.files.append((os.path.normpath(os.path.join(rel_dir, n)), p, size))
        self.next = 0
        self.seen = set()

    def _hash(self, f):
        try:
            with open(f[1], "rb") as r:
                h = sha(r.read())
        except OSError:
            return None
        if h in self.seen:
            return None
        self.seen.add(h)
        return f + (h,)

    def take(self, count, budget):
        """Up to count files of at most budget bytes in all (fewer when the
        next file does not fit)."""
        out, used = [], 0
        while self.next < len(self.files) and len(out) < count:
            f = self.files[self.next]
            if used + f[2] > budget:
                break
            self.next += 1
            f = self._hash(f)
            if f:
                out.append(f)
                used += f[2]
        return out

    def take_large(self, least):
        """One file of at least least bytes."""
        for i in range(self.next, len(self.files)):
            if self.files[i][2] >= least:
                f = self._hash(self.files.pop(i))
                if f:
                    return [f]
        return []


def stage(files, folder):
    """Copies the files below folder at their paths; the (path, sha) rows."""
    if os.path.exists(folder):
        shutil.rmtree(folder)
    os.makedirs(folder)
    for rel, src, _, _ in files:
        dst = os.path.join(folder, rel)
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copyfile(src, dst)
    return [(rel, h) for rel, _, _, h in files]


def table(image, lba, entries):
    with open(image, "r+b") as f:
        partitioned_images.table(f, lba, entries)


def zero(image, offset, size):
    with open(image, "r+b") as f:
        f.seek(offset)
        f.write(bytes(size))


def new_image(path, sectors):
    with open(path, "wb") as f:
        f.truncate(sectors * SECTOR)


def mcopy_tree(image, start, folder):
    tops = sorted(os.listdir(folder))
    if tops:
        mld.run("mcopy", "-s", "-o", "-i", "%s@@%d" % (image, start * SECTOR), *[os.path.join(folder, t) for t in tops],
                "::/")


def fat_volume(image, start, sectors, bits, folder, label, cluster=None):
    args = ["mkfs.fat", "--offset=%d" % start, "-F", str(bits), "-n", label]
    if cluster:
        args += ["-s", str(cluster)]
    mld.run(*(args + [image, str(sectors * SECTOR // 1024)]))
    mcopy_tree(image, start, folder)


def ntfs_volume(image, start, sectors, folder, after=None):
    def fill(mount):
        for t in sorted(os.listdir(folder)):
            s = os.path.join(folder, t)
            if os.path.isdir(s):
                shutil.copytree(s, os.path.join(mount, t))
            else:
                shutil.copyfile(s, os.path.join(mount, t))
    mld.ntfs_volume(image, start, sectors, 0, 0, 0, fill=fill, after=after)


class Disk:
    def __init__(self, name, path):
        self.name, self.path = name, path
        self.live = []     # (path, sha) of the files that stay
        self.deleted = []  # (path, sha) of the files deleted before the damage


def boot_fields(image, start):
    with open(image, "rb") as f:
        f.seek(start * SECTOR)
        return f.read(SECTOR)


def top_folder_sectors(image, start):
    """The first sectors of the folders in the root folder (its first cluster
    on FAT32), and the sectors per cluster."""
    b = boot_fields(image, start)
    spc, reserved, fats = b[13], struct.unpack_from("<H", b, 14)[0], b[16]
    root_entries, fat16 = struct.unpack_from("<H", b, 17)[0], struct.unpack_from("<H", b, 22)[0]
    fat_size = fat16 or struct.unpack_from("<I", b, 36)[0]
    root_clus = struct.unpack_from("<I", b, 44)[0] if fat16 == 0 else 0
    root_sec = start + reserved + fats * fat_size
    data = root_sec + (root_entries * 32 + SECTOR - 1) // SECTOR
    at = root_sec if root_clus == 0 else data + (root_clus - 2) * spc
    with open(image, "rb") as f:
        f.seek(at * SECTOR)
        raw = f.read(spc * SECTOR if root_clus else root_entries * 32)
    out = []
    for i in range(0, len(raw), 32):
        e = raw[i:i + 32]
        if e[0] == 0:
            break
        if e[0] in (0xE5, 0x2E) or e[11] == 0x0F or not (e[11] & 0x10):
            continue
        c = struct.unpack_from("<H", e, 26)[0] | struct.unpack_from("<H", e, 20)[0] << 16
        if c >= 2:
            out.append(data + (c - 2) * spc)
    return out, spc


def build_multi(disk, src, small, work, damage):
    """FAT12, FAT16, FAT32 and NTFS on one MBR."""
    if small:
        layout, counts = [(12, 8), (16, 24), (32, 40), ("ntfs", 24)], [60, 100, 120, 120]
    else:
        layout, counts = [(12, 16), (16, 64), (32, 64), ("ntfs", 110)], [400, 1200, 1400, 2000]
    new_image(disk.path, 2048 + sum(mb for _, mb in layout) * MIB)
    at, entries = 2048, []
    for i, ((kind, mb), count) in enumerate(zip(layout, counts)):
        sectors = mb * MIB
        folder = os.path.join(work, "src%d" % i)
        disk.live += stage(src.take(count, sectors * SECTOR * 55 // 100), folder)
        if kind == "ntfs":
            ntfs_volume(disk.path, at, sectors, folder)
            entries.append((0x07, at, sectors))
        else:
            fat_volume(disk.path, at, sectors, kind, folder, "VOLFAT%d" % kind, 1 if kind == 32 and small else None)
            entries.append(({12: 0x01, 16: 0x06, 32: 0x0C}[kind], at, sectors))
        at += sectors
    table(disk.path, 0, entries)
    damage(disk, entries)


def damage_table(disk, entries):
    zero(disk.path, 0, SECTOR)


def damage_table_boot(disk, entries):
    zero(disk.path, 0, SECTOR)
    for kind, start, sectors in entries:
        zero(disk.path, start * SECTOR, SECTOR)
        if kind == 0x07:  # and NTFS's copy in the volume's last sector
            zero(disk.path, (start + sectors - 1) * SECTOR, SECTOR)


def damage_folders(disk, entries):
    for kind, start, _ in entries:
        if kind in (0x06, 0x0C):
            sectors, spc = top_folder_sectors(disk.path, start)
            for s in sectors[:6]:
                zero(disk.path, s * SECTOR, spc * SECTOR)


def build_fat16_reformatted(disk, src, small, work):
    sectors = (48 if small else 128) * MIB
    new_image(disk.path, 2048 + sectors)
    folder = os.path.join(work, "src")
    disk.live += stage(src.take(150 if small else 1500, sectors * SECTOR * 55 // 100), folder)
    first, second = (2, 8) if small else (8, 16)
    fat_volume(disk.path, 2048, sectors, 16, folder, "OLDFAT", first)
    table(disk.path, 0, [(0x06, 2048, sectors)])
    mld.run("mkfs.fat", "--offset=2048", "-F", "16", "-s", str(second), "-n", "NEWFAT", disk.path,
            str(sectors * SECTOR // 1024))


def build_ntfs(disk, src, small, work, after):
    sectors = (32 if small else 254) * MIB
    new_image(disk.path, 2048 + sectors)
    folder = os.path.join(work, "src")
    disk.live += stage(src.take(150 if small else 2000, sectors * SECTOR * 55 // 100), folder)
    ntfs_volume(disk.path, 2048, sectors, folder, after=after)
    table(disk.path, 0, [(0x07, 2048, sectors)])


def zero_mft_start(part):
    b = boot_fields(part, 0)
    zero(part, struct.unpack_from("<Q", b, 0x30)[0] * b[13] * SECTOR, 64 * 1024)


def reformat_ntfs(part):
    mld.mkntfs(part, 2048, "NEWNTFS")


def build_lone_fat16(disk, src, small, work):
    sectors = (32 if small else 128) * MIB
    new_image(disk.path, 2048 + sectors)
    # The large file is written first, so its clusters follow the root folder.
    big = stage(src.take_large(256 * 1024), os.path.join(work, "big"))
    fat_volume(disk.path, 2048, sectors, 16, os.path.join(work, "big"), "LONEFAT")
    folder = os.path.join(work, "src")
    disk.live += stage(src.take(150 if small else 1500, sectors * SECTOR * 50 // 100), folder)
    mcopy_tree(disk.path, 2048, folder)
    at = "%s@@%d" % (disk.path, 2048 * SECTOR)
    for rel, _ in big:
        mld.run("mdel", "-i", at, "::/" + rel)
    disk.deleted += big
    zero(disk.path, 2048 * SECTOR, SECTOR)


DISKS = [
    ("table-zeroed", lambda d, s, sm, w: build_multi(d, s, sm, w, damage_table)),
    ("table-boot-zeroed", lambda d, s, sm, w: build_multi(d, s, sm, w, damage_table_boot)),
    ("fat16-reformatted", build_fat16_reformatted),
    ("ntfs-mft-zeroed", lambda d, s, sm, w: build_ntfs(d, s, sm, w, zero_mft_start)),
    ("folders-overwritten", lambda d, s, sm, w: build_multi(d, s, sm, w, damage_folders)),
    ("ntfs-reformatted", lambda d, s, sm, w: build_ntfs(d, s, sm, w, reformat_ntfs)),
    ("lone-fat16", build_lone_fat16),
]


def saved_files(folder):
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            if os.path.isfile(p) and not os.path.islink(p):
                with open(p, "rb") as f:
                    yield n, sha(f.read())


def score(disk, folder):
    """Live files saved byte-exact, and files saved under a name of the disk
    whose bytes are none of that name's files."""
    live = {h for _, h in disk.live}
    by_name = {}
    for rel, h in disk.live + disk.deleted:
        by_name.setdefault(os.path.basename(rel), set()).add(h)
    exact, wrong = set(), 0
    for name, h in saved_files(folder):
        if h in live:
            exact.add(h)
        elif name in by_name and h not in by_name[name]:
            wrong += 1
    return len(exact), wrong


def run_ours(walk, disk, out):
    t = time.time()
    p = subprocess.run([walk, "--scan", "full", "--save", out, disk.path], capture_output=True, text=True,
                       timeout=3600)
    took = time.time() - t
    m = re.search(r"saved=(\d+) failed=(\d+)", p.stdout)
    if p.returncode != 0 or not m:
        sys.stderr.write(p.stdout[-2000:] + p.stderr[-2000:])
        return -1, -1, took
    return int(m.group(1)), int(m.group(2)), took


def run_photorec(disk, work):
    """PhotoRec over the whole disk; the hashes of what it recovered, or None."""
    if not shutil.which("photorec"):
        return None
    subprocess.run(["photorec", "/d", os.path.join(work, "photorec"), "/cmd", disk.path,
                    "partition_none,fileopt,everything,enable,search"],
                   cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=3600)
    found = set()
    for d in os.listdir(work):
        if d.startswith("photorec."):
            found |= {h for _, h in saved_files(os.path.join(work, d))}
    return found


def main(argv):
    small, walk, only, rest = False, None, None, []
    args = argv[1:]
    i = 0
    while i < len(args):
        if args[i] == "--small":
            small = True
        elif args[i] in ("--walk", "--disk") and i + 1 < len(args):
            i += 1
            if args[i - 1] == "--walk":
                walk = os.path.abspath(args[i])
            else:
                only = args[i]
        else:
            rest.append(args[i])
        i += 1
    if not walk or len(rest) != 1:
        print(__doc__)
        return 2
    work = os.path.abspath(rest[0])
    os.makedirs(work, exist_ok=True)
    src = Sources()
    print("%-20s %6s %10s %14s %10s %10s %11s %8s" % ("disk", "files", "ours_exact", "photorec_exact", "ours_wrong",
                                                      "ours_saved", "ours_failed", "seconds"))
    failed_runs = 0
    for name, build in DISKS:
        if only and name != only:
            continue
        folder = os.path.join(work, name)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        disk = Disk(name, os.path.join(folder, "disk.img"))
        try:
            build(disk, src, small, folder)
        except RuntimeError as e:
            print("damaged_disks.py: %s" % e)
            return SKIP
        saved, failed, took = run_ours(walk, disk, os.path.join(folder, "ours"))
        failed_runs += saved < 0
        exact, wrong = score(disk, os.path.join(folder, "ours"))
        recovered = run_photorec(disk, folder)
        theirs = "-" if recovered is None else str(len(recovered & {h for _, h in disk.live}))
        print("%-20s %6d %10d %14s %10d %10d %11d %8.1f" % (name, len(disk.live), exact, theirs, wrong, saved, failed,
                                                            took))
        sys.stdout.flush()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failed_runs else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
