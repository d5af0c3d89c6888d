#include "engine/PocketSphinxRecogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>

#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <algorithm>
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

// The mean cepstrum of `audio`, the value whole-utterance normalisation would
// subtract: with it as the starting mean, decoding in chunks hears the
// utterance as a whole-utterance decode does, whatever came before.
std::vector<float> PocketSphinxRecogniser::meanCepstrum(const Audio &audio)
{
    fe_t *frontEnd = ps_get_fe(decoder);
    const int size = fe_get_output_size(frontEnd);
    constexpr int32 block = 256;
    mfcc_t **cepstra = static_cast<mfcc_t **>(ckd_calloc_2d(block, size_t(size), sizeof(mfcc_t)));
    std::vector<double> sums(size_t(size), 0);
    long frames = 0;
    auto add = [&](int32 count) {
        for (int32 f = 0; f < count; ++f)
            for (int c = 0; c < size; ++c)
                sums[size_t(c)] += MFCC2FLOAT(cepstra[f][c]);
        frames += count;
    };
    fe_start_utt(frontEnd);
    const int16 *samples = audio.samples.data();
    size_t left = audio.samples.size();
    while (left > 0) {
        int32 count = block;
        if (fe_process_frames(frontEnd, &samples, &left, cepstra, &count, nullptr) < 0)
            break;
        add(count);
        if (count == 0)
            break;
    }
    int32 last = 0;
    fe_end_utt(frontEnd, cepstra[0], &last);
    add(last);
    ckd_free_2d(cepstra);
    std::vector<float> mean(size_t(size), 0);
    for (int c = 0; frames > 0 && c < size; ++c)
        mean[size_t(c)] = float(sums[size_t(c)] / double(frames));
    return mean;
}

std::string PocketSphinxRecogniser::transcribe(const Audio &audio, StopCheck stop)
{
    if (!decoder)
        throw RecogniserError("the model is not loaded");
    if (audio.samples.empty())
        return {};
    static_assert(sizeof(mfcc_t) == sizeof(float));
    const std::vector<float> mean = meanCepstrum(audio);
    cmn_live_set(ps_get_feat(decoder)->cmn_struct, reinterpret_cast<const mfcc_t *>(mean.data()));
    if (ps_start_utt(decoder) < 0)
        throw RecogniserError("PocketSphinx could not start an utterance");
    const size_t chunk = std::max<size_t>(1, size_t(chunkSeconds * rate));
    int processed = 0;
    for (size_t at = 0; at < audio.samples.size() && processed >= 0; at += chunk) {
        if (stop && stop()) {
            ps_end_utt(decoder);
            throw RecogniserStopped();
        }
        const size_t count = std::min(chunk, audio.samples.size() - at);
        processed = ps_process_raw(decoder, audio.samples.data() + at, count, FALSE, FALSE);
    }
    const int ended = ps_end_utt(decoder);
    if (processed < 0 || ended < 0)
        throw RecogniserError("PocketSphinx could not decode the audio");
    int32 score = 0;
    const char *hypothesis = ps_get_hyp(decoder, &score);
    return hypothesis ? std::string(hypothesis) : std::string();
}

} // namespace Tessary::Engine
