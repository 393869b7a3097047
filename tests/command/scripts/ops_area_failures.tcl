# A SetArea whose area is refused (0 after its message: the area beyond
# the coordinate range in half-nanometre units) leaves the working cell,
# the area and the working cell saved for the slot as they were: selecting
# the library again afterwards finds the same working cell.
#
# Layout: two_cells_gds (ops_layout.tcl), top's box (0,0)-(1100,1100).
fconfigure stdout -buffering line
source [file join [lindex $argv 1] ops_layout.tcl]
package require velmar
two_cells_gds cells.gds
make_library lib cells.gds

API a
a OpenLibrary lib 0
a SetArea top 0 0 0 0

proc state {api} {
  return "cell [$api GetWorkingCell], area [$api GetPureAreaX1]\
 [$api GetPureAreaY1] [$api GetPureAreaX2] [$api GetPureAreaY2]"
}

puts "before: [state a]"
a ChangeDBUnit 0.5
puts "half-nanometre units: [state a]"
puts "beyond the range: [a SetArea c 0 0 2000000000 2000000000]"
puts "  [state a]"
a ChangeDBUnit 1
a SetLibrary 0
puts "  library chosen again: [state a]"
