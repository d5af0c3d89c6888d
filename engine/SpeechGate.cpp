#include "engine/SpeechGate.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

namespace Tessary::Engine {

std::optional<SpeechSpan> SpeechGate::speech(std::span<const int16_t> samples, int sampleRate) const
{
    const size_t frame = std::max<size_t>(1, size_t(frameSeconds * sampleRate));
    const size_t frames = samples.size() / frame;
    if (frames == 0)
        return std::nullopt;
    std::vector<double> levels(frames);
    for (size_t i = 0; i < frames; ++i) {
        double energy = 0;
        for (const int16_t sample : samples.subspan(i * frame, frame))
            energy += double(sample) * sample;
        const double rms = std::sqrt(energy / double(frame)) / 32768.0;
        levels[i] = rms > 0 ? 20 * std::log10(rms) : -200;
    }
    // The noise floor: the level the quietest tenth of the frames stays under.
    std::vector<double> sorted = levels;
    const size_t quiet = frames / 10;
    std::nth_element(sorted.begin(), sorted.begin() + long(quiet), sorted.end());
    const double threshold = std::max(absoluteFloorDb, sorted[quiet] + marginDb);

    size_t loud = 0, voiced = 0, first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (levels[i] <= threshold)
            continue;
        ++loud;
        first = std::min(first, i);
        last = i;
        if (periodicity(samples, i * frame, frame, sampleRate) >= voicingCorrelation)
            ++voiced;
    }
    if (double(loud * frame) < minimumSpeechSeconds * sampleRate ||
        double(voiced * frame) < minimumVoicedSeconds * sampleRate)
        return std::nullopt;
    const size_t padding = size_t(paddingSeconds * sampleRate);
    SpeechSpan span;
    span.begin = first * frame > padding ? first * frame - padding : 0;
    span.end = std::min(samples.size(), (last + 1) * frame + padding);
    return span;
}

double SpeechGate::periodicity(std::span<const int16_t> samples, size_t at, size_t length, int sampleRate)
{
    const size_t shortest = size_t(sampleRate / 400), longest = size_t(sampleRate / 60);
    if (at == 0 || at + length + longest + 2 > samples.size())
        return 0;
    // Pre-emphasised (first difference), so that the rumble of low noise,
    // whose samples follow one another closely at every lag, does not pass
    // for a voice's period.
    std::vector<double> x(length + longest + 2);
    for (size_t n = 0; n < x.size(); ++n)
        x[n] = double(samples[at + n]) - 0.95 * samples[at + n - 1];
    const auto energy = [&](size_t from) {
        double sum = 0;
        for (size_t n = 0; n < length; ++n)
            sum += x[from + n] * x[from + n];
        return sum;
    };
    const double own = energy(0);
    if (own <= 0)
        return 0;
    double best = 0;
    double shifted = energy(shortest);
    // Every other lag: a voice's period spans many samples, so its peak
    // stays in reach.
    for (size_t lag = shortest; lag <= longest; lag += 2) {
        double product = 0;
        for (size_t n = 0; n < length; ++n)
            product += x[n] * x[n + lag];
        if (shifted > 0)
            best = std::max(best, product / std::sqrt(own * shifted));
        // The window shifted by two samples.
        shifted += x[lag + length] * x[lag + length] + x[lag + length + 1] * x[lag + length + 1] - x[lag] * x[lag] -
                   x[lag + 1] * x[lag + 1];
    }
    return best;
}

namespace {

// Lower-case ASCII letters and digits of `text` alone, accents folded to
// their letter for the few French ones these phrases hold.
std::string letters(std::string_view text)
{
    static constexpr std::array<std::pair<std::string_view, char>, 8> folded{{
        {"é", 'e'}, {"è", 'e'}, {"ê", 'e'}, {"à", 'a'}, {"â", 'a'}, {"ç", 'c'}, {"î", 'i'}, {"ô", 'o'}}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool matched = false;
        for (const auto &[accented, letter] : folded) {
            if (text.substr(i, accented.size()) == accented) {
                out += letter;
                i += accented.size();
                matched = true;
                break;
            }
        }
        if (matched)
            continue;
        const unsigned char c = static_cast<unsigned char>(text[i++]);
        if (std::isalnum(c))
            out += char(std::tolower(c));
    }
    return out;
}

// Sound descriptions: text between [ ], ( ) or * *.
std::string withoutDescriptions(const std::string &text)
{
    std::string out;
    char closing = 0;
    for (const char c : text) {
        if (closing) {
            if (c == closing)
                closing = 0;
            continue;
        }
        if (c == '[' || c == '(' || c == '*') {
            closing = c == '[' ? ']' : c == '(' ? ')' : '*';
            continue;
        }
        out += c;
    }
    return out;
}

} // namespace

std::string withoutInventedText(const std::string &text)
{
    // Their letters alone, as letters() leaves them. Short words a person
    // may well dictate ("Merci.", "Thank you.") are not among them: the gate
    // and the no-speech probability keep those from silence.
    static constexpr std::array<std::string_view, 12> invented{
        "soustitresrealisesparlacommunautedamaraorg",
        "soustitresrealisesparlacommunautedamara",
        "soustitragestf501",
        "soustitragest501",
        "soustitragefrancaisstf",
        "mercidavoirregarde",
        "mercidavoirregardecettevideo",
        "thankyouforwatching",
        "thanksforwatching",
        "pleasesubscribe",
        "subtitlesbytheamaraorgcommunity",
        "abonnezvous",
    };
    const std::string spoken = withoutDescriptions(text);
    const std::string key = letters(spoken);
    if (key.empty() || std::find(invented.begin(), invented.end(), key) != invented.end())
        return {};
    // Trimmed of the spaces a removed description leaves.
    const size_t begin = spoken.find_first_not_of(" \t\n");
    const size_t end = spoken.find_last_not_of(" \t\n");
    std::string out;
    bool space = false;
    for (const char c : spoken.substr(begin, end - begin + 1)) {
        if (c == ' ' || c == '\t' || c == '\n') {
            space = true;
            continue;
        }
        if (space && !out.empty())
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

} // namespace Tessary::Engine

namespace Tessary::Engine {

std::string withoutLoops(const std::string &text)
{
    // The words as written, and as compared.
    std::vector<std::string> written, compared;
    for (size_t at = 0; at < text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        if (end > at) {
            written.push_back(text.substr(at, end - at));
            compared.push_back(letters(std::string_view(text).substr(at, end - at)));
        }
        at = end + 1;
    }
    constexpr size_t times = 3;
    bool looped = false;
    for (size_t length = 1; length * 2 <= compared.size(); ++length) {
        for (size_t start = 0; start + length * 2 <= compared.size(); ++start) {
            size_t repeated = 1;
            while (start + length * (repeated + 1) <= compared.size() &&
                   std::equal(compared.begin() + long(start), compared.begin() + long(start + length),
                              compared.begin() + long(start + length * repeated)))
                ++repeated;
            // One word thrice ("non, non, non") or a short phrase twice
            // ("très bien, très bien") a person says; a phrase of four words
            // or more twice, of two or three thrice, or one word six times, a
            // loop does: its copies after the first go.
            const size_t loop = length >= 4 ? 2 : length >= 2 ? times : 6;
            if (repeated < loop)
                continue;
            const auto from = long(start + length), to = long(start + length * repeated);
            written.erase(written.begin() + from, written.begin() + to);
            compared.erase(compared.begin() + from, compared.begin() + to);
            looped = true;
        }
    }
    if (!looped)
        return text;
    std::string out;
    for (const std::string &word : written)
        out += (out.empty() ? "" : " ") + word;
    return out;
}

} // namespace Tessary::Engine
