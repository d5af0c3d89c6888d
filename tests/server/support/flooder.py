# Connections that hold a server's workers, for the limits tests, run as
# whichever user starts it: `flooder.py <port> <count> drip|idle <source>`
# opens <count> connections from the loopback address <source> to
# 127.0.0.1:<port> and says "ready"; while it runs,
# "drip" sends one byte of a request head on each open connection every
# 200 ms. At a line on its input it says "held <n> answered <n> refused <n>":
# connections still open and silent, those the server answered (or closed)
# at once with 503, and those it answered otherwise; then it ends.
import select
import socket
import sys

port, count, mode, source = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
head = b"GET /api/tasks HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "
connections = []
for _ in range(count):
    connection = socket.create_connection(("127.0.0.1", port), source_address=(source, 0))
    connection.setblocking(False)
    connections.append(connection)
print("ready", flush=True)

sent = 0
while True:
    readable, _, _ = select.select([sys.stdin], [], [], 0.2)
    if readable:
        break
    if mode == "drip":
        byte = head[min(sent, len(head) - 1):][:1]
        sent += 1
        for connection in connections:
            try:
                connection.send(byte)
            except OSError:
                pass

held = busy = other = 0
for connection in connections:
    answered, _, _ = select.select([connection], [], [], 0)
    if not answered:
        held += 1
        continue
    try:
        answer = connection.recv(64)
    except OSError:
        answer = b""
    if answer.startswith(b"HTTP/1.1 503") or answer == b"":
        busy += 1
    else:
        other += 1
print(f"held {held} answered {busy} refused {other}", flush=True)
