# What the stand-in engines of the shell's tests share: the HTTP handler's
# answers and, like the real engine, a 401 to requests without the launch
# secret (taken out of the environment, as the real engine does), and the
# socket they serve: like the real engine, the one their last argument names
# ("fd:N", handed over already listening, as the application hands it) or a
# port to bind.
import http.server, os, socket

secret = os.environ.pop("TESSARY_ENGINE_SECRET", "")


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def answer(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorised(self):
        if secret and self.headers.get("Authorization") == "Bearer " + secret:
            return True
        self.answer(401)
        return False


def listening(where):
    if where.startswith("fd:"):
        return socket.socket(fileno=int(where[3:]))
    return socket.create_server(("127.0.0.1", int(where)))


def serve(handler, listener):
    server = http.server.HTTPServer(listener.getsockname(), handler, bind_and_activate=False)
    server.socket.close()
    server.socket = listener
    server.serve_forever()
