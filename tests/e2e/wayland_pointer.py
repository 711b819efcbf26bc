"""A pointer for a headless wlroots compositor, over the Wayland wire itself.

A headless sway has no input devices; zwlr_virtual_pointer_v1 gives it one
whose motions and clicks reach clients as a real mouse's do. The protocol is
spoken directly on the socket (a few fixed-size requests), so the tests need
no Wayland bindings for Python. WireClient is that connection; the keyboard
of wayland_keyboard.py speaks through it too.
"""

import os
import socket
import struct
import time

BTN_LEFT = 0x110
BTN_RIGHT = 0x111


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("<I", len(data)) + data + b"\0" * (-len(data) % 4)


class WireClient:
    """A connection to the compositor that binds globals and sends requests."""

    def __init__(self, runtime_dir, display):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(os.path.join(runtime_dir, display))
        self.next_id = 2
        self.buffer = b""
        self.registry = self._new_id()
        self._send(1, 1, struct.pack("<I", self.registry))  # wl_display.get_registry
        self.globals = self._roundtrip(self.registry)

    def _bind(self, interface, version=1):
        """The id of the global `interface`, bound at `version`."""
        if interface not in self.globals:
            raise RuntimeError(f"the compositor offers no {interface}")
        name, _ = self.globals[interface]
        bound = self._new_id()
        self._send(self.registry, 0, struct.pack("<I", name) + _string(interface) +
                   struct.pack("<II", version, bound))  # wl_registry.bind
        return bound

    def _new_id(self):
        self.next_id += 1
        return self.next_id - 1

    def _send(self, obj, opcode, payload=b"", fds=()):
        message = struct.pack("<II", obj, ((8 + len(payload)) << 16) | opcode) + payload
        if fds:
            socket.send_fds(self.sock, [message], list(fds))
        else:
            self.sock.sendall(message)

    def _roundtrip(self, registry):
        """Waits for a wl_display.sync; collects the registry's globals."""
        callback = self._new_id()
        self._send(1, 0, struct.pack("<I", callback))
        found = {}
        while True:
            while len(self.buffer) < 8:
                chunk = self.sock.recv(4096)
                if not chunk:
                    raise RuntimeError("the compositor closed the connection")
                self.buffer += chunk
            obj, word = struct.unpack_from("<II", self.buffer)
            size, opcode = word >> 16, word & 0xFFFF
            while len(self.buffer) < size:
                self.buffer += self.sock.recv(4096)
            body, self.buffer = self.buffer[8:size], self.buffer[size:]
            if obj == 1 and opcode == 0:
                raise RuntimeError(f"Wayland protocol error {body!r}")
            if obj == registry and opcode == 0:
                name, length = struct.unpack_from("<II", body)
                iface = body[8:8 + length - 1].decode()
                found[iface] = (name, struct.unpack_from("<I", body, 8 + length +
                                                         (-length % 4))[0])
            if obj == callback and opcode == 0:
                return found

    def close(self):
        self.sock.close()

    def _now(self):
        return int(time.monotonic() * 1000) & 0xFFFFFFFF



class VirtualPointer(WireClient):
    def __init__(self, runtime_dir, display, extent):
        super().__init__(runtime_dir, display)
        self.extent = extent
        self.manager = self._bind("zwlr_virtual_pointer_manager_v1")
        self.pointer = self._new_id()
        # create_virtual_pointer(seat: null = the default seat, id)
        self._send(self.manager, 0, struct.pack("<II", 0, self.pointer))
        self._roundtrip(None)

    def move(self, x, y):
        w, h = self.extent
        self._send(self.pointer, 1, struct.pack("<IIIII", self._now(), int(x), int(y), w, h))
        self._send(self.pointer, 4)  # frame
        self._roundtrip(None)

    def button(self, button, pressed):
        self._send(self.pointer, 2, struct.pack("<III", self._now(), button, 1 if pressed else 0))
        self._send(self.pointer, 4)
        self._roundtrip(None)

    def click(self, x, y, button=BTN_LEFT):
        self.move(x, y)
        time.sleep(0.05)
        self.button(button, True)
        time.sleep(0.05)
        self.button(button, False)
