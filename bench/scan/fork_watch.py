"""Counts the processes a given process starts, through the kernel's process
events connector (needs root). Threads are not processes and are not counted.
"""
import errno
import os
import select
import socket
import struct
import threading

NETLINK_CONNECTOR = 11
CN_IDX_PROC = 1
CN_VAL_PROC = 1
PROC_CN_MCAST_LISTEN = 1
PROC_CN_MCAST_IGNORE = 2
NLMSG_DONE = 3
PROC_EVENT_FORK = 0x1
PROC_EVENT_EXEC = 0x2
# nlmsghdr (16 bytes) + cn_msg (20) + what, cpu, timestamp (16), then the event.
EVENT_OFFSET = 36
FORK_OFFSET = 52


class ForkWatch:
    """Watches fork events whose parent is `parent_pid` while running."""

    def __init__(self, parent_pid):
        self.parent_pid = parent_pid
        self.children = []
        self.programs = {}  # command name of what a child ran -> how many times
        self.lost = False
        self.error = None
        self._stop = threading.Event()
        self._sock = None
        self._thread = None

    def start(self):
        try:
            sock = socket.socket(socket.AF_NETLINK, socket.SOCK_DGRAM, NETLINK_CONNECTOR)
            try:
                sock.setsockopt(socket.SOL_SOCKET, 33, 8 << 20)  # SO_RCVBUFFORCE
            except OSError:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
            sock.bind((0, CN_IDX_PROC))
            sock.send(self._control(PROC_CN_MCAST_LISTEN))
        except OSError as e:
            self.error = str(e)
            return False
        self._sock = sock
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()
        return True

    def stop(self):
        if not self._sock:
            return
        self._stop.set()
        self._thread.join(5)
        try:
            self._sock.send(self._control(PROC_CN_MCAST_IGNORE))
        except OSError:
            pass
        self._sock.close()
        self._sock = None

    @staticmethod
    def _control(op):
        payload = struct.pack("=I", op)
        cn = struct.pack("=IIIIHH", CN_IDX_PROC, CN_VAL_PROC, 0, 0, len(payload), 0) + payload
        return struct.pack("=IHHII", 16 + len(cn), NLMSG_DONE, 0, 0, 0) + cn

    def _run(self):
        while not self._stop.is_set():
            ready, _, _ = select.select([self._sock], [], [], 0.2)
            if not ready:
                continue
            try:
                data = self._sock.recv(65536)
            except OSError as e:
                if e.errno == errno.ENOBUFS:
                    self.lost = True  # the kernel dropped events: say so
                    continue
                self.error = str(e)
                return
            if len(data) < FORK_OFFSET + 16:
                continue
            what, = struct.unpack_from("=I", data, EVENT_OFFSET)
            if what == PROC_EVENT_EXEC:
                pid, tgid = struct.unpack_from("=II", data, FORK_OFFSET)
                if pid == tgid and pid in self.children:
                    try:
                        with open(f"/proc/{pid}/comm") as f:
                            name = f.read().strip()
                    except OSError:
                        name = "?"
                    self.programs[name] = self.programs.get(name, 0) + 1
                continue
            if what != PROC_EVENT_FORK:
                continue
            _ppid, ptgid, cpid, ctgid = struct.unpack_from("=IIII", data, FORK_OFFSET)
            if ptgid == self.parent_pid and cpid == ctgid:
                self.children.append(cpid)
