// API: exporting the current library as a layout file.

#include <map>
#include <memory>
#include <string>

#include "command/api.h"
#include "command/api_library_support.h"
#include "command/layout_export.h"
#include "formats/gds_writer.h"
#include "formats/oasis_file.h"
#include "foundation/error.h"
#include "layoutdb/atomic_file.h"
#include "layoutdb/lib_db.h"

namespace velmar {

using namespace api_support;

namespace {

// GDSII output: the writer is made (its file created) at once.
class GdsExport : public LayoutExport {
 public:
  // Only stores the settings; the writer, and with it the output file, is made later in Create.
  GdsExport(std::string path, bool gzip, int vertexLimit)
      : path_(std::move(path)), gzip_(gzip), vertexLimit_(vertexLimit) {}
  // GdsExport leaves createsBeforeUpdate as LayoutExport sets it. When that flag is set,
  // ExportLibrary calls Create before UpdateLibrary, so the file exists even when the export is
  // later skipped.
  void Create(const LayerKeySet* filter,
              const std::map<LayerKey, LayerKey>* map) override {
    writer_ = std::make_unique<GdsWriter>(path_, gzip_);
    writer_->SetVertexLimit(vertexLimit_);
    // Null filter or map means every layer, unrenamed (see ExportLibrary). The writer keeps the
    // pointers, so opLayers and layerMap must stay unchanged until Write returns.
    writer_->layerFilter = filter;
    writer_->layerMap = map;
  }
  // Needs Create first, since writer_ stays null until then.
  void Write(LibDB& lib) override {
    writer_->WriteLibrary(&lib);
    writer_->Finish();
  }

 private:
  std::string path_;
  bool gzip_;
  int vertexLimit_;
  std::unique_ptr<GdsWriter> writer_;
};

// OASIS output: the file is created only after the library update, then
// written whole to a temporary file that replaces the target when complete.
class OasisExport : public LayoutExport {
 public:
  explicit OasisExport(std::string path) : path_(std::move(path)) {
    // With the flag cleared, ExportLibrary calls Create only after the update and the layer check,
    // so a skipped export makes no file.
    createsBeforeUpdate = false;
  }
  void Create(const LayerKeySet* filter,
              const std::map<LayerKey, LayerKey>* map) override {
    filter_ = filter;
    map_ = map;
    file_ = std::make_unique<AtomicFile>(path_, "OASISOUT",
                                         "Cannot open file " + path_ + "!");
    // WriteOasisFile opens the temporary file by its path, so this object's own descriptor is
    // closed first.
    file_->CloseDescriptor();
  }
  void Write(LibDB& lib) override {
    try {
      WriteOasisFile(lib, file_->TempPath(), filter_, map_);
    } catch (const Error& e) {
      // Rethrows with the message passed through file_->Reported, keeping unit and code. Commit is
      // then never reached, so the target is not replaced.
      throw Error(file_->Reported(e.Message()), e.Unit(), e.Code());
    }
    file_->Commit("Cannot write file " + path_ + "!");
  }

 private:
  std::string path_;
  const LayerKeySet* filter_ = nullptr;
  const std::map<LayerKey, LayerKey>* map_ = nullptr;
  std::unique_ptr<AtomicFile> file_;  // removes its temporary file unless committed
};

// True when some key of the set is in the library's layer table.
bool AnyLayerPresent(const LibDB& lib, const std::set<int>& keys) {
  // An empty set gives false.
  for (int key : keys)
    if (lib.layers.count(key) != 0) return true;
  return false;
}

}  // namespace

// Returns 1 on success or deliberate skip, and 0 on refusal or error. Errors are printed here, not
// propagated.
int API::ExportLibrary(const char* echo, const char* fname,
                       const char* skipMessage, LayoutExport& out) {
  PrintMessage(echo, API::DateText(), fname);
  RequireLibrary();
  if (RefuseLibraryOutput(fname)) return 0;
  LibDB& lib = *currentLib;
  // An empty opLayers or layerMap becomes null, meaning no filtering or no renaming.
  const LayerKeySet* filter = opLayers.empty() ? nullptr : &opLayers;
  const std::map<LayerKey, LayerKey>* map = layerMap.empty() ? nullptr : &layerMap;
  try {
    if (out.createsBeforeUpdate) out.Create(filter, map);
    UpdateLibrary();
    if (!lib.HasFlags(LibDB::InfoRead)) lib.ReadInfo();
    // Layer info must be read first because the check uses lib.layers. A skip still returns 1.
    if (!opLayers.empty() && !AnyLayerPresent(lib, opLayers)) {
      PrintMessage("%s", skipMessage);
      return 1;
    }
    // Names are read only when the export goes ahead.
    if (!lib.HasFlags(LibDB::NamesRead)) lib.ReadNames();
    if (!out.createsBeforeUpdate) out.Create(filter, map);
    out.Write(lib);
    return 1;
  } catch (const Error& e) {
    PrintError(e);
    return 0;
  }
}

int API::WriteGds(const char* gdsName, int gz) {
  // A null name becomes an empty string, and any nonzero gz selects compression.
  GdsExport out(gdsName != nullptr ? gdsName : "", gz != 0, tech.maxVertice);
  return ExportLibrary("\n%sWriting GDS %s\n", gdsName,
                       "No defined layers exist, skipping GDSOut\n", out);
}

int API::WriteOasis(const char* fname) {
  OasisExport out(fname != nullptr ? fname : "");
  return ExportLibrary("\n%sWriting OASIS %s\n", fname,
                       "No defined layers exist, skipping OASISOut\n", out);
}

}  // namespace velmar
