"""A FIFO where a file is expected, for tests of programs that must never
open one. Whoever opens it for reading would wait for a writer that never
comes; the trap notices such a reader (a non-blocking open for writing
succeeds only while one is there), gives it the bait and closes, so that
the reader returns and the test fails on `sprung` instead of hanging."""

import errno
import os
import threading


class FifoTrap:
    def __init__(self, path, bait):
        os.mkfifo(path, 0o600)
        self.path = path
        self.bait = bait.encode()
        self.sprung = False
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._stop.wait(0.02):
            try:
                fd = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK | os.O_CLOEXEC)
            except OSError as e:
                if e.errno in (errno.ENXIO, errno.ENOENT):  # no reader; or removed
                    continue
                raise
            self.sprung = True
            try:
                os.write(fd, self.bait)
            except OSError:
                pass
            os.close(fd)

    def close(self):
        self._stop.set()
        self._thread.join()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
