// OASIS reader: the file frame, name records, cells, placements, geometry
// records and their repetitions, into a library through the cell-record
// writer of the layout database.

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>

#include "formats/oasis_file.h"
#include "formats/stream_read_end.h"
#include "foundation/error.h"
#include "geometry/point_list_edit.h"
#include "geometry/segment_geometry.h"
#include "layoutdb/db_cell.h"
#include "layoutdb/db_polygon.h"
#include "layoutdb/lib_db.h"
#include "layoutdb/path_outline.h"
#include "layoutdb/shape_list.h"

namespace velmar {

namespace {

// Unit named in every error of the reader; ReadHead also sets it on the stream and passes it to
// TakeFileUnits and FinishStreamRead, so end-of-file and library errors of a read carry the same
// unit.
constexpr const char* kUnit = "OASISIN";
// Compared with the first 13 bytes of the file; the string is exactly 13 characters long, so it
// matches the GetBlock buffer byte for byte.
constexpr const char* kMagic = "%SEMI-OASIS\r\n";
// EmitGrid cuts a placement grid into blocks of at most this many elements along each axis,
// because AddReference takes its columns and rows as int16.
constexpr int32_t kMaxArrayCount = 32767;  // columns and rows are int16

// Every refusal of the reader goes through here; being noreturn, a Fail inside a switch case needs
// no break after it.
[[noreturn]] void Fail(const std::string& message) { throw Error(message, kUnit); }

// Record ids.
enum : uint64_t {
  // Record ids as SEMI P39 numbers them. ReadCellElements hands ids 1-14, 30 and 31 back to
  // ReadTopRecords, which either handles them or refuses them.
  kPad = 0, kStart = 1, kEnd = 2, kCellNameImplicit = 3, kCellNameExplicit = 4,
  kTextStringImplicit = 5, kTextStringExplicit = 6, kPropNameImplicit = 7,
  kPropNameExplicit = 8, kPropStringImplicit = 9, kPropStringExplicit = 10,
  kLayerName = 11, kTextLayerName = 12, kCellByNumber = 13, kCellByName = 14,
  kXyAbsolute = 15, kXyRelative = 16, kPlacement = 17, kPlacementMag = 18,
  kText = 19, kRectangle = 20, kPolygon = 21, kPath = 22, kTrapezoid = 23,
  kTrapezoidA = 24, kTrapezoidB = 25, kCTrapezoid = 26, kCircle = 27,
  kProperty = 28, kPropertyRepeat = 29, kXName = 30, kXNameExplicit = 31,
  kXElement = 32, kXGeometry = 33, kCBlock = 34,
};

// Indexes kKindWord and kAngleWord and selects the counter in EmitShape; the values match the
// shape kinds listed at OasisFile::EmitShape.
enum ShapeKind { kRect = 0, kPoly = 1, kPathShape = 2, kTrap = 3, kCTrap = 4, kCirc = 5 };

// Shape names used in the point/line report and as the record name given to CheckInstances.
const char* const kKindWord[] = {"rectangle", "polygon", "path", "trapezoid", "ctrapezoid",
                                 "circle"};
// Inserted after "Arbitrary angle" in StoreRing's report, so a polygon reads "Arbitrary angle at
// ..." and a path reads "Arbitrary angle path at ...". The circle entry is never used, because
// circles return before that report.
const char* const kAngleWord[] = {"", "", " path", " trapezoid", " ctrapezoid", ""};

// Rounds half away from zero.
double RoundHalfAway(double v) { return v < 0 ? -std::floor(0.5 - v) : std::floor(v + 0.5); }

// A value that must fit int32 (a dimension, half-width or extension).
int32_t Int32Field(int64_t v, const char* what) {
  // For example, a PATH extension read as 2^31 throws "PATH extension out of range" rather than
  // wrapping when it is narrowed.
  if (v < INT32_MIN || v > INT32_MAX) Fail(std::string(what) + " out of range");
  return int32_t(v);
}

// The vertices of CTRAPEZOID type t with width w and height h, relative to
// its position, in SEMI P39 order (2 * w and 2 * h fit int64).
int CTrapezoidRing(int t, int64_t w, int64_t h, int64_t (*out)[2]) {
  // A local pair type, so that each case can give its vertices as a brace list.
  struct V { int64_t x, y; };
  // Copies the listed vertices in order into out and returns their count, 3 or 4; out must have
  // room for four rows.
  auto set = [&](std::initializer_list<V> vs) {
    int n = 0;
    for (const V& v : vs) {
      out[n][0] = v.x;
      out[n][1] = v.y;
      ++n;
    }
    return n;
  };
  // Example: type 0 with w = 10 and h = 4 gives (0, 0), (10, 0), (6, 4), (0, 4). Types 16-23 are
  // triangles with three vertices, 24 is the w by h rectangle, and 25 is the w by w square.
  switch (t) {
    case 0: return set({{0, 0}, {w, 0}, {w - h, h}, {0, h}});
    case 1: return set({{0, 0}, {w - h, 0}, {w, h}, {0, h}});
    case 2: return set({{0, 0}, {w, 0}, {w, h}, {h, h}});
    case 3: return set({{h, 0}, {w, 0}, {w, h}, {0, h}});
    case 4: return set({{0, 0}, {w, 0}, {w - h, h}, {h, h}});
    case 5: return set({{h, 0}, {w - h, 0}, {w, h}, {0, h}});
    case 6: return set({{0, 0}, {w - h, 0}, {w, h}, {h, h}});
    case 7: return set({{h, 0}, {w, 0}, {w - h, h}, {0, h}});
    case 8: return set({{0, 0}, {w, 0}, {w, h - w}, {0, h}});
    case 9: return set({{0, 0}, {w, 0}, {w, h}, {0, h - w}});
    case 10: return set({{0, 0}, {w, w}, {w, h}, {0, h}});
    case 11: return set({{0, w}, {w, 0}, {w, h}, {0, h}});
    case 12: return set({{0, 0}, {w, w}, {w, h - w}, {0, h}});
    case 13: return set({{0, w}, {w, 0}, {w, h}, {0, h - w}});
    case 14: return set({{0, 0}, {w, w}, {w, h}, {0, h - w}});
    case 15: return set({{0, w}, {w, 0}, {w, h - w}, {0, h}});
    case 16: return set({{0, 0}, {w, 0}, {0, w}});
    case 17: return set({{0, 0}, {w, w}, {0, w}});
    case 18: return set({{0, 0}, {w, 0}, {w, w}});
    case 19: return set({{0, w}, {w, 0}, {w, w}});
    case 20: return set({{0, 0}, {2 * h, 0}, {h, h}});
    case 21: return set({{0, h}, {h, 0}, {2 * h, h}});
    case 22: return set({{0, 0}, {w, w}, {0, 2 * w}});
    case 23: return set({{0, w}, {w, 0}, {w, 2 * w}});
    case 24: return set({{0, 0}, {w, 0}, {w, h}, {0, h}});
    // ReadCTrapezoid refuses types above 25, and an unset type throws through RequireModal, so
    // only type 25 arrives here.
    default: return set({{0, 0}, {w, 0}, {w, w}, {0, w}});  // 25
  }
}

// CTRAPEZOID types that take the width / the height.
bool CTrapezoidUsesWidth(int t) { return t != 20 && t != 21; }
// Matches CTrapezoidRing: types 16-19, 22, 23 and 25 use only w, and types 20 and 21 use only h,
// so the field they ignore is not required.
bool CTrapezoidUsesHeight(int t) {
  return !((t >= 16 && t <= 19) || t == 22 || t == 23 || t == 25);
}

// A modal field of a record: when the record carries it (present), read
// stores it and the modal variable counts as set; otherwise the value in force
// is used, which must have been set when the record needs it (required).
template <typename ReadField>
void ModalField(OasisFile& file, bool present, OasisModal variable, const char* record,
                ReadField read, bool required = true) {
  // read runs before SetModal, so a read that throws leaves the variable's set bit as it was.
  if (present) {
    read();
    file.SetModal(variable);
  } else if (required) {
    file.RequireModal(variable, record);
  }
}

}  // namespace

// --- The file ----------------------------------------------------------------------

void OasisFile::Read(const std::string& path, LibDB* lib) {
  // ReadHead must come first: it sets library and the unit that ReadBody relies on.
  OpenInput(path);
  ReadHead(lib);
  ReadBody();
}

void OasisFile::ReadHead(LibDB* lib) {
  // Stored before anything else, since ReadBody and every helper reach the library through this
  // member.
  library = lib;
  // From here on, stream errors such as the end of the file report the unit OASISIN.
  stream.unit = kUnit;
  // A file shorter than 13 bytes fails the same way as a wrong magic.
  char magic[13];
  if (stream.GetBlock(magic, sizeof magic) != sizeof magic ||
      std::string_view(magic, sizeof magic) != kMagic) {
    Fail("Invalid Magic");
  }
  // The first record after the magic must be START (id 1).
  if (ReadUnsigned64() != kStart) Fail("Invalid Start");
  // The version string is dropped unchecked.
  SkipString();  // version
  const double unit = ReadReal();
  // unit is database units per micron. It must be positive and finite, and so must the metres per
  // unit (1e-6 / unit) together with its inverse scaled by 1e-9. NaN fails the first test.
  // Example: 1000 gives 1e-9 m per unit; a unit near 1e-310 makes 1e-6 / unit infinite and is
  // refused.
  if (!(unit > 0) || !std::isfinite(unit) || !std::isfinite(1e-6 / unit) ||
      !(1e-6 / unit > 0) || !std::isfinite(1e-9 / (1e-6 / unit))) {
    char message[96];
    std::snprintf(message, sizeof message, "Invalid database unit %g per micron", unit);
    Fail(message);
  }
  // 0 means the table offsets follow here in START; 1 means they follow in END (ReadEnd).
  const uint64_t flag = ReadUnsigned64();
  if (flag > 1) Fail("Invalid table offset flag");
  tableOffsetFlag = int32_t(flag);
  if (tableOffsetFlag == 0) {
    // Twelve unsigned integers of table offsets, read and dropped.
    for (int i = 0; i < 12; ++i) ReadUnsigned64();
  }
  const double meters = 1e-6 / unit;
  PrintMessage("DB unit=%e meter\n", meters);
  // A library that holds cells refuses a file in another unit.
  library->TakeFileUnits(1.0 / unit, meters, kUnit);
}

void OasisFile::ReadBody() {
  // Every count and map of the read starts fresh here, before any record is read.
  counters = OasisCounters();
  implicitCellNames = implicitTextStrings = 0;
  explicitCellNames_ = explicitTextStrings_ = 0;
  badLayerElements = badLayerReports = refAngleReports = 0;
  referenceCells.clear();
  nameCells_.clear();
  named_.clear();
  // Cells that this read adds get ids from here on; named_ holds one entry per cell added by the
  // read, indexed by id - firstReadId_.
  firstReadId_ = int32_t(library->cells.size());
  currentDefinition = nullptr;
  cell_ = nullptr;
  cellId_ = -1;
  progress = 0.0;
  definitionsBefore_ = library->cellDefs.size();
  repetitionInstances_ = 0;
  // A negative file size counts as 0 bytes.
  const int64_t bytes = std::max<int64_t>(stream.fileSize, 0);
  // The bound is the larger of the fixed limit and the per-byte allowance. Example: a
  // 1,048,576-byte file at 256 per byte allows 268,435,456, more than 2^26 = 67,108,864. The
  // division test keeps bytes * per-byte from overflowing and caps the bound at INT64_MAX - 1.
  instanceBound_ = maxRepetitionInstances;
  if (repetitionInstancesPerByte > 0 &&
      bytes > (INT64_MAX - 1) / repetitionInstancesPerByte) {
    instanceBound_ = INT64_MAX - 1;
  } else {
    instanceBound_ = std::max(instanceBound_, bytes * repetitionInstancesPerByte);
  }

  ReadTopRecords();

  // Every cell of the file must have a name by now.
  for (size_t i = 0; i < named_.size(); ++i) {
    // A zero entry is a cell created by CellByNumber that no CELLNAME named. The loop finds its
    // number for the message; CellByNumber always mapped one to that id.
    if (named_[i]) continue;
    uint64_t number = 0;
    for (const auto& [n, id] : referenceCells) {
      if (id == firstReadId_ + int32_t(i)) number = n;
    }
    Fail("Cell with reference number " + std::to_string(number) + " has no name");
  }

  ReportProcessMemory();
  PrintReadReportHead(*library, definitionsBefore_, counters.redefinedCells);
  PrintMessage("  %d texts, %d circle, %d properties\n", counters.texts, counters.circles,
               counters.properties);
  PrintMessage("  %d polygon, %d path, %d box, %d trapezoid, %d 45, %d arbitrary angles\n",
               counters.polygons, counters.paths, counters.boxes, counters.trapezoids,
               counters.polygons45, counters.arbitraryAngles);
  ReadReportTail tail;
  tail.singleRefs = counters.singleRefs;
  tail.arrayRefs = counters.arrayRefs;
  tail.duplicateRefs = counters.duplicateRefs;
  tail.magnifiedRefs = counters.magnifiedRefs;
  tail.badLayerElements = badLayerElements;
  // True when any of the four problem counts passed the report limit, so the tail can say that
  // reports were cut short.
  tail.overLimit = counters.arbitraryAngles > problemReportLimit ||
                   counters.pointLineWarnings > problemReportLimit ||
                   badLayerReports > problemReportLimit || refAngleReports > problemReportLimit;
  PrintReadReportTail(tail);
  // Builds the hierarchy tables and directory files of the library (FinishStreamRead); the
  // magnified-reference count is passed along.
  FinishStreamRead(*library, counters.magnifiedRefs, kUnit);
}

void OasisFile::ReadTopRecords() {
  // Read before the loop because a cell hands back the id that ended it, and that id is handled
  // without reading another.
  uint64_t id = ReadUnsigned64();
  for (;;) {
    switch (id) {
      // PAD and PROPERTY-repeat (29) carry no fields.
      case kPad:
      case kPropertyRepeat:
        break;
      case kEnd:
        // Nothing after END is read.
        ReadEnd();
        return;
      case kCellNameImplicit:
      case kCellNameExplicit:
        ReadCellName(id == kCellNameExplicit);
        break;
      case kTextStringImplicit:
        // Implicit and explicit TEXTSTRING forms may not be mixed in one file; the strings are
        // skipped, since texts are never stored.
        if (explicitTextStrings_ > 0) Fail("TEXTSTRING without reference number after explicit ones");
        SkipString();
        ++implicitTextStrings;
        break;
      case kTextStringExplicit:
        if (implicitTextStrings > 0) Fail("TEXTSTRING with reference number after implicit ones");
        SkipString();
        // The reference number is read and dropped.
        ReadUnsigned64();
        ++explicitTextStrings_;
        break;
      case kPropNameImplicit:
      case kPropStringImplicit:
        SkipString();
        break;
      case kPropNameExplicit:
        SkipString();
        ReadUnsigned64();
        // Only explicit PROPNAME records are counted as properties here.
        ++counters.properties;
        break;
      case kPropStringExplicit:
        SkipString();
        ReadUnsigned64();
        break;
      case kLayerName:
      case kTextLayerName:
        ReadLayerName();
        break;
      case kXName:
      case kXNameExplicit:
        // XNAME: an attribute, a string, and for the explicit form a reference number, all
        // dropped.
        ReadUnsigned64();
        SkipString();
        if (id == kXNameExplicit) ReadUnsigned64();
        break;
      case kProperty:
        ReadProperty();
        break;
      case kCBlock:
        Fail("CBlock not supported yet");
      case kCellByNumber:
      case kCellByName: {
        int32_t cell;
        if (id == kCellByNumber) {
          // A reference number not yet met creates an unnamed cell that a later CELLNAME must
          // name.
          cell = CellByNumber(ReadUnsigned64());
        } else {
          cell = CellByName(ReadCellNameString());
        }
        // Order matters: BeginCell resets the modal state, ReadCellElements reads until a record
        // that does not belong to a cell, and FinishCell stores what was read.
        BeginCell(cell);
        id = ReadCellElements();
        FinishCell();
        continue;  // the record that ended the cell is handled next
      }
      default:
        // Cell-level records met outside a CELL (ids 15-27, 32, 33) fail here, as do START and ids
        // above 34.
        Fail("Unknown Record ID");
    }
    id = ReadUnsigned64();
  }
}

void OasisFile::ReadEnd() {
  // With offset flag 1 the twelve table-offset integers sit in END instead of START.
  if (tableOffsetFlag != 0) {
    for (int i = 0; i < 12; ++i) ReadUnsigned64();
  }
  SkipString();  // padding
  // Schemes 1 and 2 carry a four-byte signature.
  const uint64_t scheme = ReadUnsigned64();
  if (scheme > 2) Fail("Unknown validation scheme");
  // The signature is read, not checked.
  if (scheme != 0) {
    for (int i = 0; i < 4; ++i) ReadByte();
  }
}

void OasisFile::ReadLayerName() {
  // The name is dropped; then two intervals follow, each a type 0-4, where types 1-3 carry one
  // bound and type 4 carries two.
  SkipString();
  for (int interval = 0; interval < 2; ++interval) {
    const uint64_t type = ReadUnsigned64();
    if (type > 4) Fail("Error in LayerName");
    if (type >= 1) ReadUnsigned64();
    if (type == 4) ReadUnsigned64();
  }
}

void OasisFile::ReadProperty() {
  // Bit 0x04: a name follows, as a reference number when 0x02 is set, else as a string. Bit 0x08:
  // the last value list is reused. The high nibble is the value count, and 15 means the count
  // follows as an integer.
  const uint8_t info = ReadByte();
  if (info & 0x04) {
    if (info & 0x02) {
      ReadUnsigned64();
    } else {
      SkipString();
    }
  }
  if (info & 0x08) return;  // the last value list again
  uint64_t count = info >> 4;
  if (count == 15) count = ReadUnsigned64();
  for (uint64_t i = 0; i < count; ++i) ReadPropertyValue();
}

// --- Names and cells ----------------------------------------------------------------

std::string OasisFile::ReadCellNameString() {
  // The prefix is part of every name the read stores and looks up, so nameCells_ keys hold it too.
  std::string name = cellPrefix;
  name += ReadString();
  // A name holding a line break or NUL is refused.
  if (name.find('\n') != std::string::npos || name.find('\0') != std::string::npos) {
    Fail("Cell name holds a line break or NUL: " + name.substr(0, name.find_first_of("\n", 0)));
  }
  return name;
}

void OasisFile::ClaimName(const std::string& name) {
  const int32_t old = library->FindCellId(name);
  if (old < 0) return;
  // A cell id whose slot is empty was removed; releasing its name lets AddCell take it.
  if (library->cells[old] == nullptr) {
    // The name of a removed cell is free again.
    library->ReleaseCellName(name);
    return;
  }
  // A cell from before the read holds the name: it moves to the next free
  // name (it is placed by id, so its parents keep placing it).
  const std::string fresh = library->NextFreeCellName(name);
  PrintMessage("Warning: cell %s of the library renamed %s\n", name.c_str(), fresh.c_str());
  library->RenameCell(old, fresh);
}

int32_t OasisFile::CellByName(const std::string& name) {
  // A name already met in this read reuses its cell, so ClaimName only ever runs on names new to
  // the read.
  auto it = nameCells_.find(name);
  if (it != nameCells_.end()) return it->second;
  ClaimName(name);
  // A cell first met by name counts as named at once (named_ 1).
  const int32_t id = library->AddCell(name.c_str());
  nameCells_.emplace(name, id);
  named_.push_back(1);
  return id;
}

int32_t OasisFile::CellByNumber(uint64_t number) {
  auto it = referenceCells.find(number);
  if (it != referenceCells.end()) return it->second;
  // Created without a name; its named_ entry stays 0 until a CELLNAME names it, and ReadBody
  // refuses it at END otherwise.
  const int32_t id = library->AddCell(nullptr);
  referenceCells.emplace(number, id);
  named_.push_back(0);
  return id;
}

void OasisFile::ReadCellName(bool explicitNumber) {
  const std::string name = ReadCellNameString();
  uint64_t number;
  if (explicitNumber) {
    if (implicitCellNames > 0) Fail("CELLNAME with reference number after implicit ones");
    number = ReadUnsigned64();
    ++explicitCellNames_;
  } else {
    if (explicitCellNames_ > 0) Fail("CELLNAME without reference number after explicit ones");
    // Implicit numbers run 0, 1, 2 in CELLNAME order; the two forms may not be mixed.
    number = uint64_t(implicitCellNames++);
  }
  auto byNumber = referenceCells.find(number);
  auto byName = nameCells_.find(name);
  // Number not yet met. A cell already met by name takes the number, but one name may not have two
  // numbers. Example: a PLACEMENT names "A" first, then CELLNAME "A" 5 maps 5 to A's cell.
  if (byNumber == referenceCells.end()) {
    if (byName != nameCells_.end()) {
      // A cell met by name takes the number, unless it has another.
      for (const auto& [n, id] : referenceCells) {
        if (id == byName->second) {
          Fail("Cell " + name + " has two reference numbers");
        }
      }
      referenceCells.emplace(number, byName->second);
      return;
    }
    // Otherwise the name gets its cell (new, or one claimed from the library) and the number is
    // bound to it.
    const int32_t id = CellByName(name);
    referenceCells.emplace(number, id);
    return;
  }
  // The number was met first, through CellByNumber or an earlier CELLNAME.
  const int32_t id = byNumber->second;
  char& isNamed = named_[size_t(id - firstReadId_)];
  if (isNamed) {
    // Repeating the same name and number pair is accepted.
    if (byName != nameCells_.end() && byName->second == id) return;  // the same again
    Fail("CELLNAME reference number " + std::to_string(number) + " given twice");
  }
  // The name already belongs to another cell of this read; the two cells would have to be merged,
  // so the record is refused.
  if (byName != nameCells_.end()) {
    Fail("Cell " + name + " met by name and by reference number " + std::to_string(number) +
         " before its CELLNAME");
  }
  // Frees the name from an older library cell before this read's cell takes it.
  ClaimName(name);
  library->RenameCell(id, name);
  nameCells_.emplace(name, id);
  isNamed = 1;
}

void OasisFile::BeginCell(int32_t id) {
  // Modal variables and the modal placement cell start unset at each CELL.
  ResetModal();
  placementCellId_ = -1;
  cellId_ = id;
  cell_ = library->cells[id];
  CellDef* def = library->DefinitionOf(id);
  if (def != nullptr) {
    // A second CELL record for a cell of this read replaces the first.
    library->ClearForRedefinition(id);
    // The box, flags and references are cleared, so the cell is rebuilt from the second CELL
    // record alone.
    cell_->box.SetEmpty();
    cell_->flags &= uint16_t(~(DBCell::Leaf | DBCell::Modified | DBCell::Loaded));
    def->refs.clear();
    ++counters.redefinedCells;
  } else {
    def = library->AddDefinition(id);
  }
  currentDefinition = def;
  ReportProgress();
}

void OasisFile::FinishCell() {
  DBCell* cell = cell_;
  // The record is written between BeginReadRecord and EndReadRecord: first the layers, then the
  // references, whose duplicates StoreReadReferences counts.
  library->BeginReadRecord(cell);
  library->MoveLayersToRecord(cell);
  counters.duplicateRefs += StoreReadReferences(*library, cell, currentDefinition->refs);
  library->EndReadRecord(cell);
  cell->flags &= uint16_t(~DBCell::Modified);
  // Cleared so that reports after the cell (CellLabel) no longer name it.
  cell_ = nullptr;
  cellId_ = -1;
  currentDefinition = nullptr;
}

void OasisFile::ReportProgress() {
  // The fraction of bytes read so far; an unknown or empty size reports 0.
  const double f = stream.fileSize > 0 ? double(stream.Tell()) / double(stream.fileSize) : 0.0;
  ReportReadProgress(f, progress);
}

std::string OasisFile::CellLabel() const {
  // An unnamed cell shows as "#" and its id, for example "#12".
  if (cell_ != nullptr && cell_->name != nullptr) return *cell_->name;
  std::string label(1, '#');
  label.append(std::to_string(cellId_));
  return label;
}

uint64_t OasisFile::ReadCellElements() {
  for (;;) {
    const uint64_t id = ReadUnsigned64();
    switch (id) {
      case kPad:
      case kPropertyRepeat:
        break;
      // Switches only how later coordinates of the cell are read; ResetModal makes each CELL start
      // absolute.
      case kXyAbsolute: xyAbsolute = 1; break;
      case kXyRelative: xyAbsolute = 0; break;
      case kPlacement:
      case kPlacementMag:
        ReadPlacement(id == kPlacementMag);
        break;
      case kText: ReadText(); break;
      case kRectangle: ReadRectangle(); break;
      case kPolygon: ReadPolygon(); break;
      case kPath: ReadPath(); break;
      case kTrapezoid:
      case kTrapezoidA:
      case kTrapezoidB:
        ReadTrapezoid(id);
        break;
      case kCTrapezoid: ReadCTrapezoid(); break;
      case kCircle: ReadCircle(); break;
      case kProperty: ReadProperty(); break;
      case kXElement:
        // XELEMENT: an attribute and a string, both dropped.
        ReadUnsigned64();
        SkipString();
        break;
      case kXGeometry: ReadXGeometry(); break;
      case kCBlock: Fail("CBlock not supported yet");
      default:
        // Ids above 34 are unknown. The others (1-14, 30, 31) end the cell and go back to
        // ReadTopRecords.
        if (id > kCBlock) Fail("Unknown Record ID");
        return id;  // 1-14, 30, 31 end the cell
    }
  }
}

// --- Placements ---------------------------------------------------------------------

void OasisFile::ReadPlacement(bool withMagnification) {
  // The record name used in modal and repetition errors.
  const char* record = "PLACEMENT";
  // Info bits: 0x80 cell present (by number when 0x40 is set), 0x20 x, 0x10 y, 0x08 repetition,
  // 0x01 flip. The plain form has the angle quarter in bits 1-2; the magnified form has 0x04
  // magnification and 0x02 angle.
  const uint8_t info = ReadByte();
  ModalField(*this, info & 0x80, kModalPlacementCell, record, [&] {
    if (info & 0x40) {
      const uint64_t number = ReadUnsigned64();
      // Masked so the stored number stays non-negative, since -1 means the cell was given by name;
      // CellByNumber gets the full number.
      placementCellReference = int64_t(number & INT64_MAX);
      placementCellId_ = CellByNumber(number);
    } else {
      placementCellReference = -1;
      placementCellId_ = CellByName(ReadCellNameString());
    }
  });
  double mag = 1.0;
  double angle = 0.0;
  if (withMagnification) {
    if (info & 0x04) mag = ReadReal();
    if (info & 0x02) angle = ReadReal();
  } else {
    // Example: info 0x04 gives (0x04 >> 1) & 3 = 2, that is 180 degrees.
    angle = 90.0 * ((info >> 1) & 3);
  }
  // Trans takes the magnification as float, so it must also be finite and positive after
  // narrowing: 1e39 becomes infinite and 1e-50 becomes 0 as floats, and both are refused.
  if (!(mag > 0) || !std::isfinite(mag) || !std::isfinite(float(mag)) || !(float(mag) > 0)) {
    char message[96];
    std::snprintf(message, sizeof message, "Invalid placement magnification %g", mag);
    Fail(message);
  }
  // A magnification within float rounding of 1 counts as exactly 1.
  if (std::fabs(mag - 1.0) <= 0x1p-23) mag = 1.0;
  if (!std::isfinite(angle)) Fail("Invalid placement angle");
  placementMagnification = mag;
  placementAngle = angle;
  placementFlip = info & 1;
  if (info & 0x20) {
    // Absolute mode reads an int32 directly; relative mode adds a 64-bit step through Place, which
    // refuses a result outside int32.
    placementX = xyAbsolute ? ReadSigned() : Place(placementX, ReadSigned64());
  }
  if (info & 0x10) {
    placementY = xyAbsolute ? ReadSigned() : Place(placementY, ReadSigned64());
  }
  const bool repeated = (info & 0x08) != 0;
  if (repeated) ReadRepetition(record);

  // Angle to orientation: right angles only; others are snapped (reported).
  double e = std::fmod(RoundHalfAway(angle), 360.0);
  if (e < 0) e += 360.0;
  const int degrees = std::clamp(int(e), 0, 359);
  int quarter = 0;
  if (degrees >= 46 && degrees <= 135) {
    quarter = 1;
  } else if (degrees >= 136 && degrees <= 215) {
    quarter = 2;
  } else if (degrees >= 216 && degrees <= 315) {
    quarter = 3;
  }
  // Angles within one degree above a right angle pass silently: 91 gives 91 % 90 = 1 and is not
  // reported, while 89 and 92 are. Printing stops at the limit, but every case is counted.
  if (degrees % 90 >= 2) {
    if (ProblemReportable(refAngleReports, problemReportLimit)) {
      // placementCellId_ is valid here: ModalField has thrown for a placement cell not set in this
      // cell.
      const DBCell* child = library->cells[placementCellId_];
      std::string childLabel(1, '#');
      if (child->name != nullptr) {
        childLabel = *child->name;
      } else {
        childLabel.append(std::to_string(placementCellId_));
      }
      PrintMessage("Warning: Arbitrary angle %d changed to manhattan angle\n", degrees);
      PrintMessage("  cell %s under cell %s at (%d, %d)nm\n", childLabel.c_str(),
                   CellLabel().c_str(), ReportNm(library, placementX),
                   ReportNm(library, placementY));
    }
    CountProblemReport(refAngleReports, problemReportLimit);
  }
  // A flipped placement with quarter q takes orientation kFlipped[q]; unflipped placements use
  // orientations 0-3.
  static constexpr uint8_t kFlipped[4] = {6, 7, 4, 5};
  Trans t(placementX, placementY, float(mag),
          placementFlip ? kFlipped[quarter] : uint8_t(quarter));
  EmitPlacements(t, repeated);
}

void OasisFile::CheckInstances(int64_t count, const char* record) {
  // Written as a subtraction so the sum cannot overflow. Example: bound 67,108,864 with 60,000,000
  // already used refuses a count of 8,000,000, since it is more than the 7,108,864 left.
  if (count > instanceBound_ - repetitionInstances_) {
    std::string message = std::string(record) + " repetition of " + std::to_string(count) +
                          " instances is too large";
    if (repetitionInstances_ > 0) {
      message += " after " + std::to_string(repetitionInstances_) +
                 " instances of earlier repetitions";
    }
    message += " (at most " + std::to_string(instanceBound_) + " in one file)";
    Fail(message);
  }
  repetitionInstances_ += count;
}

void OasisFile::AddReference(const Trans& t, int16_t columns, int16_t rows,
                             int32_t columnPitch, int32_t rowPitch) {
  // References collect in the cell's definition; FinishCell stores them.
  std::vector<ARef>& refs = currentDefinition->refs;
  if (columns == 1 && rows == 1) {
    ARef single;
    // A single reference copies only the Trans part of t; its cell id is masked with
    // SRef::kIdMask.
    static_cast<Trans&>(single) = t;
    single.cellId = placementCellId_ & SRef::kIdMask;
    refs.push_back(single);
    ++counters.singleRefs;
  } else {
    refs.emplace_back(t, placementCellId_, columns, rows, columnPitch, rowPitch);
    ++counters.arrayRefs;
  }
  if (t.Magnified()) ++counters.magnifiedRefs;
}

void OasisFile::EmitGrid(const Trans& t, int64_t nx, int64_t sx, int64_t ny, int64_t sy) {
  // The origin is the lowest element; a single row or column has step 0.
  if (nx == 1) sx = 0;
  if (ny == 1) sy = 0;
  int32_t x0 = t.x, y0 = t.y;
  // A negative step moves the origin to the last element and reverses the step. Example: x = 100,
  // nx = 3, sx = -10 gives x0 = 80 and sx = 10, so the elements are at 80, 90 and 100.
  if (sx < 0) {
    x0 = Place(x0, (nx - 1) * sx);
    sx = -sx;
  }
  if (sy < 0) {
    y0 = Place(y0, (ny - 1) * sy);
    sy = -sy;
  }
  // The results are dropped: each call only throws when the farthest element leaves int32.
  Place(x0, (nx - 1) * sx);  // every element within the coordinate range
  Place(y0, (ny - 1) * sy);
  const bool odd = (t.orientation & 1) != 0;
  // Every element lies within 2^32 - 1 of the origin, so an axis with a step above INT32_MAX has
  // at most two elements.
  if (sx > INT32_MAX || sy > INT32_MAX) {
    // Steps beyond a stored pitch: single references.
    CheckInstances(nx * ny, "PLACEMENT");
    for (int64_t i = 0; i < nx; ++i) {
      for (int64_t j = 0; j < ny; ++j) {
        Trans e = t;
        e.x = Place(x0, i * sx);
        e.y = Place(y0, j * sy);
        AddReference(e, 1, 1, 0, 0);
      }
    }
    return;
  }
  // Blocks of at most kMaxArrayCount along each axis, each one array with
  // the same elements.
  const auto blocks = [](int64_t n) { return (n + kMaxArrayCount - 1) / kMaxArrayCount; };
  CheckInstances(blocks(nx) * blocks(ny), "PLACEMENT");
  for (int64_t i = 0; i < nx; i += kMaxArrayCount) {
    const int64_t cx = std::min<int64_t>(kMaxArrayCount, nx - i);
    for (int64_t j = 0; j < ny; j += kMaxArrayCount) {
      const int64_t cy = std::min<int64_t>(kMaxArrayCount, ny - j);
      Trans e = t;
      e.x = Place(x0, i * sx);
      e.y = Place(y0, j * sy);
      // A block with one element along an axis gets pitch 0.
      const int32_t px = cx > 1 ? int32_t(sx) : 0;
      const int32_t py = cy > 1 ? int32_t(sy) : 0;
      // Even orientations step columns along x; odd ones rows along x.
      if (odd) {
        // For odd orientations the cx elements along x become the array's rows, so the columns and
        // rows are given swapped.
        AddReference(e, int16_t(cy), int16_t(cx), px, py);
      } else {
        AddReference(e, int16_t(cx), int16_t(cy), px, py);
      }
    }
  }
}

void OasisFile::EmitPlacements(const Trans& t, bool repeated) {
  if (!repeated) {
    AddReference(t, 1, 1, 0, 0);
    return;
  }
  // Types 1-3, an axis-aligned type 8 and an axis-aligned type 9 become arrays. Every other
  // repetition, such as a diagonal type 9 or types 4-7, 10 and 11, falls through to one single
  // reference per instance.
  switch (repetitionType) {
    case 1: EmitGrid(t, xDimension, xSpace, yDimension, ySpace); return;
    case 2: EmitGrid(t, xDimension, xSpace, 1, 0); return;
    case 3: EmitGrid(t, 1, 0, yDimension, ySpace); return;
    case 8: {
      const OasisDelta& a = nDisplacement;
      const OasisDelta& b = mDisplacement;
      // Example: n = (10, 0) and m = (0, 20) give n columns 10 apart and m rows 20 apart. If n
      // runs along y and m along x, the two are swapped.
      if (a.y == 0 && b.x == 0) {
        EmitGrid(t, nDimension, a.x, mDimension, b.y);
        return;
      }
      if (a.x == 0 && b.y == 0) {
        EmitGrid(t, mDimension, b.x, nDimension, a.y);
        return;
      }
      break;
    }
    case 9:
      if (nDisplacement.y == 0) {
        EmitGrid(t, nDimension, nDisplacement.x, 1, 0);
        return;
      }
      if (nDisplacement.x == 0) {
        EmitGrid(t, 1, 0, nDimension, nDisplacement.y);
        return;
      }
      break;
    default:
      break;
  }
  const int64_t count = RepetitionCount();
  CheckInstances(count, "PLACEMENT");
  for (int64_t i = 0; i < count; ++i) {
    const OasisDelta d = RepetitionOffset(i);
    Trans e = t;
    e.x = Place(t.x, d.x);
    e.y = Place(t.y, d.y);
    AddReference(e, 1, 1, 0, 0);
  }
}

// --- Geometry records -----------------------------------------------------------------

void OasisFile::ReadLayerFields(uint8_t info, const char* record) {
  // Bit 0x01 layer, 0x02 datatype; whether they lie in 0..255 is checked later by TakeElementLayer
  // in EmitShape.
  ModalField(*this, info & 0x01, kModalLayer, record, [&] { layer = ReadUnsigned(); });
  ModalField(*this, info & 0x02, kModalDatatype, record, [&] { datatype = ReadUnsigned(); });
}

// Bit 0x10 x, 0x08 y; an absent coordinate keeps the position in force.
void OasisFile::ReadGeometryXY(uint8_t info) {
  if (info & 0x10) {
    geometryX = xyAbsolute ? ReadSigned() : Place(geometryX, ReadSigned64());
  }
  if (info & 0x08) {
    geometryY = xyAbsolute ? ReadSigned() : Place(geometryY, ReadSigned64());
  }
}

// ReadNonNegative limits a dimension to 0..INT32_MAX, so widths, heights and radii always fit
// int32.
int64_t OasisFile::ReadDimension() { return ReadNonNegative(); }

void OasisFile::ReadText() {
  const char* record = "TEXT";
  const uint8_t info = ReadByte();
  // Info bits: 0x40 string present (as a reference number when 0x20 is set), 0x01 textlayer, 0x02
  // texttype, 0x10 x, 0x08 y, 0x04 repetition.
  ModalField(*this, info & 0x40, kModalTextString, record, [&] {
    if (info & 0x20) {
      // Masked so the reference stays non-negative, since -1 means a string.
      textStringReference = int64_t(ReadUnsigned64() & INT64_MAX);
      textString.clear();
    } else {
      textString = ReadString();
      textStringReference = -1;
    }
  });
  ModalField(*this, info & 0x01, kModalTextlayer, record, [&] { textlayer = ReadUnsigned(); });
  ModalField(*this, info & 0x02, kModalTexttype, record, [&] { texttype = ReadUnsigned(); });
  if (info & 0x10) {
    textX = xyAbsolute ? ReadSigned() : Place(textX, ReadSigned64());
  }
  if (info & 0x08) {
    textY = xyAbsolute ? ReadSigned() : Place(textY, ReadSigned64());
  }
  // Texts are only counted, one per instance of their repetition.
  int64_t count = 1;
  if (info & 0x04) {
    ReadRepetition(record);
    count = RepetitionCount();
  }
  // Summed in 64 bits and capped at INT32_MAX instead of wrapping.
  counters.texts = int32_t(std::min<int64_t>(int64_t(counters.texts) + count, INT32_MAX));
}

void OasisFile::ReadRectangle() {
  const char* record = "RECTANGLE";
  const uint8_t info = ReadByte();
  ReadLayerFields(info, record);
  // Bit 0x80 marks a square: no height is read, and the width stands for both.
  const bool square = (info & 0x80) != 0;
  ModalField(*this, info & 0x40, kModalGeometryW, record, [&] { geometryW = ReadDimension(); });
  if (square && (info & 0x20)) Fail("RECTANGLE of a square gives a height");
  ModalField(*this, info & 0x20, kModalGeometryH, record, [&] { geometryH = ReadDimension(); },
             !square);
  if (square) {
    // The height variable counts as set, so a later rectangle may reuse this height.
    geometryH = geometryW;
    SetModal(kModalGeometryH);
  }
  ReadGeometryXY(info);
  const bool repeated = (info & 0x04) != 0;
  if (repeated) ReadRepetition(record);
  EmitShape(kRect, repeated);
}

void OasisFile::ReadPolygon() {
  const char* record = "POLYGON";
  const uint8_t info = ReadByte();
  ReadLayerFields(info, record);
  // Closed list: a type-0 or type-1 list gets its corner vertex.
  ModalField(*this, info & 0x20, kModalPolygonPointList, record,
             [&] { ReadPointList(polygonPoints, false); });
  ReadGeometryXY(info);
  const bool repeated = (info & 0x04) != 0;
  if (repeated) ReadRepetition(record);
  EmitShape(kPoly, repeated);
}

void OasisFile::ReadPath() {
  const char* record = "PATH";
  const uint8_t info = ReadByte();
  ReadLayerFields(info, record);
  ModalField(*this, info & 0x40, kModalPathHalfwidth, record, [&] {
    const int64_t half = ReadDimension();
    // The path width, twice the half-width, is stored as int32: 1,073,741,823 gives 2,147,483,646.
    if (half > INT32_MAX / 2) Fail("PATH half-width out of range");
    pathHalfwidth = half;
  });
  if (info & 0x80) {
    // A 4-bit scheme, 2 bits for each side.
    const uint64_t scheme = ReadUnsigned64();
    if (scheme > 15) Fail("Invalid path extension scheme");
    // Start side (bits 2-3) first, then the end side (bits 0-1): 1 flush,
    // 2 the half-width, 3 an explicit value, 0 the extension in force.
    auto side = [&](uint64_t bits, int64_t& extension, OasisModal variable) {
      switch (bits) {
        // The extension in force is kept, and it must have been set.
        case 0: RequireModal(variable, record); return;
        case 1: extension = 0; break;
        // Uses the half-width in force, which may have been read just above, so the half-width
        // must be read before the scheme.
        case 2: extension = pathHalfwidth; break;
        default: extension = Int32Field(ReadSigned64(), "PATH extension"); break;
      }
      SetModal(variable);
    };
    side((scheme >> 2) & 3, startExtension, kModalPathStartExtension);
    side(scheme & 3, endExtension, kModalPathEndExtension);
  } else {
    // Without a scheme, both extensions in force are used and must be set.
    RequireModal(kModalPathStartExtension, record);
    RequireModal(kModalPathEndExtension, record);
  }
  ModalField(*this, info & 0x20, kModalPathPointList, record,
             [&] { ReadPointList(pathPoints, true); });
  ReadGeometryXY(info);
  const bool repeated = (info & 0x04) != 0;
  if (repeated) ReadRepetition(record);
  // Checked after the list, so a reused modal list is checked too.
  if (pathPoints.size() < 2) Fail("Too few points in Path.");
  EmitShape(kPathShape, repeated);
}

void OasisFile::ReadTrapezoid(uint64_t id) {
  const char* record = "TRAPEZOID";
  const uint8_t info = ReadByte();
  ReadLayerFields(info, record);
  ModalField(*this, info & 0x40, kModalGeometryW, record, [&] { geometryW = ReadDimension(); });
  ModalField(*this, info & 0x20, kModalGeometryH, record, [&] { geometryH = ReadDimension(); });
  // TRAPEZOID (23) carries both deltas, 24 only delta-a and 25 only delta-b; a missing delta is 0.
  deltaA = deltaB = 0;
  if (id != kTrapezoidB) deltaA = Int32Field(ReadSigned64(), "TRAPEZOID delta");
  if (id != kTrapezoidA) deltaB = Int32Field(ReadSigned64(), "TRAPEZOID delta");
  // Bit 0x80 is the orientation bit here, not the square bit of RECTANGLE.
  trapezoidVertical = (info & 0x80) ? 1 : 0;
  ReadGeometryXY(info);
  const bool repeated = (info & 0x04) != 0;
  if (repeated) ReadRepetition(record);
  EmitShape(kTrap, repeated);
}

void OasisFile::ReadCTrapezoid() {
  const char* record = "CTRAPEZOID";
  const uint8_t info = ReadByte();
  ReadLayerFields(info, record);
  // The type comes first, because it decides whether width and height are required.
  ModalField(*this, info & 0x80, kModalCtrapezoidType, record, [&] {
    const uint64_t type = ReadUnsigned64();
    if (type > 25) Fail("CTRAPEZOID type " + std::to_string(type) + " unknown");
    ctrapezoidType = int32_t(type);
  });
  ModalField(*this, info & 0x40, kModalGeometryW, record, [&] { geometryW = ReadDimension(); },
             CTrapezoidUsesWidth(ctrapezoidType));
  ModalField(*this, info & 0x20, kModalGeometryH, record, [&] { geometryH = ReadDimension(); },
             CTrapezoidUsesHeight(ctrapezoidType));
  ReadGeometryXY(info);
  const bool repeated = (info & 0x04) != 0;
  if (repeated) ReadRepetition(record);
  EmitShape(kCTrap, repeated);
}

void OasisFile::ReadCircle() {
  const char* record = "CIRCLE";
  const uint8_t info = ReadByte();
  ReadLayerFields(info, record);
  ModalField(*this, info & 0x20, kModalCircleRadius, record,
             [&] { circleRadius = ReadDimension(); });
  ReadGeometryXY(info);
  const bool repeated = (info & 0x04) != 0;
  if (repeated) ReadRepetition(record);
  EmitShape(kCirc, repeated);
}

void OasisFile::ReadXGeometry() {
  const uint8_t info = ReadByte();
  // XGEOMETRY is read only to keep the modal state current: layer, datatype, position and
  // repetition. Its attribute and data are dropped, and nothing is stored.
  ReadUnsigned64();  // attribute
  if (info & 0x01) {
    layer = ReadUnsigned();
    SetModal(kModalLayer);
  }
  if (info & 0x02) {
    datatype = ReadUnsigned();
    SetModal(kModalDatatype);
  }
  SkipString();
  ReadGeometryXY(info);
  if (info & 0x04) ReadRepetition("XGEOMETRY");
}

// --- Storing shapes -------------------------------------------------------------------

void OasisFile::ReportPointLine(int kind, int32_t x, int32_t y) {
  // Printed only while ProblemReportable allows it; every case is counted and skipped, and
  // workList is cleared for the next shape.
  if (ProblemReportable(counters.pointLineWarnings, problemReportLimit)) {
    PrintMessage("Warning: point/line %s at (%d, %d)nm on layer (%d %d) & cell ",
                 kKindWord[kind], ReportNm(library, x), ReportNm(library, y), int(layer),
                 int(datatype));
    PrintMessage("%s, skip\n", CellLabel().c_str());
  }
  CountProblemReport(counters.pointLineWarnings, problemReportLimit);
  ++counters.skipped;
  ClearPointList(workList);
}

bool OasisFile::StoreRing(int kind, LayerKey key, CPgonListNode*& shape, Box& box) {
  // Taken before Simplify, which may change or empty the list.
  const int32_t px = workList.head->x, py = workList.head->y;
  // Fewer than three points is a point or line, and the shape is skipped.
  if (workList.pointCount < 3) {
    ReportPointLine(kind, px, py);
    return false;
  }
  // Simplification can drop vertices, so the count is checked again.
  Simplify(workList, 0);
  if (workList.head == nullptr || workList.pointCount < 3) {
    ReportPointLine(kind, px, py);
    return false;
  }
  int count = 0;
  // The returned kind is compared with PolygonKind to report arbitrary angles and count 45-degree
  // polygons.
  const int k = cell_->AddPolygon(workList, key, shape, box, count);
  ClearPointList(workList);
  // Circles are neither reported for their angles nor counted as 45-degree polygons.
  if (kind == kCirc) return true;
  if (k == int(PolygonKind::General)) {
    if (ProblemReportable(counters.arbitraryAngles, problemReportLimit)) {
      PrintMessage("  Arbitrary angle%s at (%d, %d)nm on layer (%d %d) & cell %s\n",
                   kAngleWord[kind], ReportNm(library, px), ReportNm(library, py), int(layer),
                   int(datatype), CellLabel().c_str());
    }
    CountProblemReport(counters.arbitraryAngles, problemReportLimit);
  } else if (k == int(PolygonKind::Octangular)) {
    ++counters.polygons45;
  }
  return true;
}

namespace {

// Appends a closed ring of n vertices to list.
void PushRing(PSList& list, const std::array<int32_t, 2>* v, size_t n) {
  // Links each pushed point to the next and the last back to the first, making one ring.
  PSPoint* first = nullptr;
  PSPoint* previous = nullptr;
  for (size_t i = 0; i < n; ++i) {
    PSPoint* point = PushPoint(list, v[i][0], v[i][1]);
    LinkPoints(previous, point);
    if (first == nullptr) first = point;
    previous = point;
  }
  LinkPoints(previous, first);
  list.ringCount += 1;
}

}  // namespace

bool OasisFile::StoreShape(int kind, CPgonListNode*& shape, Box& box) {
  // Every vertex is relative to the record's position and is placed through Place, so a vertex
  // outside int32 throws.
  const int32_t x = geometryX, y = geometryY;
  ClearPointList(workList);
  switch (kind) {
    case kRect: {
      // Example: x = 100 with W = 50 gives x from 100 to 150. Rectangles are stored as boxes and
      // do not go through workList.
      const Box b(x, y, Place(x, geometryW), Place(y, geometryH));
      cell_->AddBox(b, key_, shape);
      box = b;
      return true;
    }
    case kPoly: {
      std::vector<std::array<int32_t, 2>> v(polygonPoints.size());
      for (size_t i = 0; i < polygonPoints.size(); ++i) {
        v[i][0] = Place(x, polygonPoints[i].x);
        v[i][1] = Place(y, polygonPoints[i].y);
      }
      PushRing(workList, v.data(), v.size());
      return StoreRing(kind, key_, shape, box);
    }
    case kPathShape: {
      Path path;
      path.points.reserve(pathPoints.size());
      for (const OasisDelta& p : pathPoints) {
        path.points.emplace_back(Place(x, p.x), Place(y, p.y));
      }
      // Fits int32 because ReadPath bounds the half-width to INT32_MAX / 2.
      path.width = int32_t(2 * pathHalfwidth);
      path.pathType = 3;
      path.beginExtension = int32_t(startExtension);
      path.endExtension = int32_t(endExtension);
      path.ToPolygon(&workList);
      return StoreRing(kind, key_, shape, box);
    }
    case kTrap:
    case kCTrap: {
      const int64_t w = geometryW, h = geometryH;
      int64_t r[4][2];
      int n = 4;
      if (kind == kCTrap) {
        // Three or four vertices, depending on the type.
        n = CTrapezoidRing(ctrapezoidType, w, h, r);
      } else if (trapezoidVertical == 0) {
        const int64_t a = deltaA, b = deltaB;
        const int64_t ring[4][2] = {{std::max<int64_t>(0, -a), 0},
                                    {w - std::max<int64_t>(0, b), 0},
                                    {w + std::min<int64_t>(0, b), h},
                                    {std::max<int64_t>(0, a), h}};
        std::copy(&ring[0][0], &ring[0][0] + 8, &r[0][0]);
      } else {
        // Vertical form: the deltas move the corners along y on the left and right edges.
        const int64_t a = deltaA, b = deltaB;
        const int64_t ring[4][2] = {{0, std::max<int64_t>(0, a)},
                                    {w, std::max<int64_t>(0, -a)},
                                    {w, h - std::max<int64_t>(0, b)},
                                    {0, h + std::min<int64_t>(0, b)}};
        std::copy(&ring[0][0], &ring[0][0] + 8, &r[0][0]);
      }
      std::array<int32_t, 2> v[4];
      for (int i = 0; i < n; ++i) {
        v[i][0] = Place(x, r[i][0]);
        v[i][1] = Place(y, r[i][1]);
      }
      PushRing(workList, v, size_t(n));
      return StoreRing(kind, key_, shape, box);
    }
    default: {  // circle
      const int64_t radius = circleRadius;
      // A radius of 0, including the unset initial value, is refused.
      if (radius <= 0) Fail("Circle radius not provided");
      // Range checks only: all four extremes of the circle must be int32.
      Place(x, radius);
      Place(x, -radius);
      Place(y, radius);
      Place(y, -radius);
      Circle circle;
      circle.cx = x;
      circle.cy = y;
      circle.radius = int32_t(radius);
      // The circle is stored as a 32-vertex polygon.
      circle.count = 32;
      circle.ToPolygon();
      RingFromVertexArray(workList, circle, 0, circle.count);
      // The ring count is raised here, as PushRing does for the other shapes.
      workList.ringCount += 1;
      return StoreRing(kind, key_, shape, box);
    }
  }
}

void OasisFile::EmitShape(int kind, bool repeated) {
  int64_t shownLayer = 0, shownDatatype = 0;
  // Sets key_ for StoreShape. A filtered layer is dropped silently; an out-of-range layer is
  // reported and counted.
  switch (TakeElementLayer(layer, datatype, layerFilter, layerMap, key_, shownLayer,
                           shownDatatype)) {
    case ElementLayer::Keep: break;
    case ElementLayer::Filtered: return;
    case ElementLayer::OutOfRange:
      ReportLayerOutOfRange(badLayerReports, badLayerElements, shownLayer, shownDatatype,
                            ReportNm(library, geometryX), ReportNm(library, geometryY),
                            CellLabel());
      return;
  }
  // The bound is checked before anything is stored, so an oversize repetition is refused before it
  // uses memory.
  const int64_t count = repeated ? RepetitionCount() : 1;
  if (repeated) CheckInstances(count, kKindWord[kind]);
  CPgonListNode* shape = nullptr;
  Box box;
  // A shape skipped as a point or line adds no placements and leaves its counter unchanged,
  // although its instances have already been counted against the bound.
  if (!StoreShape(kind, shape, box)) return;
  // Every further instance is another placement of the same shape.
  const int32_t fx = shape->placements.first->x, fy = shape->placements.first->y;
  for (int64_t i = 1; i < count; ++i) {
    const OasisDelta d = RepetitionOffset(i);
    LocList::Append(shape->placements, shape, Place(fx, d.x), Place(fy, d.y));
    // Each instance moves the stored shape's box by its offset, and the cell's box grows to hold
    // it.
    const Box moved(Place(box.x1, d.x), Place(box.y1, d.y), Place(box.x2, d.x),
                    Place(box.y2, d.y));
    cell_->box.Merge(moved);
  }
  int32_t* counter = nullptr;
  switch (kind) {
    case kRect: counter = &counters.boxes; break;
    case kPoly: counter = &counters.polygons; break;
    case kPathShape: counter = &counters.paths; break;
    case kTrap:
    case kCTrap: counter = &counters.trapezoids; break;
    default: counter = &counters.circles; break;
  }
  *counter = int32_t(std::min<int64_t>(int64_t(*counter) + count, INT32_MAX));
}

}  // namespace velmar
