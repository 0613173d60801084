#!/usr/bin/env python3
"""Input as a user's keyboard gives it, through the X server's XTEST
extension on $DISPLAY: the server sends it to the window with the keyboard,
as it would a real key.

    xtest_input.py key <keysym in hex>   press and release one key
"""
import ctypes
import sys


def main():
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    if len(sys.argv) != 3 or sys.argv[1] != "key":
        sys.exit(__doc__)
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("xtest_input: no display")
    code = x11.XKeysymToKeycode(display, int(sys.argv[2], 16))
    if not code:
        sys.exit("xtest_input: no key for " + sys.argv[2])
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)


if __name__ == "__main__":
    main()
