//! The C interface of include/tessary_whisper.h: loading a ggml Whisper
//! model, transcribing 16 kHz audio with it, and converting a Hugging Face
//! checkpoint into such a model (convert.rs). Nothing unwinds across it:
//! every entry catches panics and reports them as failures.

mod convert;

use std::ffi::{c_char, c_int, c_void, CStr, CString};
use std::panic::{catch_unwind, AssertUnwindSafe};
use std::ptr;
use std::sync::Once;

use whisper_rs::{FullParams, SamplingStrategy, WhisperContext, WhisperContextParameters};

const ABI: u32 = 1;
const STATUS_OK: c_int = 0;
const STATUS_ABORTED: c_int = 1;
const STATUS_FAILED: c_int = 2;
// Twice the densest speech's tokens a second, and more.
const MAXIMUM_TOKENS_PER_SECOND: f32 = 12.0;

#[repr(C)]
pub struct Request {
    language: *const c_char,
    prompt: *const c_char,
    threads: c_int,
    audio_context: c_int,
    no_speech_threshold: f32,
    should_stop: Option<unsafe extern "C" fn(user: *mut c_void) -> c_int>,
    user: *mut c_void,
}

type Progress = Option<unsafe extern "C" fn(percent: c_int, user: *mut c_void)>;

#[repr(C)]
pub struct Api {
    abi: u32,
    system_info: extern "C" fn() -> *const c_char,
    open: extern "C" fn(*const c_char, *mut *mut c_char) -> *mut Model,
    close: extern "C" fn(*mut Model),
    size_name: extern "C" fn(*const Model) -> *const c_char,
    language_code: extern "C" fn(*const Model, c_int) -> *const c_char,
    transcribe: extern "C" fn(
        *mut Model,
        *const f32,
        usize,
        *const Request,
        *mut *mut c_char,
        *mut *mut c_char,
        *mut *mut c_char,
    ) -> c_int,
    convert: extern "C" fn(*const c_char, *const c_char, *const c_char, Progress, *mut c_void, *mut *mut c_char) -> c_int,
    free_string: extern "C" fn(*mut c_char),
}

pub struct Model {
    context: WhisperContext,
    size_name: CString,
}

static API: Api = Api {
    abi: ABI,
    system_info,
    open,
    close,
    size_name,
    language_code,
    transcribe,
    convert,
    free_string,
};

#[no_mangle]
pub extern "C" fn tessary_whisper_api() -> *const Api {
    &API
}

fn quiet_logs() {
    static ONCE: Once = Once::new();
    // whisper.cpp and ggml log through the `log` crate once hooked, which
    // this library does not enable: their chatter stays off standard error.
    ONCE.call_once(whisper_rs::install_logging_hooks);
}

fn hand_back(text: &str) -> *mut c_char {
    CString::new(text.replace('\0', " ")).map(CString::into_raw).unwrap_or(ptr::null_mut())
}

fn set(out: *mut *mut c_char, text: &str) {
    if !out.is_null() {
        unsafe { *out = hand_back(text) };
    }
}

unsafe fn text_of<'a>(pointer: *const c_char) -> Option<&'a str> {
    if pointer.is_null() {
        None
    } else {
        CStr::from_ptr(pointer).to_str().ok()
    }
}

fn panic_message(payload: Box<dyn std::any::Any + Send>) -> String {
    payload
        .downcast_ref::<&str>()
        .map(|s| s.to_string())
        .or_else(|| payload.downcast_ref::<String>().cloned())
        .unwrap_or_else(|| "internal error".to_string())
}

extern "C" fn system_info() -> *const c_char {
    static INFO: std::sync::OnceLock<CString> = std::sync::OnceLock::new();
    INFO.get_or_init(|| CString::new(whisper_rs::print_system_info()).unwrap_or_default()).as_ptr()
}

extern "C" fn open(path: *const c_char, error: *mut *mut c_char) -> *mut Model {
    quiet_logs();
    let result = catch_unwind(|| -> Result<Model, String> {
        let path = unsafe { text_of(path) }.ok_or("the model path is not UTF-8")?;
        let mut parameters = WhisperContextParameters::default();
        parameters.use_gpu(false);
        parameters.flash_attn(true);
        let context = WhisperContext::new_with_params(path, parameters)
            .map_err(|failure| format!("{path}: not a Whisper model whisper.cpp can load ({failure})"))?;
        let size_name = match context.model_n_audio_layer() {
            4 => "tiny",
            6 => "base",
            12 => "small",
            24 => "medium",
            32 => "large",
            _ => "unknown",
        };
        Ok(Model { context, size_name: CString::new(size_name).unwrap_or_default() })
    });
    match result {
        Ok(Ok(model)) => Box::into_raw(Box::new(model)),
        Ok(Err(message)) => {
            set(error, &message);
            ptr::null_mut()
        }
        Err(payload) => {
            set(error, &panic_message(payload));
            ptr::null_mut()
        }
    }
}

extern "C" fn close(model: *mut Model) {
    if !model.is_null() {
        drop(unsafe { Box::from_raw(model) });
    }
}

extern "C" fn size_name(model: *const Model) -> *const c_char {
    unsafe { (*model).size_name.as_ptr() }
}

extern "C" fn language_code(model: *const Model, index: c_int) -> *const c_char {
    static CODES: std::sync::OnceLock<Vec<CString>> = std::sync::OnceLock::new();
    let codes = CODES.get_or_init(|| {
        (0..=whisper_rs::get_lang_max_id())
            .filter_map(|id| whisper_rs::get_lang_str(id).and_then(|code| CString::new(code).ok()))
            .collect()
    });
    let multilingual = unsafe { (*model).context.is_multilingual() };
    let count = if multilingual { codes.len() } else { 1 }; // English comes first
    if index < 0 || index as usize >= count {
        return ptr::null();
    }
    codes[index as usize].as_ptr()
}

// The caller's question "should this transcription end?".
struct Stopping {
    ask: Option<unsafe extern "C" fn(user: *mut c_void) -> c_int>,
    user: *mut c_void,
}

impl Stopping {
    fn asked(&self) -> bool {
        self.ask.is_some_and(|ask| unsafe { ask(self.user) } != 0)
    }

    unsafe extern "C" fn trampoline(user: *mut c_void) -> bool {
        (*(user as *const Stopping)).asked()
    }
}

struct Transcript {
    text: String,
    language: String,
}

enum Outcome {
    Done(Transcript),
    Aborted,
}

fn run(model: &Model, samples: &[f32], request: &Request) -> Result<Outcome, String> {
    let language = unsafe { text_of(request.language) }.unwrap_or("auto");
    let prompt = unsafe { text_of(request.prompt) }.unwrap_or("");
    let stopping = Stopping { ask: request.should_stop, user: request.user };
    let aborted = || stopping.asked();

    // Greedy decoding with one fallback at a higher temperature when the
    // first pass comes out garbled; nothing carried over between requests.
    let mut params = FullParams::new(SamplingStrategy::Greedy { best_of: 1 });
    let threads = if request.threads > 0 {
        request.threads
    } else {
        std::thread::available_parallelism().map(|n| n.get() as c_int).unwrap_or(1)
    };
    params.set_n_threads(threads);
    params.set_translate(false);
    params.set_no_context(true);
    params.set_no_timestamps(true);
    params.set_single_segment(false);
    params.set_print_special(false);
    params.set_print_progress(false);
    params.set_print_realtime(false);
    params.set_print_timestamps(false);
    params.set_suppress_blank(true);
    params.set_suppress_nst(true);
    params.set_temperature(0.0);
    // 0.6: one fallback, at 0.6 (whisper.cpp tries every step up to 1.0).
    params.set_temperature_inc(0.6);
    params.set_no_speech_thold(request.no_speech_threshold);
    // Speech holds a few tokens a second: a decode writing many more is
    // caught in a loop, and is cut short rather than left to run for tens of
    // seconds (the caller decodes a loop again with the whole window).
    let seconds = samples.len() as f32 / 16000.0;
    params.set_max_tokens((seconds.min(30.0) * MAXIMUM_TOKENS_PER_SECOND).ceil() as c_int + 16);
    if request.audio_context > 0 {
        params.set_audio_ctx(request.audio_context.min(model.context.model_n_audio_ctx()));
    }
    if language == "auto" {
        params.set_language(Some("auto"));
    } else {
        params.set_language(Some(language));
    }
    if !prompt.is_empty() {
        params.set_initial_prompt(prompt);
    }
    // Through whisper.cpp's own callback: the crate's closure form reads its
    // closure back as another type than it stored (whisper-rs 0.16).
    unsafe {
        params.set_abort_callback(Some(Stopping::trampoline));
        params.set_abort_callback_user_data(&stopping as *const Stopping as *mut c_void);
    }

    // A decoder state of its own for every request: one kept from request to
    // request decodes the same audio differently after others (measured:
    // French sentences came out garbled after an English clip).
    let mut state = model.context.create_state().map_err(|failure| format!("cannot make a decoder state: {failure}"))?;
    let result = state.full(params, samples);
    if aborted() {
        return Ok(Outcome::Aborted);
    }
    result.map_err(|failure| format!("whisper.cpp failed to transcribe ({failure})"))?;

    let mut text = String::new();
    for segment in state.as_iter() {
        if segment.no_speech_probability() > request.no_speech_threshold {
            continue;
        }
        let piece = segment.to_str_lossy().map_err(|failure| format!("unreadable segment ({failure})"))?;
        text.push_str(&piece);
    }
    let language_id = state.full_lang_id_from_state();
    let language = whisper_rs::get_lang_str(language_id).unwrap_or(language).to_string();
    Ok(Outcome::Done(Transcript { text: text.trim().to_string(), language }))
}

extern "C" fn transcribe(
    model: *mut Model,
    samples: *const f32,
    count: usize,
    request: *const Request,
    text: *mut *mut c_char,
    language: *mut *mut c_char,
    error: *mut *mut c_char,
) -> c_int {
    if model.is_null() || request.is_null() || (samples.is_null() && count > 0) {
        set(error, "transcribe: missing argument");
        return STATUS_FAILED;
    }
    let result = catch_unwind(AssertUnwindSafe(|| {
        let audio: &[f32] = if count == 0 { &[] } else { unsafe { std::slice::from_raw_parts(samples, count) } };
        if audio.is_empty() {
            return Ok(Outcome::Done(Transcript { text: String::new(), language: String::new() }));
        }
        run(unsafe { &*model }, audio, unsafe { &*request })
    }));
    match result {
        Ok(Ok(Outcome::Done(transcript))) => {
            set(text, &transcript.text);
            set(language, &transcript.language);
            STATUS_OK
        }
        Ok(Ok(Outcome::Aborted)) => STATUS_ABORTED,
        Ok(Err(message)) => {
            set(error, &message);
            STATUS_FAILED
        }
        Err(payload) => {
            set(error, &panic_message(payload));
            STATUS_FAILED
        }
    }
}

extern "C" fn convert(
    folder: *const c_char,
    output: *const c_char,
    kind: *const c_char,
    progress: Progress,
    user: *mut c_void,
    error: *mut *mut c_char,
) -> c_int {
    let user = user as usize;
    let result = catch_unwind(AssertUnwindSafe(|| -> Result<(), String> {
        let folder = unsafe { text_of(folder) }.ok_or("the checkpoint folder is not UTF-8")?;
        let output = unsafe { text_of(output) }.ok_or("the output path is not UTF-8")?;
        let kind = unsafe { text_of(kind) }.unwrap_or("q8_0");
        let report = |percent: u32| {
            if let Some(callback) = progress {
                unsafe { callback(percent as c_int, user as *mut c_void) };
            }
        };
        convert::convert(folder.as_ref(), output.as_ref(), kind, &report)
    }));
    match result {
        Ok(Ok(())) => 0,
        Ok(Err(message)) => {
            set(error, &message);
            1
        }
        Err(payload) => {
            set(error, &panic_message(payload));
            1
        }
    }
}

extern "C" fn free_string(string: *mut c_char) {
    if !string.is_null() {
        drop(unsafe { CString::from_raw(string) });
    }
}
