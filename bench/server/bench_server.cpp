// The reference backend's speed and size, on the tessary-server program
// itself with its real database (synchronous commits) in a temporary folder:
//  - CreateTasks/1 and /8: 1,000 task creations over HTTP from one client,
//    then from 8 concurrent clients (each with its own kept-alive
//    connection): throughput and p50/p99 latency;
//  - BesideSlowClients/0 and /12: 200 loads of the sign-in page, one after
//    the other, alone and while 12 connections drip a byte each half second
//    (p50/p99 latency);
//  - ServerMemory: the server's resident memory when idle after start and
//    after the creations.

#include "server/Crypto.h"
#include "server/SqliteStorage.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

using namespace Tessary::Server;
using Clock = std::chrono::steady_clock;

namespace {

// The running server process and what the benchmarks need to reach it. A pid of 0 means there is
// nothing to stop.
struct Server {
    pid_t pid = 0;
    int port = 0;
    std::string token;
    std::string folder;
    double idleResidentMB = 0;
};

// Reads the VmRSS line, which the kernel gives in kB: "VmRSS:   20480 kB" becomes 20480 / 1024 =
// 20 MB, as stod skips the leading blanks and stops at the unit. Gives 0 when the process is gone
// or the line is missing.
double residentMB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

void stop(Server &server)
{
    if (server.pid) {
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, nullptr, 0);
        server.pid = 0;
        // Only after waitpid: the process has ended by now, so it no longer writes to the database
        // or the log in this folder.
        std::filesystem::remove_all(server.folder);
    }
}

// One server for the whole run: a database holding one linked device whose
// token the clients use.
Server &server()
{
    // Started by the first benchmark that calls server(), whichever the filter selects. The object
    // is never deleted, so it still exists when the exit handler stops the process.
    static Server *running = [] {
        auto *s = new Server;
        Crypto::initialise();
        char folder[] = "/tmp/bench_server.XXXXXX";
        s->folder = ::mkdtemp(folder);
        s->token = Crypto::randomToken();
        {
            // The inner scope closes the database before the server process opens it. The storage
            // is given only the token's hash, while the clients send the token itself.
            SqliteStorage storage(s->folder + "/tessary-server.sqlite3");
            storage.addDevice("Banc d’essai", Crypto::sha256Hex(s->token), std::time(nullptr));
        }
        // Port 0: the server takes a free one and says which in its log.
        const std::string log = s->folder + "/server.log";
        const char *arguments[] = {TESSARY_SERVER_EXECUTABLE, "--data", s->folder.c_str(), "--listen", "127.0.0.1:0",
                                   nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The log is the server's standard error, sent to a file so that the loop below can read
        // the chosen port from it.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn(&s->pid, TESSARY_SERVER_EXECUTABLE, &actions, nullptr, const_cast<char **>(arguments), environ);
        posix_spawn_file_actions_destroy(&actions);
        const std::string listening = "listening on http://127.0.0.1:";
        for (int i = 0; i < 200 && !s->port; ++i) {
            std::ifstream said(log);
            for (std::string line; std::getline(said, line);)
                if (line.find(listening) != std::string::npos)
                    s->port = std::stoi(line.substr(line.find(listening) + listening.size()));
            if (!s->port)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        httplib::Client client("127.0.0.1", s->port);
        // A port in the log does not yet prove that requests are answered. A 200 here shows that
        // the server responds and accepts the token, so startup is left out of the timings and of
        // the idle memory read next.
        for (int i = 0; i < 200; ++i) {
            if (const auto answer = client.Get("/api/tasks", {{"Authorization", "Bearer " + s->token}});
                answer && answer->status == 200)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        s->idleResidentMB = residentMB(s->pid);
        std::atexit([] { stop(server()); });
        return s;
    }();
    return *running;
}

// Takes a copy, so the caller's order is untouched by the sort. The index is p times the size, cut
// down to the last element: 1,000 values at 0.50 give index 500, and p = 1 would give 999 rather
// than 1000. No values give 0.
double percentile(std::vector<double> sorted, double p)
{
    std::sort(sorted.begin(), sorted.end());
    return sorted.empty() ? 0 : sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

void CreateTasks(benchmark::State &state)
{
    Server &s = server();
    const int clients = int(state.range(0));
    constexpr int tasks = 1000;
    std::vector<double> latencies;
    int failures = 0;
    double seconds = 0;
    for (auto _ : state) {
        std::mutex lock;
        latencies.clear();
        const auto started = Clock::now();
        std::vector<std::thread> threads;
        for (int c = 0; c < clients; ++c)
            threads.emplace_back([&, c] {
                httplib::Client client("127.0.0.1", s.port);
                client.set_keep_alive(true);
                // Without this, small writes could be held back to be sent together, and that
                // delay would show up in the latencies.
                client.set_tcp_nodelay(true);
                const httplib::Headers bearer{{"Authorization", "Bearer " + s.token}};
                std::vector<double> mine;
                int failed = 0;
                // Clients take every clients-th number, so the 1,000 tasks are shared without a
                // common counter: of 8 clients, number 3 sends 3, 11, 19, …, 125 in all.
                for (int i = c; i < tasks; i += clients) {
                    const std::string body = R"({"clientName":"Acme","dueDate":"2026-12-18","rawTranscript":)"
                                             R"("Il faut relancer Acme pour le devis avant vendredi.","status":"todo",)"
                                             R"("title":"Relancer Acme )"
                                             + std::to_string(i) + "\"}";
                    // The clock starts once the body is built, so only the exchange itself is
                    // measured.
                    const auto sent = Clock::now();
                    const auto answer = client.Post("/api/tasks", bearer, body, "application/json");
                    mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                    // A missing answer is tested first, since it has no status to read. Failed
                    // requests keep their latency in the percentiles, so these are to be read
                    // together with the "failed" counter.
                    failed += !answer || answer->status != 201;
                }
                // Each thread merges its own results once, at its end, so that no client waits for
                // the lock between requests.
                const std::lock_guard guard(lock);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
                failures += failed;
            });
        for (std::thread &thread : threads)
            thread.join();
        // Wall-clock time until the last client has finished, not the sum of the clients' times:
        // 1,000 tasks in 2.5 s make 400 per second, however many clients sent them.
        seconds = std::chrono::duration<double>(Clock::now() - started).count();
        state.SetIterationTime(seconds);
    }
    state.counters["tasks_per_s"] = double(tasks) / seconds;
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    state.counters["failed"] = failures;
    state.counters["rss_MB"] = residentMB(s.pid);
}
// A single iteration, as each one adds another 1,000 tasks to the same database. The run with 8
// clients therefore starts on the tasks left by the run with 1.
BENCHMARK(CreateTasks)->Arg(1)->Arg(8)->ArgName("clients")->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BesideSlowClients(benchmark::State &state)
{
    Server &s = server();
    const int slowClients = int(state.range(0));
    constexpr int requests = 200;
    std::vector<double> latencies;
    for (auto _ : state) {
        std::atomic<bool> done = false;
        std::thread dripping([&] {
            std::vector<int> sockets;
            for (int i = 0; i < slowClients; ++i) {
                const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(uint16_t(s.port));
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
                    sockets.push_back(fd);
                else
                    ::close(fd);
            }
            // The blank line that ends the headers is never sent. Once the text is used up, the
            // index stays on its last character, a space, so the header value just grows and the
            // request remains unfinished.
            const std::string request = "GET /api/tasks HTTP/1.1\r\nX-Slow: ";
            for (size_t at = 0; !done; ++at) {
                // MSG_NOSIGNAL turns a connection closed by the server into an error instead of a
                // SIGPIPE that would end the benchmark. MSG_DONTWAIT keeps one full socket from
                // holding up the others.
                for (const int fd : sockets)
                    ::send(fd, &request[std::min(at, request.size() - 1)], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            for (const int fd : sockets)
                ::close(fd);
        });
        // Lets the slow connections open and send their first bytes before timing starts. The run
        // without slow clients waits too, so both are measured alike.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // Keep-alive is not turned on here, so each load opens a new connection that the server
        // must accept beside the slow ones.
        httplib::Client client("127.0.0.1", s.port);
        const auto started = Clock::now();
        for (int i = 0; i < requests; ++i) {
            const auto sent = Clock::now();
            client.Get("/");
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
        // Taken before the dripping thread is told to stop, as joining it can last another half
        // second.
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
        done = true;
        dripping.join();
    }
    state.counters["p50_ms"] = percentile(latencies, 0.50);
    state.counters["p99_ms"] = percentile(latencies, 0.99);
}
BENCHMARK(BesideSlowClients)
    ->Arg(0)
    ->Arg(12)
    ->ArgName("slow")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Benchmarks run in the order they are registered, so this one comes last and sees the memory
// after the creations. Run alone through a filter, it reports two readings of a server that has
// had no load.
void ServerMemory(benchmark::State &state)
{
    Server &s = server();
    for (auto _ : state)
        benchmark::DoNotOptimize(s.pid);
    state.counters["idle_rss_MB"] = s.idleResidentMB;
    state.counters["rss_MB"] = residentMB(s.pid);
}
BENCHMARK(ServerMemory)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
