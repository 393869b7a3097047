# A library directory is open in one slot at a time. OpenLibrary refuses a
# directory that a library of another slot, or of another API object, is
# open on, however the path reaches it: the same path, a trailing slash,
# "..", an absolute path, a symbolic link. The refusal prints its error line,
# returns 0 and leaves every slot as it was: an empty slot stays empty, a
# slot that holds another library keeps it. Two libraries on one directory
# would each write their own tables and data files over the other's, and
# the edits of one of them would be lost. Reopening the directory in the
# slot that holds it, and another library in another slot, still work; the
# libraries on disk keep every edit.
#
# Layout: two_cells_gds (ops_layout.tcl): top holds (1000,1000)-(1100,1100)
# on {1 0} and places c, which holds (0,0)-(100,100): area 20000.
fconfigure stdout -buffering line
set scripts [lindex $argv 1]
source [file join $scripts ops_layout.tcl]
source [file join $scripts child_helpers.tcl]
package require velmar

two_cells_gds cells.gds
make_library lib cells.gds
make_library lib2 cells.gds
file mkdir sub
file link -symbolic linked lib

set wd [pwd]
# Each edit stores the OR of {1 0} over top, with its children, on a layer
# of its own.
lassign [childRun edit.tcl "
  \[a cget -tech] configure -reportDegree 0
  a configure -hierarchical 1
  proc edit {layer} {
    a SetArea top 0 0 0 0
    puts \"  stored on {\$layer 0}: \[a SaveDB \[a OR 1 0] 0 \$layer 0]\"
  }
  puts {--- ready}
  puts \"slot 0 lib: \[a OpenLibrary lib 0]\"
  edit 5
  foreach {slot path} {1 lib 2 ./lib/ 3 sub/../lib 4 $wd/lib 5 linked} {
    a SetLibrary \$slot
    set opened \[a OpenLibrary \$path 0]
    puts \"slot \$slot \$path: \$opened, holds a library: \[a ExistLibrary \$slot]\"
    # Were it opened, its edit would be written over that of slot 0.
    if {\$opened} { edit \[expr {10 + \$slot}] }
  }
  a SetLibrary 6
  puts \"slot 6 lib2: \[a OpenLibrary lib2 0]\"
  edit 6
  puts \"slot 6 lib: \[a OpenLibrary lib 0], slot 6 holds \[a GetLibraryPath 6]\"
  a UpdateLibraries
  a SetLibrary 0
  puts \"slot 0 linked (its own slot): \[a OpenLibrary linked 0]\"
  edit 7
  a UpdateLibrary
  API b
  puts \"another object lib: \[b OpenLibrary ./lib 0]\"
  a CloseLibraries
"] status out
puts "status $status"
puts [string map [list $wd <WD>] $out]

# What each library holds, read by a new process.
foreach {dir layers} {lib {1 5 7 11 12 13 14 15} lib2 {1 6}} {
  set script "
    \[a cget -tech] configure -reportDegree 0
    a OpenLibrary $dir 0
    a SetArea top 0 0 0 0
    puts {--- ready}
  "
  foreach layer $layers {
    append script "a SavePoly \[a OR $layer 0] 0 $dir-$layer.txt\n"
  }
  append script "puts {read back}\n"
  lassign [childRun read.tcl $script] status out
  puts "$dir: status $status, $out"
  foreach layer $layers {
    puts "  {$layer 0}: [poly_summary $dir-$layer.txt]"
  }
}
