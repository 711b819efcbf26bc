"""A tiny FUSE file system holding one git repository, which stops answering
one user while a gate file exists.

    hanging_fs.py MOUNTPOINT UID GATE

serves, read-only:

    /repo/.git/HEAD                 "ref: refs/heads/fuse-branch"
    /repo/.git/refs/heads/fuse-branch
    /repo/package.json
    /repo/src/index.js

Every request from UID waits while the file GATE exists (and for at most ten
minutes, so that nothing hangs forever); requests from anyone else are always
answered, so root can look at and unmount the folder. The kernel is told to
cache nothing, so each look-up of UID reaches this program.

Runs with Debian's python3-fuse (built on libfuse 2, which mounts directly
when run as root), in the foreground and multithreaded; stopping it (SIGTERM
or SIGKILL) fails every waiting request. The test unmounts with fusermount3
(Debian's fuse3) or umount -l.
"""

import errno
import os
import stat
import sys
import time

import fuse

fuse.fuse_python_api = (0, 2)

COMMIT = "0123456789abcdef0123456789abcdef01234567"

FILES = {
    "/repo/.git/HEAD": b"ref: refs/heads/fuse-branch\n",
    "/repo/.git/refs/heads/fuse-branch": (COMMIT + "\n").encode(),
    "/repo/package.json": b'{"name": "fuse-project", "scripts": {"dev": "vite"}}\n',
    "/repo/src/index.js": b"console.log('fuse');\n",
}


def folders():
    found = {"/"}
    for path in FILES:
        parent = os.path.dirname(path)
        while parent not in found:
            found.add(parent)
            parent = os.path.dirname(parent)
    return found


FOLDERS = folders()
MAX_WAIT_SECONDS = 600


class HangingFs(fuse.Fuse):
    def __init__(self, hang_uid, gate, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.hang_uid = hang_uid
        self.gate = gate

    def _wait_if_hung(self):
        if self.GetContext().get("uid") != self.hang_uid:
            return
        waited = 0.0
        while os.path.exists(self.gate) and waited < MAX_WAIT_SECONDS:
            time.sleep(0.05)
            waited += 0.05

    def getattr(self, path):
        self._wait_if_hung()
        st = fuse.Stat()
        st.st_uid = st.st_gid = 0
        st.st_atime = st.st_mtime = st.st_ctime = int(time.time())
        if path in FOLDERS:
            st.st_mode = stat.S_IFDIR | 0o755
            st.st_nlink = 2
            return st
        if path in FILES:
            st.st_mode = stat.S_IFREG | 0o644
            st.st_nlink = 1
            st.st_size = len(FILES[path])
            return st
        return -errno.ENOENT

    def readdir(self, path, offset):
        self._wait_if_hung()
        if path not in FOLDERS:
            return
        names = {".", ".."}
        for entry in FOLDERS | set(FILES):
            if entry != "/" and os.path.dirname(entry) == path:
                names.add(os.path.basename(entry))
        for name in sorted(names):
            yield fuse.Direntry(name)

    def open(self, path, flags):
        self._wait_if_hung()
        if path not in FILES:
            return -errno.ENOENT
        if flags & (os.O_WRONLY | os.O_RDWR):
            return -errno.EROFS
        return 0

    def read(self, path, size, offset):
        self._wait_if_hung()
        data = FILES.get(path)
        if data is None:
            return -errno.ENOENT
        return data[offset:offset + size]

    def statfs(self):
        self._wait_if_hung()
        return fuse.StatVfs(f_bsize=4096, f_blocks=1, f_bfree=0, f_files=len(FILES))


def main():
    mountpoint, hang_uid, gate = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    fs = HangingFs(hang_uid, gate, dash_s_do="setsingle")
    fs.fuse_args.mountpoint = mountpoint
    fs.fuse_args.setmod("foreground")
    for option in ("allow_other", "entry_timeout=0", "attr_timeout=0", "negative_timeout=0",
                   "fsname=berthline-hanging-fs"):
        fs.fuse_args.add(option)
    fs.multithreaded = True
    fs.main()


if __name__ == "__main__":
    main()
