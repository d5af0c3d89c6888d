#!/usr/bin/python3
# A stand-in for the engine with a speech model of its own, for the shell's
# tests of the speech models.
#
#   --convert <folder> <output> --type <type>: checks the folder holds
#   the checkpoint's four files, prints "progress N" lines
#   on standard error and writes a whisper.cpp header of the config's shape
#   (then the weights' first bytes) to <output>.
#
#   <configuration> <audio-dir> <port | fd:N>: serves /health as a whisper engine
#   on the configuration's model, and /transcribe with a JSON text telling
#   what it was asked: {"model": …, "language": …, "prompt": …, "file": …}.
#   Each launch appends "<pid> <configuration's backend> <model>" to the
#   file named by TESSARY_STANDIN_LAUNCHES.
import json, os, struct, sys

if sys.argv[1] == "--convert":
    folder, output = sys.argv[2], sys.argv[3]
    for name in ("config.json", "vocab.json", "preprocessor_config.json", "model.safetensors"):
        if not os.path.isfile(os.path.join(folder, name)):
            print(f"missing {name}", file=sys.stderr)
            sys.exit(1)
    config = json.load(open(os.path.join(folder, "config.json")))
    layers = config.get("encoder_layers", 4)
    for percent in (0, 50, 100):
        print(f"progress {percent}", file=sys.stderr, flush=True)
    words = [0x67676d6c, config.get("vocab_size", 51865), 1500, 384, 6, layers, 448, 384, 6, layers, 80, 7]
    with open(output + ".tmp", "wb") as out:
        out.write(struct.pack("<12i", *words))
        out.write(open(os.path.join(folder, "model.safetensors"), "rb").read(1024))
    os.rename(output + ".tmp", output)
    sys.exit(0)

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import standin_http

configuration = json.load(open(sys.argv[1]))
listener = standin_http.listening(sys.argv[-1])
model = configuration.get("whisper", {}).get("model", "")
name = os.path.basename(model)
if name.startswith("ggml-") and name.endswith("-q8_0.bin"):
    name = name[len("ggml-"):-len("-q8_0.bin")]
launches = os.environ.get("TESSARY_STANDIN_LAUNCHES")
if launches:
    with open(launches, "a") as f:
        f.write(f"{os.getpid()} {configuration.get('backend')} {name}\n")

class Handler(standin_http.Handler):
    def do_GET(self):
        if not self.authorised():
            return
        health = {"status": "ready", "language": configuration.get("language", "en"),
                  "backend": configuration.get("backend")}
        if configuration.get("backend") == "whisper":
            health.update({"model": name, "languages": ["fr", "en"]})
        self.answer(200, json.dumps(health).encode())

    def do_POST(self):
        request = json.loads(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
        if not self.authorised():
            return
        asked = {"model": name, "language": request.get("language"), "prompt": request.get("prompt"),
                 "file": os.path.basename(request.get("path", ""))}
        self.answer(200, json.dumps({"text": json.dumps(asked, ensure_ascii=False)}).encode())

standin_http.serve(Handler, listener)
