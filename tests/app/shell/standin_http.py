# What the stand-in engines of the shell's tests share: the HTTP handler's
# answers and, like the real engine, a 401 to requests without the launch
# secret (taken out of the environment, as the real engine does).
import http.server, os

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


def serve(handler, port):
    http.server.HTTPServer(("127.0.0.1", port), handler).serve_forever()
