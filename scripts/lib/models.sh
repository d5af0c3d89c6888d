# Whisper models for the tests, sourced by scripts/test and scripts/bench:
# the smallest model that shows each behaviour, downloaded once from Hugging
# Face's hub (pinned commit, every file checked against its SHA-256) into a
# cache outside the tree, converted there by the engine, and reused.

tessary_models_cache=${XDG_CACHE_HOME:-$HOME/.cache}/tessary-tests

# prepare_model NAME REPOSITORY COMMIT FILE=SHA256…: exports TESSARY_TEST_MODELS,
# the folder that then holds ggml-NAME-q8_0.bin.
prepare_model() {
  local name=$1 repository=$2 commit=$3
  shift 3
  local checkpoint="$tessary_models_cache/checkpoints/whisper-$name"
  local models="$tessary_models_cache/models"
  local model="$models/ggml-$name-q8_0.bin"
  local engine="${build:?}/engine/tessary-engine"
  export TESSARY_TEST_MODELS="$models"
  mkdir -p "$checkpoint" "$models"
  local entry file sum
  for entry in "$@"; do
    file=${entry%%=*}
    sum=${entry#*=}
    if ! echo "$sum  $checkpoint/$file" | sha256sum --check --status 2>/dev/null; then
      echo "models: downloading $repository/$file"
      curl -fsSL --retry 2 -o "$checkpoint/$file.part" "https://huggingface.co/$repository/resolve/$commit/$file"
      echo "$sum  $checkpoint/$file.part" | sha256sum --check --status ||
        { echo "models: $repository/$file: checksum does not match" >&2; rm -f "$checkpoint/$file.part"; return 1; }
      mv "$checkpoint/$file.part" "$checkpoint/$file"
      rm -f "$model"
    fi
  done
  # Converted anew whenever the engine's converter is newer than the file.
  if [ ! -s "$model" ] || [ "$engine" -nt "$model" ]; then
    local said="$models/convert-$name.log"
    if ! "$engine" --convert "$checkpoint" "$model" 2>"$said"; then
      echo "models: cannot convert $checkpoint into $model:" >&2
      grep -v '^progress ' "$said" >&2
      return 1
    fi
  fi
}

prepare_test_models() {
  # One preparation at a time on the one cache: suites of other trees may
  # start together, and two conversions into the same file spoil each other.
  mkdir -p "$tessary_models_cache"
  local lock
  exec {lock}>"$tessary_models_cache/.lock"
  flock "$lock"
  prepare_model tiny openai/whisper-tiny 169d4a4341b33bc18d8881c4b69c2e104e1cc0af \
    config.json=ffdccec4f3211f4c63310f2b7098f309fe70f3952cedc5e4d11e43f5b2379b98 \
    vocab.json=8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9 \
    preprocessor_config.json=9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666 \
    model.safetensors=7ebd0e69e78190ffe1438491fa05cc1f5c1aa3a4c4db3bc1723adbb551ea2395
  # French needs small: tiny and base do not understand espeak-ng's French.
  prepare_model small openai/whisper-small 973afd24965f72e36ca33b3055d56a652f456b4d \
    config.json=e6a2b489da1b5aed65a8eb8d1e7466fa867ad5643a8bc138ba708bd56b2875c4 \
    vocab.json=8f680bba319e01a653d2e8a5dbc17a9157179e0576e6ce74ce0c06356c6e24f9 \
    preprocessor_config.json=9b5cd03a36fbb8a627c64d98a5b5b126ead95a77720723944487311f0110b666 \
    model.safetensors=1d7734884874f1a1513ed9aa760a4f8e97aaa02fd6d93a3a85d27b2ae9ca596b
  exec {lock}>&-
}
