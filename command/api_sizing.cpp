// Sizing of a layer: its merged polygons grown or shrunk by an amount in
// nanometres, merged again into a new temporary layer.

#include <cstdint>

#include "command/api.h"
#include "command/fatal.h"
#include "command/layer_operation.h"
#include "foundation/error.h"
#include "geometry/boolean_sweep.h"
#include "geometry/point_list_edit.h"
#include "geometry/point_list_order.h"
#include "geometry/point_system.h"
#include "geometry/sizing.h"

namespace velmar {

int API::SIZING(int layer1, int datatype1, int amount) {
  const bool report = tech.reportDegree != 0;
  if (report) PrintMessage("\n%sSIZING {%d %d} %d\n", DateText(), layer1, datatype1, amount);
  return RunOneLayerOperation(*this, layer1, datatype1, [&](PSList& input, PSList& out) {
    if (report) PrintMessage("%sProcess starts\n", DateText());
    MergeLibraryLayer(input, layer1);
    const int32_t size = ToDatabaseUnits(double(amount));
    ScratchList sized, result;
    // A shrink whose holes grow past an end of the coordinate range: the
    // layer is sized and merged moved to the middle of the range, where
    // the grown holes fit, and moved back (the shrunk layer lies in the
    // range; sizing and merging work on coordinate differences).
    const int64_t a = -int64_t(size);
    int64_t shift[2] = {0, 0};
    if (size < 0 && !input.IsEmpty()) {
      const Box box = ListBBox(input);
      const int64_t lo[2] = {box.x1, box.y1}, hi[2] = {box.x2, box.y2};
      for (int axis = 0; axis < 2; ++axis)
        if ((lo[axis] - a < INT32_MIN || hi[axis] + a > INT32_MAX) &&
            hi[axis] - lo[axis] + 2 * a <= int64_t(INT32_MAX) - INT32_MIN)
          shift[axis] = -((lo[axis] + hi[axis]) >> 1);
    }
    MoveList(input, shift[0], shift[1]);
    SizeList(input, sized.list, size, 1);
    ClearPointList(input);
    BooleanSweepAsDrawn(sized.list, &result.list, BooleanOpCode::Merge);
    ClearPointList(sized.list);
    MoveList(result.list, -shift[0], -shift[1]);
    // Sizing is never clipped to the area box; in hierarchical mode the
    // result is cut to the area's operation layers, sized alike.
    if (!result.list.IsEmpty() && hierarchical != 0) GatherAreaLayers(size, result.list);
    SpliceList(out, result.list);
    if (report) ReportPointSystemMemory(false);
  });
}

}  // namespace velmar
