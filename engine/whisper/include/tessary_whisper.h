/* The engine's Whisper-class recogniser, as a C interface to a shared
 * library (engine/whisper, Rust over whisper.cpp). The library is built once
 * per CPU level and opened at run time (engine/WhisperLibrary), so every entry
 * is reached through the table tessary_whisper_api() returns.
 *
 * Strings given are UTF-8 and NUL-terminated; strings handed back (text,
 * errors) belong to the caller, who frees them with free_string(). A model is
 * used by one thread at a time. */
#ifndef TESSARY_WHISPER_H
#define TESSARY_WHISPER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TESSARY_WHISPER_ABI 1

typedef struct TessaryWhisperModel TessaryWhisperModel;

/* What one transcription asks for. */
typedef struct TessaryWhisperRequest {
    /* A language code ("fr", "en"), or "auto" to detect it (one more encoder
     * pass). */
    const char *language;
    /* Words the decoder is primed with (names, product words); may be NULL. */
    const char *prompt;
    /* Worker threads; 0 for as many as the computer has cores. */
    int threads;
    /* The encoder's window in frames of 20 ms (at most 1500); 0 for the
     * whole window. */
    int audioContext;
    /* Segments whose no-speech probability is above this are left out. */
    float noSpeechThreshold;
    /* Asked often while decoding (may be NULL): non-zero ends the
     * transcription early with TESSARY_WHISPER_ABORTED. */
    int (*shouldStop)(void *user);
    void *user;
} TessaryWhisperRequest;

enum TessaryWhisperStatus {
    TESSARY_WHISPER_OK = 0,
    TESSARY_WHISPER_ABORTED = 1,
    TESSARY_WHISPER_FAILED = 2,
};

/* Called by convert() with the share done, 0 to 100. */
typedef void (*TessaryWhisperProgress)(int percent, void *user);

typedef struct TessaryWhisperApi {
    uint32_t abi; /* TESSARY_WHISPER_ABI */
    /* The CPU features the library was built for and this CPU has ("AVX2 = 1
     * | …"), static. */
    const char *(*systemInfo)(void);
    /* Loads a ggml Whisper model file; NULL with *error set on failure. */
    TessaryWhisperModel *(*open)(const char *path, char **error);
    void (*close)(TessaryWhisperModel *model);
    /* The model's size name ("tiny", "base", "small", "medium", "large"). */
    const char *(*sizeName)(const TessaryWhisperModel *model);
    /* The code of the index-th language the model understands ("en", "fr",
     * …), NULL past the last. */
    const char *(*languageCode)(const TessaryWhisperModel *model, int index);
    /* Transcribes `count` samples of 16 kHz mono audio in [-1, 1]. On OK,
     * *text holds the transcript (possibly empty) and *language the code of
     * the language decoded; on FAILED, *error says why. */
    int (*transcribe)(TessaryWhisperModel *model, const float *samples, size_t count,
                      const TessaryWhisperRequest *request, char **text, char **language, char **error);
    /* Writes a ggml model file of `type` ("q8_0", "q5_1", "f16") from a
     * folder holding a Hugging Face Whisper checkpoint (config.json,
     * vocab.json, preprocessor_config.json, model.safetensors); the file
     * appears at `output` only once whole. Non-zero with *error on failure. */
    int (*convert)(const char *folder, const char *output, const char *type, TessaryWhisperProgress progress,
                   void *user, char **error);
    void (*freeString)(char *string);
} TessaryWhisperApi;

const TessaryWhisperApi *tessary_whisper_api(void);

#ifdef __cplusplus
}
#endif

#endif
