#pragma once

#include "engine/Wav.h"

#include <httplib.h>

#include <string>

#include <sys/types.h>

namespace TessaryBench {

// The tessary-engine program run as the application runs it: its
// configuration, the folder it reads audio from and its port, the launch
// secret in its environment, its log discarded. Ended (SIGTERM) on
// destruction.
class EngineProcess {
public:
    EngineProcess(const std::string &executable, const std::string &configuration, const std::string &folder);
    ~EngineProcess();
    EngineProcess(const EngineProcess &) = delete;
    EngineProcess &operator=(const EngineProcess &) = delete;

    pid_t pid() const { return process; }
    int port() const { return listening; }
    // A client of it, with its secret, waiting up to `readSeconds` for an answer.
    httplib::Client client(int readSeconds = 120) const;
    // Returns once /health answers 200 (the recogniser loaded).
    void waitUntilReady() const;

    // Its resident memory now, and the most it has held (VmRSS, VmHWM).
    double residentMegabytes() const;
    double peakResidentMegabytes() const;
    // Processor time it has used, all threads (user and system).
    double cpuSeconds() const;

private:
    pid_t process = 0;
    int listening = 0;
};

// `audio` sent to `client` as a listening session sends it: a pass every
// 0.45 s of audio commits what the live segmenter cuts, then sends the
// growing tail, each part a WAV file in `folder` (`stream` names the session).
void sendAsSession(httplib::Client &client, const std::string &folder, const Tessary::Engine::Audio &audio,
                   const std::string &stream);

} // namespace TessaryBench
