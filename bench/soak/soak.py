#!/usr/bin/python3
"""Soak run of the real application: dictations of chosen lengths through
the virtual microphone, with the idle cost measured before and after.

Needs an X server, the private sound server of scripts/lib/services.sh and
a built tree; bench/soak/run-soak starts the services and calls this script.
Each session: `tessary --toggle`, speech played into the microphone for the
session's length, `tessary --toggle`, then the transcript goes through a
stand-in `claude` to the clipboard and the application returns to rest.
Reported: the application's CPU use at rest (over --idle-seconds) before the
first and after the last session, its resident memory after each session,
and its playback streams left open on the sound server.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

CLIP = "/usr/share/pocketsphinx/test/data/librivox/sense_and_sensibility_01_austen_64kb-0870.wav"


def parse_lengths(text, sessions):
    values = [float(v) for v in text.split(",") if v.strip()]
    if len(values) == 2 and sessions != 2:
        low, high = values
        if sessions == 1:
            return [low]
        return [round(low + (high - low) * i / (sessions - 1), 1) for i in range(sessions)]
    if len(values) != sessions:
        sys.exit("--lengths: give MIN,MAX or one length per session")
    return values


def cpu_seconds(pid):
    """CPU time of all the process's threads, to the nanosecond (schedstat),
    since /proc/<pid>/stat counts in clock ticks of 10 ms."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            continue  # a thread that just ended
    return total / 1e9


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def pactl_count(kind, pid):
    out = subprocess.run(["pactl", "list", kind], capture_output=True, text=True).stdout
    return out.count(f'application.process.id = "{pid}"')


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return
        time.sleep(0.2)
    sys.exit(f"soak: timed out waiting for {what}")


def idle_cpu(pid, seconds):
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (cpu_seconds(pid) - start_cpu) / (time.monotonic() - start)


def engine_of(pid, log):
    """The engine `pid` started, and the port its log says it serves."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            if int(fields[1]) != pid or fields[0] == "Z":
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                arguments = f.read().split(b"\0")
            if not arguments[0].endswith(b"tessary-engine"):
                continue
            # The log is emptied before each launch: what it says is this engine's.
            with open(log) as f:
                said = re.search(r"listening on 127\.0\.0\.1:(\d+)\n", f.read())
            return (int(entry), int(said.group(1))) if said else None
        except (OSError, IndexError, ValueError):
            continue
    return None


def healthy(port, log):
    """The engine has loaded its model (its log says so) and answers on `port`:
    401, since the soak does not hold the launch secret the application gave it."""
    import urllib.error, urllib.request
    try:
        with open(log) as f:
            if "model loaded" not in f.read():
                return False
        urllib.request.urlopen(f"http://127.0.0.1:{port}/health", timeout=5)
    except urllib.error.HTTPError as refusal:
        return refusal.code == 401
    except OSError:
        return False
    return False


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("TESSARY_BUILD_DIR", "build"))
    parser.add_argument("--sessions", type=int, default=20)
    parser.add_argument("--lengths", default="5,120",
                        help="seconds of speech: MIN,MAX spread over the sessions, or one value per session")
    parser.add_argument("--idle-seconds", type=float, default=30)
    parser.add_argument("--settle-seconds", type=float, default=5,
                        help="wait after the return to rest before measuring")
    args = parser.parse_args()
    lengths = parse_lengths(args.lengths, args.sessions)
    build = os.path.abspath(args.build)
    source = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

    home = tempfile.mkdtemp(prefix="tessary-soak.")
    app = None
    try:
        # The application in a folder of its own, with the real engine and a
        # backend address nobody answers.
        app_dir = os.path.join(home, "app")
        os.makedirs(app_dir)
        shutil.copy2(os.path.join(build, "app/tessary"), app_dir)
        with open(os.path.join(app_dir, "Info.json"), "w") as f:
            json.dump({"TessaryApplicationId": "ai.zarvik.tessary.soak", "TessaryChannel": "dev",
                       "TessaryAppBaseURL": "http://127.0.0.1:9", "TessaryCallbackScheme": "tessary-soak",
                       "TessaryEngineConfiguration": os.path.join(source, "app/resources/engine.json"),
                       "TessaryEngineExecutable": os.path.join(build, "engine/tessary-engine")}, f)
        claude = os.path.join(home, ".local/bin/claude")
        os.makedirs(os.path.dirname(claude))
        with open(claude, "w") as f:
            f.write('#!/bin/sh\necho x >> "$HOME/analyses"\n'
                    'printf \'{"type":"result","is_error":false,"structured_output":{"intent":"dictation",'
                    '"title":"","client":null,"due_date":null,"status":"todo","text":"Texte de la dictée."}}\'\n')
        os.chmod(claude, 0o700)

        environment = dict(os.environ, HOME=home)
        for name in ("XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"):
            path = os.path.join(home, name)
            os.makedirs(path, mode=0o700)
            environment[name] = path

        # Speech long enough for the longest session, at the microphone's rate.
        speech = os.path.join(home, "speech.wav")
        repeats = int(max(lengths) // 7) + 1
        subprocess.run(["sox", "-R", CLIP, "-r", "48000", "-c", "1", speech, "repeat", str(repeats)], check=True)

        app = subprocess.Popen([os.path.join(app_dir, "tessary")], env=environment,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(home, "stderr"), "w"))
        pid = app.pid
        engine = None
        engine_log = os.path.join(home, "XDG_STATE_HOME/tessary/moteur.log")

        def found():
            nonlocal engine
            engine = engine_of(pid, engine_log)
            return engine is not None
        wait_for(found, 30, "the engine")
        wait_for(lambda: healthy(engine[1], engine_log), 120, "the engine's model")
        time.sleep(args.settle_seconds)

        print(f"soak: {len(lengths)} sessions of {', '.join(f'{v:g}' for v in lengths)} s of speech; "
              f"idle measured over {args.idle_seconds:g} s", flush=True)
        print(f"rest before: rss {rss_mb(pid):.1f} MB", flush=True)
        before_cpu = idle_cpu(pid, args.idle_seconds)
        before_rss = rss_mb(pid)
        print(f"idle before: cpu {before_cpu:.4f} %, rss {before_rss:.1f} MB", flush=True)

        def tessary(*arguments):
            return subprocess.run([os.path.join(app_dir, "tessary"), *arguments], env=environment,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30).returncode

        analyses = os.path.join(home, "analyses")
        after = []
        for index, length in enumerate(lengths, 1):
            done_before = os.path.getsize(analyses) if os.path.exists(analyses) else 0
            wait_for(lambda: pactl_count("source-outputs", pid) == 0, 30, "the microphone to close")
            started = time.monotonic()
            if tessary("--toggle") != 0:
                sys.exit("soak: --toggle failed")
            wait_for(lambda: pactl_count("source-outputs", pid) > 0, 30, "the recording")
            time.sleep(1)  # the start cue, which the recording skips
            player = subprocess.Popen(["paplay", "-d", "vmic_sink", speech])
            time.sleep(length)
            player.terminate()
            player.wait()
            tessary("--toggle")
            # The session ends with the analysis, or without one when the
            # transcript came out empty: then once the engine has been idle a while.
            analysed = lambda: os.path.exists(analyses) and os.path.getsize(analyses) > done_before
            deadline = time.monotonic() + 600
            last, quiet_since = cpu_seconds(engine[0]), time.monotonic()
            while not analysed() and time.monotonic() < deadline:
                time.sleep(0.5)
                now_cpu = cpu_seconds(engine[0])
                if now_cpu - last > 0.05:
                    quiet_since = time.monotonic()
                last = now_cpu
                if time.monotonic() - quiet_since > 10:
                    break
            outcome = "analysed" if analysed() else "no analysis"
            wait_for(lambda: pactl_count("source-outputs", pid) == 0, 30, "the microphone to close")
            time.sleep(3 + args.settle_seconds)  # back at rest 3 s after the copy
            rss = rss_mb(pid)
            streams = pactl_count("sink-inputs", pid)
            after.append(rss)
            print(f"session {index:2d}: {length:6.1f} s of speech, {time.monotonic() - started:6.1f} s in all, "
                  f"rss {rss:6.1f} MB, playback streams open {streams}, {outcome}", flush=True)

        after_cpu = idle_cpu(pid, args.idle_seconds)
        print(f"idle after:  cpu {after_cpu:.4f} %, rss {rss_mb(pid):.1f} MB, "
              f"playback streams open {pactl_count('sink-inputs', pid)}", flush=True)
        ratio = after_cpu / before_cpu if before_cpu > 0 else float("inf") if after_cpu > 0 else 1.0
        print(f"idle cpu after / before: {ratio:.2f} (target <= 2); "
              f"{(after_cpu - before_cpu) * 10:+.3f} ms of CPU per second")
        if len(after) >= 2:
            print(f"rss after the last session - after the 2nd: {after[-1] - after[1]:+.1f} MB (target within 10 MB)")
        print(f"rss after the last session - at rest before: {after[-1] - before_rss:+.1f} MB")
    finally:
        if app and app.poll() is None:
            app.terminate()
            try:
                app.wait(15)
            except subprocess.TimeoutExpired:
                app.kill()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
