/*
 * Builds the recogniser for the configured backend, owned by the caller and used through the
 * Recogniser interface.
 */
#include "engine/Recogniser.h"

#include "engine/CommandRecogniser.h"
#include "engine/Configuration.h"
#include "engine/PocketSphinxRecogniser.h"
#include "engine/WhisperRecogniser.h"

namespace Tessary::Engine {

std::unique_ptr<Recogniser> makeRecogniser(const Configuration &configuration)
{
    if (configuration.backend == Configuration::Backend::command)
        return std::make_unique<CommandRecogniser>(configuration.command);
    if (configuration.backend == Configuration::Backend::whisper)
        return std::make_unique<WhisperRecogniser>(configuration.whisper, configuration.language);
    // Any backend value not matched above ends here; construction only stores the settings, so
    // missing model files surface in load().
    return std::make_unique<PocketSphinxRecogniser>(configuration.pocketsphinx);
}

} // namespace Tessary::Engine
