//! A Hugging Face Whisper checkpoint (config.json, vocab.json,
//! preprocessor_config.json, model.safetensors) written as the ggml model
//! file whisper.cpp loads: its hyper-parameters, the mel filter bank, the
//! byte-level vocabulary, then every tensor under whisper.cpp's name, in the
//! type its loader expects (positional embeddings and biases f32,
//! convolutions f16, matrices f16 or quantised by ggml itself).

use std::collections::HashMap;
use std::fs::File;
use std::io::{BufWriter, Write};
use std::path::Path;

use safetensors::{Dtype, SafeTensors};
use serde_json::Value;
use whisper_rs::whisper_rs_sys as sys;

const GGML_MAGIC: u32 = 0x6767_6d6c;
// ggml's quantisation format version, folded into the file's ftype.
const QUANTISATION_VERSION: i32 = 2;
const QUANTISATION_FACTOR: i32 = 1000;

#[derive(Clone, Copy)]
struct Kind {
    // The file's ftype (ggml_ftype) and the type of its matrices (ggml_type).
    ftype: i32,
    matrices: sys::ggml_type,
}

fn kind_named(name: &str) -> Result<Kind, String> {
    match name {
        "f16" => Ok(Kind { ftype: 1, matrices: sys::ggml_type_GGML_TYPE_F16 }),
        "q8_0" => Ok(Kind { ftype: 7, matrices: sys::ggml_type_GGML_TYPE_Q8_0 }),
        "q5_1" => Ok(Kind { ftype: 9, matrices: sys::ggml_type_GGML_TYPE_Q5_1 }),
        _ => Err(format!("unknown model type {name:?} (q8_0, q5_1 or f16)")),
    }
}

fn read_json(folder: &Path, name: &str) -> Result<Value, String> {
    let path = folder.join(name);
    let text = std::fs::read_to_string(&path).map_err(|e| format!("{}: {e}", path.display()))?;
    serde_json::from_str(&text).map_err(|e| format!("{}: not JSON ({e})", path.display()))
}

fn integer(config: &Value, key: &str) -> Result<i32, String> {
    config
        .get(key)
        .and_then(Value::as_i64)
        .and_then(|v| i32::try_from(v).ok())
        .ok_or_else(|| format!("config.json: no integer {key:?}"))
}

// The byte each character of a byte-level BPE token stands for: printable
// Latin-1 bytes stand for themselves, the others were moved to U+0100 on.
fn byte_of_character() -> HashMap<char, u8> {
    let printable = |b: u32| (0x21..=0x7e).contains(&b) || (0xa1..=0xac).contains(&b) || (0xae..=0xff).contains(&b);
    let mut map = HashMap::new();
    let mut moved = 0u32;
    for byte in 0u32..256 {
        let character = if printable(byte) {
            char::from_u32(byte)
        } else {
            moved += 1;
            char::from_u32(255 + moved)
        };
        map.insert(character.expect("a valid character"), byte as u8);
    }
    map
}

// whisper.cpp's name for a tensor of the checkpoint, None for one it does
// not use (the output projection, which is the token embedding again).
fn whisper_name(name: &str) -> Option<String> {
    let name = name.strip_prefix("model.").unwrap_or(name);
    if name.starts_with("proj_out") {
        return None;
    }
    let fixed = match name {
        "encoder.embed_positions.weight" => Some("encoder.positional_embedding"),
        "decoder.embed_positions.weight" => Some("decoder.positional_embedding"),
        "decoder.embed_tokens.weight" => Some("decoder.token_embedding.weight"),
        "encoder.layer_norm.weight" => Some("encoder.ln_post.weight"),
        "encoder.layer_norm.bias" => Some("encoder.ln_post.bias"),
        "decoder.layer_norm.weight" => Some("decoder.ln.weight"),
        "decoder.layer_norm.bias" => Some("decoder.ln.bias"),
        _ => None,
    };
    if let Some(fixed) = fixed {
        return Some(fixed.to_string());
    }
    let renamed = name
        .replace(".layers.", ".blocks.")
        .replace(".self_attn_layer_norm.", ".attn_ln.")
        .replace(".encoder_attn_layer_norm.", ".cross_attn_ln.")
        .replace(".final_layer_norm.", ".mlp_ln.")
        .replace(".self_attn.", ".attn.")
        .replace(".encoder_attn.", ".cross_attn.")
        .replace(".q_proj.", ".query.")
        .replace(".k_proj.", ".key.")
        .replace(".v_proj.", ".value.")
        .replace(".out_proj.", ".out.")
        .replace(".fc1.", ".mlp.0.")
        .replace(".fc2.", ".mlp.2.");
    Some(renamed)
}

fn as_f32(view: &safetensors::tensor::TensorView) -> Result<Vec<f32>, String> {
    let bytes = view.data();
    Ok(match view.dtype() {
        Dtype::F32 => bytes.chunks_exact(4).map(|c| f32::from_le_bytes([c[0], c[1], c[2], c[3]])).collect(),
        Dtype::F16 => {
            let halves: Vec<u16> = bytes.chunks_exact(2).map(|c| u16::from_le_bytes([c[0], c[1]])).collect();
            let mut out = vec![0f32; halves.len()];
            unsafe { sys::ggml_fp16_to_fp32_row(halves.as_ptr(), out.as_mut_ptr(), halves.len() as i64) };
            out
        }
        Dtype::BF16 => bytes
            .chunks_exact(2)
            .map(|c| f32::from_bits((u16::from_le_bytes([c[0], c[1]]) as u32) << 16))
            .collect(),
        other => return Err(format!("tensor of unsupported type {other:?}")),
    })
}

struct Writer {
    out: BufWriter<File>,
}

impl Writer {
    fn i32(&mut self, value: i32) -> std::io::Result<()> {
        self.out.write_all(&value.to_le_bytes())
    }
    fn u32(&mut self, value: u32) -> std::io::Result<()> {
        self.out.write_all(&value.to_le_bytes())
    }
    fn f32s(&mut self, values: &[f32]) -> std::io::Result<()> {
        for value in values {
            self.out.write_all(&value.to_le_bytes())?;
        }
        Ok(())
    }
}

pub fn convert(folder: &Path, output: &Path, kind: &str, progress: &dyn Fn(u32)) -> Result<(), String> {
    let kind = kind_named(kind)?;
    let config = read_json(folder, "config.json")?;
    let vocabulary = read_json(folder, "vocab.json")?;
    let preprocessor = read_json(folder, "preprocessor_config.json")?;

    let n_mels = integer(&config, "num_mel_bins")?;
    let d_model = integer(&config, "d_model")?;
    let hyper = [
        integer(&config, "vocab_size")?,
        integer(&config, "max_source_positions")?,
        d_model,
        integer(&config, "encoder_attention_heads")?,
        integer(&config, "encoder_layers")?,
        integer(&config, "max_target_positions")?,
        d_model,
        integer(&config, "decoder_attention_heads")?,
        integer(&config, "decoder_layers")?,
        n_mels,
    ];
    let end_of_text = integer(&config, "eos_token_id")?;

    let filters = preprocessor
        .get("mel_filters")
        .and_then(Value::as_array)
        .ok_or("preprocessor_config.json: no mel_filters")?;
    let n_fft = filters.first().and_then(Value::as_array).map(Vec::len).unwrap_or(0);
    if filters.len() != n_mels as usize || n_fft == 0 {
        return Err(format!("preprocessor_config.json: mel_filters is not {n_mels} rows"));
    }
    let mut filter_values = Vec::with_capacity(filters.len() * n_fft);
    for row in filters {
        let row = row.as_array().filter(|r| r.len() == n_fft).ok_or("preprocessor_config.json: ragged mel_filters")?;
        for value in row {
            filter_values.push(value.as_f64().ok_or("preprocessor_config.json: mel_filters holds a non-number")? as f32);
        }
    }

    // The ordinary tokens, 0 … end-of-text − 1, as bytes; whisper.cpp adds
    // the special ones itself.
    let bytes_of = byte_of_character();
    let mut tokens: Vec<Option<Vec<u8>>> = vec![None; end_of_text.max(0) as usize];
    for (token, id) in vocabulary.as_object().ok_or("vocab.json: not an object")? {
        let Some(id) = id.as_u64().map(|id| id as usize) else { continue };
        if id >= tokens.len() {
            continue;
        }
        let bytes: Option<Vec<u8>> = token.chars().map(|c| bytes_of.get(&c).copied()).collect();
        tokens[id] = Some(bytes.ok_or_else(|| format!("vocab.json: token {token:?} is not byte-level"))?);
    }
    if let Some(missing) = tokens.iter().position(Option::is_none) {
        return Err(format!("vocab.json: no token {missing}"));
    }

    let weights_path = folder.join("model.safetensors");
    let file = File::open(&weights_path).map_err(|e| format!("{}: {e}", weights_path.display()))?;
    let mapped = unsafe { memmap2::Mmap::map(&file) }.map_err(|e| format!("{}: {e}", weights_path.display()))?;
    let tensors = SafeTensors::deserialize(&mapped).map_err(|e| format!("{}: not safetensors ({e})", weights_path.display()))?;
    let mut names: Vec<String> = tensors.names().into_iter().cloned().collect();
    names.sort();

    let partial = output.with_extension("partial");
    let written = (|| -> Result<(), String> {
        let io = |e: std::io::Error| format!("{}: {e}", partial.display());
        let file = File::create(&partial).map_err(io)?;
        let mut w = Writer { out: BufWriter::with_capacity(1 << 20, file) };
        w.u32(GGML_MAGIC).map_err(io)?;
        for value in hyper {
            w.i32(value).map_err(io)?;
        }
        w.i32(kind.ftype + if kind.ftype > 1 { QUANTISATION_VERSION * QUANTISATION_FACTOR } else { 0 }).map_err(io)?;
        w.i32(n_mels).map_err(io)?;
        w.i32(n_fft as i32).map_err(io)?;
        w.f32s(&filter_values).map_err(io)?;
        w.i32(tokens.len() as i32).map_err(io)?;
        for token in tokens.iter().flatten() {
            w.u32(token.len() as u32).map_err(io)?;
            w.out.write_all(token).map_err(io)?;
        }

        for (done, name) in names.iter().enumerate() {
            let Some(target) = whisper_name(name) else { continue };
            let view = tensors.tensor(name).map_err(|e| format!("{name}: {e}"))?;
            let values = as_f32(&view).map_err(|e| format!("{name}: {e}"))?;
            // ggml lists dimensions innermost first.
            let mut shape: Vec<i32> = view.shape().iter().rev().map(|&d| d as i32).collect();
            let is_convolution_bias = target.starts_with("encoder.conv") && target.ends_with(".bias");
            if is_convolution_bias {
                shape.insert(0, 1);
            }
            let is_convolution = target.starts_with("encoder.conv") && target.ends_with(".weight");
            let tensor_type = if target.ends_with("positional_embedding") || shape.len() == 1 || is_convolution_bias {
                sys::ggml_type_GGML_TYPE_F32
            } else if is_convolution {
                sys::ggml_type_GGML_TYPE_F16
            } else {
                kind.matrices
            };

            w.i32(shape.len() as i32).map_err(io)?;
            w.i32(target.len() as i32).map_err(io)?;
            w.i32(tensor_type as i32).map_err(io)?;
            for dimension in &shape {
                w.i32(*dimension).map_err(io)?;
            }
            w.out.write_all(target.as_bytes()).map_err(io)?;
            if tensor_type == sys::ggml_type_GGML_TYPE_F32 {
                w.f32s(&values).map_err(io)?;
            } else if tensor_type == sys::ggml_type_GGML_TYPE_F16 {
                let mut halves = vec![0u16; values.len()];
                unsafe { sys::ggml_fp32_to_fp16_row(values.as_ptr(), halves.as_mut_ptr(), values.len() as i64) };
                for half in halves {
                    w.out.write_all(&half.to_le_bytes()).map_err(io)?;
                }
            } else {
                let row = shape[0] as i64;
                let rows = values.len() as i64 / row;
                let bytes = unsafe { sys::ggml_row_size(tensor_type, row) } * rows as usize;
                let mut quantised = vec![0u8; bytes];
                let size = unsafe {
                    sys::ggml_quantize_chunk(
                        tensor_type,
                        values.as_ptr(),
                        quantised.as_mut_ptr().cast(),
                        0,
                        rows,
                        row,
                        std::ptr::null(),
                    )
                };
                w.out.write_all(&quantised[..size]).map_err(io)?;
            }
            progress(((done + 1) * 100 / names.len()) as u32);
        }
        let file = w.out.into_inner().map_err(|e| format!("{}: {}", partial.display(), e.error()))?;
        file.sync_all().map_err(io)?;
        Ok(())
    })();
    if let Err(message) = written {
        let _ = std::fs::remove_file(&partial);
        return Err(message);
    }
    std::fs::rename(&partial, output).map_err(|e| {
        let _ = std::fs::remove_file(&partial);
        format!("{}: {e}", output.display())
    })
}
