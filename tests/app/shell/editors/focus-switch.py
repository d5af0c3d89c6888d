# Another X client that moves the keyboard, for the paste tests:
# `focus-switch.py <window>` connects to the X server and says "ready"; at
# the next line of its input it asks the server to give <window> the input
# focus, says "sent" once the request is on its way, then waits for the
# server to have handled it, says "done" and ends.
import ctypes
import sys

x11 = ctypes.CDLL("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
x11.XFlush.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit(1)
REVERT_TO_PARENT, CURRENT_TIME = 2, 0
print("ready", flush=True)
sys.stdin.readline()
x11.XSetInputFocus(display, int(sys.argv[1]), REVERT_TO_PARENT, CURRENT_TIME)
x11.XFlush(display)
print("sent", flush=True)
x11.XSync(display, 0)
print("done", flush=True)
