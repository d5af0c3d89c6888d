#include "engine/PocketSphinxRecogniser.h"

#include <pocketsphinx.h>
#include <sphinxbase/ckd_alloc.h>
#include <sphinxbase/cmn.h>
#include <sphinxbase/err.h>
#include <sphinxbase/fe.h>
#include <sphinxbase/feat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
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

cmn_t *cepstralMean(ps_decoder_t *decoder)
{
    feat_t *features = ps_get_feat(decoder);
    return features ? features->cmn_struct : nullptr;
}

// Silences, noises and sentence marks are not words; "word(2)" is the
// dictionary's second pronunciation of "word".
bool isFiller(const std::string &word)
{
    return word.empty() || word.front() == '<' || word.front() == '[' || word.front() == '+' || word == "(NULL)";
}

std::string withoutVariant(std::string word)
{
    if (!word.empty() && word.back() == ')') {
        const auto open = word.rfind('(');
        if (open != std::string::npos && open > 0)
            word.erase(open);
    }
    return word;
}

} // namespace

PocketSphinxRecogniser::PocketSphinxRecogniser(Configuration::PocketSphinx model) : model(std::move(model)) {}

PocketSphinxRecogniser::~PocketSphinxRecogniser()
{
    if (meanFrontEnd)
        fe_free(meanFrontEnd);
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
    std::vector<std::string> arguments{"-hmm", model.hmm, "-lm", model.lm, "-dict", model.dict};
    for (const auto &[name, value] : model.options) {
        arguments.push_back(name);
        arguments.push_back(value);
    }
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    config = cmd_ln_parse_r(nullptr, ps_args(), int32(argv.size()), argv.data(), FALSE);
    if (!config)
        throw RecogniserError("invalid PocketSphinx configuration (options: see the engine's log)");
    decoder = ps_init(config);
    if (!decoder)
        throw RecogniserError("PocketSphinx could not load the model in " + model.hmm);
    rate = int(cmd_ln_float32_r(config, "-samprate"));
    frameRate = int(cmd_ln_int32_r(config, "-frate"));
    meanFrontEnd = fe_init_auto_r(config);
    if (!meanFrontEnd)
        throw RecogniserError("PocketSphinx could not make a front end");
    if (cmn_t *cmn = cepstralMean(decoder)) {
        initialMean.resize(size_t(cmn->veclen));
        cmn_live_get(cmn, initialMean.data());
    }
}

// The search keeps tables as large as the longest utterance it has decoded;
// reloading the decoder in place is the only way to let them go.
void PocketSphinxRecogniser::release()
{
    requireDecoder();
    if (open)
        endUtterance();
    if (ps_reinit(decoder, nullptr) < 0)
        throw RecogniserError("PocketSphinx could not reload the model");
}

void PocketSphinxRecogniser::requireDecoder() const
{
    if (!decoder)
        throw RecogniserError("the model is not loaded");
}

void PocketSphinxRecogniser::hear(Mean &mean, std::span<const int16_t> samples)
{
    requireDecoder();
    listen(meanFrontEnd, samples, &mean);
}

// The front end's noise estimate lives on from one utterance to the next
// unless the stream is restarted (fe_start_stream): restarted here, and
// primed with the audio about to be decoded, every decode hears its audio the
// same way whatever came before.
void PocketSphinxRecogniser::listen(fe_s *frontEnd, std::span<const int16_t> samples, Mean *mean)
{
    const int size = fe_get_output_size(frontEnd);
    if (mean && mean->sums.size() != size_t(size)) {
        mean->sums.assign(size_t(size), 0);
        mean->frames = 0;
    }
    constexpr int32 block = 256;
    mfcc_t **cepstra = static_cast<mfcc_t **>(ckd_calloc_2d(block, size_t(size), sizeof(mfcc_t)));
    auto add = [&](int32 count) {
        if (!mean)
            return;
        for (int32 f = 0; f < count; ++f)
            for (int c = 0; c < size; ++c)
                mean->sums[size_t(c)] += MFCC2FLOAT(cepstra[f][c]);
        mean->frames += count;
    };
    fe_start_stream(frontEnd);
    fe_start_utt(frontEnd);
    const int16 *next = samples.data();
    size_t left = samples.size();
    while (left > 0) {
        int32 count = block;
        if (fe_process_frames(frontEnd, &next, &left, cepstra, &count, nullptr) < 0)
            break;
        add(count);
        if (count == 0)
            break;
    }
    int32 last = 0;
    fe_end_utt(frontEnd, cepstra[0], &last);
    add(last);
    ckd_free_2d(cepstra);
}

void PocketSphinxRecogniser::normaliseBy(const Mean &mean)
{
    cmn_t *cmn = cepstralMean(decoder);
    if (!cmn)
        return;
    if (mean.frames > 0 && int(mean.sums.size()) == cmn->veclen) {
        std::vector<float> average(mean.sums.size());
        for (size_t c = 0; c < average.size(); ++c)
            average[c] = float(mean.sums[c] / double(mean.frames));
        cmn_live_set(cmn, average.data());
    } else if (int(initialMean.size()) == cmn->veclen) {
        cmn_live_set(cmn, initialMean.data());
    }
}

std::string PocketSphinxRecogniser::transcribe(const Audio &audio, StopCheck stop, const DecodeHints &)
{
    requireDecoder();
    if (open)
        endUtterance();
    if (audio.samples.empty())
        return {};
    // The recording's own cepstral mean, as a whole-utterance decode would
    // normalise with: the features are computed once more (a few per cent of
    // the decode), by the decoder's front end, which is left with the
    // recording's noise estimate.
    Mean own;
    listen(ps_get_fe(decoder), audio.samples, &own);
    normaliseBy(own);
    if (ps_start_utt(decoder) < 0)
        throw RecogniserError("PocketSphinx could not start an utterance");
    // Not as a full utterance (full_utt): a live utterance after one of those
    // trips PocketSphinx 5prealpha's frame bookkeeping (an assertion or a
    // crash in cmn_live), and streams need live utterances. In chunks, so
    // that a decode nobody waits for any more stops between two of them.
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

void PocketSphinxRecogniser::startUtterance(const Mean &mean, std::span<const int16_t> opening)
{
    requireDecoder();
    if (open)
        endUtterance();
    normaliseBy(mean);
    listen(ps_get_fe(decoder), opening, nullptr);
    if (ps_start_utt(decoder) < 0)
        throw RecogniserError("PocketSphinx could not start an utterance");
    open = true;
}

void PocketSphinxRecogniser::feed(std::span<const int16_t> samples)
{
    if (!open)
        throw RecogniserError("no utterance is open");
    if (!samples.empty() && ps_process_raw(decoder, samples.data(), samples.size(), FALSE, FALSE) < 0)
        throw RecogniserError("PocketSphinx could not decode the audio");
}

std::vector<IncrementalDecoder::Word> PocketSphinxRecogniser::words()
{
    std::vector<Word> heard;
    if (!open)
        return heard;
    // The segments count frames from an origin that moves from one utterance
    // to the next; the first segment (the sentence start) opens the utterance.
    std::optional<int> origin;
    for (ps_seg_t *segment = ps_seg_iter(decoder); segment; segment = ps_seg_next(segment)) {
        Word w;
        ps_seg_frames(segment, &w.firstFrame, &w.lastFrame);
        if (!origin)
            origin = w.firstFrame;
        const char *text = ps_seg_word(segment);
        w.text = text ? withoutVariant(text) : std::string();
        if (isFiller(w.text))
            continue;
        w.firstFrame -= *origin;
        w.lastFrame -= *origin;
        heard.push_back(std::move(w));
    }
    return heard;
}

void PocketSphinxRecogniser::endUtterance()
{
    if (!open)
        return;
    open = false;
    if (ps_end_utt(decoder) < 0)
        throw RecogniserError("PocketSphinx could not end the utterance");
}

} // namespace Tessary::Engine
