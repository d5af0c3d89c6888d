#include "engine/PocketSphinxRecogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

namespace Tessary::Engine {

namespace {

// PocketSphinx reports every step of its work; keep its warnings and errors only.
void logProblems(void *, err_lvl_t level, const char *format, ...)
{
    if (level < ERR_WARN)
        return;
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stderr, format, arguments);
    va_end(arguments);
}

void requireFile(const std::string &path, bool directory)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || (directory ? !S_ISDIR(status.st_mode) : S_ISDIR(status.st_mode)))
        throw RecogniserError("model " + std::string(directory ? "folder" : "file") + " not found: " + path);
}

} // namespace

PocketSphinxRecogniser::PocketSphinxRecogniser(Configuration::PocketSphinx model) : model(std::move(model)) {}

PocketSphinxRecogniser::~PocketSphinxRecogniser()
{
    if (decoder)
        ps_free(decoder);
    if (config)
        cmd_ln_free_r(config);
}

void PocketSphinxRecogniser::load()
{
    requireFile(model.hmm, true);
    requireFile(model.lm, false);
    requireFile(model.dict, false);
    // The configuration dump goes to the log stream: none. Warnings and errors
    // go through the callback.
    err_set_logfp(nullptr);
    err_set_callback(logProblems, nullptr);
    config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model.hmm.c_str(), "-lm", model.lm.c_str(), "-dict",
                         model.dict.c_str(), static_cast<char *>(nullptr));
    if (!config)
        throw RecogniserError("invalid PocketSphinx configuration");
    decoder = ps_init(config);
    if (!decoder)
        throw RecogniserError("PocketSphinx could not load the model in " + model.hmm);
    rate = int(cmd_ln_float32_r(config, "-samprate"));
}

std::string PocketSphinxRecogniser::transcribe(const Audio &audio)
{
    if (!decoder)
        throw RecogniserError("the model is not loaded");
    if (audio.samples.empty())
        return {};
    if (ps_start_utt(decoder) < 0)
        throw RecogniserError("PocketSphinx could not start an utterance");
    const int processed = ps_process_raw(decoder, audio.samples.data(), audio.samples.size(), FALSE, TRUE);
    const int ended = ps_end_utt(decoder);
    if (processed < 0 || ended < 0)
        throw RecogniserError("PocketSphinx could not decode the audio");
    int32 score = 0;
    const char *hypothesis = ps_get_hyp(decoder, &score);
    return hypothesis ? std::string(hypothesis) : std::string();
}

} // namespace Tessary::Engine
