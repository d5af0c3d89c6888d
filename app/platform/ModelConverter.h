#pragma once

#include "models/ModelDownloader.h"

#include <QString>

namespace Tessary::ModelConverter {

// The engine's converter as a ModelDownloader::Converter: runs
// `<engine> --convert <folder> <output> --type q8_0`, reads its "progress N"
// lines from standard error, kills it when stopped, and throws
// ModelConversionError with its last line of standard error when it fails.
ModelDownloader::Converter engine(QString executable);

} // namespace Tessary::ModelConverter
