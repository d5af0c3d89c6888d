/*
 * Reduces transcripts to comparable words and counts the edits between them, adding the counts up
 * over many recordings. WordErrors::add passes both texts through the same scoredWords, so case
 * and punctuation never count as errors, and sums errors and reference words separately, so a long
 * recording weighs more than a short one.
 */
#include "WordErrors.h"

#include <QString>

#include <algorithm>
#include <map>

namespace TessaryBench {

std::vector<std::string> scoredWords(const std::string &text)
{
    // Abbreviations written out, as the references spell them.
    static const std::map<std::string, std::string> spelt{{"mr", "mister"}, {"mrs", "missus"}};
    std::vector<std::string> words;
    QString word;
    const auto end = [&] {
        if (word.isEmpty())
            return;
        const std::string lower = word.toLower().toStdString();
        const auto written = spelt.find(lower);
        words.push_back(written == spelt.end() ? lower : written->second);
        word.clear();
    };
    for (const QChar c : QString::fromStdString(text)) {
        if (c.isLetterOrNumber())
            word += c;
        else if ((c == u'\'' || c == u'’') && !word.isEmpty())
            word += u'\'';
        else
            end();
    }
    // A text that ends in a letter has no separator left to close its last word.
    end();
    return words;
}

size_t editDistance(const std::vector<std::string> &said, const std::vector<std::string> &heard)
{
    std::vector<size_t> row(heard.size() + 1);
    for (size_t j = 0; j <= heard.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= said.size(); ++i) {
        // Keeps row i - 1 while row is overwritten. Said "a b", heard "a": the rows go [0,1],
        // [1,0], [2,1], so 1 deletion.
        std::vector<size_t> previous = row;
        row[0] = i;
        for (size_t j = 1; j <= heard.size(); ++j)
            row[j] = std::min({previous[j] + 1, row[j - 1] + 1, previous[j - 1] + (said[i - 1] != heard[j - 1])});
    }
    return row[heard.size()];
}

size_t WordErrors::add(const std::string &said, const std::string &heard)
{
    const std::vector<std::string> reference = scoredWords(said);
    const size_t found = editDistance(reference, scoredWords(heard));
    errors += found;
    words += reference.size();
    return found;
}

} // namespace TessaryBench
