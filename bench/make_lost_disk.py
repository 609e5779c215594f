#!/usr/bin/env python3
"""Builds a disk image for timing the lost-drive scans: an MBR with an NTFS
volume, a FAT32 volume and a second NTFS volume, each filled with files, then
the partition table zeroed (and with --no-boot also the volumes' first
sectors), so that only a scan finds the drives again.

  make_lost_disk.py [--no-boot] IMAGE [SIZE_MIB]      (SIZE_MIB: 4096)
Needs mkntfs, ntfs-3g (with fuse), mkfs.fat and mtools.
"""

import os
import random
import struct
import subprocess
import sys
import tempfile
import time

SECTOR = 512
ENV = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8", TZ="UTC")


def run(*args):
    subprocess.run(list(args), check=True, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def fill_tree(root, seed, files, largest):
    rnd = random.Random(seed)
    for i in range(files):
        d = os.path.join(root, "dir%02d" % (i % 17), "sub%d" % (i % 5))
        os.makedirs(d, exist_ok=True)
        size = rnd.randint(1, largest)
        with open(os.path.join(d, "file_%05d.bin" % i), "wb") as f:
            f.write(rnd.randbytes(size))


def mkntfs(part, start, label):
    run("mkntfs", "-F", "-q", "-Q", "-c", "4096", "-p", str(start), "-L", label, part)


def ntfs_fill(part, fill):
    """Mounts the NTFS file PART with ntfs-3g, runs fill(mount folder) and
    unmounts, waiting until ntfs-3g has written everything. False when the
    mount does not come up (no fuse)."""
    mount = tempfile.mkdtemp(prefix="lostdisk-")
    proc = subprocess.Popen(["ntfs-3g", "-o", "no_detach", part, mount], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    for _ in range(200):
        if os.path.ismount(mount) or proc.poll() is not None:
            break
        time.sleep(0.05)
    if not os.path.ismount(mount):
        proc.wait()
        os.rmdir(mount)
        return False
    try:
        fill(mount)
    finally:
        run("umount", mount)
        proc.wait()
        os.rmdir(mount)
    return True


def ntfs_volume(image, start, sectors, seed, files, largest, fill=None, after=None):
    """An NTFS volume at START filled by fill(mount) (random files by default);
    after(part file), when given, may change the volume before it is copied in."""
    part = image + ".part"
    with open(part, "wb") as f:
        f.truncate(sectors * SECTOR)
    mkntfs(part, start, "LOST%d" % seed)
    if not ntfs_fill(part, fill or (lambda m: fill_tree(m, seed, files, largest))):
        os.remove(part)
        raise RuntimeError("ntfs-3g mount failed (needs /dev/fuse and root)")
    if after:
        after(part)
    with open(part, "rb") as src, open(image, "r+b") as dst:
        dst.seek(start * SECTOR)
        while True:
            chunk = src.read(1 << 24)
            if not chunk:
                break
            dst.write(chunk)
    os.remove(part)


def fat_volume(image, start, sectors, seed, files, largest):
    run("mkfs.fat", "--offset=%d" % start, "-F", "32", "-n", "LOSTFAT", image, str(sectors * SECTOR // 1024))
    at = "%s@@%d" % (image, start * SECTOR)
    rnd = random.Random(seed)
    src = image + ".src"
    for i in range(files):
        with open(src, "wb") as f:
            f.write(rnd.randbytes(rnd.randint(1, largest)))
        run("mcopy", "-o", "-i", at, src, "::/F%05d.BIN" % i)
    os.remove(src)


def main(argv):
    no_boot = "--no-boot" in argv
    args = [a for a in argv[1:] if a != "--no-boot"]
    if not args:
        print(__doc__)
        return 2
    image = args[0]
    total = (int(args[1]) if len(args) > 1 else 4096) * 2048
    with open(image, "wb") as f:
        f.truncate(total * SECTOR)
    a_start, a_size = 2048, total * 45 // 100 // 2048 * 2048
    b_start = a_start + a_size
    b_size = total * 25 // 100 // 2048 * 2048
    c_start = b_start + b_size
    c_size = (total - c_start - 2048) // 2048 * 2048
    ntfs_volume(image, a_start, a_size, 1, 3000, 200000)
    fat_volume(image, b_start, b_size, 2, 200, 400000)
    ntfs_volume(image, c_start, c_size, 3, 1500, 300000)
    with open(image, "r+b") as f:
        f.write(bytes(SECTOR))  # the table is gone
        if no_boot:
            for s in (a_start, b_start, c_start):
                f.seek(s * SECTOR)
                f.write(bytes(SECTOR))
    print("ntfs %d+%d fat32 %d+%d ntfs %d+%d total %d" % (a_start, a_size, b_start, b_size, c_start, c_size, total))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
