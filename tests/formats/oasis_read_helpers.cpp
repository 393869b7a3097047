/*
 * Writes OASIS fixture bytes to a scratch file and reads it into a library, capturing stdout and
 * turning a thrown Error into a result field. ReadOasisInto only writes the file, then defers to
 * ReadOasisFileInto, which runs head then body inside a LibraryLoad.
 */
#include "formats/oasis_read_helpers.h"

#include <fstream>
#include <optional>

#include "foundation/error.h"
#include "support/stdout_capture.h"

namespace velmar::test {

OasisReadResult ReadOasisInto(LibDB& lib, const std::string& dir,
                              const std::vector<uint8_t>& bytes,
                              const OasisReadOptions& options) {
  const std::string path = dir + "/input.oas";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  return ReadOasisFileInto(lib, path, options);
}

OasisReadResult ReadOasisFileInto(LibDB& lib, const std::string& path,
                                  const OasisReadOptions& options) {
  OasisReadResult result;
  StdoutCapture capture;
  OasisFile reader;
  reader.maxRepetitionInstances = options.maxInstances;
  reader.repetitionInstancesPerByte = options.instancesPerByte;
  try {
    reader.OpenInput(path);
    LibraryLoad load(lib);
    reader.ReadHead(&lib);
    if (!lib.OpenNewDataFile()) throw Error("cannot open data file", "TEST");
    // Filter and map are set only when non-empty; the reader keeps pointers into options, which
    // outlive the read.
    if (!options.filter.empty()) reader.layerFilter = &options.filter;
    if (!options.map.empty()) reader.layerMap = &options.map;
    reader.cellPrefix = options.prefix;
    reader.ReadBody();
    // Reached only when ReadHead and ReadBody return without throwing.
    load.Commit();
    result.ok = true;
  } catch (const Error& e) {
    result.error = e.Message();
    // A null unit becomes an empty string.
    result.unit = e.Unit() ? e.Unit() : "";
  }
  // Copied after the try, so a failed read also reports counters and output.
  result.counters = reader.counters;
  result.badLayers = reader.badLayerElements;
  result.output = StopWithoutMemoryLine(capture);
  return result;
}

}  // namespace velmar::test
