"""A keyboard in a layout of the test's choice, for a headless wlroots compositor.

zwp_virtual_keyboard_v1 gives the compositor a keyboard that brings its own
keymap: compiled here by libxkbcommon from the layout's names (as a compositor
compiles its configured layout) and sent in a sealed memfd, it is the keymap
the compositor then sends the focused client for that keyboard's keys. Keys
are sent by their evdev codes, as a real keyboard's are: what they type is
the client's reading of the keymap. (A headless sway has no real keyboard for
its own `xkb_layout` to apply to, and wtype's keyboard carries a keymap of
wtype's making.)
"""

import ctypes
import fcntl
import os
import struct
import time

from wayland_pointer import WireClient

KEY_S = 31
KEY_DOWN = 108
XKB_KEYMAP_FORMAT_TEXT_V1 = 1
WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 = 1


class _RuleNames(ctypes.Structure):
    _fields_ = [(field, ctypes.c_char_p)
                for field in ("rules", "model", "layout", "variant", "options")]


def compile_keymap(layout, variant=""):
    """The keymap's text for `layout` (and `variant`), as libxkbcommon writes it."""
    xkb = ctypes.CDLL("libxkbcommon.so.0")
    libc = ctypes.CDLL(None)
    xkb.xkb_context_new.restype = ctypes.c_void_p
    xkb.xkb_context_new.argtypes = [ctypes.c_int]
    xkb.xkb_context_unref.argtypes = [ctypes.c_void_p]
    xkb.xkb_keymap_new_from_names.restype = ctypes.c_void_p
    xkb.xkb_keymap_new_from_names.argtypes = [ctypes.c_void_p, ctypes.POINTER(_RuleNames),
                                              ctypes.c_int]
    xkb.xkb_keymap_unref.argtypes = [ctypes.c_void_p]
    xkb.xkb_keymap_get_as_string.restype = ctypes.c_void_p
    xkb.xkb_keymap_get_as_string.argtypes = [ctypes.c_void_p, ctypes.c_int]
    libc.free.argtypes = [ctypes.c_void_p]
    context = xkb.xkb_context_new(0)
    if not context:
        raise RuntimeError("libxkbcommon made no context")
    try:
        names = _RuleNames(b"evdev", b"pc105", layout.encode(), variant.encode(), b"")
        keymap = xkb.xkb_keymap_new_from_names(context, ctypes.byref(names), 0)
        if not keymap:
            raise RuntimeError(f"no keymap for the layout {layout}({variant})")
        try:
            text = xkb.xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1)
            try:
                return ctypes.string_at(text)
            finally:
                libc.free(text)
        finally:
            xkb.xkb_keymap_unref(keymap)
    finally:
        xkb.xkb_context_unref(context)


class VirtualKeyboard(WireClient):
    def __init__(self, runtime_dir, display, layout, variant=""):
        super().__init__(runtime_dir, display)
        seat = self._bind("wl_seat")
        manager = self._bind("zwp_virtual_keyboard_manager_v1")
        self.keyboard = self._new_id()
        # create_virtual_keyboard(seat, id)
        self._send(manager, 0, struct.pack("<II", seat, self.keyboard))
        text = compile_keymap(layout, variant) + b"\0"
        fd = os.memfd_create("berthline-e2e-keymap", os.MFD_CLOEXEC | os.MFD_ALLOW_SEALING)
        try:
            os.write(fd, text)
            fcntl.fcntl(fd, fcntl.F_ADD_SEALS, fcntl.F_SEAL_SHRINK | fcntl.F_SEAL_GROW |
                        fcntl.F_SEAL_WRITE | fcntl.F_SEAL_SEAL)
            # keymap(format, fd, size): the descriptor travels beside the message.
            self._send(self.keyboard, 0, struct.pack("<II", WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1,
                                                     len(text)), fds=[fd])
            self._roundtrip(None)
        finally:
            os.close(fd)

    def _now(self):
        return int(time.monotonic() * 1000) & 0xFFFFFFFF

    def key(self, code, pressed):
        # key(time, key, state)
        self._send(self.keyboard, 1, struct.pack("<III", self._now(), code, 1 if pressed else 0))
        self._roundtrip(None)

    def tap(self, code):
        self.key(code, True)
        time.sleep(0.05)
        self.key(code, False)
