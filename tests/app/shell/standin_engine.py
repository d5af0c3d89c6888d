#!/usr/bin/python3
# A stand-in transcription engine for the shell's tests, launched like the
# real one: <configuration> <audio-dir> <port | fd:N>. /health answers 503 until the
# file named by TESSARY_STANDIN_READY exists (200 at once when unset);
# /transcribe answers the text of TESSARY_STANDIN_TEXT. Each launch appends
# "<pid> <port>" to the file named by TESSARY_STANDIN_LAUNCHES. Like the
# real engine it answers 401 to requests without its launch secret.
import json, os, sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import standin_http

listener = standin_http.listening(sys.argv[-1])
port = listener.getsockname()[1]
launches = os.environ.get("TESSARY_STANDIN_LAUNCHES")
if launches:
    with open(launches, "a") as f:
        f.write(f"{os.getpid()} {port}\n")

class Handler(standin_http.Handler):
    def do_GET(self):
        if not self.authorised():
            return
        ready = os.environ.get("TESSARY_STANDIN_READY")
        if self.path != "/health":
            return self.answer(404)
        self.answer(200 if not ready or os.path.exists(ready) else 503)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        self.rfile.read(length)
        if not self.authorised():
            return
        text = os.environ.get("TESSARY_STANDIN_TEXT", "bonjour")
        self.answer(200, json.dumps({"text": text}).encode())

standin_http.serve(Handler, listener)
